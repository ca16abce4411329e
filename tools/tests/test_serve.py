"""plraw serve: the JSON API and the PROXI answers checked against the tool's other commands and
its mzML for a table of runs and scans, hostile requests each refused with its status while the
server keeps serving, a bounded load of concurrent clients with every answer checked, and the
pages in a headless Chromium (a click on the TIC brings the spectrum, an XIC, a run that grows
while the page is open). Every server binds 127.0.0.1 on a free port and is stopped."""

import base64
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import DEMO_DIR, PLRAW, fixture, plraw_ok  # noqa: E402

PSI_MS = "/usr/share/openms/CV/psi-ms.obo"
PROXI_TERMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve",
                           "proxiterms.h")
GROW_RUN = os.environ.get("PLRAW_GROW_RUN", "plraw_grow_run")
NS = {"m": "http://psi.hupo.org/ms/mzml"}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def floats(values):
    return [None if v is None else f32(v) for v in values]


class Server:
    """A plraw serve of its own on 127.0.0.1 and a free port; stop() ends it with SIGTERM and
    returns its exit status."""

    def __init__(self, *args):
        # Its output goes to files: a pipe nobody reads would stop the server once full (the
        # library logs to standard error).
        self.out = tempfile.TemporaryFile(mode="w+")
        self.err = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([PLRAW, "serve", "--port", "0", *map(str, args)],
                                        stdout=self.out, stderr=self.err,
                                        stdin=subprocess.DEVNULL, text=True)
        deadline = time.time() + 60
        while not re.search(r"http://127\.0\.0\.1:(\d+)/", self.output()):
            if time.time() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("plraw serve did not start: " + self.output() +
                                   self.errors())
            time.sleep(0.02)
        self.port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", self.output()).group(1))
        self.base = f"http://127.0.0.1:{self.port}"

    def output(self):
        self.out.seek(0)
        return self.out.read()

    def errors(self):
        self.err.seek(0)
        return self.err.read()

    def get(self, path, timeout=30):
        """(status, content type, body bytes) of one GET on a connection of its own."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request("GET", path)
            r = c.getresponse()
            return r.status, r.getheader("Content-Type"), r.read()
        finally:
            c.close()

    def json(self, path):
        status, kind, body = self.get(path)
        if status != 200:
            raise AssertionError(f"{path}: {status} {body[:300]!r}")
        assert kind == "application/json", kind
        return json.loads(body)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return self.process.returncode


def start(test, *args):
    server = Server(*args)
    test.addCleanup(server.stop)
    return server


def acquisition_numbers(info_json, run_dir):
    """{(function, scan): native id number}: the functions' scans merged by retention time, the
    earlier function first at equal times, a time that is not finite taken as the function's
    time before it; the numbering of plraw's mzML."""
    queues = {}
    for f in info_json["functions"]:
        if f["scans"]:
            rows = json.loads(plraw_ok("stats", run_dir, f["function"], "--json"))
            queues[f["function"]] = [None if r["retentionTime"] is None
                                     else f32(r["retentionTime"]) for r in rows]
    position = {fn: 0 for fn in queues}
    last = {fn: float("-inf") for fn in queues}

    def key(fn):
        t = queues[fn][position[fn]]
        if t is not None and t == t and abs(t) != float("inf"):
            last[fn] = t
        return last[fn]

    heads = {fn: key(fn) for fn in queues}
    numbers = {}
    while heads:
        fn = min(heads, key=lambda g: (heads[g], g))
        numbers[(fn, position[fn] + 1)] = len(numbers) + 1
        position[fn] += 1
        if position[fn] < len(queues[fn]):
            heads[fn] = key(fn)
        else:
            del heads[fn]
    return numbers


class ApiTest(unittest.TestCase):
    """The API and PROXI against plraw's own commands and mzML, for a table of runs."""

    @classmethod
    def setUpClass(cls):
        cls.fx = fixture()
        cls.runs = {"Demo": DEMO_DIR, "Fixture": cls.fx.dir, "Acquisition": cls.fx.acquisition_dir,
                    "Features": cls.fx.features_dir}
        # The fixture runs were written just now: with a short idle time they are no longer
        # growing once the server looks.
        cls.server = Server("--idle", "0.2", *cls.runs.values())
        time.sleep(0.3)

    @classmethod
    def tearDownClass(cls):
        cls.assert_stopped = cls.server.stop()
        assert cls.assert_stopped == 0, cls.assert_stopped

    def test_runs_and_functions_are_the_libraries(self):
        listed = self.server.json("/api/runs")
        self.assertEqual([r["name"] for r in listed], list(self.runs))
        for entry in listed:
            with self.subTest(entry["name"]):
                info = json.loads(plraw_ok("info", self.runs[entry["name"]], "--json"))
                detail = self.server.json("/api/runs/" + entry["name"])
                self.assertEqual(entry["functions"], len(info["functions"]))
                self.assertEqual(entry["scans"], sum(f["scans"] or 0 for f in info["functions"]))
                self.assertFalse(entry["growing"])
                self.assertEqual(detail["header"], info["metadata"])
                for got, want in zip(detail["functions"], info["functions"], strict=True):
                    for key in ("function", "type", "ion_mode", "data_type", "scans",
                                "continuum"):
                        self.assertEqual(got[key], want[key], key)
                    for key in ("low_mass", "high_mass", "start_time", "end_time"):
                        self.assertEqual(floats([got[key]]), floats([want[key]]), key)

    def test_spectra_and_chromatograms_are_the_commands(self):
        for name, run_dir in self.runs.items():
            info = json.loads(plraw_ok("info", run_dir, "--json"))
            numbers = acquisition_numbers(info, run_dir)
            for f in info["functions"]:
                if not f["scans"]:
                    continue
                fn = f["function"]
                with self.subTest(run=name, function=fn):
                    for scan in sorted({1, (f["scans"] + 1) // 2, f["scans"]}):
                        got = self.server.json(f"/api/runs/{name}/spectrum?function={fn}"
                                               f"&scan={scan}")
                        want = json.loads(plraw_ok("spectrum", run_dir, fn, scan, "--json"))
                        self.assertEqual(floats(got["mz"]), floats(p["mass"] for p in want))
                        self.assertEqual(floats(got["intensity"]),
                                         floats(p["intensity"] for p in want))
                        if want and "daughter_mass" in want[0]:
                            self.assertEqual(floats(got["daughter"]),
                                             floats(p["daughter_mass"] for p in want))
                        self.assertEqual(got["number"], numbers[(fn, scan)])
                        by_number = self.server.json(f"/api/runs/{name}/spectrum?number="
                                                     f"{got['number']}")
                        self.assertEqual(by_number, got)
                    for kind in ("tic", "bpi"):
                        got = self.server.json(f"/api/runs/{name}/chromatogram?function={fn}"
                                               f"&kind={kind}")
                        want = json.loads(plraw_ok("chrom", run_dir, fn, "--" + kind, "--json"))
                        self.assertEqual(floats(got["times"]), floats(r["time"] for r in want))
                        self.assertEqual(floats(got["values"]),
                                         floats(r["intensity"] for r in want))
                        tail = self.server.json(f"/api/runs/{name}/chromatogram?function={fn}"
                                                f"&kind={kind}&from=3")
                        self.assertEqual(tail["values"], got["values"][2:])
                    masses = "556.28,300.1,150.2"
                    got = self.server.json(f"/api/runs/{name}/xic?function={fn}&mz={masses}"
                                           "&tolerance=0.5")
                    want = json.loads(plraw_ok("chrom", run_dir, fn, "--mass", masses,
                                               "--tolerance", "0.5", "--json"))
                    self.assertEqual(floats(got["times"]), floats(r["time"] for r in want))
                    for trace, column in zip(got["traces"], [k for k in want[0] if k != "time"],
                                             strict=True):
                        self.assertEqual(floats(trace["values"]), floats(r[column] for r in want))
                    if f["type"] == "MRM":
                        got = self.server.json(f"/api/runs/{name}/mrm?function={fn}")
                        want = json.loads(plraw_ok("chrom", run_dir, fn, "--mrm", "--json"))
                        columns = [k for k in want[0] if k != "time"]
                        self.assertEqual(len(got["transitions"]), len(columns))
                        for t, column in zip(got["transitions"], columns):
                            self.assertEqual(floats(t["values"]), floats(r[column] for r in want))
                    rows = json.loads(plraw_ok("stats", run_dir, fn, "--json"))
                    listed = self.server.json(f"/api/runs/{name}/stats?function={fn}")
                    for field in listed["statistics"]:
                        column = [r[field["name"]] for r in rows]
                        self.assertEqual(field["varies"], len(set(column)) > 1, field)
                        if field["type"] == "string":
                            continue
                        got = self.server.json(f"/api/runs/{name}/stats?function={fn}&name="
                                               + urllib.parse.quote(field["name"]))
                        self.assertEqual(floats(got["values"]), floats(column))

    def test_centroided_spectra(self):
        """centroid=true: the peak picker's centroids of a profile scan, the points unchanged for
        a centroid scan, refused for channel data."""
        base = "/api/runs/Demo/spectrum?function=1&scan=80"
        profile = self.server.json(base)
        got = self.server.json(base + "&centroid=true")
        self.assertTrue(profile["continuum"])
        self.assertTrue(got["centroided"])
        self.assertLess(len(got["mz"]), len(profile["mz"]) / 3)
        self.assertEqual(got["mz"], sorted(got["mz"]))
        # The precursor's envelope (charge 2 at 556.28) is found, each of its peaks at least as
        # high as its tallest sample.
        for mz in (556.28, 556.28 + 1.00336 / 2):
            k = min(range(len(got["mz"])), key=lambda j: abs(got["mz"][j] - mz))
            self.assertLess(abs(got["mz"][k] - mz), 0.01, mz)
            near = [v for x, v in zip(profile["mz"], profile["intensity"]) if abs(x - mz) < 0.02]
            self.assertGreaterEqual(got["intensity"][k], max(near))
        centroid = self.server.json("/api/runs/Demo/spectrum?function=2&scan=80")
        self.assertFalse(centroid["continuum"])
        self.assertEqual(self.server.json("/api/runs/Demo/spectrum?function=2&scan=80"
                                          "&centroid=true"),
                         {**centroid, "centroided": False})
        self.assertEqual(self.server.get("/api/runs/Demo/spectrum?function=3&scan=1"
                                         "&centroid=true")[0], 400)
        self.assertEqual(self.server.get(base + "&centroid=yes")[0], 400)

    def test_proxi_answers_are_the_mzml_spectra(self):
        """Every spectrum of plraw's mzML of each run, by the USI of its native id, with the
        PSI-MS terms of the shipped ontology."""
        psi = {}
        with open(PSI_MS) as f:
            for block in f.read().split("[Term]")[1:]:
                ident = re.search(r"^id: (\S+)", block, re.M)
                name = re.search(r"^name: (.+)$", block, re.M)
                if ident and name:
                    psi[ident.group(1)] = name.group(1)
        with open(PROXI_TERMS) as f:
            declared = re.findall(r'\{"(MS:\d{7})", "([^"]+)"\}', f.read())
        self.assertTrue(declared)
        for accession, name in declared:
            self.assertEqual(psi.get(accession), name, accession)
        scratch = tempfile.mkdtemp(prefix="plraw-serve-")
        self.addCleanup(shutil.rmtree, scratch, True)
        for name, run_dir in self.runs.items():
            out = os.path.join(scratch, name + ".mzML")
            plraw_ok("export", run_dir, "-o", out, "--no-zlib", "--64-bit", "--quiet")
            spectra = ET.parse(out).getroot().findall(".//m:spectrum", NS)
            self.assertTrue(spectra)
            for spectrum in spectra:
                native = spectrum.get("id")
                with self.subTest(run=name, id=native):
                    usi = f"mzspec:ANY:{name}:scan:{native.split('=')[1]}"
                    answer = self.server.json("/proxi/v0.1/spectra?resultType=full&usi=" +
                                              urllib.parse.quote(usi))
                    self.assertEqual(len(answer), 1)
                    got = answer[0]
                    self.assertEqual((got["usi"], got["status"]), (usi, "READABLE"))
                    arrays = {}
                    for a in spectrum.findall(".//m:binaryDataArray", NS):
                        kind = [c.get("name") for c in a.findall("m:cvParam", NS)
                                if c.get("name").endswith(" array")][0]
                        raw = a.find("m:binary", NS).text or ""
                        data = base64.b64decode(raw)
                        arrays[kind] = list(struct.unpack(f"<{len(data) // 8}d", data))
                    xs = arrays.get("m/z array", arrays.get("wavelength array"))
                    self.assertEqual(floats(got["mzs"]), floats(xs))
                    self.assertEqual(floats(got["intensities"]),
                                     floats(arrays["intensity array"]))
                    terms = {}
                    for a in got["attributes"]:
                        self.assertEqual(psi.get(a["accession"]), a["name"], a)
                        if "value_accession" in a:
                            self.assertEqual(psi.get(a["value_accession"]), a["value"], a)
                        terms[a["name"]] = a["value"]
                    mzml = {c.get("name"): c.get("value")
                            for c in spectrum.iter("{%s}cvParam" % NS["m"])}
                    self.assertEqual(terms["scan number(s)"], native.split("=")[1])
                    for key in ("ms level", "scan start time", "selected ion m/z",
                                "isolation window target m/z", "spectrum title",
                                "total ion current"):
                        self.assertEqual(key in terms, key in mzml, key)
                        if key in mzml:
                            want, have = mzml[key], terms[key]
                            if key in ("ms level", "spectrum title"):
                                self.assertEqual(have, want, key)
                            else:
                                self.assertEqual(f32(have), f32(want), (key, have, want))
                    for value in ("MS1 spectrum", "MSn spectrum", "profile spectrum",
                                  "centroid spectrum", "positive scan", "negative scan"):
                        self.assertEqual(value in terms.values(), value in mzml, value)


class HostileTest(unittest.TestCase):
    """Requests that must be refused, each with its status, while the server keeps serving; a run
    linked from outside the root and a run holding a link out of itself are not served."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="plraw-serve-")
        root = os.path.join(cls.scratch, "root")
        os.makedirs(os.path.join(root, "lab"))
        shutil.copytree(DEMO_DIR, os.path.join(root, "lab", "Inside.raw"))
        outside = os.path.join(cls.scratch, "Outside.raw")
        shutil.copytree(DEMO_DIR, outside)
        os.symlink(outside, os.path.join(root, "Linked.raw"))
        # A run whose data file is a link to a file outside it.
        leaky = os.path.join(root, "Leaky.raw")
        shutil.copytree(DEMO_DIR, leaky)
        data = os.path.join(leaky, "_func001.dat")
        os.rename(data, os.path.join(cls.scratch, "elsewhere.dat"))
        os.symlink(os.path.join(cls.scratch, "elsewhere.dat"), data)
        with open(os.path.join(cls.scratch, "secret.txt"), "w") as f:
            f.write("secret\n")
        cls.server = Server("--root", root)

    @classmethod
    def tearDownClass(cls):
        code = cls.server.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)
        assert code == 0, code

    def raw(self, data, read=True, timeout=20):
        """Sends bytes on a connection of its own; the status of the answer (None: none)."""
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=timeout)
        try:
            s.sendall(data)
            if not read:
                return None
            reply = b""
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
            m = re.match(rb"HTTP/1\.[01] (\d{3})", reply)
            return int(m.group(1)) if m else None
        finally:
            s.close()

    def healthy(self):
        got = self.server.json("/api/runs/Inside/spectrum?function=1&scan=5")
        self.assertTrue(got["mz"])

    def test_hostile_requests_get_their_status(self):
        run = "/api/runs/Inside"
        spectrum = run + "/spectrum?function=1&scan="
        proxi = "/proxi/v0.1/spectra?resultType=full&usi="
        cases = [
            # traversal, in every encoding: no part of a URL is a path
            ("/../../../etc/passwd", 404),
            ("/api/runs/..%2F..%2F..%2Fetc%2Fpasswd", 404),
            ("/api/runs/%2e%2e/%2e%2e/secret.txt", 404),
            ("/api/runs/%252e%252e%252fsecret.txt", 404),
            ("/api/runs/..%5c..%5csecret.txt", 404),
            ("/api/runs/%c0%ae%c0%ae%2fsecret.txt", 404),
            ("/api/runs/Inside%00/spectrum?function=1&scan=1", 404),
            ("/api/runs/lab%2FInside", 404),
            ("/api/runs/Inside/../../secret.txt", 404),
            ("/runs/..%2f..%2fsecret.txt", 404),
            ("/secret.txt", 404),
            # runs out of bounds
            ("/api/runs/Linked", 404),
            ("/api/runs/Outside", 404),
            ("/api/runs/Leaky/spectrum?function=1&scan=1", 403),
            # numbers
            (spectrum + "-1", 400),
            (spectrum + "0", 400),
            (spectrum + "99999999999999999999999", 400),
            (spectrum + "1e3", 400),
            (spectrum + "0x10", 400),
            (spectrum + "%201", 400),
            (spectrum + "1.0", 400),
            (spectrum + "", 400),
            (spectrum + "201", 404),
            (spectrum + "2000000000", 404),
            (run + "/spectrum?function=4&scan=1", 404),
            (run + "/spectrum?function=1&scan=1&scan=2", 400),
            (run + "/spectrum?function=1&scan=1&bogus=1", 400),
            (run + "/spectrum?function=1", 400),
            (run + "/xic?function=1&mz=nan&tolerance=1", 400),
            (run + "/xic?function=1&mz=inf&tolerance=1", 400),
            (run + "/xic?function=1&mz=500&tolerance=-1", 400),
            (run + "/xic?function=1&mz=1e999&tolerance=1", 400),
            (run + "/xic?function=1&mz=500,,600&tolerance=1", 400),
            (run + "/xic?function=1&mz=" + ",".join(["500"] * 65) + "&tolerance=1", 400),
            (run + "/chromatogram?function=1&kind=xyz", 400),
            (run + "/chromatogram?function=1&kind=tic&from=-5", 400),
            (run + "/stats?function=1&name=nothing", 404),
            (run + "/nothing", 404),
            # USIs
            (proxi + "mzspec:X:Inside:scan:0", 400),
            (proxi + "mzspec:X:Inside:scan:-3", 400),
            (proxi + "mzspec:X:Inside:scan:601", 404),
            (proxi + "mzspec:X:Inside:scan:99999999999999", 400),
            (proxi + "mzspec:X:Inside:scan:01", 400),
            (proxi + "mzspec:X:Inside:index:1", 400),
            (proxi + "mzspec:X:Inside:scan", 400),
            (proxi + "mzspec:X:Inside", 400),
            (proxi + "mzspec::Inside:scan:1", 400),
            (proxi + "mzspectra:X:Inside:scan:1", 400),
            (proxi + "mzspec:X:..%2Fsecret:scan:1", 404),
            (proxi + "mzspec:X:Nobody:scan:1", 404),
            (proxi + "mzspec:X:Linked:scan:1", 404),
            ("/proxi/v0.1/spectra?resultType=compact&usi=mzspec:X:Inside:scan:1", 400),
            ("/proxi/v0.1/spectra?usi=mzspec:X:Inside:scan:1", 400),
            ("/proxi/v0.1/spectra?resultType=full", 400),
            ("/proxi/v0.1/spectra?resultType=full&usi=" + "x" * 2000, 400),
            # size
            (run + "?" + "&".join(f"p{i}=1" for i in range(40)), 414),
            (run + "?q=" + "a" * 5000, 414),
            ("/api/runs/" + "A" * 9000, 414),
        ]
        for path, status in cases:
            with self.subTest(path=path[:100]):
                got, kind, body = self.server.get(path)
                self.assertEqual(got, status, body[:200])
                self.assertNotIn(b"secret", body)
                if status != 414 or got == 414:
                    if kind == "application/json":
                        error = json.loads(body)
                        self.assertEqual(error["status"], status)
                        self.assertTrue(error["message"])
        self.healthy()

    def test_malformed_and_slow_clients(self):
        headers = b"".join(b"X-H%d: %s\r\n" % (i, b"v" * 100) for i in range(200))
        cases = [
            (b"POST /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405),
            (b"DELETE /api/runs/Inside HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + b"\r\n", 431),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nX: " + b"v" * 10000 + b"\r\n\r\n", 400),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n", 413),
            (b"GARBAGE\r\n\r\n", 400),
            (b"GET http://elsewhere/etc/passwd HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404),
            # A server on loopback answers only its loopback names (no DNS rebinding).
            (b"GET /api/runs HTTP/1.1\r\nHost: evil.example:%d\r\n\r\n" % self.server.port, 421),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", 421),
            (b"GET /api/runs HTTP/1.1\r\nHost: localhost.evil.example\r\n\r\n", 421),
            (b"GET /api/runs HTTP/1.1\r\nHost: [::1]x\r\n\r\n", 421),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1:abc\r\n\r\n", 421),
            (b"GET /api/runs HTTP/1.1\r\nHost: localhost:%d\r\n\r\n" % self.server.port, 200),
            (b"GET /api/runs HTTP/1.1\r\nHost: LOCALHOST\r\n\r\n", 200),
            (b"GET /api/runs HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", 200),
            (b"GET /api/runs HTTP/1.1\r\nHost: 127.3.4.5\r\n\r\n", 200),
            (b"GET /api/runs HTTP/1.0\r\n\r\n", 200),
        ]
        for data, status in cases:
            with self.subTest(data[:40]):
                self.assertEqual(self.raw(data), status)
        # A client that sends half a request and waits is dropped after the read timeout, and
        # meanwhile the others are served.
        slow = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        slow.sendall(b"GET /api/runs HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        self.healthy()
        started = time.time()
        answer = b""
        while chunk := slow.recv(4096):
            answer += chunk
        self.assertLess(time.time() - started, 15)
        self.assertTrue(answer == b"" or answer.startswith(b"HTTP/1.1 400 "), answer[:40])
        slow.close()
        # Clients that ask for large answers and stop reading: the server writes until its
        # buffers fill, gives up after the write timeout, and answers the others meanwhile.
        stuck = []
        for _ in range(4):
            s = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            request = b"GET /api/runs/Inside/xic?function=1&mz=500&tolerance=1000 HTTP/1.1\r\n" \
                      b"Host: 127.0.0.1\r\n\r\n"
            s.sendall(request * 200)
            stuck.append(s)
        for _ in range(20):
            self.healthy()
        for s in stuck:
            s.close()
        # One that goes away in the middle of an answer.
        for _ in range(20):
            s = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
            s.sendall(b"GET /api/runs/Inside/xic?function=1&mz=500&tolerance=1 HTTP/1.1\r\n"
                      b"Host: 127.0.0.1\r\n\r\n")
            s.recv(10)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()
        self.healthy()
        self.assertIsNone(self.server.process.poll())

    def test_runs_below_the_root_are_found_when_asked(self):
        names = [r["name"] for r in self.server.json("/api/runs")]
        self.assertIn("Inside", names)
        self.assertNotIn("Linked", names)
        self.assertNotIn("Outside", names)
        later = os.path.join(self.scratch, "root", "lab", "Later.raw")
        shutil.copytree(DEMO_DIR, later)
        self.addCleanup(shutil.rmtree, later, True)
        deadline = time.time() + 10
        while True:
            status, _, _ = self.server.get("/api/runs/Later")
            if status == 200 or time.time() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual(status, 200)
        self.healthy()


class NamesAndOptionsTest(unittest.TestCase):
    def test_clashing_names_and_options(self):
        scratch = tempfile.mkdtemp(prefix="plraw-serve-")
        self.addCleanup(shutil.rmtree, scratch, True)
        dirs = []
        for sub in ("a", "b", "c"):
            d = os.path.join(scratch, sub, "Demo.raw" if sub != "c" else "Demo run.RAW")
            shutil.copytree(DEMO_DIR, d)
            dirs.append(d)
        server = start(self, *dirs, dirs[0])
        self.assertEqual([r["name"] for r in server.json("/api/runs")],
                         ["Demo", "Demo-2", "Demo_run"])
        self.assertEqual(server.json("/api/runs/Demo-2/spectrum?function=1&scan=1"),
                         {**server.json("/api/runs/Demo/spectrum?function=1&scan=1"),
                          "run": "Demo-2"})
        self.assertEqual(server.stop(), 0)
        # A collection set: other collections are not answered.
        server = start(self, DEMO_DIR, "--collection", "LAB1")
        self.assertEqual(server.get("/proxi/v0.1/spectra?resultType=full&usi="
                                    "mzspec:LAB1:Demo:scan:1")[0], 200)
        self.assertEqual(server.get("/proxi/v0.1/spectra?resultType=full&usi="
                                    "mzspec:PXD1:Demo:scan:1")[0], 404)
        self.assertEqual(server.stop(), 0)
        for args, message in [([], "give run directories or --root"),
                              ([DEMO_DIR, "--port", "70000"], "--port"),
                              ([DEMO_DIR, "--threads", "0"], "--threads"),
                              ([os.path.join(scratch, "none")], "not a directory")]:
            with self.subTest(args):
                r = subprocess.run([PLRAW, "serve", *args], capture_output=True, text=True,
                                   timeout=30)
                self.assertNotEqual(r.returncode, 0)
                self.assertIn(message, r.stderr)
        # A stop that comes right after the start (before the server listens) still stops it.
        for _ in range(5):
            self.assertEqual(Server(DEMO_DIR).stop(), 0)
        # Any address other than the loopback's is said to be reachable from elsewhere. The
        # test binds the loopback address under another spelling, not a public one.
        server = start(self, DEMO_DIR, "--host", "127.0.0.1")
        self.assertNotIn("other machines", server.output())
        self.assertEqual(server.stop(), 0)


class ListTest(unittest.TestCase):
    def test_the_list_follows_runs_that_are_not_open(self):
        """With one run open at a time, the list keeps the entries of the others from when they
        were open, and takes a run's new state once its files change. A run opened afresh
        while it grows (between a scan's index record and its statistics record, say) shows
        every scan it showed before: its count never goes back."""
        root = tempfile.mkdtemp(prefix="plraw-serve-")
        self.addCleanup(shutil.rmtree, root, True)
        run_dir = os.path.join(root, "Growing.raw")
        grower = subprocess.Popen([GROW_RUN, run_dir, "data-first", "5000", "40"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: grower.poll() is None and (grower.kill(), grower.wait()))
        self.assertEqual(grower.stdout.readline().strip(), "ready")
        server = start(self, DEMO_DIR, run_dir, "--max-open", "1", "--idle", "1")
        seen = []
        while grower.poll() is None:
            listed = {r["name"]: r for r in server.json("/api/runs")}
            self.assertEqual(listed["Demo"]["scans"], 600)
            self.assertNotIn("error", listed["Growing"])
            seen.append(listed["Growing"]["scans"])
            server.json("/api/runs/Demo")  # Demo open: Growing is closed
            time.sleep(0.2)
        self.assertEqual(grower.stdout.read().strip(), "done")
        time.sleep(1.2)
        final = {r["name"]: r for r in server.json("/api/runs")}["Growing"]
        self.assertEqual(final["scans"], 120)
        self.assertFalse(final["growing"])
        self.assertGreater(len(set(seen)), 2)
        self.assertEqual(seen, sorted(seen))
        self.assertEqual(server.stop(), 0)


class ConcurrencyTest(unittest.TestCase):
    def test_concurrent_clients_get_correct_answers(self):
        fx = fixture()
        server = start(self, DEMO_DIR, fx.dir, "--threads", "4", "--max-open", "1")
        expected = {}
        for name, run_dir, functions in (("Demo", DEMO_DIR, (1, 2, 3)),
                                         ("Fixture", fx.dir, (1, 2))):
            for fn in functions:
                for scan in (1, 2, 3):
                    path = f"/api/runs/{name}/spectrum?function={fn}&scan={scan}"
                    expected[path] = server.json(path)
                    want = json.loads(plraw_ok("spectrum", run_dir, fn, scan, "--json"))
                    self.assertEqual(floats(expected[path]["mz"]), floats(p["mass"] for p in want))
        paths = sorted(expected)
        failures = []

        def client(k):
            c = http.client.HTTPConnection("127.0.0.1", server.port, timeout=60)
            try:
                for i in range(150):
                    path = paths[(k * 7 + i) % len(paths)]
                    c.request("GET", path)
                    r = c.getresponse()
                    body = r.read()
                    if r.status != 200 or json.loads(body) != expected[path]:
                        failures.append((path, r.status, body[:100]))
            except Exception as e:  # noqa: BLE001 - reported below
                failures.append(("exception", repr(e)))
            finally:
                c.close()

        threads = [threading.Thread(target=client, args=(k,)) for k in range(12)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=300)
        self.assertEqual(failures, [])
        self.assertEqual(server.stop(), 0)


def chromium_binary():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


@unittest.skipIf(chromium_binary() is None, "chromium is not installed (scripts/packages.txt)")
class BrowserTest(unittest.TestCase):
    """The pages in a headless Chromium driven over DevTools (as the report's test does)."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="plraw-serve-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def open(self, server, path):
        from test_report import Browser
        profile = tempfile.mkdtemp(prefix="profile-", dir=self.scratch)
        browser = Browser(profile)
        self.addCleanup(browser.close)
        for domain in ("Runtime", "Log", "Network", "Page"):
            browser.call(domain + ".enable")
        browser.call("Emulation.setDeviceMetricsOverride", width=1280, height=900,
                     deviceScaleFactor=1, mobile=False)
        browser.call("Page.navigate", url=server.base + path)
        browser.wait_for("Page.loadEventFired")
        browser.evaluate("window.plrawLoaded = 1")
        return browser

    def wait(self, browser, expression, timeout=30):
        deadline = time.time() + timeout
        while True:
            value = browser.evaluate(expression)
            if value or time.time() > deadline:
                return value
            time.sleep(0.1)

    def findings(self, browser, server):
        browser.call("Runtime.evaluate", expression="1")  # collects the last events
        errors = [e for e in browser.events
                  if e.get("method") == "Runtime.exceptionThrown"
                  or (e.get("method") == "Runtime.consoleAPICalled"
                      and e["params"]["type"] in ("error", "assert", "warning"))
                  or (e.get("method") == "Log.entryAdded"
                      and e["params"]["entry"]["level"] in ("error", "warning"))]
        requests = [e["params"]["request"]["url"] for e in browser.events
                    if e.get("method") == "Network.requestWillBeSent"]
        self.assertEqual(errors, [])
        self.assertTrue(requests)
        self.assertEqual([u for u in requests if not u.startswith(server.base + "/")], [])

    def screenshot(self, browser, name):
        shot = browser.call("Page.captureScreenshot", format="png", captureBeyondViewport=True)
        path = os.path.join(os.environ.get("PLRAW_SERVE_SCREENSHOTS", self.scratch),
                            f"serve-{name}.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        return path

    def click(self, browser, selector, share):
        """A click at `share` of the width of the element, halfway down."""
        box = browser.evaluate(f"""(() => {{
            const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [r.left, r.top, r.width, r.height]; }})()""")
        self.assertIsNotNone(box, selector)
        browser.call("Runtime.evaluate", expression=f"""document.querySelector(
            {json.dumps(selector)}).scrollIntoView({{block: "center"}})""")
        box = browser.evaluate(f"""(() => {{
            const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [r.left, r.top, r.width, r.height]; }})()""")
        x, y = box[0] + box[2] * share, box[1] + box[3] * 0.5
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            extra = {"button": "left", "clickCount": 1} if kind != "mouseMoved" else {}
            browser.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, **extra)
            time.sleep(0.05)

    def test_run_pages_with_and_without_the_charting_library(self):
        empty = os.path.join(self.scratch, "no-uplot")
        os.makedirs(empty, exist_ok=True)
        for name, env, target in (("uplot", None, ".u-over"), ("svg", empty, "svg .hit")):
            with self.subTest(name):
                if env:
                    os.environ["PLRAW_UPLOT_DIR"] = env
                try:
                    # A build that has just written the demo run would show it growing for the
                    # default idle time.
                    server = start(self, DEMO_DIR, "--idle", "0.2")
                finally:
                    os.environ.pop("PLRAW_UPLOT_DIR", None)
                browser = self.open(server, "/")
                self.assertTrue(self.wait(browser, "document.querySelectorAll('tr.run').length"))
                self.assertEqual(browser.evaluate(
                    "Array.from(document.querySelectorAll('tr.run td a')).map(a => a.textContent)"),
                    ["Demo"])
                self.assertEqual(browser.evaluate(
                    "document.querySelector('tr.run .status').textContent"), "finished")
                self.findings(browser, server)

                browser = self.open(server, "/runs/Demo")
                self.assertTrue(self.wait(browser, "window.plraw && window.plraw.ready"))
                self.assertEqual(browser.evaluate("!!window.uPlot"), env is None)
                # A click on function 2's TIC: the spectrum of the scan under the cursor.
                tic = f'section[data-function="2"] .plot[data-kind="tic"] {target}'
                self.click(browser, tic, 0.4)
                got = self.wait(browser, "window.plraw.spectrum")
                self.assertTrue(got)
                self.assertEqual(got["function"], 2)
                self.assertGreater(got["scan"], 40)
                self.assertLess(got["scan"], 160)
                want = json.loads(plraw_ok("spectrum", DEMO_DIR, 2, got["scan"], "--json"))
                self.assertEqual(floats(got["mz"]), floats(p["mass"] for p in want))
                self.assertEqual(floats(got["intensity"]), floats(p["intensity"] for p in want))
                self.assertEqual(browser.evaluate(
                    "document.getElementById('spectrum').dataset.scan"), str(got["scan"]))
                drawn = "#spectrum canvas" if env is None else "#spectrum svg path"
                self.assertTrue(browser.evaluate(f"!!document.querySelector('{drawn}')"))
                # An XIC from the box.
                browser.evaluate("""(() => {
                    const f = document.getElementById('xic-form');
                    f.mz.value = '556.28, 300.1'; f.tolerance.value = '0.5';
                    f.function.value = '1'; f.requestSubmit(); })()""")
                xic = self.wait(browser, "window.plraw.xic")
                want = json.loads(plraw_ok("chrom", DEMO_DIR, 1, "--mass", "556.28,300.1",
                                           "--tolerance", "0.5", "--json"))
                self.assertEqual(floats(xic["times"]), floats(r["time"] for r in want))
                for trace, column in zip(xic["traces"], [k for k in want[0] if k != "time"],
                                         strict=True):
                    self.assertEqual(floats(trace["values"]), floats(r[column] for r in want))
                self.assertTrue(self.wait(browser, "!!document.querySelector('#xic canvas, "
                                                   "#xic svg path')"))
                # MRM transitions and a statistic drawn on demand.
                self.assertTrue(self.wait(browser, "window.plraw.mrm && "
                                                   "window.plraw.mrm.transitions.length === 3"))
                self.assertTrue(self.wait(browser, "document.querySelectorAll("
                                                   "'section[data-function=\"2\"] button').length"))
                browser.evaluate("document.querySelector('section[data-function=\"2\"] "
                                 "button').click()")
                self.assertTrue(self.wait(browser, "!!document.querySelector("
                                                   "'section[data-function=\"2\"] .statistic "
                                                   "canvas, section[data-function=\"2\"] "
                                                   ".statistic svg path')"))
                time.sleep(0.5)
                self.findings(browser, server)
                print("screenshot:", self.screenshot(browser, name), file=sys.stderr)
                self.assertEqual(server.stop(), 0)

    def test_a_growing_run_gains_points_without_a_reload(self):
        root = tempfile.mkdtemp(prefix="grow-", dir=self.scratch)
        run_dir = os.path.join(root, "Growing.raw")
        grower = subprocess.Popen([GROW_RUN, run_dir, "data-first", "15000", "60"],
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: grower.poll() is None and (grower.kill(), grower.wait()))
        self.assertEqual(grower.stdout.readline().strip(), "ready")
        server = start(self, run_dir, "--idle", "1.5")
        # The page opens once some scans are complete.
        deadline = time.time() + 60
        while True:
            status, _, body = server.get("/api/runs/Growing")
            if status == 200 and json.loads(body)["scans"] >= 6:
                break
            self.assertLess(time.time(), deadline, body)
            time.sleep(0.1)
        browser = self.open(server, "/runs/Growing")
        self.assertTrue(self.wait(browser, "window.plraw && window.plraw.ready"))
        points = "window.plraw.chromatograms['1:tic'].times.length"
        first = browser.evaluate(points)
        self.assertIn("growing", browser.evaluate("document.getElementById('status').textContent"))
        out, _ = grower.communicate(timeout=120)
        self.assertEqual(out.strip(), "done")
        self.assertLess(first, 60)
        self.assertEqual(self.wait(browser, f"{points} === 60 && {points}"), 60)
        got = browser.evaluate("window.plraw.chromatograms['1:tic']")
        want = json.loads(plraw_ok("chrom", run_dir, 1, "--tic", "--json"))
        self.assertEqual(floats(got["times"]), floats(r["time"] for r in want))
        self.assertEqual(floats(got["values"]), floats(r["intensity"] for r in want))
        self.assertTrue(self.wait(browser, "document.getElementById('status').textContent"
                                           ".startsWith('finished')"))
        self.assertTrue(self.wait(browser, "window.plraw.mrm.times.length === 60"))
        self.assertIn("60 scans", browser.evaluate(
            "document.querySelector('section[data-function=\"1\"] h2').textContent"))
        self.assertEqual(browser.evaluate("window.plrawLoaded"), 1)  # never reloaded
        self.findings(browser, server)
        print("screenshot:", self.screenshot(browser, "growing"), file=sys.stderr)
        self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
