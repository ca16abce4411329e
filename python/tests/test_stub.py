"""The packaged type stub describes the module that is actually built."""

import ast
import inspect
from pathlib import Path

import plraw

STUB_ONLY = {"FloatArray"}  # type aliases of the stub


def _stub():
    path = Path(plraw.__file__).with_name("__init__.pyi")
    assert path.is_file(), "the stub must be installed beside the package"
    assert Path(plraw.__file__).with_name("py.typed").is_file()
    return ast.parse(path.read_text())


def _names(body):
    names = set()
    for node in body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.Assign):
            names.update(t.id for t in node.targets)
    return names


def test_stub_names_match_the_module():
    tree = _stub()
    top = {n for n in _names(tree.body) if not n.startswith("_") or n == "__version__"}
    assert top - STUB_ONLY == set(plraw.__all__)
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        cls = getattr(plraw, node.name)
        stubbed = _names(node.body) - {"__init__"}
        missing = {n for n in stubbed if not hasattr(cls, n)}
        assert not missing, f"{node.name}: the stub names {missing}, the module lacks them"
        if node.name in ("Error", "ExportError"):  # exceptions
            continue
        public = {n for n in dir(cls) if not n.startswith("_")}
        assert public <= stubbed, f"{node.name}: {public - stubbed} missing from the stub"


def test_every_public_name_has_a_docstring():
    for name in plraw.__all__:
        obj = getattr(plraw, name)
        if inspect.isclass(obj) or callable(obj):
            assert obj.__doc__, name
    for cls in (plraw.Run, plraw.Function, plraw.Trace):
        for member, value in vars(cls).items():
            if not member.startswith("_"):
                assert getattr(value, "__doc__", None), f"{cls.__name__}.{member}"
