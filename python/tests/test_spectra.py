"""Spectra: single scans and the lazy per-function iterator, checked against the C++ reader."""

import plraw


def test_scans_of_a_function_without_scans_is_empty(runs):
    with plraw.open(runs / "Edge.raw") as run:
        assert list(run.scans(1)) == []
