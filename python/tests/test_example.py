"""The usage example of the README, as written, on the demo run."""

import threading

import numpy as np

import plraw


def test_readme_example(demo_path, capsys):
    with plraw.open(str(demo_path)) as run:
        for f in run.functions:
            print(f)
        mz, inten = run.spectrum(0, 12)
        mz, inten, daughters = run.spectrum(2, 0, daughters=True)
        t, tic = run.tic(0)
        t, bpi = run.bpi(0)
        t, xic = run.xic(0, 556.28, tolerance=0.02)
        t, xics = run.xic(0, [556.28, 380.25], tolerance=0.02)
        t, traces = run.mrm(2)
        stats = run.scan_stats(0)
        ext = run.extended_stats(0)
        date = run.metadata["Acquired Date"]
        cal = run.calibration(0)
        stored = run.traces
    printed = capsys.readouterr().out.splitlines()
    assert [line.split(",")[0] for line in printed] == [
        "Function(number=0", "Function(number=1", "Function(number=2"]
    assert mz.dtype == inten.dtype == daughters.dtype == np.float32
    assert len(mz) == len(inten) == len(daughters) == 3
    assert tic.shape == bpi.shape == xic.shape == (200,) and xics.shape == (2, 200)
    assert traces.shape == (3, 200) and len(stats) == 200
    assert ext["LockMass Correction"].shape == (200,) and date == "22-Dec-2026" and cal
    assert [trace.name for trace in stored] == ["UV 254"]


def test_threads_share_one_run(demo):
    # Calls from several threads on one run are serialised by the run; each gets its own result.
    expected = [demo.xic(0, 120.25 + 20 * k, tolerance=0.5)[1] for k in range(8)]
    results = [None] * 8

    def work(k):
        for _ in range(5):
            results[k] = demo.xic(0, 120.25 + 20 * k, tolerance=0.5)[1]
            list(demo.scans(1, block_size=16))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for got, want in zip(results, expected):
        np.testing.assert_array_equal(got, want)
