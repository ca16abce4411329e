"""The inspection commands of plraw: their tables in TSV, CSV and JSON, their errors and exit
statuses, and the SVG plots, on the fixture run (tools/tests/make_cli_fixture.cpp)."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import (DEMO_DIR, FIXTURE_WRITER, PLRAW, expect_output, fixture,  # noqa: E402
                       parse_csv, parse_sections, parse_tsv, plraw, plraw_ok)


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


class InfoTest(unittest.TestCase):
    def test_function_table_metadata_statistics_traces(self):
        fx = fixture()
        tsv = parse_sections(plraw_ok("info", fx.dir))
        functions = tsv["functions"]
        self.assertEqual([r["function"] for r in functions], ["1", "2", "3", "4", "5"])
        self.assertEqual([r["type"] for r in functions], ["MS", "MSMS", "MRM", "MS", "DAD"])
        self.assertEqual([r["ion_mode"] for r in functions], ["ES+", "ES+", "ES+", "CI-", "ES+"])
        self.assertEqual([r["data_type"] for r in functions], ["1", "1", "2", "1", "1"])
        self.assertEqual([r["scans"] for r in functions], ["4", "3", "3", "0", "2"])
        self.assertEqual([r["continuum"] for r in functions[:3]], ["yes", "no", "yes"])
        self.assertEqual((f32(functions[0]["start_time"]), f32(functions[0]["end_time"])),
                         (0.5, 1.25))
        self.assertEqual((functions[0]["low_mass"], functions[0]["high_mass"]), ("100", "1000"))
        # A function without scans has no time range; the calibration is only on function 1.
        self.assertEqual((functions[3]["start_time"], functions[3]["end_time"]), ("", ""))
        self.assertNotEqual(functions[0]["calibration"], "")
        self.assertEqual(functions[1]["calibration"], "")

        metadata = {r["key"]: r["value"] for r in tsv["metadata"]}
        self.assertEqual(metadata["Version"], "4.1")
        self.assertEqual(metadata["Sample Description"], 'fixture <run> & "quotes"')
        stats = [(r["function"], r["name"], r["index"], r["type"]) for r in tsv["statistics"]]
        self.assertEqual(stats, [("2", "Set Mass", "77", "float"),
                                 ("2", "Collision Energy", "62", "float")])
        self.assertEqual([(r["name"], r["kind"], r["points"]) for r in tsv["traces"]],
                         [("Pump pressure", "stored chromatogram", "3")])

        # The same document as JSON (typed values) and as CSV (quoted text).
        doc = json.loads(plraw_ok("info", fx.dir, "--json"))
        self.assertEqual(doc["run"]["functions"], 5)
        self.assertEqual(doc["run"]["name"], "Fixture")
        self.assertEqual(doc["metadata"], metadata)
        self.assertEqual([f["scans"] for f in doc["functions"]], [4, 3, 3, 0, 2])
        self.assertIs(doc["functions"][1]["continuum"], False)
        self.assertIsNone(doc["functions"][3]["start_time"])
        self.assertEqual(doc["functions"][0]["start_time"], 0.5)
        self.assertEqual(len(doc["statistics"]), 2)
        csv_doc = parse_sections(plraw_ok("info", fx.dir, "--csv"), delimiter=",")
        self.assertEqual(csv_doc, tsv)


class SpectrumTest(unittest.TestCase):
    def test_every_scan_in_three_formats(self):
        fx = fixture()
        for number, scans in ((1, 4), (2, 3), (3, 3), (5, 2)):
            for scan in range(1, scans + 1):
                expected = fx.points(number, scan)
                rows = parse_tsv(plraw_ok("spectrum", fx.dir, number, scan))
                got = [tuple(f32(v) for v in r.values()) for r in rows]
                self.assertEqual(got, [tuple(f32(v) for v in e) for e in expected],
                                 f"function {number} scan {scan}")
                doc = json.loads(plraw_ok("spectrum", fx.dir, number, scan, "--json"))
                self.assertEqual([tuple(r.values()) for r in doc], got)
                self.assertEqual(parse_csv(plraw_ok("spectrum", fx.dir, number, scan, "--csv")),
                                 rows)
        # Channel data carry the daughter mass column; an empty scan is a header alone.
        self.assertEqual(plraw_ok("spectrum", fx.dir, 3, 1).split("\n")[0],
                         "mass\tintensity\tdaughter_mass")
        self.assertEqual(plraw_ok("spectrum", fx.dir, 1, 4), "mass\tintensity\n")
        self.assertEqual(plraw_ok("spectrum", fx.dir, 1, 4, "--json").strip(), "[]")

    def test_ranges_of_scans_in_three_formats(self):
        fx = fixture()
        # (function, range, scans): whole functions, one inner scan, a range of an empty scan.
        for number, first, last in ((1, 1, 4), (2, 2, 3), (3, 1, 3), (5, 1, 2), (1, 2, 2),
                                    (1, 4, 4)):
            expected = [(scan, *point) for scan in range(first, last + 1)
                        for point in fx.points(number, scan)]
            rows = parse_tsv(plraw_ok("spectrum", fx.dir, number, f"{first}-{last}"))
            got = [tuple(f32(v) for v in r.values()) for r in rows]
            self.assertEqual(got, [tuple(f32(v) for v in e) for e in expected],
                             f"function {number} scans {first}-{last}")
            doc = json.loads(plraw_ok("spectrum", fx.dir, number, f"{first}-{last}", "--json"))
            self.assertEqual([tuple(r.values()) for r in doc], got)
            self.assertEqual(
                parse_csv(plraw_ok("spectrum", fx.dir, number, f"{first}-{last}", "--csv")), rows)
        self.assertEqual(plraw_ok("spectrum", fx.dir, 3, "1-2").split("\n")[0],
                         "scan\tmass\tintensity\tdaughter_mass")
        self.assertEqual(plraw_ok("spectrum", fx.dir, 1, "4-4"), "scan\tmass\tintensity\n")


class ChromTest(unittest.TestCase):
    def test_tic_mass_and_mrm(self):
        fx = fixture()
        ms = fx.function(1)
        rows = parse_tsv(plraw_ok("chrom", fx.dir, 1, "--tic"))
        self.assertEqual([f32(r["time"]) for r in rows],
                         [f32(s["retentionTime"]) for s in ms["scans"]])
        self.assertEqual([f32(r["intensity"]) for r in rows],
                         [f32(s["totalIonCurrent"]) for s in ms["scans"]])
        self.assertEqual(len(parse_tsv(plraw_ok("chrom", fx.dir, 1, "--bpi"))), 4)

        # Scan s holds masses 150.25 + 100 k + 0.5 s: a window of width 0.2 catches one point.
        rows = parse_tsv(plraw_ok("chrom", fx.dir, 1, "--mass", "250.25,350.75",
                                  "--tolerance", "0.2"))
        self.assertEqual(list(rows[0].keys()), ["time", "250.25", "350.75"])
        self.assertEqual([f32(r["250.25"]) for r in rows], [200, 0, 0, 0])
        self.assertEqual([f32(r["350.75"]) for r in rows], [0, 301, 0, 0])

        mrm = fx.function(3)
        rows = parse_tsv(plraw_ok("chrom", fx.dir, 3, "--mrm"))
        self.assertEqual(list(rows[0].keys()),
                         ["time", "200.125>120.125", "300.125>150.25", "450.25>220.25"])
        for s, row in enumerate(rows):
            self.assertEqual(f32(row["time"]), f32(mrm["scans"][s]["retentionTime"]))
            self.assertEqual([f32(row[k]) for k in list(row)[1:]],
                             [2000 + s, 1000 + s, 3000 + s])
        single = parse_tsv(plraw_ok("chrom", fx.dir, 3, "--mrm", "3", "--csv").replace(",", "\t"))
        self.assertEqual([f32(r["450.25>220.25"]) for r in single], [3000, 3001, 3002])

    def test_function_without_scans(self):
        # Every kind of chromatogram of function 4 (no scans) is its header alone.
        fx = fixture()
        for args, header in ((["--tic"], "time\tintensity"), (["--bpi"], "time\tintensity"),
                             (["--mass", "100,200"], "time\t100\t200"), (["--mrm"], "time")):
            self.assertEqual(plraw_ok("chrom", fx.dir, 4, *args), header + "\n", args)
        self.assertEqual(json.loads(plraw_ok("chrom", fx.dir, 4, "--tic", "--json")), [])


class StatsTracesMetaTest(unittest.TestCase):
    def test_stats(self):
        fx = fixture()
        msms = fx.function(2)
        rows = parse_tsv(plraw_ok("stats", fx.dir, 2))
        self.assertEqual([r["scan"] for r in rows], ["1", "2", "3"])
        self.assertEqual([r["pointCount"] for r in rows], ["5", "5", "5"])
        self.assertEqual([f32(r["retentionTime"]) for r in rows],
                         [f32(s["retentionTime"]) for s in msms["scans"]])
        self.assertEqual([f32(r["Set Mass"]) for r in rows],
                         [f32(v[0]) for v in msms["statsValues"]])
        self.assertEqual([f32(r["Collision Energy"]) for r in rows],
                         [f32(v[1]) for v in msms["statsValues"]])
        doc = json.loads(plraw_ok("stats", fx.dir, 2, "--json"))
        self.assertEqual([d["Set Mass"] for d in doc], [400.5, 401.5, 402.5])
        # A function without scans prints the header alone.
        self.assertEqual(len(plraw_ok("stats", fx.dir, 4).strip().split("\n")), 1)

    def test_traces(self):
        fx = fixture()
        listing = parse_tsv(plraw_ok("traces", fx.dir))
        self.assertEqual([(r["trace"], r["name"], r["points"]) for r in listing],
                         [("1", "Pump pressure", "3")])
        trace = parse_tsv(plraw_ok("traces", fx.dir, 1))
        expected = fx.description["storedChromatograms"][0]["points"]
        self.assertEqual([(f32(r["time"]), f32(r["value"])) for r in trace],
                         [(f32(t), f32(v)) for t, v in expected])

    def test_meta(self):
        fx = fixture()
        every = {r["key"]: r["value"] for r in parse_tsv(plraw_ok("meta", fx.dir))}
        self.assertEqual(every["Acquired Name"], "Fixture")
        self.assertIn("Cal Function 1", every)
        self.assertEqual(json.loads(plraw_ok("meta", fx.dir, "Version", "--json")),
                         {"Version": "4.1"})
        self.assertEqual(parse_tsv(plraw_ok("meta", fx.dir, "Cal Function 1"))[0]["value"],
                         every["Cal Function 1"])

    def test_text_from_the_files_holds_no_control_character(self):
        # Escapes.raw holds escape sequences, C0 and C1 controls and invalid UTF-8 in header
        # values and a trace's name: printed to a terminal they would act.
        run = fixture().hostile("Escapes.raw")
        commands = [["info", run], ["info", run, "--csv"], ["info", run, "--json"],
                    ["meta", run], ["meta", run, "--csv"], ["meta", run, "User Name"],
                    ["meta", run, "Laboratory Name", "--csv"], ["traces", run]]
        printed = ""
        for command in commands:
            with self.subTest(" ".join(map(str, command[:1] + command[2:]))):
                r = subprocess.run([PLRAW, *command], capture_output=True,
                                   stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                text = r.stdout.decode("utf-8")  # invalid UTF-8 raises here
                control = re.search(r"[\x00-\x08\x0b-\x1f\x7f-\x9f]", text)
                self.assertIsNone(control, repr(text))
                printed += text
        for word in ("red", "caf\u00e9", "clear \u20ac", "TIC"):
            self.assertIn(word, printed)


class ErrorTest(unittest.TestCase):
    def test_refusals_and_usage_errors(self):
        fx = fixture()
        missing = fx.tmp("no-such.raw")
        out = fx.tmp("never-written.tsv")
        cases = [
            # (arguments, exit status, pattern of the whole standard error)
            (["info", missing], 1, rf"plraw: {re.escape(missing)}: \S.*\n"),
            (["spectrum", missing, "1", "1", "-o", out], 1, rf"plraw: {re.escape(missing)}: .+\n"),
            (["spectrum", fx.dir, "9", "1"], 1,
             rf"plraw: {re.escape(fx.dir)}: Inavlid Function Number \(the run's functions are 1 "
             r"to 5\)\n"),
            (["spectrum", fx.dir, "1", "99"], 1,
             rf"plraw: {re.escape(fx.dir)}: Invalid Scan Number\n"),
            (["stats", fx.dir, "0"], 2, r"plraw: FUNCTION: .*\n.*--help.*\n"),
            (["spectrum", fx.dir, "1", "x"], 2, r"plraw: SCAN: .*\n.*\n"),
            (["spectrum", fx.dir, "1", "3-5"], 1,
             rf"plraw: {re.escape(fx.dir)}: Invalid Scan Number\n"),
            (["spectrum", fx.dir, "1", "3-2"], 2, r"plraw: SCAN: .*below the first\n.*\n"),
            (["spectrum", fx.dir, "1", "0-2"], 2, r"plraw: SCAN: .*\n.*\n"),
            (["spectrum", fx.dir, "1", "1-"], 2, r"plraw: SCAN: .*\n.*\n"),
            (["info", fx.dir, "--bogus"], 2, r"plraw: .*--bogus.*\n.*\n"),
            (["info", fx.dir, "--json", "--csv"], 2, r"plraw: --json excludes --csv\n.*\n"),
            (["chrom", fx.dir, "1"], 2, r"plraw: --tic\|--bpi\|--mass\|--mrm: .*\n.*\n"),
            (["chrom", fx.dir, "1", "--mass", "abc"], 2, r"plraw: --mass: .*abc.*\n.*\n"),
            (["chrom", fx.dir, "1", "--tic", "--tolerance", "1"], 2, r"plraw: --tolerance: .*\n.*\n"),
            (["meta", fx.dir, "Nonsense"], 2, r"plraw: KEY: .*Nonsense.*\n.*\n"),
            # Numbers beyond what the run holds name their argument and the count.
            (["chrom", fx.dir, "3", "--mrm", "4"], 2,
             r"plraw: --mrm: function 3 has 3 transitions\n.*chrom --help.*\n"),
            (["traces", fx.dir, "2"], 2, r"plraw: N: the run has 1 trace .*\n.*traces --help.*\n"),
            (["bogus", fx.dir], 2, r"plraw: bogus: not a plraw command .*\n.*plraw --help.*\n"),
            (["export", fx.dir, "-o", fx.tmp("no-dir/out.mzML")], 1,
             rf"plraw: {re.escape(fx.tmp('no-dir/out.mzML'))}: .+\n"),
            (["export", fx.dir], 2, r"plraw: -o\|-d: .*\n.*\n"),
            (["export", fx.dir, "-o", out, "--format", "xml"], 2, r"plraw: --format: .*\n.*\n"),
            (["export", fx.dir, "-o", out, "--source-format", "MS:1000511"], 2,
             r"plraw: --source-format: MS:1000511 \(ms level\) is not a mass spectrometer file "
             r"format\n.*\n"),
            # The export's bounds and combinations, checked by the engine, named as options.
            (["export", fx.dir, "-o", out, "--block-scans", "65537"], 2,
             r"plraw: --block-scans: at most 65536\n.*export --help.*\n"),
            (["export", fx.dir, "-o", out, "--threads", "257"], 2,
             r"plraw: --threads: at most 256\n.*export --help.*\n"),
            (["export", fx.dir, "-o", out, "--jobs", "257"], 2,
             r"plraw: --jobs: at most 256\n.*export --help.*\n"),
            (["export", fx.dir, "-o", out, "--block-points", "0"], 2,
             r"plraw: --block-points: '0' is not a number of 1 or more\n.*\n"),
            (["export", fx.dir, "-o", fx.tmp("never.mgf"), "--source-format", "MS:1000563"], 2,
             r"plraw: --source-format: only applies to mzML\n.*\n"),
            (["export", fx.dir, "-o", out, "--source-format", "1000563"], 2,
             r"plraw: --source-format: '1000563' is not an accession like MS:1000560\n.*\n"),
            ([], 2, r"plraw: .*\n.*\n"),
        ]
        for args, status, pattern in cases:
            r = plraw(*args)
            self.assertEqual(r.code, status, f"{args}: {r.err}")
            self.assertRegex(r.messages, "^" + pattern + "$", args)
            self.assertEqual(r.out, "", args)
        self.assertFalse(os.path.exists(out))

    def test_refusals_say_what_is_wrong_with_the_path(self):
        fx = fixture()
        missing = fx.tmp("ctx-missing.raw")
        plain = fx.tmp("ctx-file.raw")
        with open(plain, "w") as f:
            f.write("not a directory")
        empty = fx.tmp("ctx-empty.raw")
        os.makedirs(empty, exist_ok=True)
        cut = fx.tmp("ctx-cut.raw")
        shutil.rmtree(cut, ignore_errors=True)
        shutil.copytree(fx.dir, cut)
        os.truncate(os.path.join(cut, "_functns.inf"), 300)
        out = fx.tmp("ctx-out.mzML")
        # (path, arguments after it, what follows the library's message)
        paths = [
            (missing, "File Open Error (the path does not exist)"),
            (plain, "File Open Error (not a directory)"),
            (empty, "File Open Error (a directory without _functns.inf)"),
            (cut, "Generic Error (_functns.inf is 300 bytes, less than one 416-byte function "
                  "record)"),
        ]
        for path, message in paths:
            for command in (["info", path], ["stats", path, 1], ["plot", path, 1, "--tic", "-o",
                                                                  fx.tmp("ctx.svg")],
                            ["export", path, "-o", out]):
                with self.subTest(" ".join(map(str, command))):
                    r = plraw(*command, "-q")
                    self.assertEqual(r.code, 1, r.err)
                    self.assertEqual(r.err, f"plraw: {path}: {message}\n")
            with self.subTest("table", path=path):
                r = plraw("table", "--summary", path, "--json", "-q")
                self.assertIn(message, r.out)
        # Numbers beyond the run's say its range, counted from 1 as the command line counts.
        numbers = [
            (["stats", fx.dir, 6], "Inavlid Function Number (the run's functions are 1 to 5)"),
            (["chrom", fx.dir, 7, "--tic"],
             "Inavlid Function Number (the run's functions are 1 to 5)"),
            (["export", fx.dir, "-o", out, "--functions", "6"],
             "--functions: the run has no function 6 (it has 5)"),
        ]
        for command, message in numbers:
            with self.subTest(" ".join(map(str, command))):
                r = plraw(*command, "-q")
                self.assertEqual((r.code, r.err), (1, f"plraw: {fx.dir}: {message}\n"))
        self.assertFalse(os.path.exists(out))

    def test_quiet_silences_the_library_lines_only(self):
        # The fixture's functions 1, 3, 4 and 5 have no statistics file: opening the run logs one
        # line for each. -q drops those lines and nothing else: same output, same status.
        fx = fixture()
        svg = fx.tmp("quiet.svg")
        html = fx.tmp("quiet.html")
        commands = [["info", fx.dir], ["spectrum", fx.dir, 1, 1], ["chrom", fx.dir, 1, "--tic"],
                    ["stats", fx.dir, 2], ["traces", fx.dir], ["meta", fx.dir],
                    ["table", "--summary", fx.dir], ["plot", fx.dir, 1, "--tic", "-o", svg],
                    ["report", fx.dir, "-o", html, "--force"],
                    ["export", fx.dir, "-o", fx.tmp("quiet.mzML"), "--force"],
                    # A refusal keeps its message.
                    ["spectrum", fx.dir, 1, 99]]
        for command in commands:
            with self.subTest(" ".join(map(str, command))):
                loud = plraw(*command)
                self.assertRegex(loud.err, r"\[PLRAW:plrawextendedstats\(\d+\)\] failed to open "
                                 r"stats file\(.*_func001\.sts\)\n")
                quiet = plraw(*command, "-q")
                self.assertEqual((quiet.code, quiet.out), (loud.code, loud.out))
                self.assertNotIn("[PLRAW:", quiet.err)
                if command[0] not in ("report", "export"):  # without their progress bar
                    self.assertEqual(quiet.err, loud.messages)

    def test_fifo_in_the_run_is_passed_over(self):
        # A FIFO without a writer at a component's name counts as missing; nothing waits on it.
        fx = fixture()
        run = fx.tmp("fifo.raw")
        shutil.copytree(fx.dir, run)
        extern = os.path.join(run, "_extern.inf")
        if os.path.exists(extern):
            os.remove(extern)
        os.mkfifo(extern)
        try:
            self.assertEqual(plraw("info", run, timeout=60).code, 0)
            out = fx.tmp("fifo.mzML")
            r = plraw("export", run, "-q", "-o", out, timeout=60)
            self.assertEqual(r.code, 0, r.err)
            self.assertTrue(os.path.getsize(out) > 0)
        finally:
            shutil.rmtree(run)

    def test_help_and_version(self):
        r = plraw("--version")
        self.assertEqual((r.code, r.err), (0, ""))
        self.assertRegex(r.out, r"^plraw \d+\.\d+\.\d+\n$")
        for command in ("info", "spectrum", "chrom", "stats", "traces", "meta", "export", "plot",
                        "report"):
            r = plraw(command, "--help")
            self.assertEqual(r.code, 0, command)
            self.assertIn(f"Usage: plraw {command}", r.out)


class DemoOutputTest(unittest.TestCase):
    """The exact output of the inspection commands on the demo run, against the files in
    tools/tests/expected/ (`test_cli.py --update` rewrites them; the diff is the review)."""

    maxDiff = 20000
    CASES = [
        ("info.tsv", ["info"]),
        ("info.json", ["info", "--json"]),
        ("spectrum_1_1.tsv", ["spectrum", 1, 1]),
        ("spectrum_2_100.csv", ["spectrum", 2, 100, "--csv"]),
        ("spectrum_3_1.json", ["spectrum", 3, 1, "--json"]),
        ("chrom_1_tic.tsv", ["chrom", 1, "--tic"]),
        ("chrom_1_mass.csv", ["chrom", 1, "--mass", "556.28,300", "--tolerance", "0.02", "--csv"]),
        ("chrom_3_mrm_2.json", ["chrom", 3, "--mrm", "2", "--json"]),
        ("stats_2.tsv", ["stats", 2]),
        ("traces.tsv", ["traces"]),
        ("traces_1.csv", ["traces", 1, "--csv"]),
        ("meta.json", ["meta", "--json"]),
    ]

    def test_demo_run(self):
        self.assertTrue(os.path.isdir(DEMO_DIR), DEMO_DIR)
        for name, args in self.CASES:
            with self.subTest(name):
                r = plraw(args[0], DEMO_DIR, *args[1:])
                self.assertEqual((r.code, r.messages), (0, ""), name)
                # The run's place differs from build to build.
                expect_output(self, name, r.out.replace(DEMO_DIR, "DEMO.raw"))


class PlotTest(unittest.TestCase):
    def test_values_without_a_place(self):
        # Index times and TICs of inf and nan, a mass calibrated past the float range: those
        # points are left out, the rest is drawn, and every number written is finite.
        fx = fixture()
        run = fx.tmp("NonFinite.raw")
        if not os.path.isdir(run):
            subprocess.run([FIXTURE_WRITER, fx.root, "--non-finite"], check=True)
        svg = fx.tmp("non-finite.svg")
        for kind in (["--tic"], ["--bpi"], ["--mass", "100"], ["--spectrum", "1"]):
            r = plraw("plot", run, 1, *kind, "-o", svg)
            self.assertEqual((r.code, r.messages), (0, ""), kind)
            with open(svg) as f:
                text = f.read()
            ET.fromstring(text)
            self.assertNotRegex(text, r"\b(inf|nan)\b", kind)
            drawn = re.search(r'(?:points|d)="([^"]*[0-9][^"]*)"', text)
            self.assertIsNotNone(drawn, kind)

    def test_svg(self):
        fx = fixture()
        ns = {"svg": "http://www.w3.org/2000/svg"}
        for args, title, x_label, mark in (
                (["--tic"], "Fixture: function 1 (MS), TIC", "time (min)", "polyline"),
                (["--mass", "250.25"], "Fixture: function 1 (MS), m/z 250.25", "time (min)",
                 "polyline"),
                (["--spectrum", "1"], "Fixture: function 1 (MS), scan 1", "m/z", "polyline")):
            out = fx.tmp("plot.svg")
            plraw_ok("plot", fx.dir, 1, *args, "-o", out)
            root = ET.parse(out).getroot()
            texts = ["".join(t.itertext()) for t in root.iter("{%s}text" % ns["svg"])]
            self.assertTrue(any(t.startswith(title) for t in texts), texts)
            self.assertIn(x_label, texts)
            self.assertTrue(any(t.startswith("intensity (counts") for t in texts))
            self.assertGreaterEqual(len([t for t in texts if re.fullmatch(r"-?[\d.]+", t)]), 6)
            self.assertIsNotNone(root.find("svg:" + mark, ns), args)
        # Centroid spectra and channel data (MRM) are sticks, all inside the frame: none falls
        # on its left or right edge.
        for function in (2, 3):
            plraw_ok("plot", fx.dir, function, "--spectrum", "1", "-o", out)
            root = ET.parse(out).getroot()
            sticks = [float(x) for x in re.findall(r"M([\d.]+) ",
                                                   root.find("svg:path", ns).get("d"))]
            frame = root.findall("svg:rect", ns)[-1]
            left, width = float(frame.get("x")), float(frame.get("width"))
            self.assertEqual(len(sticks), len(fx.points(function, 1)), function)
            self.assertTrue(all(left + 1 < x < left + width - 1 for x in sticks), sticks)

        def texts_of(*args):
            plraw_ok("plot", *args, "-o", out)
            return ["".join(t.itertext()) for t in ET.parse(out).getroot().iter(
                "{%s}text" % ns["svg"])]

        # A diode array shows absorbance against wavelength; a function without scans an empty
        # chromatogram.
        texts = texts_of(fx.dir, 5, "--spectrum", "1")
        self.assertIn("wavelength (nm)", texts)
        self.assertTrue(any(t.startswith("absorbance (AU") for t in texts), texts)
        self.assertIn("no data points", texts_of(fx.dir, 4, "--tic"))
        # A title too long for the picture keeps what is shown and shortens the run's name.
        long_name = fx.tmp("A_run_whose_name_is_far_too_long_for_a_narrow_picture.raw")
        if not os.path.exists(long_name):
            os.symlink(fx.dir, long_name)
        title = texts_of(long_name, 1, "--tic", "--width", "200", "--height", "150")[0]
        self.assertRegex(title, r"^A_run\S*\u2026: function 1 \(MS\), TIC$")


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        fixture().cleanup()
