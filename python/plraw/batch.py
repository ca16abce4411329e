"""Many runs at once: study tables and conversions on this machine or on a Dask cluster.

    import plraw.batch as batch
    runs = sorted(glob.glob("/data/study/*.raw"))
    table = batch.summary(runs)                        # one row per run and function
    traces = batch.xic(runs, [556.28, 524.3], 0.02)    # long table: one row per scan and mass
    peaks = batch.mrm(runs, peak_table=True, window=(1.0, 1.4))
    files = batch.convert(runs, "/data/mzml")          # the writer of `plraw export`

With client=None the runs are shared out over a pool of local processes (`jobs`, default one per
processor). The workers run only this module's own tasks and never import the caller's main
module, so a script may call these functions at top level, without `if __name__ == "__main__":`,
and so may `python -c`, a script read from standard input and a notebook. With a distributed.Client the same work runs on the client's workers, one task per
run, and the results are gathered into the same DataFrames: the workers need this package (and
pandas) installed and the run paths must name the same directories on every worker.

Every run is read by one task with a directory of its own, so results never depend on where or
in which order runs were read. A run that cannot be read never stops a study: summary() and the
peak tables give it a row with its error, convert() an error entry, and the long tables of xic()
and mrm() list it in DataFrame.attrs["errors"] ({run: message}). Functions, scans and
transitions count from 0, as in the rest of the Python API; `run` is the path as given.

A local worker process that is lost (killed, out of memory) takes the pool's other workers with
it: the runs they were reading are read again, one at a time, and the rest as before. A run that
loses its worker a second time gets the error LOST_WORKER; a conversion leaves no .part.

Progress: a tqdm bar on standard error when it is a terminal (progress=None), or always/never
with progress=True/False; with a client, Dask's own progress bar.

The library's diagnostic lines (a statistics file that is absent, a scan that cannot be read)
that a worker logs while reading a run come back with its result and are logged again in the
calling process, on the logger "plraw", as a run read there logs them.
"""

from __future__ import annotations

import functools
import io
import logging
import math
import operator
import os
import pickle
import sys
import tempfile
import threading
import time
from concurrent.futures import ProcessPoolExecutor, as_completed
from concurrent.futures.process import BrokenProcessPool
from multiprocessing import context as mp_context
from multiprocessing import forkserver, popen_forkserver, spawn
from multiprocessing import util as mp_util
from typing import Any, Callable, Iterable, Optional, Sequence, Tuple, Union

import numpy as np

import plraw

__all__ = ["summary", "xic", "mrm", "convert", "run_name"]

PathLike = Union[str, "os.PathLike[str]"]
Window = Optional[Tuple[float, float]]

SUMMARY_COLUMNS = [
    "run", "name", "function", "type", "ion_mode", "data_type", "scans", "start_time", "end_time",
    "low_mass", "high_mass", "tic_total", "tic_max", "acquired_date", "acquired_time",
    "sample_description", "error",
]
XIC_COLUMNS = ["run", "function", "mass", "scan", "time", "intensity"]
MRM_COLUMNS = ["run", "function", "transition", "set_mass", "daughter_mass", "scan", "time",
               "intensity"]
PEAK_COLUMNS = ["apex_time", "apex_intensity", "area", "points", "error"]
CONVERT_COLUMNS = ["run", "output", "size", "seconds", "error"]

# Header keys of the summary, as columns.
_HEADER_COLUMNS = {"acquired_date": "Acquired Date", "acquired_time": "Acquired Time",
                   "sample_description": "Sample Description"}


def run_name(path: PathLike) -> str:
    """The run's name as `plraw export -d` names its file: the directory without '.raw'."""
    name = os.fspath(path)
    while len(name) > 1 and name.endswith("/"):
        name = name[:-1]
    if name in ("", ".", ".."):
        name = os.path.realpath(name or ".")
    name = name.rsplit("/", 1)[-1]
    if len(name) > 4 and name[-4:].lower() == ".raw":
        name = name[:-4]
    return name if name not in ("", ".", "..") else "run"


def _shown(value) -> float:
    """A float32 value in a float64 column as its shortest text reads (200.1, not
    200.10000610351562), the number `plraw table` prints: it is the same float32 again."""
    return float(str(np.float32(value)))


# ---- peaks -------------------------------------------------------------------------------------

def peak(times: np.ndarray, values: np.ndarray, window: Window = None) -> dict:
    """Apex and trapezoid area of one trace over the points whose time is in [start, end].

    The apex is the first point of highest intensity; the area sums, in time order, the
    trapezoids between consecutive points of the window in double precision. A window without
    points gives no apex and an area of 0.
    """
    t = np.asarray(times, dtype=np.float32)
    y = np.asarray(values, dtype=np.float32)
    if window is not None:
        start, end = window
        keep = (t >= np.float32(start)) & (t <= np.float32(end))
        t, y = t[keep], y[keep]
    if t.size == 0:
        return {"apex_time": math.nan, "apex_intensity": math.nan, "area": 0.0, "points": 0}
    apex = int(np.argmax(y))
    t64, y64 = t.astype(np.float64), y.astype(np.float64)
    terms = (t64[1:] - t64[:-1]) * (y64[1:] + y64[:-1]) * 0.5
    # cumsum adds in order (np.sum would pair terms), so the sum is the sequential one.
    area = float(np.cumsum(terms)[-1]) if terms.size else 0.0
    return {"apex_time": _shown(t[apex]), "apex_intensity": _shown(y[apex]), "area": area,
            "points": int(t.size)}


# ---- the tasks (one per run; module-level so that they pickle by name) ---------------------------

def _summary_task(item: tuple) -> list:
    (path,) = item
    run_path = os.fspath(path)
    base = {"run": run_path, "name": run_name(run_path)}
    try:
        run = plraw.open(run_path)
    except plraw.Error as e:
        return [dict(base, error=str(e))]
    rows = []
    with run:
        try:
            header = run.metadata
            header_error = None
        except plraw.Error as e:
            header, header_error = {}, f"metadata: {e}"
        header_values = {c: header.get(k) for c, k in _HEADER_COLUMNS.items()}
        try:
            functions = run.functions
        except plraw.Error as e:
            return [dict(base, **header_values, error=str(e))]
        for f in functions:
            row = dict(base, function=f.number, **header_values)
            problems = [header_error] if header_error else []

            def field(name, produce):
                try:
                    return produce()
                except plraw.Error as e:
                    problems.append(f"{name}: {e}")
                    return None

            row["type"] = field("type", lambda: f.type)
            row["ion_mode"] = field("ion_mode", lambda: f.ion_mode)
            row["data_type"] = field("data_type", lambda: f.data_type)
            row["scans"] = field("scans", lambda: f.scan_count)
            mass_range = field("mass_range", lambda: f.mass_range)
            if mass_range is not None:
                row["low_mass"], row["high_mass"] = map(_shown, mass_range)
            time_range = field("time_range", lambda: f.time_range)
            if time_range is not None:
                row["start_time"], row["end_time"] = map(_shown, time_range)
            tic = field("tic", lambda: run.tic(f)[1])
            if tic is not None:
                row["tic_total"] = float(np.cumsum(tic, dtype=np.float64)[-1]) if tic.size else 0.0
                row["tic_max"] = _shown(tic.max()) if tic.size else None
            row["error"] = "; ".join(problems) if problems else None
            rows.append(row)
    if not rows:
        rows.append(dict(base, **header_values, error=None))
    return rows


def _traces_task(path, functions_of, traces_of) -> dict:
    """Opens one run and gathers the traces of each function that functions_of(run) names.

    traces_of(run, function) returns the function's trace tuples; a refusal of one function is
    recorded with its number and the others are still read, a refusal of the run as a whole with
    None."""
    run_path = os.fspath(path)
    out = {"run": run_path, "traces": [], "errors": []}
    try:
        run = plraw.open(run_path)
    except plraw.Error as e:
        out["errors"].append((None, str(e)))
        return out
    with run:
        try:
            for f in functions_of(run):
                try:
                    out["traces"].extend(traces_of(run, f))
                except plraw.Error as e:
                    out["errors"].append((getattr(f, "number", f), str(e)))
        except plraw.Error as e:
            out["errors"].append((None, str(e)))
    return out


def _xic_task(item: tuple) -> dict:
    path, masses, tolerance, function, daughters, part, parts = item

    def functions_of(run):
        numbers = [f.number for f in run.functions] if function is None else [function]
        return numbers[part::parts]

    def traces_of(run, number):
        times, values = run.xic(number, list(masses), tolerance, daughters)
        return [(number, k, times, values[k]) for k in range(len(masses))]

    return _traces_task(path, functions_of, traces_of)


def _mrm_task(item: tuple) -> dict:
    path, part, parts = item

    def traces_of(run, f):
        # MRM transitions are the channels of channel data (data types 2 and 11).
        if f.data_type not in (2, 11) or f.scan_count == 0:
            return []
        times, values = run.mrm(f)
        set_masses, _, daughters = run.spectrum(f, 0, daughters=True)
        traces = []
        for k in range(values.shape[0]):
            set_mass = _shown(set_masses[k]) if k < set_masses.size else math.nan
            daughter = _shown(daughters[k]) if k < daughters.size else math.nan
            traces.append((f.number, k, set_mass, daughter, times, values[k]))
        return traces

    return _traces_task(path, lambda run: run.functions[part::parts], traces_of)


def _inside(path: str, directory: str) -> bool:
    path, directory = os.path.realpath(path), os.path.realpath(directory)
    return os.path.commonpath([path, directory]) == directory


def _convert_task(item: tuple) -> dict:
    path, output, options = item
    run_path = os.fspath(path)
    out = {"run": run_path, "output": output, "size": None, "seconds": None, "error": None}
    start = time.perf_counter()
    try:
        plraw.export(run_path, output, **options)
    except plraw.ExportError as e:
        out["error"] = str(e)
    out["seconds"] = time.perf_counter() - start
    if out["error"] is None:
        out["size"] = os.path.getsize(output)
    return out


# ---- running the tasks ---------------------------------------------------------------------------

def _show_progress(progress: Optional[bool]) -> bool:
    if progress is not None:
        return bool(progress)
    try:
        return sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


# The local worker processes, kept between calls: starting them (each imports numpy and plraw)
# costs far more than reading a small run, so a session's second table starts at once.
_pool: Optional[ProcessPoolExecutor] = None
_pool_workers = 0


class _WorkerPopen(popen_forkserver.Popen):
    """Starts a pool worker from the fork server without the caller's main module.

    A process started by multiprocessing imports the parent's __main__ again before it runs
    anything: the script (as __mp_main__), or the module of `python -m`. A script that calls
    plraw.batch at top level would then call it again in every worker, which multiprocessing
    refuses, and a script read from standard input names no file to import ('<stdin>'). The
    workers run only plraw's own task functions, so they are started without it: the preparation
    data are multiprocessing's own, less the two entries that say how to import the main module.
    The rest is the fork server's launch as the standard library writes it."""

    def _launch(self, process_obj):
        prep_data = spawn.get_preparation_data(process_obj._name)
        prep_data.pop("init_main_from_name", None)
        prep_data.pop("init_main_from_path", None)
        buf = io.BytesIO()
        mp_context.set_spawning_popen(self)
        try:
            mp_context.reduction.dump(prep_data, buf)
            mp_context.reduction.dump(process_obj, buf)
        finally:
            mp_context.set_spawning_popen(None)
        self.sentinel, w = forkserver.connect_to_new_process(self._fds)
        # A duplicate of the data pipe's write end is the parent's sentinel for the child.
        _parent_w = os.dup(w)
        self.finalizer = mp_util.Finalize(self, mp_util.close_fds, (_parent_w, self.sentinel))
        with open(w, "wb", closefd=True) as f:
            f.write(buf.getbuffer())
        self.pid = forkserver.read_signed(self.sentinel)


class _WorkerProcess(mp_context.ForkServerProcess):
    @staticmethod
    def _Popen(process_obj):
        return _WorkerPopen(process_obj)


class _WorkerContext(mp_context.ForkServerContext):
    """The fork server's context, whose processes do not import the caller's main module."""

    Process = _WorkerProcess


def _local_pool(workers: int) -> ProcessPoolExecutor:
    global _pool, _pool_workers
    if _pool is None or _pool_workers != workers:
        if _pool is not None:
            _pool.shutdown(wait=True)
        # A fork server: worker processes never inherit the caller's threads (a Dask client, a
        # GUI), only what importing plraw gives them; and never the caller's main module, so
        # that plraw.batch works from any script, from standard input, `python -c`, `python -m`
        # and notebooks alike.
        _pool = ProcessPoolExecutor(max_workers=workers, mp_context=_WorkerContext())
        _pool_workers = workers
    return _pool


class _Collect(logging.Handler):
    """Keeps the records of the logger "plraw" while a task runs in a worker (only those of the
    task's own thread where other tasks may run beside it, as in a Dask worker)."""

    def __init__(self, thread: Optional[int]):
        super().__init__()
        self.thread = thread
        self.lines: list = []

    def emit(self, record: logging.LogRecord) -> None:
        if self.thread is None or record.thread == self.thread:
            self.lines.append((record.levelno, record.getMessage()))


def _logged(task: Callable, item, own_thread_only: bool = False) -> tuple:
    """Runs a task in a worker; returns its result and the lines it logged on "plraw". A local
    pool worker runs one task at a time, so every line logged meanwhile is the task's, from
    whichever thread it comes."""
    logger = logging.getLogger("plraw")
    collect = _Collect(threading.get_ident() if own_thread_only else None)
    logger.addHandler(collect)
    try:
        return task(item), collect.lines
    finally:
        logger.removeHandler(collect)


def _relogged(results: list) -> list:
    """The results of _logged tasks, after logging their lines again here, in the runs' order."""
    logger = logging.getLogger("plraw")
    for _, lines in results:
        for level, message in lines:
            logger.log(level, "%s", message)
    return [result for result, _ in results]


# What a run gets whose worker process was lost twice while reading it.
LOST_WORKER = "the worker process reading this run was lost (killed, or out of memory)"


def _lost_summary(item: tuple) -> list:
    return [{"run": os.fspath(item[0]), "name": run_name(item[0]), "error": LOST_WORKER}]


def _lost_traces(item: tuple) -> dict:
    return {"run": os.fspath(item[0]), "traces": [], "errors": [(None, LOST_WORKER)]}


def _lost_convert(item: tuple) -> dict:
    _, output, _ = item
    part = output + ".part"
    # The lost export's .part is ours to remove, as `plraw export` removes a leftover one: a
    # regular file that no export holds locked (a live one holds an exclusive lock on it).
    try:
        fd = os.open(part, os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        fd = None
    if fd is not None:
        try:
            import fcntl
            import stat

            if stat.S_ISREG(os.fstat(fd).st_mode):
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                os.unlink(part)
        except OSError:
            pass
        finally:
            os.close(fd)
    return {"run": os.fspath(item[0]), "output": output, "size": None, "seconds": None,
            "error": LOST_WORKER}


def _tracked_chunk(task: Callable, markers: str, runs_once: bool, chunk: list) -> list:
    """Runs task on each (index, item) of chunk in turn. While an item runs, the file
    markers/INDEX exists: after a lost worker, those left name the items that were running. With
    runs_once, each result is also kept in markers/INDEX.done as soon as it is there: a lost
    worker's message, or a message finished but not yet received, loses none."""
    results = []
    for index, item in chunk:
        marker = os.path.join(markers, str(index))
        with open(marker, "wb") as f:
            # A runs_once item is (run, output, options): whether its output is new is kept, so
            # that a worker lost between the finished file and its .done marker leaves a file
            # known to be this batch's own, which the run's second try may replace.
            if runs_once and not os.path.lexists(item[1]):
                f.write(b"new")
        result = task(item)
        if runs_once:
            with open(marker + ".part", "wb") as f:
                pickle.dump(result, f)
            os.rename(marker + ".part", marker + ".done")
        os.unlink(marker)
        results.append(result)
    return results


def _pool_round(task: Callable, items: list, chunks: list, workers: int, markers: str,
                runs_once: bool, results: dict, bar, new_outputs: set) -> Optional[list]:
    """Runs the chunks (lists of item indices) in the local pool, putting each item's result in
    results. None when the pool held; otherwise the indices of the items that were running when
    a worker was lost (the pool has ended all its workers: their chunks are lost too, but for
    the results of runs_once tasks). Of those, the runs_once items whose output did not exist
    when they began are added to new_outputs."""
    global _pool
    futures = {}
    broken = False
    for attempt in range(2):
        pool = _local_pool(workers)
        try:
            for chunk in chunks:
                work = [(i, items[i]) for i in chunk]
                futures[pool.submit(_tracked_chunk, task, markers, runs_once, work)] = chunk
            break
        except BrokenProcessPool:
            if attempt == 0 and not futures:
                _pool = None  # a worker died after an earlier call: start afresh
                continue
            broken = True
            break
    for future in as_completed(futures):
        chunk = futures[future]
        try:
            part = future.result()
        except BrokenProcessPool:
            broken = True
            continue
        for i, result in zip(chunk, part):
            results[i] = result
        if bar is not None:
            bar.update(len(part))
    if not broken:
        return None
    pool.shutdown(wait=True)  # every worker has ended: the markers no longer change
    _pool = None
    running = []
    for name in os.listdir(markers):
        path = os.path.join(markers, name)
        if name.endswith(".done"):
            index = int(name[:-5])
            if index not in results:
                with open(path, "rb") as f:
                    results[index] = pickle.load(f)
                if bar is not None:
                    bar.update(1)
        elif not name.endswith(".part"):
            running.append(int(name))
            with open(path, "rb") as f:
                if f.read() == b"new":
                    new_outputs.add(int(name))
        os.unlink(path)
    return sorted(running)


def _local(task: Callable, items: list, jobs: Optional[int], progress: bool, what: str,
           lost: Callable, runs_once: bool) -> list:
    workers = min(jobs or os.cpu_count() or 1, len(items))
    bar = None
    if progress:
        from tqdm import tqdm

        bar = tqdm(total=len(items), desc=what, unit="run", file=sys.stderr)
    try:
        if workers <= 1:
            results = []
            for item in items:
                results.append(task(item))
                if bar is not None:
                    bar.update(1)
            return results
        # A few runs per message, four messages per worker: small runs do not wait on the pipe,
        # large ones still spread evenly.
        size = max(1, len(items) // (4 * workers))
        logged = functools.partial(_logged, task)
        done: dict = {}
        new_outputs: set = set()
        pending = list(range(len(items)))
        with tempfile.TemporaryDirectory(prefix="plraw-batch-") as markers:
            while pending:
                chunks = [pending[k:k + size] for k in range(0, len(pending), size)]
                running = _pool_round(logged, items, chunks, workers, markers, runs_once, done,
                                      bar, new_outputs)
                # A lost worker (killed, out of memory) ends the pool's other workers too. The
                # items that were running are run again one at a time, so that one that loses
                # its worker again is known: it gets lost(item). The rest are run again as before.
                for i in running or []:
                    if i in done:
                        continue
                    again = items
                    if i in new_outputs and os.path.lexists(items[i][1]):
                        # The lost worker had finished this run's file (it did not exist when
                        # the run began): the second try replaces the batch's own file.
                        run, output, options = items[i]
                        again = dict(enumerate(items))
                        again[i] = (run, output, {**options, "force": True})
                    if _pool_round(logged, again, [[i]], workers, markers, runs_once, done,
                                   bar, new_outputs) is not None:
                        done[i] = (lost(items[i]), [])
                        if bar is not None:
                            bar.update(1)
                pending = [i for i in pending if i not in done]
        return _relogged([done[i] for i in range(len(items))])
    finally:
        if bar is not None:
            bar.close()


def _distributed(task: Callable, items: list, client: Any, progress: bool, what: str) -> list:
    futures = client.map(functools.partial(_logged, task, own_thread_only=True), items,
                         pure=False, key=[f"plraw-{what}-{i}" for i in range(len(items))])
    try:
        if progress:
            from distributed import progress as dask_progress

            dask_progress(futures)
        return _relogged(client.gather(futures))
    finally:
        client.cancel(futures)


def _run(task: Callable, items: list, client: Any, jobs: Optional[int],
         progress: Optional[bool], what: str, lost: Callable, runs_once: bool = False) -> list:
    """The results of task over items. lost(item) stands for the result of an item whose local
    worker process was lost twice while running it; runs_once for a task that must not run
    again once it has finished (a conversion: the file it wrote is there)."""
    if not items:
        return []
    show = _show_progress(progress)
    if client is None:
        return _local(task, items, jobs, show, what, lost, runs_once)
    return _distributed(task, items, client, show, what)


def _paths(paths: Union[PathLike, Iterable[PathLike]]) -> list:
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fspath(p) for p in paths]


def _frame(columns: list, data: dict, dtypes: dict):
    import pandas as pd

    frame = pd.DataFrame({c: data[c] for c in columns}, columns=columns)
    return frame.astype(dtypes) if dtypes else frame


# A run whose function data files hold more than this is read by one task per function (or per
# share of its functions), so that one large run does not keep a single worker busy alone.
SPLIT_BYTES = 1 << 30


def _parts(path: str, split_bytes: Optional[int]) -> int:
    """How many tasks read the run: 1, or its number of function data files when it is large."""
    if split_bytes is None:
        return 1
    try:
        sizes = [e.stat().st_size for e in os.scandir(path)
                 if e.name.lower().startswith("_func") and e.name.lower().endswith(".dat")]
    except OSError:
        return 1  # the task reports what is wrong with the run
    return len(sizes) if len(sizes) > 1 and sum(sizes) > split_bytes else 1


def _split(paths: list, split_bytes: Optional[int], item: Callable) -> Tuple[list, list]:
    """The task items of every run and, for each item, the index of its run."""
    items, owners = [], []
    for index, path in enumerate(paths):
        parts = _parts(path, split_bytes)
        for part in range(parts):
            items.append(item(path, part, parts))
            owners.append(index)
    return items, owners


def _merged(paths: list, results: list, owners: list) -> list:
    """One result per run from the results of its tasks: traces and errors in function order."""
    merged = [{"run": p, "traces": [], "errors": []} for p in paths]
    for result, owner in zip(results, owners):
        merged[owner]["traces"].extend(result["traces"])
        for error in result["errors"]:
            if error not in merged[owner]["errors"]:  # a refused open is reported by every part
                merged[owner]["errors"].append(error)
    for m in merged:
        m["traces"].sort(key=lambda trace: (trace[0], trace[1]))
        m["errors"].sort(key=lambda error: -1 if error[0] is None else error[0])
    return merged


# ---- the public calls ----------------------------------------------------------------------------

def summary(paths, client=None, *, jobs: Optional[int] = None, progress: Optional[bool] = None):
    """One row per run and function: the columns of SUMMARY_COLUMNS.

    run (the path as given) and name; function, type, ion_mode, data_type, scans; start_time
    and end_time (minutes, empty without scans); low_mass and high_mass (acquisition range);
    tic_total (the sum of the TIC over the scans, in double precision, in scan order) and tic_max;
    the header's acquisition date and time and sample description; error, the library's message
    for what could not be read (one row with only run, name and error for a run that cannot be
    opened; "field: message" entries for queries a function refuses).
    """
    import pandas as pd

    results = _run(_summary_task, [(p,) for p in _paths(paths)], client, jobs, progress, "summary",
                   _lost_summary)
    rows = [row for rows in results for row in rows]
    frame = pd.DataFrame(rows, columns=SUMMARY_COLUMNS)
    return frame.astype({"function": "Int64", "data_type": "Int64", "scans": "Int64",
                         "start_time": "float64", "end_time": "float64", "low_mass": "float64",
                         "high_mass": "float64", "tic_total": "float64", "tic_max": "float64"})


def _long_or_peaks(results: list, key_columns: list, key_of: Callable, peak_table: bool,
                   window: Window, long_columns: list, dtypes: dict):
    import pandas as pd

    errors = {}
    if peak_table:
        rows = []
        for result in results:
            for number, message in result["errors"]:
                rows.append({"run": result["run"], "function": number, "error": message})
                errors.setdefault(result["run"], message)
            for trace in result["traces"]:
                times, values = trace[-2], trace[-1]
                rows.append(dict({"run": result["run"]}, **key_of(trace), **peak(times, values,
                                                                                  window),
                                 error=None))
        frame = pd.DataFrame(rows, columns=["run"] + key_columns + PEAK_COLUMNS)
        frame = frame.astype({"function": "Int64", "points": "Int64", "apex_time": "float64",
                              "apex_intensity": "float64", "area": "float64",
                              **{k: "Int64" if v is np.int64 else v for k, v in dtypes.items()
                                 if k in key_columns}})
    else:
        parts = {c: [] for c in long_columns}
        for result in results:
            for number, message in result["errors"]:
                where = "" if number is None else f"function {number}: "
                errors.setdefault(result["run"], where + message)
            for trace in result["traces"]:
                times, values = trace[-2], trace[-1]
                n = times.size
                parts["run"].append(np.full(n, result["run"], dtype=object))
                for column, value in key_of(trace).items():
                    parts[column].append(np.full(n, value, dtype=dtypes[column]))
                parts["scan"].append(np.arange(n, dtype=np.int64))
                parts["time"].append(times)
                parts["intensity"].append(values)
        data = {}
        for column in long_columns:
            if parts[column]:
                data[column] = np.concatenate(parts[column])
            else:
                data[column] = np.empty(0, dtype=dtypes.get(column, object))
        frame = pd.DataFrame(data, columns=long_columns)
    frame.attrs["errors"] = errors
    return frame


def xic(paths, masses, tolerance: float, function: Optional[int] = None, daughters: bool = False,
        client=None, *, peak_table: bool = False, window: Window = None,
        jobs: Optional[int] = None, progress: Optional[bool] = None,
        split_bytes: Optional[int] = SPLIT_BYTES):
    """Mass chromatograms of every run, as Run.xic gives them.

    A long DataFrame with the columns run, function, mass, scan, time, intensity: one row per
    scan of each function (all functions with scans when function is None) and mass. With
    peak_table=True, one row per run, function and mass with apex_time, apex_intensity, area and
    points over the window (start, end) in minutes (the whole trace when None), see peak().

    A run whose function data files hold more than split_bytes is read by one task per function
    (None: one task per run, whatever its size); the table is the same either way.
    """
    if np.ndim(masses) == 0:
        masses = [masses]
    masses = [float(m) for m in masses]
    if not masses:
        raise ValueError("masses: give at least one mass")
    tolerance = float(tolerance)
    if not math.isfinite(tolerance):  # refused as Run.xic refuses it, before any run is read
        raise ValueError(f"tolerance: {tolerance!r} is not a number")
    if tolerance < 0:
        raise ValueError(f"tolerance: {tolerance!r} is below 0")
    if function is not None:
        function = operator.index(function)  # a number or a Function
    runs = _paths(paths)
    items, owners = _split(runs, split_bytes if function is None else None,
                           lambda p, part, parts: (p, masses, tolerance, function,
                                                   bool(daughters), part, parts))
    results = _merged(runs, _run(_xic_task, items, client, jobs, progress, "xic", _lost_traces),
                      owners)

    def key_of(trace):
        return {"function": trace[0], "mass": masses[trace[1]]}

    return _long_or_peaks(results, ["function", "mass"], key_of, peak_table, window, XIC_COLUMNS,
                          {"function": np.int64, "mass": np.float64})


def mrm(paths, client=None, *, peak_table: bool = False, window: Window = None,
        jobs: Optional[int] = None, progress: Optional[bool] = None,
        split_bytes: Optional[int] = SPLIT_BYTES):
    """MRM transition traces of every channel function (data types 2 and 11) of every run.

    A long DataFrame with the columns run, function, transition, set_mass, daughter_mass, scan,
    time, intensity (transition i is the channel of the i-th smallest set mass, as in Run.mrm).
    With peak_table=True, one row per run and transition as for xic(); split_bytes as for xic().
    """
    runs = _paths(paths)
    items, owners = _split(runs, split_bytes, lambda p, part, parts: (p, part, parts))
    results = _merged(runs, _run(_mrm_task, items, client, jobs, progress, "mrm", _lost_traces),
                      owners)

    def key_of(trace):
        return {"function": trace[0], "transition": trace[1], "set_mass": trace[2],
                "daughter_mass": trace[3]}

    return _long_or_peaks(results, ["function", "transition", "set_mass", "daughter_mass"], key_of,
                          peak_table, window, MRM_COLUMNS,
                          {"function": np.int64, "transition": np.int64, "set_mass": np.float64,
                           "daughter_mass": np.float64})


def _below(path: str, root: str) -> Optional[str]:
    """The place of path below root ("a/S1.raw", "." for root itself), as given (absolute, "."
    and ".." removed) or else with links followed, as `plraw export --keep-tree`; None when path
    is not below root."""
    for resolve in (os.path.abspath, os.path.realpath):
        inner, outer = resolve(path), resolve(root)
        if os.path.commonpath([inner, outer]) == outer:
            return os.path.relpath(inner, outer)
    return None


def convert(paths, out_dir: PathLike, format: str = "mzml", client=None, *,
            jobs: Optional[int] = None, progress: Optional[bool] = None,
            keep_tree: Optional[PathLike] = None, **export_options):
    """Converts every run to out_dir/NAME.mzML (or NAME.mgf) with the writer of `plraw export`.

    With keep_tree=ROOT (`plraw export --keep-tree ROOT`), each run's file goes to out_dir at the
    run's place below ROOT (ROOT/a/S1.raw to out_dir/a/S1.mzML), so that runs of one name from
    different folders convert together; a run outside ROOT is refused (ValueError).

    export_options are those of plraw.export (functions, float64, zlib, chromatograms, traces,
    source_format, threads, block_scans, force, ...; the processing: ms_levels, scans, time,
    centroid, mz, min_intensity, top, remove_zeros, checked as plraw.export checks them), and
    the output rules are the command's:
    each file is written as NAME.mzML.part and renamed once complete, an existing file is
    replaced only with force=True, and nothing is ever written inside a run directory. Returns
    one row per run: run, output, size (bytes), seconds, error (None when the file was written).
    """
    import pandas as pd

    runs = _paths(paths)
    out_dir = os.fspath(out_dir)
    extension = ".mgf" if format.lower() == "mgf" else ".mzML"
    outputs = []
    for p in runs:
        folder = out_dir
        if keep_tree is not None:
            place = _below(os.fspath(p), os.fspath(keep_tree))
            if place is None:
                raise ValueError(f"keep_tree: the run {os.fspath(p)} is not inside "
                                 f"{os.fspath(keep_tree)}")
            folder = os.path.normpath(os.path.join(out_dir, os.path.dirname(place)))
        outputs.append(os.path.join(folder, run_name(p) + extension))
    seen = set()
    for output in outputs:
        if os.path.abspath(output) in seen:
            raise ValueError(f"out_dir: two runs would both write {output}")
        seen.add(os.path.abspath(output))
    options = dict(export_options, format=format)
    for run_path in runs:
        if _inside(out_dir, run_path):
            raise ValueError(f"out_dir: {out_dir} is inside the run directory {run_path}")
    for folder in {out_dir, *(os.path.dirname(o) for o in outputs)}:
        os.makedirs(folder, exist_ok=True)
    items = [(p, o, options) for p, o in zip(runs, outputs)]
    results = _run(_convert_task, items, client, jobs, progress, "convert", _lost_convert,
                   runs_once=True)
    frame = pd.DataFrame(results, columns=CONVERT_COLUMNS)
    return frame.astype({"size": "Int64", "seconds": "float64"})
