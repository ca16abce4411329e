"""Scan statistics (structured array) and extended statistics (dict of typed arrays)."""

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


def test_scan_stats_of_a_function_without_scans_is_empty(runs):
    with plraw.open(runs / "Edge.raw") as run:
        stats = run.scan_stats(1)
    assert stats.shape == (0,) and stats.dtype == plraw.SCAN_STATS_DTYPE


