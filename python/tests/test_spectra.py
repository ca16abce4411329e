"""Spectra: single scans and the lazy per-function iterator, checked against the C++ reader."""

import pickle
import sys
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import plraw


def _f32(values):
    return np.asarray(values, dtype=np.float32)


def _assert_same(python_arrays, cpp_lists):
    assert len(python_arrays) == len(cpp_lists)
    for array, expected in zip(python_arrays, cpp_lists):
        assert array.dtype == np.float32 and array.ndim == 1
        np.testing.assert_array_equal(array, _f32(expected))


@pytest.mark.parametrize("function, scan", [(0, 0), (0, 100), (0, 199), (1, 57), (2, 3)])
def test_spectrum_equals_cpp(demo, demo_path, cpp, function, scan):
    mz, intensity = demo.spectrum(function, scan)
    assert len(mz) > 0
    _assert_same((mz, intensity), cpp(demo_path)(f"spectrum {function} {scan}"))


def test_daughters_of_mrm_and_of_other_functions(demo, demo_path, cpp):
    mz, intensity, daughters = demo.spectrum(2, 0, daughters=True)
    _assert_same((mz, intensity, daughters), cpp(demo_path)("spectrumd 2 0"))
    # Channels come sorted by set mass, each with its own daughter mass.
    assert np.all(np.diff(mz) > 0)
    np.testing.assert_allclose(daughters, [120.1, 150.2, 220.2], rtol=1e-6)
    mz, intensity, daughters = demo.spectrum(0, 0, daughters=True)
    assert len(mz) == len(demo.spectrum(0, 0)[0]) > 0
    assert daughters.dtype == np.float32 and daughters.shape == (0,)


def test_spectrum_arrays_are_independent(demo):
    a = demo.spectrum(0, 100)
    b = demo.spectrum(0, 120)
    before = a[1].copy()
    demo.spectrum(0, 100)[1][:] = 0  # writing one result changes no other
    np.testing.assert_array_equal(a[1], before)
    assert not np.array_equal(a[1], b[1])


@pytest.mark.parametrize("function, daughters", [(0, False), (1, False), (2, True)])
@pytest.mark.parametrize("block_size", [1, 7, 64, 1000])
def test_scans_yield_every_spectrum_in_order(demo, function, daughters, block_size):
    it = demo.scans(function, daughters=daughters, block_size=block_size)
    assert it.__length_hint__() == 200
    spectra = list(it)
    assert len(spectra) == 200
    for scan in (0, 1, 63, 64, 199):
        expected = demo.spectrum(function, scan, daughters=daughters)
        assert len(spectra[scan]) == len(expected)
        for got, want in zip(spectra[scan], expected):
            np.testing.assert_array_equal(got, want)
    assert it.__length_hint__() == 0


def test_scans_yielded_before_close_stay_valid_and_none_come_after(demo_path):
    run = plraw.open(demo_path)
    it = run.scans(0, block_size=10)
    first = next(it)
    expected = [a.copy() for a in first]
    run.close()
    # The rest of the block was read ahead, but a closed run hands out nothing more.
    with pytest.raises(ValueError, match="closed run"):
        next(it)
    assert first[0].dtype == np.float32 and first[0].size > 0
    for got, want in zip(first, expected):
        np.testing.assert_array_equal(got, want)


def test_scans_of_a_function_without_scans_is_empty(runs):
    with plraw.open(runs / "Edge.raw") as run:
        assert list(run.scans(1)) == []


@pytest.mark.parametrize("function, daughters", [(0, False), (1, False), (2, True)])
@pytest.mark.parametrize("first, last", [(0, None), (0, 199), (63, 64), (150, 149), (199, None)])
def test_spectra_flat_arrays_equal_spectrum(demo, function, daughters, first, last):
    arrays = demo.spectra(function, first=first, last=last, daughters=daughters)
    *values, offsets = arrays
    stop = 199 if last is None else last
    assert offsets.dtype == np.int64 and len(offsets) == max(0, stop - first + 1) + 1
    assert offsets[0] == 0 and offsets[-1] == len(values[0])
    for k, scan in enumerate(range(first, stop + 1)):
        expected = demo.spectrum(function, scan, daughters=daughters)
        for flat, want in zip(values, expected):
            np.testing.assert_array_equal(flat[offsets[k] : offsets[k + 1]], want)


def test_spectra_of_other_functions_have_no_daughters_and_refuse_bad_ranges(demo):
    masses, intensities, daughters, offsets = demo.spectra(0, daughters=True)
    assert len(masses) == offsets[-1] > 0 and daughters.shape == (0,)
    with pytest.raises(plraw.Error, match="Invalid Scan Number"):
        demo.spectra(0, first=0, last=200)
    with pytest.raises(plraw.Error, match="Inavlid Function Number"):
        demo.spectra(7)


def _spectrum_key(spectrum):
    return b"".join(a.tobytes() for a in spectrum)


@pytest.mark.parametrize("block_size", [1, 7, 64])
def test_one_iterator_drained_by_several_threads_yields_each_scan_once(demo, block_size):
    times = demo.tic(0)[0]
    expected = {scan: _spectrum_key(demo.spectrum(0, scan)) for scan in range(times.size)}
    # Threads switch far more often than by default, so that they meet inside a block.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        for _ in range(5):
            it = demo.scans(0, block_size=block_size)
            with ThreadPoolExecutor(8) as pool:
                parts = list(pool.map(
                    lambda _: [(s.scan, s.time, _spectrum_key(s)) for s in it], range(8)))
            items = sorted(item for part in parts for item in part)
            # Each scan once, and each item says which scan it holds.
            assert [scan for scan, _, _ in items] == list(expected)
            for scan, time, key in items:
                assert key == expected[scan], scan
                assert time == float(times[scan]), scan
    finally:
        sys.setswitchinterval(interval)


@pytest.mark.parametrize("function, daughters", [(0, False), (2, False), (2, True)])
def test_scan_items_unpack_as_spectrum_and_carry_scan_and_time(demo, function, daughters):
    times = demo.tic(function)[0]
    kind = plraw.DaughterScanSpectrum if daughters else plraw.ScanSpectrum
    items = list(demo.scans(function, daughters=daughters, block_size=7))
    assert len(items) == times.size
    for k, item in enumerate(items):
        assert type(item) is kind and isinstance(item, tuple)
        assert (item.scan, item.time) == (k, float(times[k]))
        expected = demo.spectrum(function, k, daughters=daughters)
        # The tuple is the arrays alone: it unpacks, indexes and compares as spectrum() does.
        assert len(item) == len(expected)
        *arrays, = item
        for got, want in zip(arrays, expected):
            np.testing.assert_array_equal(got, want)
        assert item.mz is item[0] and item.intensity is item[1]
        if daughters:
            assert item.daughters is item[2]
    copy = pickle.loads(pickle.dumps(items[3]))
    assert type(copy) is kind and (copy.scan, copy.time) == (3, items[3].time)
    np.testing.assert_array_equal(copy.mz, items[3].mz)


def test_separate_runs_decode_from_a_thread_pool(demo_path):
    def work(_):
        with plraw.open(demo_path) as run:
            spectra = [_spectrum_key(s) for f in range(3) for s in run.scans(f)]
            return spectra, run.xic(0, [556.28, 300.0], 1.0)[1].tobytes()

    with ThreadPoolExecutor(1) as pool:
        alone = pool.submit(work, 0).result()
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(work, range(16)))
    assert all(result == alone for result in results)
