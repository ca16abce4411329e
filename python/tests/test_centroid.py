"""Peak picking from Python: plraw.centroid and centroid=True, checked against the C++ picker."""

import json
import os
import subprocess

import numpy as np
import pytest

import plraw

SCANS = 200  # scans of each function of the demo run


def _f32(values):
    return np.asarray(values, dtype=np.float32)


def _assert_arrays(got, want):
    assert len(got) == len(want)
    for g, w in zip(got, want):
        assert g.dtype == np.float32 and g.ndim == 1
        np.testing.assert_array_equal(g, w)


def _split(flat):
    *values, offsets = flat
    assert offsets.dtype == np.int64 and offsets[-1] == len(values[0])
    return [
        tuple(v[offsets[k] : offsets[k + 1]] for v in values) for k in range(len(offsets) - 1)
    ]


def test_every_way_of_picking_the_profile_function_equals_the_cpp_picker(demo, demo_path, cpp):
    # Function 0 of the demo run holds profile scans of Gaussian peaks.
    assert demo.functions[0].continuum
    answers = cpp(demo_path).many(*(f"centroids 0 {s}" for s in range(SCANS)))
    expected = [tuple(_f32(a) for a in answer["ok"]) for answer in answers]
    items = list(demo.scans(0, block_size=7, centroid=True))
    flat = _split(demo.spectra(0, centroid=True))
    times = demo.tic(0)[0]
    points = centroids = 0
    for s, want in enumerate(expected):
        profile = demo.spectrum(0, s)
        _assert_arrays(demo.spectrum(0, s, centroid=True), want)
        _assert_arrays(plraw.centroid(*profile), want)
        _assert_arrays(items[s], want)
        assert (items[s].scan, items[s].time) == (s, float(times[s]))
        _assert_arrays(flat[s], want)
        points += len(profile[0])
        centroids += len(want[0])
    assert len(items) == len(flat) == SCANS
    # Picking did happen: a few points per peak became one.
    assert 0 < centroids < points / 3
    # A range of scans is picked as the whole function is.
    for k, arrays in enumerate(_split(demo.spectra(0, first=63, last=64, centroid=True))):
        _assert_arrays(arrays, expected[63 + k])
    # A picked scan has no daughter masses.
    mz, intensity, daughters = demo.spectrum(0, 5, daughters=True, centroid=True)
    _assert_arrays((mz, intensity), expected[5])
    assert daughters.dtype == np.float32 and daughters.shape == (0,)


@pytest.mark.parametrize(
    "function, daughters", [(1, False), (2, False), (2, True)], ids=["centroided", "mrm", "mrm-d"]
)
def test_scans_not_stored_as_profile_pass_through_unchanged(demo, function, daughters):
    # Function 1 is stored centroided; function 2 holds MRM channels (with daughter masses).
    stored = [demo.spectrum(function, s, daughters=daughters) for s in range(SCANS)]
    picked = list(demo.scans(function, daughters=daughters, block_size=64, centroid=True))
    flat = _split(demo.spectra(function, daughters=daughters, centroid=True))
    assert len(picked) == len(flat) == SCANS
    for s in (0, 1, 63, 64, 199):
        _assert_arrays(demo.spectrum(function, s, daughters=daughters, centroid=True), stored[s])
        _assert_arrays(picked[s], stored[s])
        _assert_arrays(flat[s], stored[s])


def test_centroid_takes_any_float_arrays_and_refuses_what_the_library_refuses(
    demo, demo_path, cpp
):
    mz, intensity = demo.spectrum(0, 100)
    want = plraw.centroid(mz, intensity)
    assert len(want[0]) > 0
    # Lists, float64 and strided views are converted to float32 first.
    _assert_arrays(plraw.centroid(mz.tolist(), intensity.tolist()), want)
    _assert_arrays(plraw.centroid(mz.astype(np.float64), intensity.astype(np.float64)), want)
    doubled = np.repeat(intensity, 2)
    _assert_arrays(plraw.centroid(np.repeat(mz, 2)[::2], doubled[::2]), want)
    # The input is read, never written.
    before = intensity.copy()
    plraw.centroid(mz, intensity)
    np.testing.assert_array_equal(intensity, before)
    _assert_arrays(plraw.centroid([], []), (_f32([]), _f32([])))

    size_error = cpp(demo_path).error("pick 2 1")
    assert size_error == "Invalid Buffer Size"
    with pytest.raises(plraw.Error) as caught:
        plraw.centroid([1.0, 2.0], [1.0])
    assert str(caught.value) == size_error
    for args, error in [
        ((np.ones((2, 2)), np.ones((2, 2))), ValueError),
        ((1.0, 1.0), ValueError),
        ((["a", "b"], [1.0, 2.0]), TypeError),
        (([1.0, 2.0], [object(), 1.0]), TypeError),
    ]:
        with pytest.raises(error):
            plraw.centroid(*args)


@pytest.mark.parametrize(
    "call",
    [
        lambda run, **kw: run.spectrum(7, 0, **kw),
        lambda run, **kw: run.spectrum(0, 200, **kw),
        lambda run, **kw: run.spectrum(0, -1, **kw),
        lambda run, **kw: run.spectra(7, **kw),
        lambda run, **kw: run.spectra(0, first=0, last=200, **kw),
        lambda run, **kw: list(run.scans(7, **kw)),
    ],
    ids=["spectrum-function", "spectrum-scan", "spectrum-negative", "spectra-function",
         "spectra-range", "scans-function"],
)
def test_centroid_true_fails_as_the_plain_read_does(demo, call):
    with pytest.raises(plraw.Error) as plain:
        call(demo)
    with pytest.raises(plraw.Error) as picked:
        call(demo, centroid=True)
    assert str(picked.value) == str(plain.value)


def test_centroid_is_keyword_only_and_a_closed_run_refuses_it(demo_path):
    run = plraw.open(demo_path)
    with pytest.raises(TypeError):
        run.spectrum(0, 0, False, True)
    with pytest.raises(TypeError):
        run.scans(0, False, 64, True)
    run.close()
    with pytest.raises(ValueError, match="closed run"):
        run.spectrum(0, 0, centroid=True)


def test_plraw_spectrum_centroid_prints_what_python_picks(demo):
    tool = os.environ.get("PLRAW_TOOL")
    if not tool:
        pytest.skip("the command line is not built")

    def rows(*args):
        ran = subprocess.run([tool, "spectrum", demo.path, *args, "--centroid", "--json"],
                             capture_output=True, text=True, check=True)
        return json.loads(ran.stdout)

    # One scan, and a range of scans with its scan column (numbers from 1 on the command line).
    for function, scan in [(0, 12), (1, 57), (2, 3)]:
        printed = rows(str(function + 1), str(scan + 1))
        want = demo.spectrum(function, scan, centroid=True)
        assert len(printed) == len(want[0]) > 0
        _assert_arrays((_f32([r["mass"] for r in printed]), _f32([r["intensity"] for r in printed])),
                       want)
    printed = rows("1", "11-13")
    for scan in (10, 11, 12):
        mine = [r for r in printed if r["scan"] == scan + 1]
        _assert_arrays((_f32([r["mass"] for r in mine]), _f32([r["intensity"] for r in mine])),
                       demo.spectrum(0, scan, centroid=True))
