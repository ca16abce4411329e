"""Header metadata, calibration text, stored traces and instrument values."""

import numpy as np
import pytest

import plraw


def test_metadata_holds_the_header_values(demo, demo_path, cpp):
    meta = demo.metadata
    assert meta == {
        "Version": "4.1",
        "Acquired Name": "Demo",
        "Acquired Date": "22-Dec-2026",
        "Acquired Time": "10:00:00",
        "Instrument": "synthetic",
        "Sample Description": "plraw synthetic demo run",
        "Cal Temperature": "25.0",
    }
    assert meta["Acquired Date"] == cpp(demo_path)("meta Acquired Date")
    meta["Version"] = "changed"  # a fresh dict each time
    assert demo.metadata["Version"] == "4.1"


def test_read_metadata_is_the_library_lookup(demo, demo_path, cpp):
    assert demo.read_metadata("Instrument") == "synthetic"
    assert demo.read_metadata("No Such Key") == ""
    assert demo.read_metadata("Cal Function", 0) == demo.calibration(0)


def test_calibration_is_the_cal_function_text(demo, demo_path, cpp):
    for f in range(3):
        assert demo.calibration(f) == cpp(demo_path)(f"cal {f}")
    assert demo.calibration(0) != ""
    assert demo.calibration(demo.functions[0]) == demo.calibration(0)


def _trace_dict(t):
    return {
        "name": t.name, "label": t.label, "kind": int(t.kind), "flags": list(t.flags),
        "scale": t.scale, "times": t.times.tolist(), "values": t.values.tolist(),
    }


@pytest.mark.parametrize("name", ["Analog.raw", "Chroms.raw", "Demo.raw"])
def test_traces_equal_cpp(runs, cpp, name):
    path = runs / name
    with plraw.open(path) as run:
        traces = run.traces
    for t in traces:
        assert t.times.dtype == t.values.dtype == np.float32
        assert t.times.shape == t.values.shape == (len(t),)
    expected = cpp(path)("traces")
    assert [_trace_dict(t) for t in traces] == [
        {**e, "scale": np.float32(e["scale"]).item(),
         "times": np.float32(e["times"]).tolist(), "values": np.float32(e["values"]).tolist()}
        for e in expected
    ]
    assert [t.index for t in traces] == list(range(len(traces)))


def test_analog_channels(runs):
    with plraw.open(runs / "Analog.raw") as run:
        pressure, uv = run.traces
    assert (pressure.name, pressure.kind, pressure.flags) == (
        "Pressure", plraw.TraceKind.AnalogChannel, (False, False, False))
    assert (uv.name, uv.label, uv.scale) == ("UV", "mV", 2.5)
    np.testing.assert_array_equal(uv.times, [0.0, 0.5, 1.0, 1.5])
    # 0x2005: mantissa 5, exponent 1 -> 10, divided by the scale 2.5.
    assert uv.values[0] == np.float32(4.0)
    np.testing.assert_array_equal(pressure.values, [10, 20, 30, 40])
    assert "name='UV'" in repr(uv) and "points=4" in repr(uv)


def test_stored_chromatograms(runs):
    with plraw.open(runs / "Chroms.raw") as run:
        flow, temp = run.traces
    assert (flow.name, flow.label, flow.kind) == ("Flow", "ml/min", plraw.TraceKind.StoredChromatogram)
    assert flow.flags == (True, False, True)
    np.testing.assert_array_equal(flow.values, [1.0, 2.0, 4.0])
    np.testing.assert_array_equal(temp.times, [0.0, 1.0])


def test_instrument_values(runs, cpp):
    path = runs / "Analog.raw"
    with plraw.open(path) as run:
        f = run.functions[0]
        values = [f.lteff, f.veff, f.resolution, f.np_multiplier]
        assert values == [np.float32(v).item() for v in cpp(path)("instrument 0")]
        assert values == [pytest.approx(1800.5), pytest.approx(7000.25), 12000.0, 2.0]
        assert run.tdc_ghz == pytest.approx(3.6)
    with plraw.open(runs / "Demo.raw") as run:  # no parameter file: the library's defaults
        f = run.functions[0]
        assert [f.lteff, f.veff, f.resolution, f.np_multiplier, run.tdc_ghz] == [
            2096.0, 7893.0, 10000.0, 1.0, 1.0]
