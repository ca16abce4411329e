"""Read mass-spectrometry raw data directories.

    import plraw
    with plraw.open("Sample.raw") as run:
        for f in run.functions:
            print(f)
        mz, intensity = run.spectrum(0, 12)
        cmz, cintensity = run.spectrum(0, 12, centroid=True)  # a profile scan picked
        t, tic = run.tic(0)

Spectra, chromatograms and statistics come back as numpy arrays owned by Python (float32 for
masses, intensities and times). Every failure of the library raises plraw.Error, whose message
is the library's own. plraw.centroid(mz, intensity) is the library's peak picker for arrays of
one's own.

plraw.export(run, output) converts a run (a Run or a path) to mzML or MGF with the writer of
`plraw export`.
plraw.batch (import it on its own; it needs pandas, and Dask for a cluster) runs summaries,
chromatograms and conversions over many runs.
"""

from ._plraw import (
    SCAN_STATS_DTYPE,
    DaughterScanSpectrum,
    Error,
    Follow,
    FollowedScan,
    ExportError,
    Function,
    Run,
    ScanIterator,
    ScanSpectrum,
    Trace,
    TraceKind,
    __version__,
    centroid,
    follow,
    open,
)
from ._plraw import export as _export_path

__all__ = [
    "SCAN_STATS_DTYPE",
    "DaughterScanSpectrum",
    "Error",
    "Follow",
    "FollowedScan",
    "ExportError",
    "Function",
    "Run",
    "ScanIterator",
    "ScanSpectrum",
    "Trace",
    "TraceKind",
    "__version__",
    "centroid",
    "follow",
    "export",
    "open",
]


def export(path, output, **options):
    if isinstance(path, Run):
        # The writer reads the run's files itself, from the directory the run was opened with.
        if path.closed:
            raise ValueError("I/O operation on a closed run")
        path = path.path
    return _export_path(path, output, **options)


export.__doc__ = _export_path.__doc__.split("\n", 1)[1].lstrip("\n") + (
    "\npath is the directory (str or os.PathLike) or an open Run, which is converted from the\n"
    "directory it was opened with (a closed Run raises ValueError).")
