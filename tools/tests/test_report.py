"""plraw report: the page's plots, tables and data checked against the tool's other commands, the
reduction of long series, the output file's safety, and the page in a headless Chromium driven
through its DevTools protocol (no console error, no network request, every plot drawn, a
screenshot that is not blank), with and without the charting library."""

import base64
import html
import io
import json
import os
import pty
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import (DEMO_DIR, FIXTURE_WRITER, PLRAW, Result, fixture, plraw,  # noqa: E402
                       plraw_ok)

# Written when set: the top of the demo report as the browser shows it (docs/report.png).
SCREENSHOT = os.environ.get("PLRAW_REPORT_SCREENSHOT", "")

DATA = re.compile(r'<script type="application/json" id="plraw-data">(.*?)</script>', re.S)
PLOT = re.compile(r'<div class="plot" data-kind="([a-z]+)" data-plot="(\d+)">')


def page_data(page):
    return json.loads(DATA.search(page).group(1))


def plot_kinds(page):
    return [m.group(1) for m in PLOT.finditer(page)]


PICTURE = re.compile(r'<div class="plot" data-kind="([a-z]+)" data-plot="\d+">(<svg .*?</svg>)',
                     re.S)
NUMBER = r"-?\d+(?:\.\d+)?"


def pictures(page):
    """The static pictures of a page: (kind, svg text) in page order."""
    return PICTURE.findall(page)


def picture_frame(svg):
    """The plot area of a picture: its last rectangle (x, y, width, height)."""
    frame = re.findall(r'<rect x="(' + NUMBER + ')" y="(' + NUMBER + ')" width="(' + NUMBER +
                       ')" height="(' + NUMBER + ')" fill="none" stroke="black"/>', svg)[-1]
    return tuple(float(v) for v in frame)


def picture_y_labels(svg):
    """The tick labels along y, top to bottom, and the axis label's text."""
    ticks = re.search(r'<g text-anchor="end">(.*?)</g>', svg, re.S).group(1)
    title = re.findall(r'rotate\(-90\)"[^>]*>(.*?)</text>', svg)[0]
    return re.findall(r">([^<]+)</text>", ticks), re.sub(r"<[^>]+>", "", title)


def large_run(scratch):
    """The Large fixture run (big intensities, eight functions), written once into scratch."""
    path = scratch.path("Large.raw")
    if not os.path.isdir(path):
        subprocess.run([FIXTURE_WRITER, scratch.root, "--large"], check=True)
    return path


def expected_kinds(run_dir):
    """The plots of a report of `run_dir`, from `plraw info` and `plraw stats`: TIC, BPI and the
    apex spectrum of every function with scans, the transitions of MRM functions, one plot per
    statistic that takes more than one value, one per trace with points."""
    info = json.loads(plraw_ok("info", run_dir, "--json"))
    kinds = []
    for f in info["functions"]:
        if not f["scans"]:
            continue
        kinds += ["tic", "bpi", "spectrum"] + (["mrm"] if f["type"] == "MRM" else [])
        rows = json.loads(plraw_ok("stats", run_dir, f["function"], "--json"))
        for s in info["statistics"]:
            if s["function"] == f["function"] and s["type"] != "string":
                if len({r[s["name"]] for r in rows} - {None}) > 1:
                    kinds.append("statistic")
    return kinds + ["trace"] * len([t for t in info["traces"] if t["points"]])


def chrom(run_dir, function, *kind):
    rows = json.loads(plraw_ok("chrom", run_dir, function, *kind, "--json"))
    return rows


class Scratch:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="plraw-report-")

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def report(*args, env=None, cwd=None):
    """Runs plraw report; returns the result and the page (None when none was written)."""
    out = args[args.index("-o") + 1]
    args = (*args, "--force")  # the tests write their pages again and again
    if cwd is None:
        r = plraw("report", *args, env=env)
    else:
        r = Result(subprocess.run([PLRAW, "report", *args], capture_output=True, text=True,
                                  env=env, cwd=cwd, stdin=subprocess.DEVNULL, timeout=300))
    page = None
    if out != "-" and os.path.isfile(out):
        with open(out, encoding="utf-8") as f:
            page = f.read()
    return r, page


UPLOT_MISSING = "uPlot is not installed (bash scripts/deps.sh fetches it)"


def need_uplot(test, page):
    """Skips the (sub)test when a page asked for with uPlot was made without it: the machine has
    no uPlot, and what is checked next is the interactive page's data."""
    if 'id="static-notice"' in page:
        test.skipTest(UPLOT_MISSING)


def without_uplot(scratch):
    empty = scratch.path("no-uplot")
    os.makedirs(empty, exist_ok=True)
    return dict(os.environ, PLRAW_UPLOT_DIR=empty)


class ReportContentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        # The demo run under a second name, for reports of several runs.
        cls.demo2 = cls.scratch.path("Second.raw")
        shutil.copytree(DEMO_DIR, cls.demo2)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_one_plot_per_function_and_kind(self):
        # The demo run, and the fixture (a function without scans, a diode array, a stored
        # chromatogram, header text that needs escaping), each with and without uPlot.
        for run_dir in (DEMO_DIR, fixture().dir):
            for env in (None, without_uplot(self.scratch)):
                static = env is not None
                with self.subTest(os.path.basename(run_dir), uplot=not static):
                    out = self.scratch.path("kinds.html")
                    r, page = report(run_dir, "-o", out, env=env)
                    self.assertEqual(r.code, 0, r.err)
                    if not static:
                        need_uplot(self, page)
                    self.assertEqual(sorted(plot_kinds(page)), sorted(expected_kinds(run_dir)),
                                     run_dir)
                    self.assertEqual('id="static-notice"' in page, static)
                    self.assertEqual(DATA.search(page) is None, static)
                    if static:
                        self.assertEqual(page.count("<svg "), len(plot_kinds(page)))
                    # The header's values and the calibration texts, escaped.
                    meta = json.loads(plraw_ok("meta", run_dir, "--json"))
                    for key, value in meta.items():
                        self.assertIn(html.escape(value, quote=True), page, key)
                    self.assertNotIn("<run>", page)

    def test_plotted_values_are_the_runs(self):
        out = self.scratch.path("values.html")
        r, page = report(DEMO_DIR, "-o", out)
        self.assertEqual(r.code, 0, r.err)
        need_uplot(self, page)
        data = page_data(page)["plots"]
        plots = {}
        for kind, index in ((m.group(1), int(m.group(2))) for m in PLOT.finditer(page)):
            plots.setdefault(kind, []).append(data[index])
        info = json.loads(plraw_ok("info", DEMO_DIR, "--json"))
        for n, f in enumerate(info["functions"]):
            tic = chrom(DEMO_DIR, f["function"], "--tic")
            bpi = chrom(DEMO_DIR, f["function"], "--bpi")
            for kind, rows in (("tic", tic), ("bpi", bpi)):
                series = plots[kind][n]["series"][0]
                self.assertEqual(series["x"], [row["time"] for row in rows], kind)
                self.assertEqual(series["y"], [row["intensity"] for row in rows], kind)
            # The spectrum of the first scan of the highest TIC.
            values = [row["intensity"] for row in tic]
            apex = values.index(max(values)) + 1
            points = json.loads(plraw_ok("spectrum", DEMO_DIR, f["function"], apex, "--json"))
            spectrum = plots["spectrum"][n]
            self.assertIn(f"scan {apex} at", spectrum["title"])
            self.assertEqual(spectrum["series"][0]["x"], [p["mass"] for p in points])
            self.assertEqual(spectrum["series"][0]["y"], [p["intensity"] for p in points])
            self.assertEqual(spectrum["series"][0]["sticks"], not f["continuum"] or
                             f["data_type"] == 2)
        # The transitions, named by set and daughter mass.
        rows = chrom(DEMO_DIR, 3, "--mrm")
        names = [k for k in rows[0] if k != "time"]
        mrm = plots["mrm"][0]["series"]
        self.assertEqual([s["label"].replace(" ", "") for s in mrm], names)
        for s, name in zip(mrm, names):
            self.assertEqual(s["y"], [row[name] for row in rows], name)
        # The varying statistics, against scan time.
        stats = json.loads(plraw_ok("stats", DEMO_DIR, 2, "--json"))
        set_mass = [p for p in plots["statistic"] if p["series"][0]["label"] == "Set Mass"]
        self.assertEqual(len(set_mass), 1)
        self.assertEqual(set_mass[0]["series"][0]["y"], [row["Set Mass"] for row in stats])
        self.assertEqual(set_mass[0]["series"][0]["x"], [row["retentionTime"] for row in stats])
        trace = json.loads(plraw_ok("traces", DEMO_DIR, 1, "--json"))
        self.assertEqual(plots["trace"][0]["series"][0]["y"], [row["value"] for row in trace])
        self.assertEqual(plots["trace"][0]["y"], "value (mAU)")

    def test_long_series_are_reduced_and_keep_their_peaks(self):
        subprocess.run([FIXTURE_WRITER, self.scratch.root, "--spikes", "60000"], check=True)
        long_run = self.scratch.path("Spikes.raw")
        for env in (None, without_uplot(self.scratch)):
            out = self.scratch.path("long.html")
            r, page = report(long_run, "-o", out, env=env)
            self.assertEqual(r.code, 0, r.err)
            self.assertIn("60000 points, reduced to the lowest and highest", page)
            self.assertLess(len(page), 600_000)
        r, page = report(long_run, "-o", out)
        need_uplot(self, page)
        plots = {kind: page_data(page)["plots"][int(index)]
                 for kind, index in PLOT.findall(page)}
        for kind, args, column in (("tic", ["--tic"], "intensity"),
                                   ("mrm", ["--mrm"], "300.5>150.25")):
            rows = chrom(long_run, 1, *args)
            full = [(row["time"], row[column]) for row in rows]
            series = plots[kind]["series"][0]
            reduced = list(zip(series["x"], series["y"]))
            # Every kept point is one of the run's, in time order; at most two per column.
            self.assertTrue(set(reduced) <= set(full), kind)
            self.assertEqual(reduced, sorted(reduced), kind)
            self.assertLessEqual(len(reduced), 4000, kind)
            # Every isolated spike keeps its height, and the lowest value is kept too.
            spikes = [p for p in full if p[1] >= 5000]
            self.assertGreater(len(spikes), 3)
            self.assertTrue(set(spikes) <= set(reduced), kind)
            self.assertEqual(min(y for _, y in reduced), min(y for _, y in full))

    def test_values_without_a_place_are_left_out(self):
        # Index times and TICs of inf and nan, masses calibrated past the float range.
        subprocess.run([FIXTURE_WRITER, self.scratch.root, "--non-finite"], check=True)
        run_dir = self.scratch.path("NonFinite.raw")
        out = self.scratch.path("non-finite.html")
        r, page = report(run_dir, "-o", out)
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(sorted(plot_kinds(page)), sorted(expected_kinds(run_dir)))
        times = [row["time"] for row in chrom(run_dir, 1, "--tic")]
        need_uplot(self, page)
        for p in page_data(page)["plots"]:
            for series in p["series"]:
                self.assertNotIn(None, series["x"], p["title"])
            self.assertNotRegex(p["title"], r"\b(inf|nan)\b")
        tic = page_data(page)["plots"][0]["series"][0]
        self.assertEqual(tic["x"], [t for t in times if isinstance(t, (int, float))])

    def test_hostile_trace_lists_give_small_outputs(self):
        # A trace list of a megabyte names 65,535 traces without points; 1,200 analog channels
        # of two samples would be 1,203 plots. Rows: run, traces with points, traces without,
        # bytes at most of the page (with static pictures, the larger) and of the mzML.
        rows = [("ManyTraces.raw", 0, 65535, 100_000, 50_000),
                ("ManyChannels.raw", 1200, 0, 2_500_000, 2_500_000)]
        cap = 500
        for name, with_points, without, page_bytes, mzml_bytes in rows:
            run = fixture().hostile(name)
            plots = 3 + with_points  # TIC, BPI and spectrum of the one function
            for env in (None, without_uplot(self.scratch)):
                with self.subTest(name, uplot=env is None):
                    out = self.scratch.path(name + ".html")
                    r, page = report(run, "-q", "-o", out, env=env)
                    self.assertEqual(r.code, 0, r.err)
                    self.assertLessEqual(len(page.encode()), page_bytes)
                    self.assertEqual(len(plot_kinds(page)), min(plots, cap))
                    left_out = re.findall(r"The first (\d+) plots of \w+ are drawn; (\d+) more "
                                          r"are left out", page)
                    self.assertEqual(left_out, [(str(cap), str(plots - cap))] if plots > cap
                                     else [])
                    listed = re.search(r"Traces without points, not plotted: (.*?)</p>", page)
                    self.assertEqual(listed is not None, without > 0)
                    if listed:
                        self.assertTrue(listed.group(1).startswith("trace 1 (T1), trace 2 (T2)"))
                        self.assertIn(f" and {without - 20} more", listed.group(1))
            with self.subTest(name, output="mzML"):
                out = self.scratch.path(name + ".mzML")
                r = plraw("export", run, "-q", "--force", "-o", out)
                self.assertEqual(r.code, 0, r.err)
                warning = f"plraw: {run}: warning: traces without points left out: {without}\n"
                self.assertEqual(r.messages, warning if without else "")
                self.assertLessEqual(os.path.getsize(out), mzml_bytes)
                with open(out) as f:
                    # The run's TIC and the function's, then the traces with points.
                    self.assertIn(f'<chromatogramList count="{2 + with_points}"', f.read())

    def test_several_runs_overlaid_or_side_by_side(self):
        single = sorted(expected_kinds(DEMO_DIR))
        for layout, per_run in (("overlay", False), ("side", True)):
            out = self.scratch.path(f"{layout}.html")
            r, page = report(DEMO_DIR, self.demo2, "-o", out, "--layout", layout)
            self.assertEqual(r.code, 0, r.err)
            kinds = sorted(plot_kinds(page))
            self.assertEqual(kinds, sorted(single * 2) if per_run else single, layout)
            # The summary table: one row per run.
            summary = re.search(r'<table class="summary">(.*?)</table>', page, re.S).group(1)
            self.assertEqual(len(re.findall(r"<tr><td>(Demo|Second)</td>", summary)), 2)
            with self.subTest(layout, part="series"):
                need_uplot(self, page)
                for p in page_data(page)["plots"]:
                    labels = [s["label"] for s in p["series"]]
                    if per_run:
                        self.assertTrue(p["title"].startswith(("Demo, ", "Second, ")),
                                        p["title"])
                    else:
                        # A series per run (per run and transition for MRM).
                        self.assertEqual(len([x for x in labels if x.startswith("Demo")]),
                                         len([x for x in labels if x.startswith("Second")]))
                        self.assertGreaterEqual(len(labels), 2)

    def test_titles_markers_and_contents(self):
        # A run of three functions has no table of contents; one of eight has, and every entry
        # leads to a heading of the page.
        large = large_run(self.scratch)
        r, page = report(large, "-o", self.scratch.path("large.html"))
        self.assertEqual(r.code, 0, r.err)
        contents = re.search(r'<nav class="contents">(.*?)</nav>', page, re.S).group(1)
        targets = re.findall(r'<a href="#([^"]+)">', contents)
        headings = re.findall(r'<h[23] id="([^"]+)"', page)
        self.assertEqual(targets, headings)
        self.assertEqual(len([t for t in targets if t.startswith("function-")]), 8)
        r, page = report(DEMO_DIR, "-o", self.scratch.path("titles.html"))
        self.assertEqual(r.code, 0, r.err)
        self.assertNotIn('<nav class="contents">', page)

        # An MS/MS spectrum names its precursor: the set mass of the scan shown.
        need_uplot(self, page)
        data = page_data(page)["plots"]
        stats = json.loads(plraw_ok("stats", DEMO_DIR, 2, "--json"))
        spectrum = next(p for p in data if p["title"].startswith("Demo, function 2 (MSMS), spectrum"))
        scan = int(re.search(r"scan (\d+) at", spectrum["title"]).group(1))
        set_mass = stats[scan - 1]["Set Mass"]
        self.assertTrue(spectrum["title"].endswith(f", precursor m/z {set_mass:g}"),
                        spectrum["title"])
        # Set masses against time are points, not a line; the other statistics are lines.
        for p in data:
            for series in p["series"]:
                self.assertEqual(series.get("points", False), series["label"] == "Set Mass",
                                 p["title"])

    def test_static_pictures(self):
        static = without_uplot(self.scratch)
        large = large_run(self.scratch)
        # Sticks stand inside the frame, clear of its sides; set masses are dots.
        r, page = report(DEMO_DIR, "-o", self.scratch.path("static.html"), env=static)
        self.assertEqual(r.code, 0, r.err)
        for kind, svg in pictures(page):
            left, top, width, height = picture_frame(svg)
            for path in re.findall(r'<path [^>]*d="([^"]+)"', svg):
                xs = [float(x) for x in re.findall(r"M(" + NUMBER + ") ", path)]
                self.assertTrue(xs, kind)
                self.assertGreater(min(xs), left + width * 0.01, kind)
                self.assertLess(max(xs), left + width * 0.99, kind)
            if "Set Mass" in svg:
                self.assertNotIn("<polyline", svg)
                self.assertEqual(svg.count("<circle"), 200)
        # Overlaid runs: a colour per transition, a dash pattern per run.
        r, page = report(DEMO_DIR, self.demo2, "-o", self.scratch.path("overlay.html"),
                         env=static)
        self.assertEqual(r.code, 0, r.err)
        mrm = next(svg for kind, svg in pictures(page) if kind == "mrm")
        lines = re.findall(
            r'<polyline [^>]*stroke="(#[0-9a-f]{6})"(?: stroke-dasharray="([^"]+)")?', mrm)
        self.assertEqual(len(lines), 6)
        demo_dashes, second_dashes = {d for _, d in lines[:3]}, {d for _, d in lines[3:]}
        self.assertEqual(len(demo_dashes), 1)
        self.assertEqual(len(second_dashes), 1)
        self.assertNotEqual(demo_dashes, second_dashes)
        self.assertEqual([c for c, _ in lines[:3]], [c for c, _ in lines[3:]])
        self.assertEqual(len({c for c, _ in lines}), 3)
        # Side by side, the pictures of a row share one y scale; tick labels fit beside the axis
        # label whatever their length (pressures of ten digits).
        r, page = report(DEMO_DIR, large, "-o", self.scratch.path("side.html"), "--layout",
                         "side", env=static)
        self.assertEqual(r.code, 0, r.err)
        tics = [svg for kind, svg in pictures(page) if kind == "tic"][:2]
        self.assertEqual(picture_y_labels(tics[0]), picture_y_labels(tics[1]))
        self.assertIn("× 10", picture_y_labels(tics[0])[1])
        self.assertIn("one y scale", page)

    def test_output_file(self):
        s = Scratch()
        self.addCleanup(s.cleanup)
        run_copy = s.path("Copy.raw")
        shutil.copytree(DEMO_DIR, run_copy)
        os.makedirs(os.path.join(run_copy, "sub"))
        os.makedirs(s.path("a-directory.html"))
        with open(s.path("other.html"), "w") as f:
            f.write("kept")
        os.symlink(s.path("other.html"), s.path("link.html"))
        os.symlink(os.path.join(run_copy, "r.html"), s.path("into-run.html"))
        cases = [
            # output, message after "plraw: -o: "
            (os.path.join(run_copy, "r.html"), r".*r\.html is inside the input run .*Copy\.raw"),
            (os.path.join(run_copy, "sub", "r.html"), r".* is inside the input run .*"),
            (s.path("into-run.html"), r".*into-run\.html \(a link to .*\) is inside .*"),
            (s.path("a-directory.html"), r".*a-directory\.html is a directory"),
            (s.path("other.html"), r".*other\.html exists \(--force replaces it\)"),
            (s.path("link.html"), r".*link\.html \(a link to .*other\.html\) exists .*"),
            (s.path("missing-dir", "r.html"), r".*missing-dir: No such file or directory"),
        ]
        before = sorted(os.listdir(run_copy))
        for output, message in cases:
            r = plraw("report", run_copy, "-o", output)
            self.assertEqual(r.code, 2, f"{output}: {r.err}")
            self.assertRegex(r.messages, r"^plraw: -o: " + message + "\n$", output)
        self.assertEqual(sorted(os.listdir(run_copy)), before)
        with open(s.path("other.html")) as f:
            self.assertEqual(f.read(), "kept")
        # A run that cannot be opened: nothing is written, an existing file is kept.
        r = plraw("report", DEMO_DIR, s.path("no-such.raw"), "-o", s.path("other.html"),
                  "--force")
        self.assertEqual(r.code, 1)
        self.assertRegex(r.messages, r"no-such\.raw: File Open Error\n")
        with open(s.path("other.html")) as f:
            self.assertEqual(f.read(), "kept")
        # With --force the file (through the link as well) is replaced, and the leftover .part of
        # an interrupted report is not in the way; nothing is left beside it.
        with open(s.path("other.html.part"), "w") as f:
            f.write("left")
        for output in ("other.html", "link.html"):
            r = plraw("report", DEMO_DIR, "-o", s.path(output), "--force")
            self.assertEqual((r.code, r.messages), (0, ""))
            with open(s.path("other.html")) as f:
                self.assertTrue(f.read().startswith("<!DOCTYPE html>"))
            self.assertTrue(os.path.islink(s.path("link.html")))
            self.assertNotIn("other.html.part", os.listdir(s.root))
        # Standard output, and a layout that does not exist.
        r = plraw("report", DEMO_DIR, "-o", "-")
        self.assertEqual(r.code, 0)
        self.assertTrue(r.out.startswith("<!DOCTYPE html>") and r.out.endswith("</html>\n"))
        r = plraw("report", DEMO_DIR, "-o", s.path("x.html"), "--layout", "grid")
        self.assertEqual(r.code, 2)
        self.assertIn("--layout: 'grid' is not overlay or side", r.messages)
        self.assertFalse(os.path.exists(s.path("x.html")))

    def test_progress_bar_only_on_a_terminal(self):
        out = self.scratch.path("progress.html")
        r = plraw("report", DEMO_DIR, "-o", out, "--force")
        self.assertEqual((r.code, r.messages), (0, ""))
        for args, drawn in (([], True), (["--quiet"], False)):
            master, slave = pty.openpty()
            process = subprocess.Popen([PLRAW, "report", DEMO_DIR, "-o", out, "--force", *args],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=slave)
            os.close(slave)
            seen = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the terminal closed with the process
                    break
                if not chunk:
                    break
                seen += chunk
            os.close(master)
            self.assertEqual(process.wait(timeout=60), 0)
            self.assertEqual(b"600/600 scans" in seen, drawn, seen)


# ---- the page in a browser ----------------------------------------------------------------------


def chromium_binary():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """A headless Chromium of its own (fresh profile), listening on 127.0.0.1 for DevTools."""

    def __init__(self, profile):
        import websocket  # python3-websocket

        # `timeout` ends the browser by itself should this test be killed before its cleanup.
        args = ["timeout", "300", chromium_binary(), "--headless", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-extensions",
                "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                f"--user-data-dir={profile}", "about:blank"]
        if os.geteuid() == 0:
            args.insert(3, "--no-sandbox")  # the sandbox refuses to run as root
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(profile, "DevToolsActivePort")
        deadline = time.time() + 60
        while not (os.path.exists(port_file) and open(port_file).read().count("\n") >= 1):
            if time.time() > deadline or self.process.poll() is not None:
                self.close()
                raise RuntimeError("chromium did not start its DevTools endpoint")
            time.sleep(0.05)
        port = int(open(port_file).read().split("\n")[0])
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=30) as f:
            page = next(t for t in json.load(f) if t["type"] == "page")
        self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=60,
                                                  suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]
            self.events.append(message)

    def wait_for(self, event):
        while not any(e.get("method") == event for e in self.events):
            self.events.append(json.loads(self.socket.recv()))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return result["result"].get("value")

    def close(self):
        try:
            self.socket.close()
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def drawn_pixels(image, box):
    """Coloured pixels inside `box` (left, top, right, bottom): the series are drawn in colours,
    while frame, grid, text and background are grey, black or white."""
    region = image.crop(box).convert("RGB")
    return sum(1 for r, g, b in region.getdata() if max(r, g, b) - min(r, g, b) > 40)


def inked(image, box, along_x):
    """Which columns (along_x) or rows of `box` hold text or lines: a dark pixel. The grid and
    the background are light."""
    region = image.crop(box).convert("L")
    width, height = region.size
    pixels = region.load()
    if along_x:
        return [any(pixels[x, y] < 120 for y in range(height)) for x in range(width)]
    return [any(pixels[x, y] < 120 for x in range(width)) for y in range(height)]


def runs_of(flags):
    """The runs of True in a list, [(start, end)] with end exclusive; runs a single False apart
    are one (a superscript beside its text)."""
    runs, start = [], None
    for i, flag in enumerate(list(flags) + [False]):
        if flag and start is None:
            start = i
        elif not flag and start is not None:
            if runs and start - runs[-1][1] < 2:
                runs[-1] = (runs[-1][0], i)
            else:
                runs.append((start, i))
            start = None
    return runs


def axis_problems(image, plot):
    """What is wrong with a plot's axes as drawn: left of the plot area, the rotated y label
    comes first and stands at least 4 px apart from the tick labels, and nothing touches the
    drawing's edge;
    below it, the tick labels and the x label are apart, and no tick label is cut at a side."""
    left, top, right, bottom = (int(round(v)) for v in plot["box"])
    a_left, a_top, a_right, a_bottom = (int(round(v)) for v in plot["area"])
    problems = []
    columns = inked(image, (left, a_top, a_left, a_bottom), along_x=True)
    runs = runs_of(columns)
    if columns and columns[0]:
        problems.append("y: ink at the drawing's left edge")
    if len(runs) < 2:
        problems.append(f"y: label and tick labels not apart: {runs}")
    elif runs[0][1] - runs[0][0] > 22 or runs[1][0] - runs[0][1] < 4:
        problems.append(f"y: label run into the tick labels: {runs}")
    # Below: the tick marks, the tick labels, the x label.
    rows = inked(image, (left, a_bottom + 1, right, bottom), along_x=False)
    bands = runs_of(rows)
    if len(bands) < 2:
        problems.append(f"x: tick labels and label not apart: {bands}")
    else:
        labels = bands[-2]
        ticks_band = (left, a_bottom + 1 + labels[0], right, a_bottom + 1 + labels[1])
        across = inked(image, ticks_band, along_x=True)
        if across[0] or across[-1]:
            problems.append("x: a tick label cut at the drawing's side")
    return problems


@unittest.skipIf(chromium_binary() is None, "chromium is not installed (scripts/packages.txt)")
class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Scratch()
        cls.demo2 = cls.scratch.path("Second.raw")
        shutil.copytree(DEMO_DIR, cls.demo2)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def load(self, page_path, width=1280, hover=False):
        """Opens the page; returns the browser's findings and a full-page screenshot, taken with
        the mouse over the first plot when `hover` is set."""
        from PIL import Image  # python3-pil

        profile = tempfile.mkdtemp(prefix="profile-", dir=self.scratch.root)
        browser = Browser(profile)
        self.addCleanup(browser.close)
        for domain in ("Runtime", "Log", "Network", "Page"):
            browser.call(domain + ".enable")
        browser.call("Emulation.setDeviceMetricsOverride", width=width, height=900,
                     deviceScaleFactor=1, mobile=False)
        url = "file://" + os.path.abspath(page_path)
        browser.call("Page.navigate", url=url)
        browser.wait_for("Page.loadEventFired")
        height = browser.evaluate("document.documentElement.scrollHeight")
        browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                     deviceScaleFactor=1, mobile=False)
        time.sleep(0.5)  # the plots follow the new size
        found = browser.evaluate("""Array.from(document.querySelectorAll('.plot')).map(el => {
            // The drawing itself: uPlot's canvas or the picture, not the legend below it.
            const r = (el.querySelector('canvas') || el.querySelector('svg') || el)
                .getBoundingClientRect();
            // The plot area: uPlot's overlay, or the picture's frame.
            const a = (el.querySelector('.u-over') || el.querySelector('svg > rect:last-of-type')
                       || el).getBoundingClientRect();
            const box = b => [b.left, b.top + window.scrollY, b.right, b.bottom + window.scrollY];
            return {kind: el.dataset.kind, canvas: el.querySelectorAll('canvas').length,
                    svg: el.querySelectorAll('svg').length, box: box(r), area: box(a)};
        })""")
        notice = browser.evaluate("!!document.getElementById('static-notice')")
        if hover and found:
            left, top, right, bottom = found[0]["box"]
            for share in (0.5, 0.55):
                browser.call("Input.dispatchMouseEvent", type="mouseMoved",
                             x=left + (right - left) * share, y=top + (bottom - top) * 0.5)
                time.sleep(0.2)
        shot = browser.call("Page.captureScreenshot", format="png")
        image = Image.open(io.BytesIO(base64.b64decode(shot["data"])))
        image.load()
        browser.call("Runtime.evaluate", expression="1")  # collects the last events
        errors = [e for e in browser.events
                  if e.get("method") == "Runtime.exceptionThrown"
                  or (e.get("method") == "Runtime.consoleAPICalled"
                      and e["params"]["type"] in ("error", "assert", "warning"))
                  or (e.get("method") == "Log.entryAdded"
                      and e["params"]["entry"]["level"] in ("error", "warning"))]
        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        return {"plots": found, "notice": notice, "errors": errors,
                "requests": [u for u in requests if u != url], "image": image}

    def test_pages_load_offline_without_errors_and_draw_every_plot(self):
        cases = [
            # name, runs, options, environment, interactive
            ("demo", ["Demo.raw"], [], None, True),
            ("static", [DEMO_DIR], [], without_uplot(self.scratch), False),
            ("side", [DEMO_DIR, self.demo2], ["--layout", "side"], None, True),
            ("overlay static", [DEMO_DIR, self.demo2], [], without_uplot(self.scratch), False),
        ]
        single = len(expected_kinds(DEMO_DIR))
        for name, runs, options, env, interactive in cases:
            with self.subTest(name):
                out = self.scratch.path(name.replace(" ", "-") + ".html")
                # The demo by its name, as the README shows it.
                r, page = report(*runs, "-o", out, *options, env=env,
                                 cwd=os.path.dirname(DEMO_DIR) if name == "demo" else None)
                self.assertEqual(r.code, 0, r.err)
                if interactive:
                    need_uplot(self, page)
                seen = self.load(out, hover=name == "demo")
                self.assertEqual(seen["errors"], [], name)
                self.assertEqual(seen["requests"], [], name)
                self.assertEqual(seen["notice"], not interactive, name)
                plots = seen["plots"]
                self.assertEqual(len(plots), single * (2 if "side" in name else 1), name)
                for p in plots:
                    # uPlot draws each plot into canvases; the static page holds one picture.
                    if interactive:
                        self.assertGreaterEqual(p["canvas"], 1, p)
                    else:
                        self.assertEqual((p["canvas"], p["svg"]), (0, 1), p)
                    # Not blank: the series' colour is on screen inside every plot.
                    box = tuple(int(round(v)) for v in p["box"])
                    self.assertGreater(drawn_pixels(seen["image"], box), 30, (name, p))
                    self.assertEqual(axis_problems(seen["image"], p), [], (name, p))
                if name == "demo" and SCREENSHOT:
                    top = seen["image"].crop((0, 0, 1280, 1000)).convert("RGB")
                    top = top.quantize(colors=64)
                    top.save(SCREENSHOT, optimize=True)

    def test_large_values_many_functions_and_overlays(self):
        large = large_run(self.scratch)
        count = len(expected_kinds(large))
        for name, env in (("large", None), ("large static", without_uplot(self.scratch))):
            with self.subTest(name):
                out = self.scratch.path(name.replace(" ", "-") + ".html")
                r, page = report(large, "-o", out, env=env)
                self.assertEqual(r.code, 0, r.err)
                if env is None:
                    need_uplot(self, page)
                seen = self.load(out)
                self.assertEqual(seen["errors"], [], name)
                self.assertEqual(len(seen["plots"]), count, name)
                for p in seen["plots"]:
                    self.assertEqual(axis_problems(seen["image"], p), [], (name, p))

        # The charts as uPlot holds them: per axis its tick labels, per series its colour and
        # dash, the x and y ranges against the data's.
        charts = """plraw.charts.map(u => ({
            ticks: u.axes.map(a => a._values),
            series: u.series.slice(1).map((s, i) => ({label: s.label, dash: s.dash || null,
                stroke: typeof s.stroke === 'function' ? s.stroke(u, i + 1) : s.stroke})),
            x: [u.scales.x.min, u.scales.x.max], y: [u.scales.y.min, u.scales.y.max]}))"""
        out = self.scratch.path("large.html")
        with open(out, encoding="utf-8") as f:
            page = f.read()
        need_uplot(self, page)
        browser = self.open_page(out)
        plots = page_data(page)["plots"]
        seen = browser.evaluate(charts)
        for plot, chart in zip(plots, seen):
            # One number format on both axes: digits, the decimals of the step, no separator.
            for ticks in chart["ticks"]:
                self.assertTrue(all(re.fullmatch(NUMBER, t) for t in ticks), (plot["title"], ticks))
                self.assertEqual(len({len(t.partition(".")[2]) for t in ticks}), 1, ticks)
            # Sticks clear of the frame at both ends.
            if plot["series"][0]["sticks"]:
                xs = plot["series"][0]["x"]
                self.assertLess(chart["x"][0], min(xs), plot["title"])
                self.assertGreater(chart["x"][1], max(xs), plot["title"])

        # Two runs overlaid: the transitions by colour, the runs by dash.
        out = self.scratch.path("overlay-styles.html")
        r, page = report(DEMO_DIR, self.demo2, "-o", out)
        self.assertEqual(r.code, 0, r.err)
        kinds = plot_kinds(page)
        mrm = self.open_page(out).evaluate(charts)[kinds.index("mrm")]["series"]
        self.assertEqual(len(mrm), 6)
        demo, second = mrm[:3], mrm[3:]
        self.assertTrue(all(s["label"].startswith("Demo") for s in demo))
        self.assertEqual([s["stroke"] for s in demo], [s["stroke"] for s in second])
        self.assertEqual(len({s["stroke"] for s in demo}), 3)
        self.assertEqual({json.dumps(s["dash"]) for s in demo}, {"null"})
        self.assertEqual(len({json.dumps(s["dash"]) for s in second}), 1)
        self.assertIsNotNone(second[0]["dash"])

        # Side by side: one y scale per row, unless the reader unticks it.
        out = self.scratch.path("side-scale.html")
        r, page = report(DEMO_DIR, large, "-o", out, "--layout", "side")
        self.assertEqual(r.code, 0, r.err)
        tic = [i for i, kind in enumerate(plot_kinds(page)) if kind == "tic"][:2]
        browser = self.open_page(out)
        for shared in (True, False):
            if not shared:
                browser.evaluate("document.getElementById('same-y').click()")
            tops = [browser.evaluate(charts)[i]["y"][1] for i in tic]
            self.assertEqual(tops[0] == tops[1], shared, tops)

    def open_page(self, page_path):
        """A browser with the page open, for questions about its charts."""
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.scratch.root)
        browser = Browser(profile)
        self.addCleanup(browser.close)
        browser.call("Page.enable")
        browser.call("Emulation.setDeviceMetricsOverride", width=1280, height=900,
                     deviceScaleFactor=1, mobile=False)
        browser.call("Page.navigate", url="file://" + os.path.abspath(page_path))
        browser.wait_for("Page.loadEventFired")
        return browser


if __name__ == "__main__":
    unittest.main()
