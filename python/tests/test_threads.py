"""One run used from several threads."""

import threading

import numpy as np

import plraw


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
