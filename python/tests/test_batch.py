"""plraw.batch over a study: a Dask cluster, the local pool and the single-run API agree.

The study is a dozen small runs written by plraw_make_study --faults (synth/tools/
make_study.cc): Study003 has a function without scans and Study007 cannot be opened. The
cluster is a distributed.LocalCluster of two worker processes on 127.0.0.1, started and closed
here; an alarm bounds everything done with it.
"""

import fcntl
import filecmp
import functools
import io
import logging
import os
import shutil
import signal
import subprocess
import sys

import distributed
import numpy as np
import pandas as pd
import pytest

import plraw
import plraw.batch as batch

# Debian's tornado warns about its own event loop set-up when a cluster starts.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

CLUSTER_SECONDS = 600
MASSES = [400.0, 500.0, 123.0]
TOLERANCE = 0.5
WINDOW = (0.3, 0.6)
DAMAGED = "Study007.raw"


def _env(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} is not set: run these tests through ctest")
    return path


@pytest.fixture(scope="module")
def study(tmp_path_factory):
    directory = tmp_path_factory.mktemp("study")
    subprocess.run([_env("PLRAW_STUDY_WRITER"), str(directory), "12", "--faults"], check=True)
    return sorted(str(p) for p in directory.glob("*.raw"))


@pytest.fixture(scope="module")
def client():
    def expired(signum, frame):
        raise TimeoutError(f"the cluster tests took more than {CLUSTER_SECONDS} s")

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(CLUSTER_SECONDS)
    try:
        # Every server on 127.0.0.1, the HTTP servers of the scheduler and of the workers too
        # (they would listen on every interface, the scheduler's on a fixed port that tests
        # running at the same time compete for), each on a free port.
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                      worker_dashboard_address="127.0.0.1:0") as cluster:
            with distributed.Client(cluster, timeout=60) as c:
                assert len(c.scheduler_info()["workers"]) == 2
                yield c
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


# ---- what the single-run API gives, row by row ---------------------------------------------------

def _shown(value):
    """A float32 as the number its shortest text reads, as plraw.batch puts it in a table."""
    return float(str(np.float32(value)))


def _summary_reference(paths):
    rows = []
    for path in paths:
        try:
            run = plraw.open(path)
        except plraw.Error as e:
            rows.append({"run": path, "error": str(e)})
            continue
        with run:
            meta = run.metadata
            for f in run.functions:
                times, tic = run.tic(f)
                time_range = f.time_range or (np.nan, np.nan)
                rows.append({
                    "run": path, "function": f.number, "type": f.type, "ion_mode": f.ion_mode,
                    "data_type": f.data_type, "scans": f.scan_count,
                    "start_time": _shown(time_range[0]), "end_time": _shown(time_range[1]),
                    "low_mass": _shown(f.mass_range[0]), "high_mass": _shown(f.mass_range[1]),
                    "tic_total": sum(float(v) for v in tic),
                    "tic_max": _shown(max(tic)) if len(tic) else np.nan,
                    "acquired_date": meta["Acquired Date"],
                    "acquired_time": meta["Acquired Time"],
                    "sample_description": meta["Sample Description"], "error": None,
                })
    return rows


def _traces_reference(paths, kind):
    """{(run, function, key): (times, values, extra)} for xic (key: mass) or mrm (transition)."""
    traces, failed = {}, set()
    for path in paths:
        try:
            run = plraw.open(path)
        except plraw.Error:
            failed.add(path)
            continue
        with run:
            for f in run.functions:
                if kind == "xic":
                    for mass in MASSES:
                        times, values = run.xic(f, mass, TOLERANCE)
                        traces[(path, f.number, mass)] = (times, values, None)
                elif f.data_type in (2, 11) and f.scan_count > 0:
                    times, values = run.mrm(f)
                    set_masses, _, daughters = run.spectrum(f, 0, daughters=True)
                    for k in range(values.shape[0]):
                        traces[(path, f.number, k)] = (times, values[k],
                                                       (set_masses[k], daughters[k]))
    return traces, failed


def _peak_reference(times, values):
    points = [(float(t), float(v)) for t, v in zip(times, values)
              if np.float32(WINDOW[0]) <= t <= np.float32(WINDOW[1])]
    if not points:
        return np.nan, np.nan, 0.0, 0
    apex = max(range(len(points)), key=lambda i: (points[i][1], -i))
    area = 0.0
    for (t0, y0), (t1, y1) in zip(points, points[1:]):
        area += (t1 - t0) * (y0 + y1) * 0.5
    return _shown(points[apex][0]), _shown(points[apex][1]), area, len(points)


def check_summary(frame, paths):
    expected = _summary_reference(paths)
    assert len(frame) == len(expected)
    for (_, row), want in zip(frame.iterrows(), expected):
        for column in batch.SUMMARY_COLUMNS:
            value = row[column]
            if column == "name":
                continue
            if column not in want:
                assert pd.isna(value), (column, value)
            elif want[column] is None or (isinstance(want[column], float) and np.isnan(want[column])):
                assert pd.isna(value), (column, value)
            else:
                assert value == want[column], (row["run"], column, value, want[column])
    assert (frame["name"] == [batch.run_name(p) for p in frame["run"]]).all()
    assert frame.loc[frame["run"].str.endswith(DAMAGED), "error"].notna().all()
    assert (frame["scans"] == 0).sum() == 1  # the function without scans is there


def check_long(frame, paths, kind):
    traces, failed = _traces_reference(paths, kind)
    key = "mass" if kind == "xic" else "transition"
    assert set(frame.attrs["errors"]) == failed == {p for p in paths if p.endswith(DAMAGED)}
    groups = frame.groupby(["run", "function", key], sort=False)
    nonempty = {k: v for k, v in traces.items() if len(v[0])}
    assert set(groups.groups) == set(nonempty)
    for k, (times, values, extra) in nonempty.items():
        part = groups.get_group(k)
        assert (part["scan"].to_numpy() == np.arange(len(times))).all()
        assert part["time"].to_numpy().tobytes() == times.tobytes()
        assert part["intensity"].to_numpy().tobytes() == values.tobytes()
        if extra is not None:
            assert (part["set_mass"] == _shown(extra[0])).all()
            assert (part["daughter_mass"] == _shown(extra[1])).all()


def check_peaks(frame, paths, kind):
    traces, failed = _traces_reference(paths, kind)
    key = "mass" if kind == "xic" else "transition"
    errors = frame[frame["error"].notna()]
    assert set(errors["run"]) == failed
    rows = frame[frame["error"].isna()]
    assert len(rows) == len(traces)
    for _, row in rows.iterrows():
        times, values, _ = traces[(row["run"], row["function"], row[key])]
        apex_time, apex_intensity, area, points = _peak_reference(times, values)
        assert row["points"] == points
        assert row["area"] == area
        for got, want in ((row["apex_time"], apex_time), (row["apex_intensity"], apex_intensity)):
            assert (pd.isna(got) and np.isnan(want)) or got == want
    assert (rows["area"] > 0).any()


CALLS = {
    "summary": (lambda paths, **kw: batch.summary(paths, **kw), check_summary),
    "xic": (lambda paths, **kw: batch.xic(paths, MASSES, TOLERANCE, **kw),
            lambda frame, paths: check_long(frame, paths, "xic")),
    "xic peaks": (lambda paths, **kw: batch.xic(paths, MASSES, TOLERANCE, peak_table=True,
                                                window=WINDOW, **kw),
                  lambda frame, paths: check_peaks(frame, paths, "xic")),
    "mrm": (lambda paths, **kw: batch.mrm(paths, **kw),
            lambda frame, paths: check_long(frame, paths, "mrm")),
    "mrm peaks": (lambda paths, **kw: batch.mrm(paths, peak_table=True, window=WINDOW, **kw),
                  lambda frame, paths: check_peaks(frame, paths, "mrm")),
    # Every run counts as large: one task per function, merged into the same tables.
    "xic, a task per function": (
        lambda paths, **kw: batch.xic(paths, MASSES, TOLERANCE, split_bytes=0, **kw),
        lambda frame, paths: check_long(frame, paths, "xic")),
    "mrm peaks, a task per function": (
        lambda paths, **kw: batch.mrm(paths, peak_table=True, window=WINDOW, split_bytes=0,
                                      **kw),
        lambda frame, paths: check_peaks(frame, paths, "mrm")),
}


@pytest.mark.parametrize("name", CALLS)
def test_cluster_equals_local_pool_equals_single_run(study, client, name):
    call, check = CALLS[name]
    if "task per function" in name:
        assert [batch._parts(p, 0) for p in study[:4]] == [2, 2, 2, 3]
    clustered = call(study, client=client, progress=False)
    local = call(study, jobs=3, progress=False)
    in_process = call(study, jobs=1, progress=False)
    pd.testing.assert_frame_equal(clustered, local, check_exact=True)
    pd.testing.assert_frame_equal(in_process, local, check_exact=True)
    assert clustered.attrs == local.attrs == in_process.attrs
    check(local, study)
    if "task per function" in name:  # the same rows in the same order as one task per run
        whole = CALLS[name.split(",")[0]][0](study, jobs=1, progress=False, split_bytes=None)
        pd.testing.assert_frame_equal(local, whole, check_exact=True)


KILLER = "Killer.raw"


def _die_on_marker(task, deaths, after, item):
    """task(item), except on the run named KILLER: there the worker process dies by SIGKILL, as
    by the out-of-memory killer, every time (deaths None) or once (deaths a file, made on dying).
    A conversion first leaves its .part behind, made and locked as the export makes it; with
    after, the worker dies once the task has finished instead (its file written, its result not
    yet handed back)."""
    if os.path.basename(item[0]) == KILLER and (deaths is None or not os.path.exists(deaths)):
        if deaths is not None:
            open(deaths, "wb").close()
        if after:
            task(item)
        elif task is batch._convert_task:
            fd = os.open(item[1] + ".part", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            fcntl.flock(fd, fcntl.LOCK_EX)
            os.write(fd, b"<?xml")
        os.kill(os.getpid(), signal.SIGKILL)
    return task(item)


@pytest.mark.parametrize("kind, every_time, after", [("convert", False, False),
                                                     ("convert", False, True),
                                                     ("convert", True, False),
                                                     ("summary", True, False)])
def test_a_lost_local_worker_costs_only_its_run(study, tmp_path, kind, every_time, after):
    # Sixteen runs and the killer among them, on two workers: two runs per message, so that the
    # lost worker's message also holds a run finished or not yet begun.
    killer = str(tmp_path / KILLER)
    shutil.copytree(study[0], killer)
    runs = (study * 2)[:16]
    runs.insert(9, killer)
    out = tmp_path / "out"
    out.mkdir()
    if kind == "convert":
        items = [(p, str(out / f"{k:02d}.mzML"), {"format": "mzml"}) for k, p in enumerate(runs)]
        task, lost = batch._convert_task, batch._lost_convert
    else:
        items = [(p,) for p in runs]
        task, lost = batch._summary_task, batch._lost_summary
    deaths = None if every_time else str(tmp_path / "died")
    results = batch._run(functools.partial(_die_on_marker, task, deaths, after), items, None, 2,
                         False, kind, lost, runs_once=kind == "convert")
    assert len(results) == len(items)
    for item, result in zip(items, results):
        if item[0] == killer and every_time:
            assert result == lost(item)
            assert (result[0] if kind == "summary" else result)["error"] == batch.LOST_WORKER
            continue
        expected = task(item if kind == "summary" else (item[0], item[1] + ".again", item[2]))
        if kind == "summary":
            assert result == expected
        else:
            assert result["error"] == expected["error"] and result["size"] == expected["size"]
            if result["error"] is None:
                assert filecmp.cmp(result["output"], expected["output"], shallow=False)
    assert every_time or os.path.exists(deaths), "the marker run never killed its worker"
    assert not [n for n in os.listdir(out) if n.endswith(".part")]
    # The pool lost its workers; the next call starts a new one.
    assert batch.summary(study[:4], jobs=2, progress=False)["error"].isna().sum() > 0


def _tool_export(run, output, *options):
    return subprocess.run([_env("PLRAW_TOOL"), "export", run, "-o", str(output), "-q", *options],
                          capture_output=True, text=True)


@pytest.mark.parametrize("options, tool_options", [
    ({}, []),
    ({"format": "mgf", "functions": [0]}, ["--format", "mgf", "--functions", "1"]),
    ({"numpress": True, "threads": 3, "block_points": 100, "skip_bad_scans": True},
     ["--numpress", "--threads", "3", "--block-points", "100", "--skip-bad-scans"]),
    ({"zlib": False, "float64": True, "chromatograms": False, "group_by_function": True},
     ["--no-zlib", "--64-bit", "--no-chromatograms", "--group-by-function"]),
])
def test_converted_files_are_byte_identical_to_plraw_export(study, client, tmp_path, options,
                                                            tool_options):
    clustered = batch.convert(study, tmp_path / "cluster", client=client, progress=False,
                              **options)
    local = batch.convert(study, tmp_path / "local", progress=False, **options)
    (tmp_path / "tool").mkdir()
    for (_, row), (_, twin) in zip(clustered.iterrows(), local.iterrows()):
        assert row["run"] == twin["run"] and row["error"] == twin["error"]
        name = os.path.basename(row["output"])
        reference = tmp_path / "tool" / name
        result = _tool_export(row["run"], reference, *tool_options)
        for output in (row["output"], twin["output"]):
            if row["run"].endswith(DAMAGED):
                assert result.returncode == 1 and row["error"] is not None
                assert row["error"] in result.stderr
                assert not os.path.exists(output) and not os.path.exists(output + ".part")
            else:
                assert result.returncode == 0, result.stderr
                assert row["error"] is None
                assert filecmp.cmp(output, reference, shallow=False), name
                assert row["size"] == twin["size"] == os.path.getsize(reference)
    assert list(clustered["run"]) == study
    assert sorted(os.listdir(tmp_path / "cluster")) == sorted(os.listdir(tmp_path / "local"))


def test_convert_follows_the_output_rules_of_plraw_export(study, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    (out / "Study000.mzML").write_text("an older conversion")
    (out / "Study001.mzML").mkdir()
    frame = batch.convert(study[:3], out, jobs=1, progress=False).set_index("run")
    for run, name in ((study[0], "Study000.mzML"), (study[1], "Study001.mzML")):
        tool = _tool_export(run, out / name)
        assert tool.returncode != 0
        assert frame.loc[run, "error"] in tool.stderr
    assert (out / "Study000.mzML").read_text() == "an older conversion"
    assert (out / "Study001.mzML").is_dir() and frame.loc[study[2], "error"] is None
    forced = batch.convert(study[:1], out, jobs=1, progress=False, force=True)
    assert forced.loc[0, "error"] is None
    assert (out / "Study000.mzML").read_bytes().startswith(b"<?xml")
    assert sorted(os.listdir(out)) == ["Study000.mzML", "Study001.mzML", "Study002.mzML"]

    with pytest.raises(ValueError, match="inside the run directory"):
        batch.convert(study[:1], os.path.join(study[0], "mzml"), jobs=1, progress=False)
    assert not os.path.exists(os.path.join(study[0], "mzml"))
    twins = [study[0], study[0] + "/"]
    with pytest.raises(ValueError, match="would both write"):
        batch.convert(twins, out, jobs=1, progress=False)


def test_convert_keep_tree_writes_what_plraw_export_keep_tree_writes(study, tmp_path):
    # Two runs of one name from different folders: refused flat, each at its place with
    # keep_tree, the same files as `plraw export --keep-tree`; a run outside the tree is refused.
    tree = tmp_path / "tree"
    runs = [str(tree / "day1" / "A.raw"), str(tree / "day2" / "x" / "A.raw")]
    for run in runs:
        shutil.copytree(study[0], run)
    with pytest.raises(ValueError, match="would both write"):
        batch.convert(runs, tmp_path / "flat", jobs=1, progress=False)
    frame = batch.convert(runs, tmp_path / "out", jobs=1, progress=False, keep_tree=tree)
    assert list(frame["error"]) == [None, None]
    assert list(frame["output"]) == [str(tmp_path / "out" / "day1" / "A.mzML"),
                                     str(tmp_path / "out" / "day2" / "x" / "A.mzML")]
    tool = subprocess.run([_env("PLRAW_TOOL"), "export", *runs, "-q", "-d",
                           str(tmp_path / "tool"), "--keep-tree", str(tree)],
                          capture_output=True, text=True)
    assert tool.returncode == 0, tool.stderr
    for output in frame["output"]:
        reference = tmp_path / "tool" / os.path.relpath(output, tmp_path / "out")
        assert filecmp.cmp(output, reference, shallow=False)
    with pytest.raises(ValueError, match="keep_tree: the run .* is not inside"):
        batch.convert([runs[0], study[1]], tmp_path / "more", progress=False, keep_tree=tree)
    assert not os.path.exists(tmp_path / "more")


@pytest.mark.parametrize("options, message", [
    ({"format": "mzxml"}, "is not mzml or mgf"),
    ({"functions": [-1]}, "count from 0"),
    ({"functions": []}, "at least one function"),
    ({"threads": 0}, "threads"),
    ({"block_scans": 70000}, "block_scans"),
    ({"block_points": 0}, "block_points"),
    ({"format": "mgf", "source_format": "MS:1000563"}, "only applies to mzML"),
    ({"format": "mgf", "numpress": True}, "only applies to mzML"),
    ({"source_format": "1000563"}, "is not an accession"),
    ({"source_format_name": "x"}, "needs source_format"),
])
def test_export_refuses_what_the_command_line_refuses(study, tmp_path, options, message):
    output = tmp_path / "run.mzML"
    with pytest.raises(ValueError, match=message):
        plraw.export(study[0], output, **options)
    assert os.listdir(tmp_path) == []


def test_export_failure_raises_with_the_tool_message_and_leaves_nothing(study, tmp_path):
    damaged = next(p for p in study if p.endswith(DAMAGED))
    output = tmp_path / "bad.mzML"
    with pytest.raises(plraw.ExportError) as failure:
        plraw.export(damaged, output)
    tool = _tool_export(damaged, tmp_path / "tool.mzML")
    assert tool.stderr.strip() == "plraw: " + str(failure.value)
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError, match="unexpected keyword argument 'zlb'"):
        plraw.export(study[0], output, zlb=False)  # a misspelt option is never ignored



def test_export_takes_an_open_run_in_place_of_its_path(study, tmp_path):
    plraw.export(study[0], tmp_path / "by_path.mzML")
    with plraw.open(study[0]) as run:
        assert plraw.export(run, tmp_path / "by_run.mzML") == []
        with pytest.raises(ValueError, match="only applies to mzML"):
            plraw.export(run, tmp_path / "refused.mgf", format="mgf", numpress=True)
    assert (tmp_path / "by_run.mzML").read_bytes() == (tmp_path / "by_path.mzML").read_bytes()
    with pytest.raises(ValueError, match="closed run"):
        plraw.export(run, tmp_path / "closed.mzML")
    assert sorted(os.listdir(tmp_path)) == ["by_path.mzML", "by_run.mzML"]

# ---- plraw table gives the same tables ------------------------------------------------------------

ONE_BASED = {"function", "scan", "transition"}  # numbered from 1 on the command line
FLOAT32 = {"start_time", "end_time", "low_mass", "high_mass", "tic_max", "time", "intensity",
           "set_mass", "daughter_mass", "apex_time", "apex_intensity"}

TABLES = {
    "summary": (["--summary"], lambda paths: batch.summary(paths, jobs=1)),
    "xic": (["--xic", ",".join(map(str, MASSES)), "--tolerance", str(TOLERANCE)],
            lambda paths: batch.xic(paths, MASSES, TOLERANCE, jobs=1)),
    "xic peaks": (["--xic", ",".join(map(str, MASSES)), "--tolerance", str(TOLERANCE), "--peaks",
                   "--window", f"{WINDOW[0]},{WINDOW[1]}", "-o", "peaks.csv"],
                  lambda paths: batch.xic(paths, MASSES, TOLERANCE, peak_table=True,
                                          window=WINDOW, jobs=1)),
    "xic of one function's daughters": (
        ["--xic", "150.2", "--tolerance", "0.5", "--function", "2", "--daughters"],
        lambda paths: batch.xic(paths, [150.2], 0.5, function=1, daughters=True, jobs=1)),
    "mrm": (["--mrm"], lambda paths: batch.mrm(paths, jobs=1)),
    "mrm peaks": (["--mrm", "--peaks", "--csv"],
                  lambda paths: batch.mrm(paths, peak_table=True, jobs=1)),
}


def _cells(series, column):
    values = series.astype("float64").astype(np.float32) if column in FLOAT32 else series
    return [None if pd.isna(v) else v for v in values.tolist()]


@pytest.mark.parametrize("name", TABLES)
def test_plraw_table_gives_the_tables_of_plraw_batch(study, tmp_path, name):
    arguments, call = TABLES[name]
    result = subprocess.run([_env("PLRAW_TOOL"), "table", *study, "-j", "3", *arguments],
                            capture_output=True, text=True, cwd=tmp_path)
    damaged = next(p for p in study if p.endswith(DAMAGED))
    assert result.returncode == 1 and f"plraw: {damaged}: " in result.stderr
    if "-o" in arguments:
        text, separator = (tmp_path / "peaks.csv").read_text(), ","
    else:
        text, separator = result.stdout, "," if "--csv" in arguments else "\t"
    table = pd.read_csv(io.StringIO(text), sep=separator, keep_default_na=False, na_values=[""],
                        float_precision="round_trip")
    expected = call(study)
    assert list(table.columns) == list(expected.columns)
    assert len(table) == len(expected)
    for column in expected.columns:
        got = table[column] - 1 if column in ONE_BASED else table[column]
        assert _cells(got, column) == _cells(expected[column], column), column
        if column in FLOAT32 - {"time", "intensity"}:
            # A float32 value in a float64 column is the number its shortest text reads, the
            # text plraw table prints (set_mass 200.1, not 200.100006).
            shown = [None if pd.isna(v) else v for v in expected[column].astype("float64")]
            assert [None if pd.isna(v) else v for v in got.astype("float64")] == shown, column


@pytest.mark.parametrize("where", ["in process", "local pool", "cluster"])
def test_the_lines_workers_log_are_logged_by_the_caller(runs, client, caplog, where):
    # Analog.raw, Chroms.raw and Edge.raw have functions without a statistics file: opening one
    # logs a line per such function, wherever the run is read.
    paths = [str(runs / name) for name in ("Analog.raw", "Chroms.raw", "Demo.raw", "Edge.raw")]
    expected = []
    with caplog.at_level(logging.WARNING, logger="plraw"):
        for p in paths:
            plraw.open(p).close()
        expected = sorted(r.getMessage() for r in caplog.records)
        caplog.clear()
        options = {"in process": {"jobs": 1}, "local pool": {"jobs": 2},
                   "cluster": {"client": client}}[where]
        batch.summary(paths, progress=False, **options)
        got = sorted(r.getMessage() for r in caplog.records if r.name == "plraw")
    assert len(expected) == 5
    assert got == expected


# How a caller may run a script that calls plraw.batch at top level, without a main guard: from
# its file, from standard input, as `python -c`, as a module (`python -m`) and interactively (a
# main module without a file, as a notebook's kernel has it).
JOB = """
import json, sys
import plraw.batch as batch
frame = batch.summary(sys.argv[1:] or {runs!r}, jobs=2, progress=False)
print(frame.to_json(orient="records"))
"""
WAYS = {
    "script": lambda job: ([str(job)], None),
    "standard input": lambda job: (["-"], job.read_text()),
    "-c": lambda job: (["-c", job.read_text()], None),
    "-m": lambda job: (["-m", job.stem], None),
    "interactive": lambda job: (["-q", "-i"], job.read_text()),
}


@pytest.mark.parametrize("way", WAYS)
def test_batch_from_any_kind_of_script(study, tmp_path, way):
    runs = study[:4]
    job = tmp_path / "plraw_job.py"
    job.write_text(JOB.format(runs=runs))
    args, stdin = WAYS[way](job)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(tmp_path), os.environ.get("PYTHONPATH", "")]))
    done = subprocess.run([sys.executable, *args], input=stdin, capture_output=True, text=True,
                          cwd=tmp_path, env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    assert "BrokenProcessPool" not in done.stderr and "Traceback" not in done.stderr
    printed = [line for line in done.stdout.splitlines() if line.lstrip(">. ").startswith("[")]
    assert len(printed) == 1, done.stdout
    got = pd.read_json(io.StringIO(printed[0].lstrip(">. ")), orient="records")
    expected = batch.summary(runs, jobs=1, progress=False)
    assert got["run"].tolist() == expected["run"].tolist()
    assert got["scans"].tolist() == expected["scans"].tolist()
    assert got["tic_total"].tolist() == expected["tic_total"].tolist()
