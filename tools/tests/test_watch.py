"""plraw watch on a run being acquired: plraw_grow_run appends the demo run's scans piece by
piece (data and index record in either order, each statistics record after its index record)
while watch runs. Every scan must appear once, in order, with the values the finished run's
spectrum gives; the watch ends after the idle time, and with exit 1 when the run disappears."""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import PLRAW, parse_tsv, plraw, plraw_ok  # noqa: E402

GROW_RUN = os.environ.get("PLRAW_GROW_RUN", "plraw_grow_run")
KEYS = ["function", "scan", "time", "tic", "base_peak_mz", "base_peak_intensity"]
MASSES = [556.28, 300.1]
# Longer than any pause of the writer on a busy machine, so the watch ends only after the run.
IDLE = "1.5"


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def expected_values(spectrum, channels, masses, tolerance=1.0):
    """TIC, base peak and XIC of a spectrum, in the float arithmetic of the tool."""
    tic, bp_mz, bp_i = 0.0, 0.0, 0.0
    for k, (m, i) in enumerate(spectrum):
        tic = f32(tic + i)
        if k == 0 or i > bp_i:
            bp_mz, bp_i = m, i
    xic = []
    for centre in masses:
        mass, half = f32(centre), f32(tolerance) * 0.5
        lo, hi = f32(mass - half), f32(mass + half)
        total = 0.0
        for m, i in spectrum:
            if (lo <= m <= hi) if channels else (lo < m <= hi):
                total = f32(total + i)
        xic.append(total)
    return tic, bp_mz, bp_i, xic


class Growing:
    """A run written by plraw_grow_run in a temporary directory."""

    def __init__(self, order, pause_us, scans):
        self.root = tempfile.mkdtemp(prefix="plraw-watch-")
        self.dir = os.path.join(self.root, "Growing.raw")
        self.process = subprocess.Popen([GROW_RUN, self.dir, order, str(pause_us), str(scans)],
                                        stdout=subprocess.PIPE, text=True)
        self.ready = self.process.stdout.readline().strip() == "ready"

    def finish(self, timeout=120):
        out, _ = self.process.communicate(timeout=timeout)
        return self.process.returncode == 0 and out.strip() == "done"

    def cleanup(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        shutil.rmtree(self.root, ignore_errors=True)


def watch(*args):
    return subprocess.Popen([PLRAW, "watch", *map(str, args)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)


class WatchGrowingRunTest(unittest.TestCase):
    def test_every_scan_once_in_order_as_the_finished_run_gives_it(self):
        for order in ("data-first", "index-ahead"):
            with self.subTest(order=order):
                run = Growing(order, 150, 40)
                try:
                    self.assertTrue(run.ready)
                    svg = os.path.join(run.root, "tic.svg")
                    mass_list = ",".join(map(str, MASSES))
                    json_watch = watch(run.dir, "--json", "--interval", "0.002", "--idle-exit",
                                       IDLE, "--mass", mass_list, "--svg", svg)
                    tsv_watch = watch(run.dir, "--function", "2", "--interval", "0.003",
                                      "--idle-exit", IDLE)
                    self.assertTrue(run.finish())
                    out, err = json_watch.communicate(timeout=120)
                    self.assertEqual(json_watch.returncode, 0, err)
                    tsv_out, err = tsv_watch.communicate(timeout=120)
                    self.assertEqual(tsv_watch.returncode, 0, err)
                    self.check_json_lines(run.dir, out)
                    self.check_tsv(run.dir, tsv_out, out)
                    # The picture was replaced by rename: it is whole and nothing is left over.
                    ET.parse(svg)
                    self.assertEqual(sorted(os.listdir(run.root)), ["Growing.raw", "tic.svg"])
                finally:
                    run.cleanup()

    def check_json_lines(self, directory, out):
        info = json.loads(plraw_ok("info", directory, "--json"))
        counts = [f["scans"] for f in info["functions"]]
        data_types = [f["data_type"] for f in info["functions"]]
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual(len(lines), sum(counts))
        seen = {f: 0 for f in range(1, len(counts) + 1)}
        # Across functions the order is the acquisition's only within one look: a function whose
        # statistics lag is held back while the others go on.
        for line in lines:
            self.assertEqual(list(line), KEYS + ["xic"])
            f, s = line["function"], line["scan"]
            self.assertEqual(s, seen[f] + 1, f"function {f}: each scan once, in order")
            seen[f] = s
            spectrum = [tuple(map(float, row[:2])) for row in
                        (r.split("\t") for r in plraw_ok("spectrum", directory, f, s)
                         .splitlines()[1:])]
            tic, bp_mz, bp_i, xic = expected_values(spectrum, data_types[f - 1] in (2, 11),
                                                    MASSES)
            self.assertEqual((line["tic"], line["base_peak_mz"], line["base_peak_intensity"]),
                             (tic, bp_mz, bp_i), f"function {f} scan {s}")
            self.assertEqual(line["xic"], xic, f"function {f} scan {s}")

    def check_tsv(self, directory, tsv_out, json_out):
        rows = parse_tsv(tsv_out)
        self.assertEqual(tsv_out.splitlines()[0].split("\t"), KEYS)
        expected = [line for line in map(json.loads, json_out.splitlines())
                    if line["function"] == 2]
        self.assertEqual([(int(r["function"]), int(r["scan"]), f32(r["tic"]))
                          for r in rows],
                         [(e["function"], e["scan"], e["tic"]) for e in expected])

    def test_statistics_written_late_still_give_the_corrected_scans(self):
        # A run copied file by file into a directory that holds only the descriptors, the header
        # and empty index and data files: the statistics absent or empty at the start, written
        # before or after the scans. The survey's lock-mass and temperature corrections must be
        # in every line, as in the finished run's.
        demo = os.environ["PLRAW_DEMO_DIR"]
        finished = watch(demo, "--json", "--idle-exit", "0.05", "--interval", "0.01")
        expected, err = finished.communicate(timeout=120)
        self.assertEqual(finished.returncode, 0, err)
        expected = sorted(expected.splitlines())
        scan_files = sorted(n for n in os.listdir(demo)
                            if re.fullmatch(r"_func0\d+\.(idx|dat|sts)", n))
        stats = [n for n in scan_files if n.endswith(".sts")]
        scans = [n for n in scan_files if not n.endswith(".sts")]
        for start, steps in [("absent", [stats, scans]), ("empty", [stats, scans]),
                             ("empty", [scans, stats])]:
            with self.subTest(start=start, first=steps[0][0]):
                root = tempfile.mkdtemp(prefix="plraw-watch-late-")
                try:
                    run = os.path.join(root, "Copied.raw")
                    shutil.copytree(demo, run, ignore=lambda d, names: scan_files)
                    for name in scans + (stats if start == "empty" else []):
                        open(os.path.join(run, name), "wb").close()
                    w = watch(run, "--json", "--interval", "0.002", "--idle-exit", IDLE)
                    for step in steps:
                        time.sleep(0.3)  # several looks at each state
                        for name in step:
                            shutil.copyfile(os.path.join(demo, name), os.path.join(run, name))
                    out, err = w.communicate(timeout=120)
                    self.assertEqual(w.returncode, 0, err)
                    self.assertEqual(sorted(out.splitlines()), expected)
                finally:
                    shutil.rmtree(root, ignore_errors=True)

    def test_run_removed_mid_run_ends_with_exit_1(self):
        run = Growing("data-first", 3000, 200)
        try:
            self.assertTrue(run.ready)
            w = watch(run.dir, "--json", "--interval", "0.002", "--idle-exit", "30")
            first = w.stdout.readline()
            self.assertEqual(list(json.loads(first)), KEYS)
            run.process.kill()
            run.process.wait(timeout=30)
            shutil.rmtree(run.dir)
            start = time.monotonic()
            _, err = w.communicate(timeout=60)
            self.assertLess(time.monotonic() - start, 20)
            self.assertEqual(w.returncode, 1)
            messages = [m for m in err.splitlines() if not m.startswith("[PLRAW:")]
            self.assertEqual(messages, [f"plraw: {run.dir}: File Open Error; the run can no "
                                        "longer be read, watch stopped"])
        finally:
            run.cleanup()

    def test_another_run_at_the_path_ends_with_exit_1(self):
        root = tempfile.mkdtemp(prefix="plraw-watch-swap-")
        try:
            followed, other = os.path.join(root, "Live.raw"), os.path.join(root, "Other.raw")
            shutil.copytree(os.environ["PLRAW_DEMO_DIR"], other)
            os.symlink(os.environ["PLRAW_DEMO_DIR"], followed)
            w = watch(followed, "--json", "--interval", "0.002", "--idle-exit", "30")
            self.assertEqual(list(json.loads(w.stdout.readline())), KEYS)
            os.symlink(other, followed + ".new")
            os.rename(followed + ".new", followed)
            # Read through the text buffer that readline filled (communicate would skip it).
            out, err = w.stdout.read(), w.stderr.read()
            self.assertEqual(w.wait(timeout=60), 1)
            self.assertEqual(len(out.splitlines()), 599, "the first run's scans only")
            messages = [m for m in err.splitlines() if not m.startswith("[PLRAW:")]
            self.assertEqual(messages, [f"plraw: {followed}: Invalid Raw Data File; another run "
                                        "is now at this path, watch stopped"])
        finally:
            shutil.rmtree(root, ignore_errors=True)


class WatchArgumentsTest(unittest.TestCase):
    def test_refusals(self):
        root = tempfile.mkdtemp(prefix="plraw-watch-args-")
        try:
            missing = os.path.join(root, "Missing.raw")
            demo = os.environ["PLRAW_DEMO_DIR"]
            cases = [
                (["--tolerance", "2", demo], 2, "plraw: --tolerance: only applies to --mass"),
                (["--svg", "-", demo], 2, "plraw: --svg: the picture is rewritten; give a file"),
                (["--interval", "0", demo], 2, "plraw: --interval: '0' is below 0.001"),
                (["--function", "9", "--idle-exit", "0.01", demo], 2,
                 "plraw: --function: the run has 3 functions"),
                ([missing], 1, f"plraw: {missing}: File Open Error (the path does not exist)"),
                (["--svg", root, demo], 1, f"plraw: {root}: not a regular file; not replaced"),
                (["--svg", os.path.join(demo, "tic.svg"), demo], 1,
                 f"plraw: {os.path.join(demo, 'tic.svg')}: is inside the run directory; write "
                 "the picture elsewhere"),
            ]
            for args, code, message in cases:
                with self.subTest(args=args):
                    r = plraw("watch", *args)
                    self.assertEqual(r.code, code, r.err)
                    self.assertEqual(r.messages.splitlines()[0], message)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_unreadable_scan_is_a_warning_and_the_watch_goes_on(self):
        # Scan 11 of function 1 cannot be read, the scans after it can: its index record points
        # past the data, or claims more points than the data hold.
        root = tempfile.mkdtemp(prefix="plraw-watch-bad-")
        try:
            for name, offset, value in [("offset_past_the_data", 0, 0x7FFFFF00),
                                        ("points_beyond_the_data", 4, 0x003FFFFF)]:
                with self.subTest(name):
                    run = os.path.join(root, name)
                    shutil.copytree(os.environ["PLRAW_DEMO_DIR"], run)
                    with open(os.path.join(run, "_func001.idx"), "r+b") as index:
                        index.seek(10 * 22 + offset)
                        word = struct.unpack("<I", index.read(4))[0]
                        if offset == 4:  # point count in bits 0-21, the flags above kept
                            value = (word & ~0x3FFFFF) | value
                        index.seek(10 * 22 + offset)
                        index.write(struct.pack("<I", value))
                    message = plraw("spectrum", run, "1", "11").messages.splitlines()[0]
                    library = message.rsplit(": ", 1)[1]
                    r = plraw("watch", run, "--idle-exit", "0.05", "--interval", "0.01")
                    self.assertEqual(r.code, 0, r.err)
                    rows = parse_tsv(r.out)
                    self.assertEqual(len(rows), 599)
                    self.assertNotIn(("1", "11"), [(x["function"], x["scan"]) for x in rows])
                    self.assertIn(("1", "12"), [(x["function"], x["scan"]) for x in rows])
                    self.assertEqual(r.messages.splitlines(),
                                     [f"plraw: {run}: warning: function 1 scan 11: {library}; "
                                      "left out"])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_directory_that_never_became_a_run(self):
        root = tempfile.mkdtemp(prefix="plraw-watch-empty-")
        try:
            r = plraw("watch", root, "--idle-exit", "0.05", "--interval", "0.01")
            self.assertEqual(r.code, 1, r.err)
            self.assertEqual(r.messages.splitlines(),
                             [f"plraw: {root}: File Open Error; no run appeared in the directory, "
                              "watch stopped"])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_finished_run_prints_everything_then_ends(self):
        r = plraw("watch", os.environ["PLRAW_DEMO_DIR"], "--idle-exit", "0.05", "--interval",
                  "0.01")
        self.assertEqual(r.code, 0, r.err)
        rows = parse_tsv(r.out)
        self.assertEqual(len(rows), 600)
        self.assertEqual((rows[0]["function"], rows[0]["scan"]), ("1", "1"))


if __name__ == "__main__":
    unittest.main()
