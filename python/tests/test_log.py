"""The library's diagnostic lines on the logger "plraw": the same lines standard error got
before, from whichever thread the library wrote them, and silenced through logging."""

import logging
import subprocess
import sys
import threading

import pytest

import plraw

# Edge.raw has three functions and no statistics file: opening it logs one line per function.



def _lines(caplog):
    return [r.getMessage() for r in caplog.records if r.name == "plraw"]


def _edge_lines(runs):
    """What opening Edge.raw writes on standard error in a program without logging set up."""
    code = "import plraw, sys; plraw.open(sys.argv[1]).close()"
    done = subprocess.run([sys.executable, "-c", code, str(runs / "Edge.raw")],
                          capture_output=True, text=True, check=True, timeout=60)
    return done.stderr


def test_lines_reach_the_logger_as_standard_error_got_them(runs, caplog):
    stderr = _edge_lines(runs)
    # Unconfigured, Python prints the records as the library printed its lines.
    assert stderr.count("failed to open stats file(") == 3
    assert all(line.startswith("[PLRAW:plrawextendedstats(") for line in stderr.splitlines())
    with caplog.at_level(logging.DEBUG, logger="plraw"):
        plraw.open(runs / "Edge.raw").close()
    assert [r.levelno for r in caplog.records] == [logging.WARNING] * 3
    assert "\n".join(_lines(caplog)) + "\n" == stderr
    for f, message in enumerate(_lines(caplog), 1):
        assert message.endswith(f"{runs / 'Edge.raw'}/_func00{f}.sts)")


def test_the_logger_silences_the_lines(runs, capfd):
    logger = logging.getLogger("plraw")
    old = logger.level
    logger.setLevel(logging.ERROR)
    try:
        plraw.open(runs / "Edge.raw").close()
    finally:
        logger.setLevel(old)
    assert capfd.readouterr().err == ""


def test_lines_written_by_threads_without_the_gil(runs, caplog, tmp_path):
    # Runs opened by several Python threads at once (each open releases the GIL) and an export
    # whose own threads read the run: every line arrives once, whole.
    threads = 8
    with caplog.at_level(logging.WARNING, logger="plraw"):
        workers = [threading.Thread(target=lambda: plraw.open(runs / "Edge.raw").close())
                   for _ in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        opened = sorted(_lines(caplog))
        caplog.clear()
        plraw.export(runs / "Edge.raw", tmp_path / "edge.mzML", threads=4)
        exported = _lines(caplog)
    assert len(opened) == 3 * threads
    assert set(opened) == {m for m in _edge_lines(runs).splitlines()}
    assert exported and all("failed to open stats file(" in m for m in exported)


def test_a_failing_handler_does_not_break_the_read(runs):
    class Broken(logging.Handler):
        def emit(self, record):
            raise RuntimeError("handler failed")

        def handleError(self, record):
            raise

    logger = logging.getLogger("plraw")
    broken = Broken()
    logger.addHandler(broken)
    seen = []
    old_hook = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(u.exc_value)
    try:
        with plraw.open(runs / "Edge.raw") as run:
            assert len(run.functions) == 3
    finally:
        sys.unraisablehook = old_hook
        logger.removeHandler(broken)
    assert seen and all(isinstance(e, RuntimeError) for e in seen)
