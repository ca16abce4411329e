"""Shared fixtures: the synthetic runs and the C++ reference dumper.

CTest runs these tests with PYTHONPATH on the freshly built package and with the paths of two
helper programs built beside it: PLRAW_FIXTURE_WRITER writes the runs (python/tools/
write_fixtures.cc documents what each holds) and PLRAW_DUMP prints what the C++ interface returns
for a run (python/tools/dump_run.cc).
"""

import json
import os
import subprocess
from pathlib import Path

import pytest

import plraw

_expected = os.environ.get("PLRAW_EXPECTED_PACKAGE")
if _expected and Path(plraw.__file__).resolve().parent != Path(_expected).resolve():
    raise pytest.UsageError(
        f"imported plraw from {plraw.__file__}, expected the build in {_expected}"
    )


def _helper(variable):
    path = os.environ.get(variable)
    if not path:
        pytest.fail(f"{variable} is not set: run these tests through ctest")
    return path


@pytest.fixture(scope="session")
def runs(tmp_path_factory):
    """Directory holding Demo.raw, Stats.raw, Edge.raw, Analog.raw and Chroms.raw."""
    directory = tmp_path_factory.mktemp("runs")
    subprocess.run([_helper("PLRAW_FIXTURE_WRITER"), str(directory)], check=True)
    return directory


@pytest.fixture(scope="session")
def demo_path(runs):
    return runs / "Demo.raw"


@pytest.fixture
def demo(demo_path):
    with plraw.open(demo_path) as run:
        yield run


class CppError(Exception):
    """The C++ interface threw; args[0] is its message."""


class Cpp:
    """Answers of the C++ interface for one run, one command per call (see dump_run.cc)."""

    def __init__(self, path):
        self.path = str(path)

    def many(self, *commands):
        result = subprocess.run(
            [_helper("PLRAW_DUMP"), self.path],
            input="\n".join(commands) + "\n",
            capture_output=True,
            text=True,
            check=True,
        )
        answers = [json.loads(line) for line in result.stdout.splitlines()]
        assert len(answers) == len(commands)
        return answers

    def __call__(self, command):
        answer = self.many(command)[0]
        if "error" in answer:
            raise CppError(answer["error"])
        return answer["ok"]

    def error(self, command):
        """The message the C++ interface throws for the command (None when it succeeds)."""
        answer = self.many(command)[0]
        return answer.get("error")


@pytest.fixture
def cpp():
    """cpp(path) gives the C++ answers for the run at path."""
    return Cpp
