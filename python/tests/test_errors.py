"""Every library failure reaches Python as plraw.Error with the library's own message."""

import pytest

import plraw


def test_error_is_the_one_runtime_error_subclass():
    assert issubclass(plraw.Error, RuntimeError)
    assert plraw.Error.__module__ == "plraw"
    assert "library" in plraw.Error.__doc__


def _missing(tmp):
    return tmp / "missing.raw"


def _empty_directory(tmp):
    path = tmp / "empty.raw"
    path.mkdir()
    return path


def _plain_file(tmp):
    path = tmp / "file.raw"
    path.write_bytes(b"not a directory")
    return path


def _empty_descriptors(tmp):
    path = tmp / "nofunctions.raw"
    path.mkdir()
    (path / "_functns.inf").write_bytes(b"")
    return path


@pytest.mark.parametrize(
    "make", [_missing, _empty_directory, _plain_file, _empty_descriptors]
)
def test_open_failure_carries_the_library_message(tmp_path, cpp, make):
    path = make(tmp_path)
    expected = cpp(path).error("functions")
    assert expected, "the C++ interface opens it, so the case shows nothing"
    with pytest.raises(plraw.Error) as raised:
        plraw.open(path)
    assert str(raised.value) == expected
    with pytest.raises(plraw.Error, match=f"^{expected}$"):
        plraw.Run(str(path))


def test_open_refuses_what_is_not_a_path():
    with pytest.raises(TypeError):
        plraw.open(42)


def test_scans_checks_the_function_before_iterating(demo):
    with pytest.raises(plraw.Error, match="^Inavlid Function Number$"):
        demo.scans(3)
    with pytest.raises(ValueError):
        demo.scans(0, block_size=0)


def test_wrong_argument_types_are_type_errors(demo):
    with pytest.raises(TypeError):
        demo.spectrum("0", 1)
    with pytest.raises(TypeError):
        demo.xic(0, "abc", 1.0)
    with pytest.raises(ValueError):
        demo.xic(0, [[100.0, 200.0]], 1.0)
