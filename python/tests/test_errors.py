"""Every library failure reaches Python as plraw.Error starting with the library's own message,
followed by what is wrong with the path where that is known, and carrying the path."""

import itertools
import math
import shutil

import pytest

import plraw
import plraw.batch as batch


def test_error_is_the_one_runtime_error_subclass():
    assert issubclass(plraw.Error, RuntimeError)
    assert plraw.Error.__module__ == "plraw"
    assert "library" in plraw.Error.__doc__


def _missing(tmp):
    return tmp / "missing.raw"


def _empty_directory(tmp):
    path = tmp / "empty.raw"
    path.mkdir()
    return path


def _plain_file(tmp):
    path = tmp / "file.raw"
    path.write_bytes(b"not a directory")
    return path


def _empty_descriptors(tmp):
    path = tmp / "nofunctions.raw"
    path.mkdir()
    (path / "_functns.inf").write_bytes(b"")
    return path


def _cut_descriptors(tmp):
    path = tmp / "cut.raw"
    path.mkdir()
    (path / "_FUNCTNS.INF").write_bytes(bytes(100))  # found whatever the case of its name
    return path


# (make the path, what the message says after the library's)
BAD_PATHS = [
    (_missing, " (the path does not exist)"),
    (_empty_directory, " (a directory without _functns.inf)"),
    (_plain_file, " (not a directory)"),
    (_empty_descriptors, " (_functns.inf is 0 bytes, less than one 416-byte function record)"),
    (_cut_descriptors, " (_FUNCTNS.INF is 100 bytes, less than one 416-byte function record)"),
]


@pytest.mark.parametrize("make, context", BAD_PATHS, ids=[m.__name__ for m, _ in BAD_PATHS])
def test_open_failure_carries_the_library_message_and_the_path(tmp_path, cpp, make, context):
    path = make(tmp_path)
    expected = cpp(path).error("functions")
    assert expected, "the C++ interface opens it, so the case shows nothing"
    for how in (plraw.open, lambda p: plraw.Run(str(p))):
        with pytest.raises(plraw.Error) as raised:
            how(path)
        assert str(raised.value) == expected + context
        assert raised.value.path == str(path)
    # The engine's conversion of the same path says the same.
    with pytest.raises(plraw.ExportError) as raised:
        plraw.export(path, tmp_path / "out.mzML")
    assert str(raised.value) == f"{path}: {expected}{context}"
    assert raised.value.path == str(path)


def test_open_refuses_what_is_not_a_path():
    with pytest.raises(TypeError):
        plraw.open(42)


# (Python call on the demo run, the same call through the C++ interface, expected message)
READ_FAILURES = [
    (lambda r: r.spectrum(-1, 0), "spectrum -1 0", "Inavlid Function Number"),
    (lambda r: r.spectrum(3, 0), "spectrum 3 0", "Inavlid Function Number"),
    (lambda r: r.spectrum(0, -1), "spectrum 0 -1", "Invalid Scan Number"),
    (lambda r: r.spectrum(0, 200), "spectrum 0 200", "Invalid Scan Number"),
    (lambda r: r.spectrum(2, 200, daughters=True), "spectrumd 2 200", "Invalid Scan Number"),
    (lambda r: r.tic(3), "tic 3", "Inavlid Function Number"),
    (lambda r: r.bpi(-1), "bpi -1", "Inavlid Function Number"),
    (lambda r: r.xic(3, 500.0, 1.0), "xic 3 1 0 500", "Inavlid Function Number"),
    (lambda r: r.xic(-1, [500.0], 1.0), "xics -1 1 0 500", "Inavlid Function Number"),
    (lambda r: r.mrm(0), "mrm 0", "Invalid Function Type"),
    (lambda r: r.mrm(0, transition=0), "mrmt 0 0", "Invalid Function Type"),
    (lambda r: r.mrm(7), "mrm 7", "Inavlid Function Number"),
    (lambda r: r.scan_stats(3), "stats 3", "Inavlid Function Number"),
    (lambda r: r.extended_stats(-2), "ext -2", "Inavlid Function Number"),
]


@pytest.mark.parametrize("call, command, message", READ_FAILURES, ids=[c for _, c, _ in READ_FAILURES])
def test_read_failures_map_to_error(demo, demo_path, cpp, call, command, message):
    assert cpp(demo_path).error(command) == message
    with pytest.raises(plraw.Error) as raised:
        call(demo)
    # A function number is answered with the run's numbers, as Python counts them.
    context = " (the run's functions are 0 to 2)" if message == "Inavlid Function Number" else ""
    assert str(raised.value) == message + context
    assert raised.value.path == str(demo_path)
    assert isinstance(raised.value, RuntimeError)


def test_scans_checks_the_function_before_iterating(demo):
    with pytest.raises(plraw.Error, match=r"^Inavlid Function Number \(the run's functions are 0 "
                       r"to 2\)$"):
        demo.scans(3)
    with pytest.raises(ValueError):
        demo.scans(0, block_size=0)


def test_failing_scan_ends_iteration_after_the_good_ones(demo_path, tmp_path):
    # Data files are opened per read, so removing one after the first block was read makes the
    # second block fail: the spectra read before arrive, then the library's error, then the end.
    path = tmp_path / "Demo.raw"
    shutil.copytree(demo_path, path)
    with plraw.open(path) as run:
        it = run.scans(0, block_size=5)
        first = next(it)
        (path / "_func001.dat").unlink()
        assert len([first, *itertools.islice(it, 4)]) == 5
        with pytest.raises(plraw.Error, match="^File Open Error$") as raised:
            next(it)
        assert raised.value.path == str(path)
        with pytest.raises(StopIteration):
            next(it)


def test_wrong_argument_types_are_type_errors(demo):
    with pytest.raises(TypeError):
        demo.spectrum("0", 1)
    with pytest.raises(TypeError):
        demo.xic(0, "abc", 1.0)
    with pytest.raises(ValueError):
        demo.xic(0, [[100.0, 200.0]], 1.0)


def _scans_after_close(run, path, tmp):
    it = run.scans(0, block_size=8)
    next(it)  # the rest of the block is read ahead
    run.close()
    next(it)


# Misuse that a call must refuse rather than answer: (id, call(run, path, tmp), exception,
# message). Each of these once returned something that looked like an answer (zeros, '', the
# run at a truncated path, spectra of a closed run).
MISUSE = [
    ("xic negative tolerance", lambda r, p, t: r.xic(0, 500.0, -1.0), ValueError,
     r"^tolerance: -1\.0 is below 0$"),
    ("xic nan tolerance", lambda r, p, t: r.xic(0, [500.0], math.nan), ValueError,
     "^tolerance: nan is not a number$"),
    ("xic infinite tolerance", lambda r, p, t: r.xic(0, 500.0, math.inf), ValueError,
     "^tolerance: inf is not a number$"),
    ("batch xic negative tolerance", lambda r, p, t: batch.xic([p], [500.0], -1, jobs=1),
     ValueError, r"^tolerance: -1\.0 is below 0$"),
    ("batch xic nan tolerance", lambda r, p, t: batch.xic([p], 500.0, math.nan, jobs=1),
     ValueError, "^tolerance: nan is not a number$"),
    ("calibration -1", lambda r, p, t: r.calibration(-1), plraw.Error,
     r"^Inavlid Function Number \(the run's functions are 0 to 2\)$"),
    ("calibration 3", lambda r, p, t: r.calibration(3), plraw.Error,
     r"^Inavlid Function Number \(the run's functions are 0 to 2\)$"),
    ("calibration 10**6", lambda r, p, t: r.calibration(10**6), plraw.Error,
     r"^Inavlid Function Number \(the run's functions are 0 to 2\)$"),
    ("open NUL", lambda r, p, t: plraw.open(str(p) + "\0junk"), ValueError, "null byte"),
    ("Run NUL", lambda r, p, t: plraw.Run(str(p).encode() + b"\0junk"), ValueError, "null byte"),
    ("follow NUL", lambda r, p, t: plraw.follow(str(p) + "\0junk", idle_timeout=1), ValueError,
     "null byte"),
    ("export NUL run", lambda r, p, t: plraw.export(str(p) + "\0junk", t / "out.mzML"),
     ValueError, "null byte"),
    ("export NUL output", lambda r, p, t: plraw.export(p, str(t / "out.mzML") + "\0.mgf"),
     ValueError, "null byte"),
    ("scans after close", _scans_after_close, ValueError, "^I/O operation on a closed run$"),
]


@pytest.mark.parametrize("call, error, message", [m[1:] for m in MISUSE],
                         ids=[m[0] for m in MISUSE])
def test_misuse_is_refused(demo_path, tmp_path, call, error, message):
    with plraw.open(demo_path) as run:
        with pytest.raises(error, match=message):
            call(run, demo_path, tmp_path)
    assert not list(tmp_path.iterdir()), "a refused call wrote something"


def test_export_names_functions_as_python_numbers_them(demo_path, tmp_path):
    # The demo run has functions 0 to 2: function 3 is the first it does not have.
    with pytest.raises(plraw.ExportError) as raised:
        plraw.export(demo_path, tmp_path / "out.mzML", functions=[0, 3])
    assert str(raised.value) == f"{demo_path}: functions: the run has no function 3 (it has 3)"
    assert raised.value.path == str(demo_path)
    with pytest.raises(ValueError, match="^functions: numbers count from 0$"):
        plraw.export(demo_path, tmp_path / "out.mzML", functions=[-1])
    assert not (tmp_path / "out.mzML").exists()
