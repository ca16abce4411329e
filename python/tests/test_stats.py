"""Scan statistics (structured array) and extended statistics (dict of typed arrays)."""

import numpy as np
import pytest

import plraw

FIELDS = [
    "dataOffset", "pointCount", "packedBits22to26", "flagBit27", "flagBit28", "flagBit29",
    "flagBit30", "flagBit31", "continuum", "totalIonCurrent", "retentionTime",
    "basePeakIntensity", "basePeakMass",
]


def test_scan_stats_dtype_mirrors_the_record():
    dtype = plraw.SCAN_STATS_DTYPE
    assert list(dtype.names) == FIELDS
    assert [dtype[n].str[1:] for n in FIELDS] == (
        ["u4"] * 2 + ["u2"] * 6 + ["b1"] + ["f4"] * 4
    )


@pytest.mark.parametrize("name, function", [("Demo.raw", 0), ("Demo.raw", 1), ("Demo.raw", 2),
                                            ("Stats.raw", 0)])
def test_scan_stats_equal_cpp(runs, cpp, name, function):
    path = runs / name
    with plraw.open(path) as run:
        stats = run.scan_stats(function)
        tic = run.tic(function)[1]
    assert stats.dtype == plraw.SCAN_STATS_DTYPE and stats.ndim == 1
    expected = cpp(path)(f"stats {function}")
    assert len(stats) == len(expected) > 0
    for record, want in zip(stats, expected):
        assert [record[n].item() for n in FIELDS] == [
            np.float32(v).item() if isinstance(v, float) else v for v in want
        ]
    np.testing.assert_array_equal(stats["totalIonCurrent"], tic)


def test_scan_stats_of_a_function_without_scans_is_empty(runs):
    with plraw.open(runs / "Edge.raw") as run:
        stats = run.scan_stats(1)
    assert stats.shape == (0,) and stats.dtype == plraw.SCAN_STATS_DTYPE


def test_extended_stats_are_typed_arrays_per_statistic(runs, cpp):
    path = runs / "Stats.raw"
    with plraw.open(path) as run:
        ext = run.extended_stats(0)
    # The unknown identifier 30 has no name and no values, so it is left out.
    assert list(ext) == ["Linear Detector Voltage", "Reference Scan", "Set Mass"]
    assert ext["Linear Detector Voltage"].dtype == np.int16
    assert ext["Reference Scan"].dtype == np.uint8
    assert ext["Set Mass"].dtype == np.float32
    np.testing.assert_array_equal(ext["Linear Detector Voltage"], [-5, -4, -3, -2, -1])
    np.testing.assert_array_equal(ext["Reference Scan"], [250, 251, 252, 253, 254])
    np.testing.assert_array_equal(ext["Set Mass"], np.float32([12.5, 13.5, 14.5, 15.5, 16.5]))
    by_name = {name: values for name, _, _, values in cpp(path)("ext 0") if name}
    assert {k: v.tolist() for k, v in ext.items()} == by_name


def test_extended_stats_without_statistics_file_is_empty(runs):
    with plraw.open(str(runs / "Analog.raw")) as run:
        assert run.extended_stats(0) == {}
