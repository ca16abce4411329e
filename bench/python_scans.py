"""Seconds per scan of Python's run.scans over one function, the median of several passes.

    python3 bench/python_scans.py RUN FUNCTION [PASSES [BLOCKSCANS]]

Prints "python_scans_s_per_scan: VALUE" and the scan count. bench/run.sh subtracts the C++ block
reader's time per scan to give the Python overhead."""

import statistics
import sys
import time

import plraw


def main():
    path, function = sys.argv[1], int(sys.argv[2])
    passes = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    block = int(sys.argv[4]) if len(sys.argv) > 4 else 64
    with plraw.open(path) as run:
        for _ in run.scans(function, block_size=block):  # warms the page cache
            pass
        times = []
        for _ in range(passes):
            count = 0
            start = time.perf_counter()
            for _spectrum in run.scans(function, block_size=block):
                count += 1
            times.append((time.perf_counter() - start) / count)
    print(f"python_scans_s_per_scan: {statistics.median(times):.9f}")
    print(f"python_scans_count: {count}")


if __name__ == "__main__":
    main()
