"""Type stubs for plraw: reading mass-spectrometry raw data directories."""

import os
from types import TracebackType
from typing import (
    ClassVar,
    Generic,
    Iterator,
    Literal,
    NamedTuple,
    Sequence,
    SupportsIndex,
    TypeVar,
    Union,
    overload,
)

import numpy as np
import numpy.typing as npt

__version__: str

FloatArray = npt.NDArray[np.float32]
_FunctionArg = SupportsIndex  # an int or a Function
_Masses = Union[Sequence[float], npt.ArrayLike]

#: Record type of Run.scan_stats: the fields of the library's MSScanStats, in their order.
SCAN_STATS_DTYPE: np.dtype

class Error(RuntimeError):
    """Raised for every failure the library reports; str(error) starts with the library's
    message, followed where it is known by what is wrong with the path or number."""

    path: str | None  # the run's path; None when no run is concerned

class ExportError(RuntimeError):
    """Raised by export() when the file was not written; str(error) says why."""

    path: str | None  # the run's directory

class TraceKind:
    """What a trace is (an int-like enumeration)."""

    AnalogChannel: ClassVar[TraceKind]
    StoredChromatogram: ClassVar[TraceKind]
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
    def __int__(self) -> int: ...
    def __index__(self) -> int: ...

class Trace:
    """One analog channel or stored chromatogram of a run."""

    @property
    def index(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def label(self) -> str: ...
    @property
    def kind(self) -> TraceKind: ...
    @property
    def flags(self) -> tuple[bool, bool, bool]: ...
    @property
    def scale(self) -> float: ...
    @property
    def times(self) -> FloatArray: ...
    @property
    def values(self) -> FloatArray: ...
    def __len__(self) -> int: ...

class Function:
    """One acquisition function; attributes are read from the run on access."""

    @property
    def number(self) -> int: ...
    def __index__(self) -> int: ...
    @property
    def type(self) -> str: ...
    @property
    def ion_mode(self) -> str: ...
    @property
    def data_type(self) -> int: ...
    @property
    def scan_count(self) -> int: ...
    @property
    def mass_range(self) -> tuple[float, float]: ...
    @property
    def time_range(self) -> tuple[float, float] | None: ...
    @property
    def continuum(self) -> bool: ...
    @property
    def lteff(self) -> float: ...
    @property
    def veff(self) -> float: ...
    @property
    def resolution(self) -> float: ...
    @property
    def np_multiplier(self) -> float: ...

class ScanSpectrum(tuple[FloatArray, FloatArray]):
    """One scan of Run.scans: unpacks as (mz, intensity); .scan and .time tell which scan."""

    # a struct sequence's own members, as os.stat_result has them
    n_fields: ClassVar[int]
    n_sequence_fields: ClassVar[int]
    n_unnamed_fields: ClassVar[int]
    @property
    def mz(self) -> FloatArray: ...
    @property
    def intensity(self) -> FloatArray: ...
    @property
    def scan(self) -> int:
        """Zero-based scan number (not part of the tuple)."""
    @property
    def time(self) -> float:
        """Retention time in minutes (not part of the tuple)."""
    def count(self, value: object, /) -> int: ...
    def index(
        self, value: object, start: SupportsIndex = ..., stop: SupportsIndex = ..., /
    ) -> int: ...

class DaughterScanSpectrum(tuple[FloatArray, FloatArray, FloatArray]):
    """One scan of Run.scans(daughters=True): unpacks as (mz, intensity, daughters)."""

    # a struct sequence's own members, as os.stat_result has them
    n_fields: ClassVar[int]
    n_sequence_fields: ClassVar[int]
    n_unnamed_fields: ClassVar[int]
    @property
    def mz(self) -> FloatArray: ...
    @property
    def intensity(self) -> FloatArray: ...
    @property
    def scan(self) -> int:
        """Zero-based scan number (not part of the tuple)."""
    @property
    def time(self) -> float:
        """Retention time in minutes (not part of the tuple)."""
    def count(self, value: object, /) -> int: ...
    def index(
        self, value: object, start: SupportsIndex = ..., stop: SupportsIndex = ..., /
    ) -> int: ...
    @property
    def daughters(self) -> FloatArray: ...

_Item = TypeVar("_Item", ScanSpectrum, DaughterScanSpectrum)

class ScanIterator(Iterator[_Item], Generic[_Item]):
    def __iter__(self) -> ScanIterator[_Item]: ...
    def __next__(self) -> _Item: ...
    def __length_hint__(self) -> int: ...

class Run:
    """An opened raw data directory (see plraw.open)."""

    def __init__(self, path: Union[str, os.PathLike[str]]) -> None: ...
    @property
    def path(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> Run: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        tb: TracebackType | None,
    ) -> bool: ...
    @property
    def functions(self) -> list[Function]: ...
    @overload
    def spectrum(
        self,
        function: _FunctionArg,
        scan: int,
        daughters: Literal[False] = ...,
        *,
        centroid: bool = ...,
    ) -> tuple[FloatArray, FloatArray]:
        """centroid=True: a profile scan's centroids; other scans as stored."""
    @overload
    def spectrum(
        self, function: _FunctionArg, scan: int, daughters: Literal[True], *, centroid: bool = ...
    ) -> tuple[FloatArray, FloatArray, FloatArray]: ...
    @overload
    def spectrum(
        self, function: _FunctionArg, scan: int, daughters: bool, *, centroid: bool = ...
    ) -> tuple[FloatArray, ...]: ...
    @overload
    def scans(
        self,
        function: _FunctionArg,
        daughters: Literal[False] = ...,
        block_size: int = ...,
        *,
        centroid: bool = ...,
    ) -> ScanIterator[ScanSpectrum]: ...
    @overload
    def scans(
        self,
        function: _FunctionArg,
        daughters: Literal[True],
        block_size: int = ...,
        *,
        centroid: bool = ...,
    ) -> ScanIterator[DaughterScanSpectrum]: ...
    @overload
    def scans(
        self,
        function: _FunctionArg,
        daughters: bool,
        block_size: int = ...,
        *,
        centroid: bool = ...,
    ) -> ScanIterator[ScanSpectrum] | ScanIterator[DaughterScanSpectrum]: ...
    @overload
    def spectra(
        self,
        function: _FunctionArg,
        first: int = ...,
        last: int | None = ...,
        daughters: Literal[False] = ...,
        *,
        centroid: bool = ...,
    ) -> tuple[FloatArray, FloatArray, np.ndarray]:
        """(masses, intensities, offsets): scan first + k is offsets[k]:offsets[k + 1]."""
    @overload
    def spectra(
        self,
        function: _FunctionArg,
        first: int = ...,
        last: int | None = ...,
        *,
        daughters: Literal[True],
        centroid: bool = ...,
    ) -> tuple[FloatArray, FloatArray, FloatArray, np.ndarray]: ...
    def tic(self, function: _FunctionArg) -> tuple[FloatArray, FloatArray]: ...
    def bpi(self, function: _FunctionArg) -> tuple[FloatArray, FloatArray]: ...
    def xic(
        self,
        function: _FunctionArg,
        masses: Union[float, _Masses],
        tolerance: float,
        daughters: bool = ...,
    ) -> tuple[FloatArray, FloatArray]:
        """One mass: values is 1-D; k masses: values has shape (k, scan_count)."""
    def mrm(
        self, function: _FunctionArg, transition: int | None = ...
    ) -> tuple[FloatArray, FloatArray]:
        """All transitions: shape (transitions, scan_count); one transition: 1-D."""
    def scan_stats(self, function: _FunctionArg) -> np.ndarray: ...
    def extended_stats(self, function: _FunctionArg) -> dict[str, np.ndarray]: ...
    @property
    def metadata(self) -> dict[str, str]: ...
    def read_metadata(self, key: str, function: int | None = ...) -> str: ...
    def calibration(self, function: _FunctionArg) -> str: ...
    @property
    def traces(self) -> list[Trace]: ...
    @property
    def tdc_ghz(self) -> float: ...

class FollowedScan(NamedTuple):
    """A scan of a followed run (zero-based function and scan, time in minutes)."""

    function: int
    scan: int
    time: float
    mz: FloatArray
    intensity: FloatArray
    # tuple's own methods, as every named tuple has them
    def count(self, value: object, /) -> int: ...
    def index(
        self, value: object, start: SupportsIndex = ..., stop: SupportsIndex = ..., /
    ) -> int: ...

class Follow(Iterator[FollowedScan]):
    """Iterator over the scans of a run being acquired (see plraw.follow)."""

    def __iter__(self) -> Follow: ...
    def __next__(self) -> FollowedScan: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> Follow: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        tb: TracebackType | None,
    ) -> bool: ...

def follow(
    path: Union[str, os.PathLike[str]],
    interval: float = ...,
    idle_timeout: float | None = ...,
) -> Follow:
    """Yields each scan of a run being acquired once it is complete; ends after idle_timeout."""

def centroid(mz: npt.ArrayLike, intensity: npt.ArrayLike) -> tuple[FloatArray, FloatArray]:
    """Centroids of one profile spectrum (1-D arrays of equal length, m/z ascending): one point
    per peak at its interpolated apex, with the apex height; Error for lengths that differ."""

def open(path: Union[str, os.PathLike[str]]) -> Run:
    """Opens a raw data directory; raises Error with the library's message on failure."""

def export(
    path: Union[Run, str, os.PathLike[str]],
    output: Union[str, os.PathLike[str]],
    *,
    format: Literal["mzml", "mzML", "mgf", "MGF"] = ...,
    functions: Sequence[int] | None = ...,
    float64: bool = ...,
    zlib: bool = ...,
    chromatograms: bool = ...,
    traces: bool = ...,
    source_format: str = ...,
    source_format_name: str = ...,
    ontology: str = ...,
    threads: int = ...,
    block_scans: int = ...,
    force: bool = ...,
    group_by_function: bool = ...,
    numpress: bool = ...,
    block_points: int = ...,
    skip_bad_scans: bool = ...,
    ms_levels: Sequence[int] | None = ...,
    scans: tuple[int, int] | None = ...,
    time: tuple[float, float] | None = ...,
    centroid: bool = ...,
    mz: tuple[float, float] | None = ...,
    min_intensity: float | None = ...,
    top: int | None = ...,
    remove_zeros: bool = ...,
) -> list[str]:
    """Writes the run (a Run: from the directory it was opened with) as `plraw export` does
    (output.part, then renamed); returns the warnings."""
