"""plraw table: the same table for any -j, the order of the runs given, every failed run named.

The columns and values are checked against Python's plraw.batch in python/tests/test_batch.py;
these tests run without Python bindings (and under ThreadSanitizer in the tsan preset), on a
study of small runs written by plraw_make_study --faults (Study003 has a function without scans,
Study007 cannot be opened).
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from plrawtest import plraw

STUDY_WRITER = os.environ.get("PLRAW_STUDY_WRITER", "plraw_make_study")

TABLES = [
    ["--summary"],
    ["--xic", "400,500", "--tolerance", "0.5"],
    ["--xic", "150.2", "--tolerance", "0.5", "--function", "2", "--daughters", "--peaks"],
    ["--mrm", "--csv"],
    ["--mrm", "--peaks", "--window", "0.3,0.6", "--json"],
]


class TableTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="plraw-table-")
        subprocess.run([STUDY_WRITER, cls.root, "12", "--faults"], check=True)
        cls.runs = sorted(os.path.join(cls.root, n) for n in os.listdir(cls.root))
        cls.damaged = os.path.join(cls.root, "Study007.raw")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_the_table_does_not_depend_on_the_workers(self):
        for arguments in TABLES:
            with self.subTest(arguments=arguments):
                one = plraw("table", *self.runs, "-j", "1", *arguments)
                many = plraw("table", *self.runs, "-j", "5", *arguments)
                self.assertEqual(one.code, 1, one.err)
                self.assertEqual((many.code, many.out, many.messages),
                                 (one.code, one.out, one.messages))
                self.assertEqual(one.messages.count(f"plraw: {self.damaged}: "), 1, one.messages)
                self.assertGreater(len(one.out.splitlines()), 12)

    def test_rows_follow_the_order_of_the_runs(self):
        backwards = list(reversed(self.runs))
        out = plraw("table", *backwards, "--summary", "-j", "4").out.splitlines()[1:]
        runs = [line.split("\t")[0] for line in out]
        self.assertEqual(list(dict.fromkeys(runs)), backwards)

    def test_usage_errors_name_the_option(self):
        for arguments, option in [
            ([], "--summary|--xic|--mrm"),
            (["--summary", "--mrm"], "--summary|--xic|--mrm"),
            (["--xic", "400"], "--tolerance"),
            (["--mrm", "--tolerance", "1"], "--tolerance"),
            (["--summary", "--peaks"], "--peaks"),
            (["--mrm", "--window", "1,2"], "--window"),
            (["--mrm", "--peaks", "--window", "2,1"], "--window"),
            (["--mrm", "--peaks", "--window", "2"], "--window"),
            (["--xic", "x", "--tolerance", "1"], "--xic"),
            (["--summary", "-j", "0"], "--jobs"),
        ]:
            with self.subTest(arguments=arguments):
                r = plraw("table", self.runs[0], *arguments)
                self.assertEqual(r.code, 2, r.err)
                self.assertIn(f"plraw: {option}: ", r.messages)

    def test_the_output_name_decides_the_format_or_is_refused(self):
        # (name, flags, exit status, what the file holds: "tsv", "csv", "json" or None)
        cases = [
            ("t.tsv", [], 0, "tsv"),
            ("t.txt", [], 0, "tsv"),
            ("t", [], 0, "tsv"),
            ("t.CSV", [], 0, "csv"),
            ("t.json", [], 0, "json"),
            ("t.txt", ["--json"], 0, "json"),
            ("t.csv", ["--csv"], 0, "csv"),
            ("t.parquet", [], 2, None),
            ("t.xlsx", ["--csv"], 2, None),
            ("t.tsv.gz", [], 2, None),
            ("t.csv", ["--json"], 2, None),
            ("t.json", ["--csv"], 2, None),
        ]
        work = tempfile.mkdtemp(prefix="plraw-table-out-")
        try:
            for name, flags, code, holds in cases:
                with self.subTest(name=name, flags=flags):
                    out = os.path.join(work, name)
                    r = plraw("table", self.runs[0], "--summary", *flags, "-o", out)
                    self.assertEqual(r.code, code, r.err)
                    if code:
                        self.assertRegex(r.messages, r"^plraw: -o: ")
                        self.assertEqual(os.listdir(work), [])
                        continue
                    with open(out, encoding="utf-8") as f:
                        text = f.read()
                    os.remove(out)
                    first = text.splitlines()[0]
                    kind = ("json" if first.startswith(("[", "{")) else
                            "tsv" if "\t" in first else "csv" if "," in first else "?")
                    self.assertEqual(kind, holds, first)
        finally:
            shutil.rmtree(work)


if __name__ == "__main__":
    unittest.main()
