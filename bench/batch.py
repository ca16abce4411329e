"""Runs per second of plraw.batch.xic and of `plraw table --xic` over a study of small runs.

    PYTHONPATH=build/bench/python/package python3 bench/batch.py STUDY_DIR [PLRAW_TOOL]

Prints "name: value" lines for bench/run.sh: the best of five calls, each over every run of the
study, with one worker (in this process) and with one worker process per processor (the pool
that plraw.batch keeps between calls; the first call, which starts it, is timed on its own). The
same for the command line's threads when the tool is given.
"""

import glob
import os
import subprocess
import sys
import time

import plraw.batch as batch

MASSES = [400.0, 500.0]
TOLERANCE = 0.5
REPEATS = 5


def best(call):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    runs = sorted(glob.glob(os.path.join(sys.argv[1], "*.raw")))
    tool = sys.argv[2] if len(sys.argv) > 2 else None
    workers = os.cpu_count() or 1
    # The first call starts the fork server and the worker processes.
    start = time.perf_counter()
    reference = batch.xic(runs, MASSES, TOLERANCE, jobs=workers, progress=False)
    cold = time.perf_counter() - start
    assert len(reference) > 0 and not reference.attrs["errors"]
    one = best(lambda: batch.xic(runs, MASSES, TOLERANCE, jobs=1, progress=False))
    many = best(lambda: batch.xic(runs, MASSES, TOLERANCE, jobs=workers, progress=False))
    print(f"batch_xic_runs_per_s_1: {len(runs) / one:.0f}")
    print(f"batch_xic_runs_per_s_all: {len(runs) / many:.0f}")
    print(f"detail batch_workers: {workers}")
    print(f"detail batch_runs: {len(runs)}")
    print(f"detail batch_rows: {len(reference)}")
    print(f"detail batch_xic_1_ms_per_run: {1000 * one / len(runs):.2f}")
    print(f"detail batch_xic_first_call_s: {cold:.2f}")
    if tool:
        def table(jobs):
            subprocess.run([tool, "table", *runs, "--xic", "400,500", "--tolerance", "0.5",
                            "-j", str(jobs), "-o", os.devnull], check=True)
        print(f"detail table_xic_runs_per_s_1: {len(runs) / best(lambda: table(1)):.0f}")
        print(f"detail table_xic_runs_per_s_all: {len(runs) / best(lambda: table(workers)):.0f}")


if __name__ == "__main__":
    main()
