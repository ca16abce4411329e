"""Opening and closing runs, the function list, and how results outlive the run."""

import gc
import operator

import numpy as np
import pytest

import plraw


def _python_info(f):
    """A Function's attributes in the layout of the C++ dumper's `info` (errors as dicts)."""
    out = {}
    for name in ("type", "ion_mode", "data_type", "scan_count", "mass_range", "time_range",
                 "continuum"):
        try:
            value = getattr(f, name)
        except plraw.Error as e:
            value = {"error": str(e)}
        out[name] = list(value) if isinstance(value, tuple) else value
    return out


@pytest.mark.parametrize("name", ["Demo.raw", "Edge.raw", "Stats.raw"])
def test_functions_match_the_cpp_queries(runs, cpp, name):
    path = runs / name
    with plraw.open(path) as run:
        functions = run.functions
        assert len(functions) == cpp(path)("functions")
        expected = cpp(path).many(*(f"info {f.number}" for f in functions))
        for f, answer in zip(functions, expected):
            info = answer["ok"]
            if f.scan_count == 0:
                # Python gives None where the C++ query refuses a function without scans.
                assert info["time_range"] == {"error": "Invalid Scan Number"}
                info["time_range"] = None
            for key in ("mass_range", "time_range"):
                if isinstance(info[key], list):  # the dumper's text, back to float32
                    info[key] = [np.float32(v).item() for v in info[key]]
            assert _python_info(f) == info


def test_demo_functions(demo):
    ms, msms, mrm = demo.functions
    assert [f.number for f in demo.functions] == [0, 1, 2]
    assert (ms.type, ms.ion_mode, ms.data_type, ms.scan_count) == ("MS", "ES+", 1, 200)
    assert ms.mass_range == (100.0, 1000.0)
    assert ms.time_range == pytest.approx((0.05, 2.04))
    assert ms.continuum is True and msms.continuum is False
    assert (mrm.type, mrm.data_type) == ("MRM", 2)


def test_function_repr_shows_every_field_even_refused_ones(runs):
    with plraw.open(runs / "Edge.raw") as run:
        ms, empty, unnamed = run.functions
        assert repr(ms) == (
            "Function(number=0, type='MS', ion_mode='ES+', data_type=1, scan_count=3, "
            "mass_range=(50, 1000), time_range=(0.5, 2.5), continuum=True)"
        )
        assert "scan_count=0" in repr(empty) and "time_range=None" in repr(empty)
        assert empty.time_range is None
        # An ion mode code without a name: the library refuses both name queries, the rest
        # still shows.
        text = repr(unnamed)
        assert "type=<Invalid Ion Mode>, ion_mode=<Invalid Ion Mode>, data_type=1" in text
        assert "scan_count=3" in text
        with pytest.raises(plraw.Error, match="^Invalid Ion Mode$"):
            unnamed.type
    assert repr(ms) == "Function(number=0, <closed run>)"


def test_function_stands_for_its_number(demo):
    f = demo.functions[1]
    assert operator.index(f) == 1
    assert demo.scans(f).__length_hint__() == f.scan_count == 200


def test_context_manager_closes(demo_path):
    with plraw.open(demo_path) as run:
        assert not run.closed
        assert repr(run) == f"<plraw.Run {str(demo_path)!r} functions=3>"
        f = run.functions[0]
    assert run.closed
    assert repr(run) == f"<plraw.Run {str(demo_path)!r} closed>"
    for call in (lambda: run.functions, lambda: run.tic(0), lambda: run.spectrum(0, 0),
                 lambda: f.scan_count, lambda: run.metadata, lambda: run.traces):
        with pytest.raises(ValueError, match="closed run"):
            call()
    run.close()  # closing twice is harmless


def test_exit_closes_on_exception_and_lets_it_through(demo_path):
    with pytest.raises(KeyError):
        with plraw.open(demo_path) as run:
            raise KeyError("boom")
    assert run.closed


def test_run_path_accepts_pathlike_and_str(demo_path):
    for path in (demo_path, str(demo_path)):
        with plraw.Run(path) as run:
            assert run.path == str(demo_path)


def test_functions_keep_the_directory_open_until_they_go(demo_path):
    # Dropping the Run without closing it leaves its Function objects usable.
    f = plraw.open(demo_path).functions[0]
    gc.collect()
    assert f.scan_count == 200


def test_arrays_outlive_the_run(demo_path):
    run = plraw.open(demo_path)
    t, tic = run.tic(0)
    stats = run.scan_stats(0)
    expected = (t.copy(), tic.copy(), stats.copy())
    run.close()
    del run
    gc.collect()
    np.testing.assert_array_equal(t, expected[0])
    np.testing.assert_array_equal(tic, expected[1])
    np.testing.assert_array_equal(stats, expected[2])
    # The arrays own their memory through their base and are ordinary writable arrays.
    tic[0] = -1.0
    assert tic[0] == -1.0
