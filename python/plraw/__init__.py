"""Read mass-spectrometry raw data directories.

    import plraw
    with plraw.open("Sample.raw") as run:
        for f in run.functions:
            print(f)
        mz, intensity = run.spectrum(0, 12)
        t, tic = run.tic(0)

Spectra, chromatograms and statistics come back as numpy arrays owned by Python (float32 for
masses, intensities and times). Every failure of the library raises plraw.Error, whose message
is the library's own.

plraw.export(path, output) converts a run to mzML or MGF with the writer of `plraw export`.
plraw.batch (import it on its own; it needs pandas, and Dask for a cluster) runs summaries,
chromatograms and conversions over many runs.
"""

from ._plraw import (
    SCAN_STATS_DTYPE,
    Error,
    Follow,
    FollowedScan,
    ExportError,
    Function,
    Run,
    ScanIterator,
    Trace,
    TraceKind,
    __version__,
    follow,
    export,
    open,
)

__all__ = [
    "SCAN_STATS_DTYPE",
    "Error",
    "Follow",
    "FollowedScan",
    "ExportError",
    "Function",
    "Run",
    "ScanIterator",
    "Trace",
    "TraceKind",
    "__version__",
    "follow",
    "export",
    "open",
]
