"""plraw.follow on a run being acquired: plraw_grow_run (built beside the tests, path in
PLRAW_GROW_RUN) appends the demo run's scans piece by piece, data and index record in either
order and each statistics record after its index record. Every scan must come once, in order,
with the spectrum the finished run gives."""

import itertools
import os
import shutil
import subprocess
import time

import numpy as np
import pytest

import plraw


def _grow(directory, order, pause_us, scans):
    grower = os.environ.get("PLRAW_GROW_RUN")
    if not grower:
        pytest.fail("PLRAW_GROW_RUN is not set: run these tests through ctest")
    process = subprocess.Popen([grower, str(directory), order, str(pause_us), str(scans)],
                               stdout=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "ready"
    return process


def _stop(process, kill=True):
    if kill and process.poll() is None:
        process.kill()
    process.communicate(timeout=120)


@pytest.mark.parametrize("order", ["data-first", "index-ahead"])
def test_every_scan_once_in_order_as_the_finished_run_gives_it(tmp_path, order, demo_path):
    directory = tmp_path / "Growing.raw"
    with plraw.open(demo_path) as demo:
        expected = sum(min(f.scan_count, 40) for f in demo.functions)
    grower = _grow(directory, order, 150, 40)
    try:
        # Taken up to the number of scans the grower writes, with an idle time no pause of the
        # writer on a busy machine reaches: a follow ended by a stalled writer would be a false
        # failure. A scan handed out twice, or one of another run, still shows below.
        with plraw.follow(directory, interval=0.002, idle_timeout=30) as scans:
            got = list(itertools.islice(scans, expected))
        assert scans.closed
    finally:
        _stop(grower, kill=False)
    assert grower.returncode == 0

    with plraw.open(directory) as run:
        counts = [f.scan_count for f in run.functions]
        assert len(got) == sum(counts)
        following = [0] * len(counts)
        for item in got:
            assert isinstance(item, plraw.FollowedScan)
            assert item.scan == following[item.function], "each scan once, in order"
            following[item.function] += 1
            mz, intensity = run.spectrum(item.function, item.scan)
            assert item.mz.dtype == np.float32 and item.intensity.dtype == np.float32
            np.testing.assert_array_equal(item.mz, mz)
            np.testing.assert_array_equal(item.intensity, intensity)
            assert item.time == run.scan_stats(item.function)["retentionTime"][item.scan]
        assert following == counts


def test_break_and_close_end_the_follow(demo_path):
    start = time.monotonic()
    for item in plraw.follow(demo_path, interval=0.01):
        first = item
        break
    assert (first.function, first.scan) == (0, 0)
    follow = plraw.follow(demo_path, interval=0.01)
    assert next(follow).scan == 0
    follow.close()
    follow.close()
    with pytest.raises(StopIteration):
        next(follow)
    assert time.monotonic() - start < 30
    with pytest.raises(ValueError, match="interval"):
        plraw.follow(demo_path, interval=0)
    with pytest.raises(ValueError, match="idle_timeout"):
        plraw.follow(demo_path, idle_timeout=-1)


def test_removed_run_raises_the_library_message(tmp_path):
    directory = tmp_path / "Removed.raw"
    grower = _grow(directory, "data-first", 3000, 200)
    try:
        with plraw.follow(directory, interval=0.002, idle_timeout=30) as scans:
            assert next(scans).scan == 0
            _stop(grower)
            shutil.rmtree(directory)
            with pytest.raises(plraw.Error, match="^File Open Error$"):
                for _ in scans:
                    pass
    finally:
        _stop(grower)


def test_another_run_at_the_path_raises(tmp_path, demo_path):
    followed, other = tmp_path / "Live.raw", tmp_path / "Other.raw"
    shutil.copytree(demo_path, other)
    os.symlink(demo_path, followed)
    with plraw.follow(followed, interval=0.002, idle_timeout=30) as scans:
        assert len([next(scans) for _ in range(600)]) == 600
        os.symlink(other, tmp_path / "new")
        os.rename(tmp_path / "new", followed)
        with pytest.raises(plraw.Error, match="^Invalid Raw Data File$"):
            next(scans)
