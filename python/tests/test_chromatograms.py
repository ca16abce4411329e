"""Chromatograms: shapes, dtypes and values against the C++ reader."""

import numpy as np
import pytest


def _f32(values):
    return np.asarray(values, dtype=np.float32)


def _check_1d(times, values, expected, scans):
    for array in (times, values):
        assert array.dtype == np.float32 and array.shape == (scans,)
    np.testing.assert_array_equal(times, _f32(expected[0]))
    np.testing.assert_array_equal(values, _f32(expected[1]))


@pytest.mark.parametrize("which", ["tic", "bpi"])
@pytest.mark.parametrize("function", [0, 1, 2])
def test_index_chromatograms_equal_cpp(demo, demo_path, cpp, which, function):
    times, values = getattr(demo, which)(function)
    _check_1d(times, values, cpp(demo_path)(f"{which} {function}"), 200)
    assert np.all(np.diff(times) > 0)


def test_tic_sums_each_spectrum(demo):
    _, tic = demo.tic(0)
    for scan in (0, 100, 199):
        assert tic[scan] == pytest.approx(float(demo.spectrum(0, scan)[1].sum()), rel=1e-5)


@pytest.mark.parametrize("function, mass, tolerance, daughters", [
    (0, 380.25, 0.5, False),
    (0, 380.25, 0.0, False),
    (1, 100.0, 2.0, False),
    (2, 200.1, 0.2, False),
    (2, 150.2, 0.2, True),
])
def test_single_mass_chromatogram_equals_cpp(demo, demo_path, cpp, function, mass, tolerance,
                                             daughters):
    times, values = demo.xic(function, mass, tolerance=tolerance, daughters=daughters)
    expected = cpp(demo_path)(f"xic {function} {tolerance!r} {int(daughters)} {mass!r}")
    _check_1d(times, values, expected, 200)


@pytest.mark.parametrize("mass", [380.25, 390.0])
def test_xic_window_holds_the_points(demo, mass):
    # Demo function 0 is profile data: compound k's peak is at 120.25 + 20 k, 390 lies between
    # two of them. A scanning window excludes its lower edge.
    _, values = demo.xic(0, mass, tolerance=0.5)
    mz, intensity = demo.spectrum(0, 50)
    inside = (mz > np.float32(mass - 0.25)) & (mz <= np.float32(mass + 0.25))
    assert values[50] == pytest.approx(float(intensity[inside].sum()), rel=1e-6)
    assert (values[50] > 1000) == (mass == 380.25)


@pytest.mark.parametrize("masses", [[380.25, 400.25, 900.0], np.array([140.25], np.float64), []])
def test_several_masses_give_one_row_each(demo, demo_path, cpp, masses):
    times, values = demo.xic(0, masses, tolerance=0.5)
    assert times.dtype == np.float32 and times.shape == (200,)
    assert values.dtype == np.float32 and values.shape == (len(masses), 200)
    assert values.flags.c_contiguous
    if len(masses):
        expected = cpp(demo_path)("xics 0 0.5 0 " + " ".join(repr(float(m)) for m in masses))
        np.testing.assert_array_equal(times, _f32(expected[0]))
        np.testing.assert_array_equal(values, _f32(expected[1]))
        for row, mass in zip(values, masses):
            np.testing.assert_array_equal(row, demo.xic(0, float(mass), tolerance=0.5)[1])


def test_mrm_traces_equal_cpp(demo, demo_path, cpp):
    times, traces = demo.mrm(2)
    assert times.dtype == np.float32 and times.shape == (200,)
    assert traces.dtype == np.float32 and traces.shape == (3, 200)
    expected = cpp(demo_path)("mrm 2")
    np.testing.assert_array_equal(times, _f32(expected[0]))
    np.testing.assert_array_equal(traces, _f32(expected[1]))
    for transition in range(3):
        t, row = demo.mrm(2, transition=transition)
        np.testing.assert_array_equal(row, traces[transition])
        np.testing.assert_array_equal(
            row, _f32(cpp(demo_path)(f"mrmt 2 {transition}")[1]))
    # Row i is the channel of the i-th smallest set mass: the spectra agree point by point.
    mz, intensity = demo.spectrum(2, 17)
    np.testing.assert_array_equal(traces[:, 17], intensity)


def test_function_without_scans_gives_empty_chromatograms(runs):
    import plraw

    with plraw.open(runs / "Edge.raw") as run:
        for times, values in (run.tic(1), run.bpi(1), run.xic(1, 100.0, 1.0)):
            assert times.shape == (0,) and values.shape == (0,)
            assert times.dtype == values.dtype == np.float32
        times, values = run.xic(1, [100.0, 200.0], 1.0)
        assert times.shape == (0,) and values.shape == (2, 0)
        times, values = run.mrm(1)
        assert times.shape == (0,) and values.shape == (0, 0)
