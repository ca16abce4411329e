"""Shared helpers of the plraw tool tests: running the tool, the fixture run, table parsing."""

import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile

PLRAW = os.environ.get("PLRAW", "plraw")
FIXTURE_WRITER = os.environ.get("PLRAW_CLI_FIXTURE", "plraw_cli_fixture")
DEMO_DIR = os.environ.get("PLRAW_DEMO_DIR", "")
CVTERMS_HEADER = os.environ.get("PLRAW_CVTERMS", "")

_fixture = None

# `--update` on a test driver's command line: the expectation files are rewritten from the tool's
# output instead of compared with it (review the difference before committing it).
UPDATE = "--update" in sys.argv
if UPDATE:
    sys.argv.remove("--update")
EXPECTED_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected")


class Result:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out = completed.stdout
        self.err = completed.stderr
        # The tool's own messages: standard error without the library's diagnostic log lines.
        self.messages = "".join(line for line in self.err.splitlines(True)
                                if not line.startswith("[PLRAW:"))


def plraw(*args, stdin=None, env=None, timeout=300):
    """Runs the tool; returns its exit status, standard output and standard error as text."""
    completed = subprocess.run([PLRAW, *map(str, args)], capture_output=True, text=True,
                               stdin=subprocess.DEVNULL, env=env, timeout=timeout)
    return Result(completed)


def plraw_ok(*args):
    r = plraw(*args)
    if r.code != 0:
        raise AssertionError(f"plraw {' '.join(map(str, args))} exited {r.code}: {r.err}")
    return r.out


class Fixture:
    """The fixture run written by plraw_cli_fixture, and its description."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="plraw-cli-")
        subprocess.run([FIXTURE_WRITER, self.root], check=True)
        self.dir = os.path.join(self.root, "Fixture.raw")
        with open(os.path.join(self.root, "fixture.json")) as f:
            self.description = json.load(f)
        # The second run: acquisition order, channel functions, precursors without set mass.
        self.acquisition_dir = os.path.join(self.root, "Acquisition.raw")
        with open(os.path.join(self.root, "acquisition.json")) as f:
            self.acquisition = json.load(f)
        # Functions whose scans meet in time (synth's equalTimesRun).
        self.equal_times_dir = os.path.join(self.root, "EqualTimes.raw")
        with open(os.path.join(self.root, "equal_times.json")) as f:
            self.equal_times = json.load(f)
        # The third: a centroided survey with eluting compounds beside SIR, MS/MS and MRM.
        self.features_dir = os.path.join(self.root, "Features.raw")
        with open(os.path.join(self.root, "features.json")) as f:
            self.features = json.load(f)

    def function(self, number):
        """Description of function `number` (from 1)."""
        return self.description["functions"][number - 1]

    def points(self, number, scan):
        """The points of a scan as the library must return them: (mass, intensity[, daughter]).

        Channel data (data type 2) take their masses from the segments and come sorted by set
        mass; scanning data keep their order."""
        f = self.function(number)
        pts = f["scans"][scan - 1]["points"]
        if f["dataType"] == 2:
            rows = [(seg[0], p[1], seg[1]) for seg, p in zip(f["segments"], pts)]
            return sorted(rows, key=lambda r: r[0])
        return [(p[0], p[1]) for p in pts]

    def tmp(self, name):
        return os.path.join(self.root, name)

    def hostile(self, name):
        """One of the runs of plraw_cli_fixture --hostile (make_cli_fixture.cpp says what each
        holds), written on first use."""
        if not os.path.isdir(self.tmp(name)):
            subprocess.run([FIXTURE_WRITER, self.root, "--hostile"], check=True)
        return self.tmp(name)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def fixture():
    global _fixture
    if _fixture is None:
        _fixture = Fixture()
    return _fixture


def parse_tsv(text):
    """A single table: list of dicts keyed by the header line."""
    lines = text.rstrip("\n").split("\n")
    header = lines[0].split("\t")
    return [dict(zip(header, line.split("\t"))) for line in lines[1:] if line != ""]


def parse_csv(text):
    return list(csv.DictReader(io.StringIO(text)))


def parse_sections(text, delimiter="\t"):
    """A sectioned document (plraw info): {section: list of dicts}."""
    sections = {}
    for block in text.strip("\n").split("\n\n"):
        lines = block.split("\n")
        assert lines[0].startswith("# "), block
        name = lines[0][2:]
        if delimiter == "\t":
            rows = [line.split("\t") for line in lines[1:]]
        else:
            rows = list(csv.reader(io.StringIO("\n".join(lines[1:]))))
        sections[name] = [dict(zip(rows[0], r)) for r in rows[1:]]
    return sections


def number(text):
    return float(text)


def expect_output(test, name, text):
    """Compares `text` with tools/tests/expected/`name` exactly, or rewrites the file (--update)."""
    path = os.path.join(EXPECTED_DIR, name)
    if UPDATE:
        os.makedirs(EXPECTED_DIR, exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
        return
    if not os.path.exists(path):
        test.fail(f"{path} is missing; run the test with --update to write it")
    with open(path, newline="") as f:
        expected = f.read()
    test.assertEqual(text, expected, f"{name} differs; after review, --update rewrites it")
