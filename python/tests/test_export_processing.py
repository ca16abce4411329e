"""Processing at conversion from Python: plraw.export and plraw.batch.convert write what
`plraw export` writes with the same selection, picking and filters, and refuse what it refuses."""

import filecmp
import os
import subprocess

import pytest

import plraw

# Each row: plraw.export's keywords, then the command's options meaning the same.
CASES = [
    ({"centroid": True}, ["--centroid"]),
    ({"ms_levels": [2]}, ["--ms-levels", "2"]),
    ({"scans": (3, 40), "functions": [0, 1]}, ["--scans", "3-40", "--functions", "1,2"]),
    ({"time": (0.5, 1.25)}, ["--time", "0.5-1.25"]),
    ({"mz": (300, 700.5), "min_intensity": 50.0}, ["--mz", "300-700.5", "--min-intensity", "50"]),
    ({"top": 5, "remove_zeros": True}, ["--top", "5", "--remove-zeros"]),
    (
        {"centroid": True, "ms_levels": [1, 2], "time": (0, 2), "mz": (200, 900),
         "min_intensity": 10, "top": 20, "remove_zeros": True, "format": "mgf"},
        ["--centroid", "--ms-levels", "1,2", "--time", "0-2", "--mz", "200-900",
         "--min-intensity", "10", "--top", "20", "--remove-zeros", "--format", "mgf"],
    ),
    ({"centroid": True, "time": None, "top": None}, ["--centroid"]),
]


def _tool():
    path = os.environ.get("PLRAW_TOOL")
    if not path:
        pytest.skip("the command line is not built")
    return path


def _tool_export(run, output, options):
    result = subprocess.run([_tool(), "export", str(run), "-o", str(output), "-q", *options],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return output


@pytest.mark.parametrize("options, tool_options", CASES)
def test_export_equals_the_command_line_byte_for_byte(demo_path, tmp_path, options, tool_options):
    extension = ".mgf" if options.get("format") == "mgf" else ".mzML"
    reference = _tool_export(demo_path, tmp_path / ("tool" + extension), tool_options)
    plain = _tool_export(demo_path, tmp_path / ("plain" + extension), [])
    output = tmp_path / ("python" + extension)
    plraw.export(demo_path, output, **options)
    assert filecmp.cmp(output, reference, shallow=False)
    # Every row changes what is written.
    assert not filecmp.cmp(output, plain, shallow=False)


def test_batch_convert_takes_the_same_options(demo_path, tmp_path):
    batch = pytest.importorskip("plraw.batch")
    options, tool_options = CASES[-2]
    frame = batch.convert([demo_path], tmp_path / "out", jobs=1, progress=False, **options)
    assert frame["error"].isna().all()
    reference = _tool_export(demo_path, tmp_path / "tool.mgf", tool_options)
    assert filecmp.cmp(frame["output"][0], reference, shallow=False)
    with pytest.raises(ValueError, match="^top: "):
        batch.convert([demo_path], tmp_path / "refused", jobs=1, progress=False, top=-2)


@pytest.mark.parametrize("options, keyword, tool_options", [
    ({"ms_levels": [0]}, "ms_levels", None),
    ({"ms_levels": []}, "ms_levels", None),
    ({"scans": (0, 5)}, "scans", None),
    ({"scans": (0, 0)}, "scans", None),
    ({"scans": (9, 3)}, "scans", ["--scans", "9-3"]),
    ({"time": (2, 1)}, "time", ["--time", "2-1"]),
    ({"time": (float("nan"), 1)}, "time", ["--time", "nan-1"]),
    ({"mz": (-5, 100)}, "mz", None),
    ({"mz": (900, 100)}, "mz", ["--mz", "900-100"]),
    ({"min_intensity": float("inf")}, "min_intensity", None),
    ({"top": 0}, "top", None),
    ({"top": -3}, "top", None),
])
def test_a_refused_value_raises_value_error_naming_the_keyword(demo_path, tmp_path, options,
                                                              keyword, tool_options):
    with pytest.raises(ValueError) as refused:
        plraw.export(demo_path, tmp_path / "run.mzML", **options)
    message = str(refused.value)
    assert message.startswith(keyword + ": ")
    assert os.listdir(tmp_path) == []
    if tool_options is not None:
        # The reason is the command line's, which names its own option.
        result = subprocess.run([_tool(), "export", str(demo_path), "-o", str(tmp_path / "t.mzML"),
                                 *tool_options], capture_output=True, text=True)
        assert result.returncode == 2
        assert message.split(": ", 1)[1] in result.stderr


@pytest.mark.parametrize("options", [{"time": 1.0}, {"mz": (1, 2, 3)}, {"scans": (1.5, 2)},
                                     {"scans": "1-5"}])
def test_windows_given_in_the_wrong_shape_raise_type_error(demo_path, tmp_path, options):
    with pytest.raises(TypeError, match="^(time|mz|scans): give two"):
        plraw.export(demo_path, tmp_path / "run.mzML", **options)


# The output's name says what to write, as for `plraw export -o`: each row is the name, the
# keywords, and the command's file of the same bytes (None: refused with ValueError naming it).
NAMES = [
    ("run.mgf", {}, ("tool.mgf", [])),
    ("run.MZML.GZ", {}, ("tool.mzML.gz", [])),
    ("run.mgf.gz", {"centroid": True}, ("tool.mgf.gz", ["--centroid"])),
    ("run.xml", {"format": "mgf"}, ("tool.xml", ["--format", "mgf"])),
    ("run.parquet", {}, None),
    ("run.mzML", {"format": "mgf"}, None),
]


@pytest.mark.parametrize("name, options, tool", NAMES)
def test_the_output_name_says_what_to_write(demo_path, tmp_path, name, options, tool):
    output = tmp_path / name
    if tool is None:
        with pytest.raises(ValueError, match="^(output|format): "):
            plraw.export(demo_path, output, **options)
        assert os.listdir(tmp_path) == []
        return
    plraw.export(demo_path, output, **options)
    reference = _tool_export(demo_path, tmp_path / tool[0], tool[1])
    assert filecmp.cmp(output, reference, shallow=False)
