"""plraw export: the mzML and MGF files, read back by independent clients (xmllint with the
mzML schema, OpenMS FileInfo, pymzml) and checked byte by byte (index offsets, SHA-1 checksums,
every CV term against the ontologies that OpenMS ships)."""

import base64
import hashlib
import json
import math
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import (CVTERMS_HEADER, DEMO_DIR, FIXTURE_WRITER, PLRAW, fixture,  # noqa: E402
                       parse_tsv, plraw, plraw_ok)

SCHEMA = "/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd"
PSI_MS = "/usr/share/openms/CV/psi-ms.obo"
UNITS = "/usr/share/openms/CV/unit.obo"
NS = {"m": "http://psi.hupo.org/ms/mzml"}
SRM_TYPES = ("MRM", "KTR MRM", "KTR MRMQ")
SIR_TYPES = ("SIR", "KTR VSIR", "KTR MAGNET SIR")


def chromatograms_only(function):
    """True for a function (an entry of plraw info --json) whose scans are exported as SRM or
    SIM chromatograms only: MRM and SIR functions of channel data."""
    return (function["type"] in SRM_TYPES + SIR_TYPES) and function["data_type"] in (2, 11)
FIXTURE_TYPES = {1: "MS", 2: "MSMS", 3: "MRM", 4: "MS", 5: "DAD"}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def shortest(v):
    """The shortest text that reads back to the float32 of v, as plraw prints it."""
    import numpy as np
    return np.format_float_positional(np.float32(v), unique=True, trim="-")


def seconds_of(minutes):
    """The seconds of a time in minutes as the minutes print."""
    return f32(float(shortest(minutes)) * 60)


def scans_of(text, fmt, mzml, title):
    """(function, scan) of each spectrum of an export's text: from the spectrum titles of an mzML
    (`title` matches them), from SCANS=N of an MGF through the titles of `mzml`, the same run's
    mzML export."""
    if fmt != "mgf":
        return [tuple(map(int, m)) for m in title.findall(text)]
    named = {}
    with open(mzml, encoding="utf-8") as f:
        for number, body in re.findall(r'<spectrum [^>]*id="scan=(\d+)"(.*?)</spectrum>',
                                       f.read(), re.S):
            named[number] = tuple(map(int, title.search(body).groups()))
    return [named[n] for n in re.findall(r"^SCANS=(\d+)$", text, re.M)]


def read_mgf(path):
    """[(header {KEY: text}, [(mass, intensity)])] of an MGF file, as a search engine's reader
    takes it: KEY=VALUE lines and peak lines between BEGIN IONS and END IONS."""
    entries, header, peaks = [], None, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line == "BEGIN IONS":
                header, peaks = {}, []
            elif line == "END IONS":
                entries.append((header, peaks))
                header = None
            elif header is not None and "=" in line and not line[0].isdigit():
                key, value = line.split("=", 1)
                header[key] = value
            elif header is not None and line:
                mass, intensity = line.split()[:2]
                peaks.append((float(mass), float(intensity)))
    return entries


def obo_terms(path):
    """{accession: (name, [is_a parents])} of an OBO file."""
    terms, current = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                current = None
            elif line.startswith("id: "):
                current = line[4:]
                terms[current] = ["", []]
            elif current and line.startswith("name: "):
                terms[current][0] = line[6:]
            elif current and line.startswith("is_a: "):
                terms[current][1].append(line[6:].split(" ")[0])
    return terms


def acquisition_order(functions):
    """[(function, scan, native id number)] of a run's scans in acquisition order. `functions`
    are dicts with "scans" (each with "retentionTime", None when not a number). The functions'
    scans are merged by time, the lower function first at equal times, each function keeping
    its own order; a time that is not a number counts as the time of the scan before it."""
    heads = {f: 0 for f, function in enumerate(functions, start=1) if function["scans"]}
    last = {f: -math.inf for f in heads}

    def key(f):
        t = functions[f - 1]["scans"][heads[f]]["retentionTime"]
        if t is not None and math.isfinite(t):
            last[f] = t
        return last[f]

    keys = {f: key(f) for f in heads}
    order = []
    while keys:
        f = min(keys, key=lambda g: (keys[g], g))
        order.append((f, heads[f] + 1, len(order) + 1))
        heads[f] += 1
        if heads[f] < len(functions[f - 1]["scans"]):
            keys[f] = key(f)
        else:
            del keys[f]
    return order


def demo_order():
    """The demo run's acquisition order and its functions (plraw info), from plraw's own
    tables."""
    info = json.loads(plraw_ok("info", DEMO_DIR, "--json"))
    functions = []
    for f in info["functions"]:
        rows = parse_tsv(plraw_ok("stats", DEMO_DIR, f["function"]))
        functions.append({"scans": [{"retentionTime": f32(r["retentionTime"])} for r in rows]})
    return acquisition_order(functions), info["functions"]


def cv_params(element, name=None):
    """{name: value} of the cvParams directly under an element."""
    return {p.get("name"): p.get("value") for p in element.findall("m:cvParam", NS)}


class ExportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fx = cls.fx = fixture()
        cls.files = {}

        def export(key, directory, *options, name=None):
            path = fx.tmp(name or f"{key}.mzML")
            plraw_ok("export", directory, "-o", path, "-q", *options)
            cls.files[key] = path
            return path

        export("default", fx.dir)
        export("wide", fx.dir, "--64-bit", "--no-zlib")
        export("threads", fx.dir, "--threads", "4", "--block-scans", "2")
        export("demo", DEMO_DIR)
        export("demo_threads", DEMO_DIR, "--threads", "3", "--block-scans", "7")
        # One thread reads every scan through the block reader, where several threads read these
        # runs' small scans one readSpectrum call each: the two paths must give the same bytes.
        export("one_thread", fx.dir, "--threads", "1")
        export("demo_one_thread", DEMO_DIR, "--threads", "1", "--block-scans", "7")
        # Blocks cut by decoded points: one scan per block, and blocks of a few scans.
        export("points", fx.dir, "--threads", "3", "--block-points", "1")
        export("demo_points", DEMO_DIR, "--threads", "2", "--block-points", "5000")
        export("bare", fx.dir, "--no-chromatograms", "--no-traces", "--functions", "3,1")
        cls.psi = obo_terms(PSI_MS)
        # Any file format term will do for the semantic check; take the first one the ontology
        # lists under the generic term.
        cls.format_accession = next(a for a, (n, parents) in cls.psi.items()
                                    if "MS:1000560" in parents)
        export("formatted", fx.dir, "--source-format", cls.format_accession)
        # The acquisition run: order, ids, precursors, channel chromatograms.
        export("acquisition", fx.acquisition_dir)
        export("grouped", fx.acquisition_dir, "--group-by-function")
        export("msms_only", fx.acquisition_dir, "--functions", "2")
        export("features", fx.features_dir)
        export("features_grouped", fx.features_dir, "--group-by-function")
        export("features_survey", fx.features_dir, "--functions", "1")
        cls.mgf = fx.tmp("default.mgf")
        plraw_ok("export", fx.dir, "--format", "mgf", "-o", cls.mgf)

    def data(self, key):
        with open(self.files[key], "rb") as f:
            return f.read()

    def root(self, key):
        return ET.parse(self.files[key]).getroot()

    def spectra(self, key):
        return self.root(key).findall(".//m:spectrum", NS)

    # ---- independent clients ------------------------------------------------------------------

    def test_schema(self):
        for key, path in self.files.items():
            r = subprocess.run(["xmllint", "--noout", "--stream", "--schema", SCHEMA, path],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{key}: {r.stderr}")

    def test_openms_validation_and_index(self):
        # MRM and SIR scans are chromatograms only; every other scan is a spectrum.
        def spectra(directory, functions=None):
            info = json.loads(plraw_ok("info", directory, "--json"))["functions"]
            return sum(f["scans"] for f in info if not chromatograms_only(f)
                       and (functions is None or f["function"] in functions))
        demo = self.root("demo").findall(".//m:chromatogram", NS)
        acquisition = self.root("acquisition").findall(".//m:chromatogram", NS)
        counts = {"acquisition": (spectra(self.fx.acquisition_dir), len(acquisition)),"default": (spectra(self.fx.dir), 9), "wide": (spectra(self.fx.dir), 9),
                  "bare": (spectra(self.fx.dir, (1, 3)), 0),
                  "formatted": (spectra(self.fx.dir), 9),
                  "demo": (spectra(DEMO_DIR), len(demo))}
        for key, (spectra, chromatograms) in counts.items():
            r = subprocess.run(["FileInfo", "-in", self.files[key], "-v"],
                               capture_output=True, text=True)
            out = r.stdout + r.stderr
            self.assertIn("Success - the file is valid!", out, key)
            semantic = out.split("Semantically validating mzML file:")[1]
            errors = [line for line in semantic.split("\n")
                      if line.startswith("Error:") or line.startswith("<Error:")]
            if key == "formatted":
                self.assertEqual(errors, [], key)
                self.assertIn("Success - the file is semantically valid!", semantic)
            else:
                # Without --source-format the generic file format term is written, which the
                # source file rule does not accept. The check admits only counts, percentages
                # and absorbance as intensity units: the acquisition run's analog channels in mV
                # and in bar (no unit term) are refused. Nothing else may be.
                for e in errors:
                    self.assertTrue("MS:1000560" in e or "'sourcefile_must'" in e or
                                    (key == "acquisition" and "MS:1000515 - intensity array" in e),
                                    f"{key}: {e}")
                self.assertTrue(errors, key)

            r = subprocess.run(["FileInfo", "-in", self.files[key], "-i"],
                               capture_output=True, text=True)
            self.assertIn(f"Found a valid indexed mzML XML File with {spectra} spectra and "
                          f"{chromatograms} chromatograms.", r.stdout + r.stderr, key)

    def test_pymzml_reads_what_plraw_prints(self):
        import pymzml
        fx = self.fx
        # (function, scan) in document order: acquisition order, MRM scans left out.
        expected = [(f, n) for f, n, _ in acquisition_order(fx.description["functions"])
                    if f != 3]
        for key in ("default", "wide"):
            run = pymzml.run.Reader(self.files[key], skip_chromatogram=False)
            spectra, chromatograms = [], {}
            for item in run:
                if type(item).__name__ == "Chromatogram":
                    chromatograms[item.ID] = (list(item.time), list(item.i))
                else:
                    spectra.append((list(item.mz), list(item.i), item.ms_level, item))
            self.assertEqual(len(spectra), len(expected), key)
            for (number, scan), (mz, intensity, level, item) in zip(expected, spectra):
                rows = parse_tsv(plraw_ok("spectrum", fx.dir, number, scan))
                if number == 5:
                    # Diode array spectra hold wavelengths, which pymzml does not take for m/z.
                    mz = item.get_array("wavelength array")
                    self.assertIsNone(level)
                else:
                    self.assertEqual(level, 1 if number == 1 else 2)
                self.assertEqual([f32(v) for v in mz], [f32(r["mass"]) for r in rows])
                self.assertEqual([f32(v) for v in intensity], [f32(r["intensity"]) for r in rows])
                self.assertEqual([f32(v) for v in mz], [f32(p[0]) for p in fx.points(number, scan)])
            for number in (1, 2, 3, 5):
                rows = parse_tsv(plraw_ok("chrom", fx.dir, number, "--tic"))
                t, i = chromatograms[f"{'absorption' if number == 5 else 'TIC'} function={number}"]
                self.assertEqual([f32(v) for v in t], [f32(r["time"]) for r in rows])
                self.assertEqual([f32(v) for v in i], [f32(r["intensity"]) for r in rows])
            rows = parse_tsv(plraw_ok("chrom", fx.dir, 3, "--mrm"))
            for n, column in enumerate(list(rows[0])[1:], start=1):
                t, i = chromatograms[f"SRM function=3 transition={n}"]
                self.assertEqual([f32(v) for v in t], [f32(r["time"]) for r in rows])
                self.assertEqual([f32(v) for v in i], [f32(r[column]) for r in rows])
            rows = parse_tsv(plraw_ok("traces", fx.dir, 1))
            t, i = chromatograms["Pump pressure"]
            self.assertEqual([f32(v) for v in i], [f32(r["value"]) for r in rows])
            self.assertNotIn("TIC function=4", chromatograms)  # no scans, no chromatogram

        # The demo run: every spectrum is read, in acquisition order with its native id; a few
        # are compared with plraw spectrum.
        order, functions = demo_order()
        order = [o for o in order if not chromatograms_only(functions[o[0] - 1])]
        run = pymzml.run.Reader(self.files["demo"])
        demo = {s.ID: (list(s.mz), list(s.i)) for s in run}
        self.assertEqual(list(demo), [number for _, _, number in order])
        for function, scan, number in order[:3] + order[len(order) // 2:][:3] + order[-3:]:
            rows = parse_tsv(plraw_ok("spectrum", DEMO_DIR, function, scan))
            mz, intensity = demo[number]
            self.assertEqual([f32(v) for v in mz], [f32(r["mass"]) for r in rows])
            self.assertEqual([f32(v) for v in intensity], [f32(r["intensity"]) for r in rows])

    def test_mgf_entries_join_the_mzml(self):
        # Each MGF entry names its spectrum as the mzML does: TITLE=RUN.N.N NativeID:"scan=N"
        # and SCANS=N, where the mzML spectrum of id scan=N (read by pymzml) has the same
        # points, precursor and time.
        import pymzml
        for key, directory in (("acquisition", self.fx.acquisition_dir), ("demo", DEMO_DIR)):
            with self.subTest(key=key):
                mgf = self.fx.tmp(f"{key}-join.mgf")
                plraw_ok("export", directory, "--format", "mgf", "-o", mgf, "-q", "--force")
                entries = read_mgf(mgf)
                self.assertGreater(len(entries), 1)
                run = pymzml.run.Reader(self.files[key])
                name = os.path.basename(directory)[:-4]
                for header, peaks in entries:
                    title = re.fullmatch(r'(.+)\.(\d+)\.(\d+) NativeID:"(scan=(\d+))"',
                                         header["TITLE"])
                    self.assertIsNotNone(title, header["TITLE"])
                    self.assertEqual(title.group(1), name)
                    n = header["SCANS"]
                    self.assertEqual({title.group(2), title.group(3), title.group(5)}, {n})
                    spectrum = run[int(n)]
                    self.assertEqual(spectrum.ID, int(n))
                    self.assertEqual([(f32(m), f32(i)) for m, i in peaks],
                                     [(f32(m), f32(i)) for m, i in zip(spectrum.mz, spectrum.i)])
                    self.assertEqual(spectrum.ms_level, 2)
                    if "PEPMASS" in header:
                        self.assertEqual(f32(header["PEPMASS"]),
                                         f32(spectrum.selected_precursors[0]["mz"]))
                    if "RTINSECONDS" in header:
                        minutes = spectrum.scan_time_in_minutes()
                        self.assertEqual(header["RTINSECONDS"], shortest(seconds_of(minutes)))

    def test_list_source_formats(self):
        # Every file format term of the ontology, each once, as ACCESSION<TAB>name; none of them
        # is written by default (only the generic term), and any one makes the semantic check
        # pass (test_openms_validation_and_index, "formatted").
        def descends(accession, seen=()):
            parents = self.psi.get(accession, ["", []])[1]
            return "MS:1000560" in parents or any(
                descends(p, seen + (accession,)) for p in parents if p not in seen)
        listed = [line.split("\t") for line in
                  plraw_ok("export", "--list-source-formats").splitlines()]
        expected = sorted([a, n] for a, (n, _) in self.psi.items() if n and descends(a))
        self.assertEqual(listed, expected)
        self.assertGreater(len(listed), 10)
        other = self.fx.tmp("other.obo")
        with open(other, "w", encoding="utf-8") as f:
            f.write("[Term]\nid: MS:1000560\nname: mass spectrometer file format\n\n"
                    "[Term]\nid: MS:0000002\nname: a format\nis_a: MS:1000560 ! x\n\n"
                    "[Term]\nid: MS:0000003\nname: below it\nis_a: MS:0000002 ! a format\n\n"
                    "[Term]\nid: MS:0000004\nname: not a format\nis_a: MS:1000031 ! y\n")
        self.assertEqual(plraw_ok("export", "--list-source-formats", "--ontology", other),
                         "MS:0000002\ta format\nMS:0000003\tbelow it\n")
        r = plraw("export", "--list-source-formats", "--ontology", self.fx.tmp("missing.obo"))
        self.assertEqual(r.code, 1)
        self.assertRegex(r.messages, r"^plraw: --ontology: cannot read the ontology ")
        r = plraw("export", "-o", self.fx.tmp("x.mzML"))
        self.assertEqual(r.code, 2)
        self.assertRegex(r.messages, r"^plraw: DIR: ")
        for key in ("default", "demo", "acquisition"):
            written = set(re.findall(r'accession="(MS:\d+)"', self.data(key).decode()))
            self.assertEqual(written & {a for a, _ in listed}, set(), key)
            self.assertIn("MS:1000560", written, key)

    def test_run_tic_through_pymzml(self):
        # run["TIC"]: every mass spectrum of the file in acquisition order (native id order,
        # whatever the document order), with the time and the total ion current its spectrum
        # states; absorption spectra are not in it, --no-chromatograms leaves it out.
        import pymzml
        for key in ("default", "acquisition", "grouped", "msms_only", "features_grouped",
                    "demo", "bare"):
            with self.subTest(key=key):
                run = pymzml.run.Reader(self.files[key], skip_chromatogram=False)
                samples, ids = [], []
                for item in run:
                    if type(item).__name__ == "Chromatogram":
                        ids.append(item.ID)
                        continue
                    # Diode array spectra, and spectra whose scan has no time (no index entry).
                    if item.ms_level is None or item.get("MS:1000016") is None:
                        continue
                    tic = 0.0
                    for v in item.i:
                        tic += float(v)
                    samples.append((item.ID, f32(item.scan_time_in_minutes()), f32(tic)))
                    self.assertEqual(f32(item.get("MS:1000285")), f32(tic))
                if key == "bare":
                    self.assertNotIn("TIC", ids)
                    continue
                self.assertEqual(ids[0], "TIC")
                samples.sort()
                tic = pymzml.run.Reader(self.files[key], skip_chromatogram=False)["TIC"]
                self.assertEqual([f32(t) for t in tic.time], [t for _, t, _ in samples])
                self.assertEqual([f32(v) for v in tic.i], [v for _, _, v in samples])
                self.assertGreater(len(samples), 2)

    # ---- our own byte checks -------------------------------------------------------------------

    def test_index_offsets_and_checksum(self):
        for key in self.files:
            data = self.data(key)
            end = data.rindex(b"<fileChecksum>") + len(b"<fileChecksum>")
            stored = data[end:data.index(b"</fileChecksum>")].decode()
            self.assertEqual(stored, hashlib.sha1(data[:end]).hexdigest(), key)
            self.assertGreaterEqual(data.rindex(b"<indexListOffset>"), len(data) - 1024)
            offset = int(re.search(rb"<indexListOffset>(\d+)</indexListOffset>", data).group(1))
            self.assertTrue(data[offset:].startswith(b"<indexList "), key)
            index = ET.fromstring(data[offset:data.index(b"</indexList>") + 12].decode())
            for kind in ("spectrum", "chromatogram"):
                offsets = index.findall(f"index[@name='{kind}']/offset")
                for n, o in enumerate(offsets):
                    head = data[int(o.text):int(o.text) + 300].decode()
                    self.assertRegex(head, rf'^<{kind} index="{n}" id="{re.escape(o.get("idRef"))}"')
            self.assertEqual(len(index.findall("index[@name='spectrum']/offset")),
                             len(self.spectra(key)))

    def test_output_does_not_depend_on_threads_or_block_size(self):
        self.assertEqual(self.data("threads"), self.data("default"))
        self.assertEqual(self.data("demo_threads"), self.data("demo"))
        self.assertEqual(self.data("one_thread"), self.data("default"))
        self.assertEqual(self.data("demo_one_thread"), self.data("demo"))
        self.assertEqual(self.data("points"), self.data("default"))
        self.assertEqual(self.data("demo_points"), self.data("demo"))

    def test_decoding_threads_give_the_same_bytes(self):
        # Runs whose scans are large enough to be decoded on the worker threads: two functions
        # interleaved, and one function of 6,000 scans of 400 points.
        for name, option in (("Numpress.raw", "--numpress"), ("Long.raw", "--long")):
            run = self.fx.tmp(name)
            if not os.path.isdir(run):
                subprocess.run([FIXTURE_WRITER, self.fx.root, option], check=True)
            outputs = []
            for options in (["--threads", "1"], ["--threads", "2"],
                            ["--threads", "3", "--block-scans", "5"],
                            ["--threads", "8", "--block-points", "1000"], []):
                path = self.fx.tmp(f"threads-{name}-{len(outputs)}.mzML")
                plraw_ok("export", run, "-o", path, "-q", "--force", *options)
                with open(path, "rb") as f:
                    outputs.append(f.read())
                os.remove(path)
            self.assertTrue(all(o == outputs[0] for o in outputs), name)

    def test_decoding_threads_fail_at_the_same_scan(self):
        # A scan in the middle whose index record names more points than its data file holds:
        # with the scans decoded and encoded on the worker threads (blocks being written while
        # the next is made), the export fails with that scan's message, as with one thread, and
        # leaves no file.
        run = self.fx.tmp("Long.raw")
        if not os.path.isdir(run):
            subprocess.run([FIXTURE_WRITER, self.fx.root, "--long"], check=True)
        damaged = self.fx.tmp("Damaged.raw")
        shutil.rmtree(damaged, ignore_errors=True)
        shutil.copytree(run, damaged)
        index = os.path.join(damaged, "_func001.idx")
        with open(index, "r+b") as f:
            records = bytearray(f.read())
            # Record 3333 (22 bytes each): the low 22 bits of its second word count its points.
            (packed,) = struct.unpack_from("<I", records, 22 * 3333 + 4)
            struct.pack_into("<I", records, 22 * 3333 + 4, (packed & 0xFFC00000) | 0x3FFFFF)
            f.seek(0)
            f.write(records)
        out = self.fx.tmp("damaged.mzML")
        for options in (["--threads", "1"], ["--threads", "3", "--block-scans", "5"],
                        ["--threads", "8", "--block-points", "1000"], ["--threads", "8"]):
            r = plraw("export", damaged, "-o", out, "-q", "--force", *options)
            self.assertEqual(r.code, 1, options)
            self.assertRegex(r.messages, r"^plraw: .*Damaged\.raw: function 1 scan 3334: "
                                         r"EOF Scan File Read Error\n$", options)
            self.assertFalse(os.path.exists(out), options)
            self.assertFalse(os.path.exists(out + ".part"), options)

    def test_several_runs_in_parallel(self):
        out = self.fx.tmp("batch")
        plraw_ok("export", self.fx.dir, DEMO_DIR, "-d", out, "-j", "2", "--threads", "2", "-q")
        with open(os.path.join(out, "Fixture.mzML"), "rb") as f:
            self.assertEqual(f.read(), self.data("default"))
        with open(os.path.join(out, "Demo.mzML"), "rb") as f:
            self.assertEqual(f.read(), self.data("demo"))
        self.assertEqual(sorted(os.listdir(out)), ["Demo.mzML", "Fixture.mzML"])
        shutil.rmtree(out)

    def test_cv_terms_match_the_ontologies(self):
        units = obo_terms(UNITS)
        pairs = set()
        for key in self.files:
            text = self.data(key).decode()
            pairs |= set(re.findall(r'accession="([^"]+)" name="([^"]*)"', text))
            pairs |= set(re.findall(r'unitAccession="([^"]+)" unitName="([^"]*)"', text))
        with open(CVTERMS_HEADER) as f:
            declared = set(re.findall(r'\{"((?:MS|UO):\d{7})", "([^"]+)"\}', f.read()))
        self.assertGreater(len(declared), 50)
        for accession, name in sorted(pairs | declared):
            terms = units if accession.startswith("UO:") else self.psi
            self.assertIn(accession, terms)
            self.assertEqual(terms[accession][0], name, accession)

    # ---- content -----------------------------------------------------------------------------

    def test_spectrum_content(self):
        fx = self.fx
        spectra = self.spectra("default")
        order = acquisition_order(fx.description["functions"])
        written = [o for o in order if o[0] != 3]  # MRM scans are SRM chromatograms only
        self.assertEqual([s.get("id") for s in spectra], [f"scan={n}" for _, _, n in written])
        self.assertEqual([s.get("index") for s in spectra], [str(n) for n in range(len(written))])
        kinds = {1: ("1", "MS1 spectrum", "profile spectrum", "m/z array"),
                 2: ("2", "MSn spectrum", "centroid spectrum", "m/z array"),
                 5: (None, "absorption spectrum", "profile spectrum", "wavelength array")}
        for (number, scan, native), spectrum in zip(written, spectra):
            s = scan - 1
            p = cv_params(spectrum)
            level, kind, representation, first_array = kinds[number]
            self.assertEqual(p.get("ms level"), level)
            self.assertIn(kind, p)
            self.assertIn(representation, p)
            self.assertEqual("positive scan" in p, number != 5)
            array = spectrum.find("m:binaryDataArrayList/m:binaryDataArray", NS)
            self.assertIn(first_array, cv_params(array))
            self.assertEqual(p["spectrum title"],
                             f"Fixture function {number} ({FIXTURE_TYPES[number]}) scan {scan}")
            # Base peak and TIC of the points as written (the index's TIC of function 1 says
            # otherwise); a spectrum without points has no base peak.
            points = fx.points(number, scan)
            if number != 5:
                self.assertEqual(f32(p["total ion current"]), f32(sum(i for _, i in points)))
                if points:
                    top = max(points, key=lambda q: q[1])
                    self.assertEqual(f32(p["base peak m/z"]), f32(top[0]))
                    self.assertEqual(f32(p["base peak intensity"]), f32(top[1]))
                else:
                    self.assertNotIn("base peak m/z", p)
            scan_element = spectrum.find("m:scanList/m:scan", NS)
            sp = cv_params(scan_element)
            self.assertEqual(f32(sp["scan start time"]),
                             f32(fx.function(number)["scans"][s]["retentionTime"]))
            self.assertEqual(sp["preset scan configuration"], str(number))
            window = scan_element.find("m:scanWindowList/m:scanWindow", NS)
            if number == 1:
                self.assertEqual(cv_params(window), {"scan window lower limit": "100",
                                                     "scan window upper limit": "1000"})
            if number == 5:
                self.assertIsNone(window)  # wavelengths have no m/z window
            precursor = spectrum.find("m:precursorList/m:precursor", NS)
            if number == 2:
                set_mass, energy = fx.function(2)["statsValues"][s]
                # The closest survey scan before it in the run.
                survey = [n for f, _, n in order if f == 1 and n < native][-1]
                self.assertEqual(precursor.get("spectrumRef"), f"scan={survey}")
                ion = precursor.find("m:selectedIonList/m:selectedIon", NS)
                self.assertEqual(f32(cv_params(ion)["selected ion m/z"]), f32(set_mass))
                window = precursor.find("m:isolationWindow", NS)
                self.assertEqual(f32(cv_params(window)["isolation window target m/z"]),
                                 f32(set_mass))
                activation = cv_params(precursor.find("m:activation", NS))
                self.assertIn("collision-induced dissociation", activation)
                self.assertEqual(f32(activation["collision energy"]), f32(energy))
            else:
                self.assertIsNone(precursor)

        # Compression terms: zlib by default, never for an empty array (function 1, scan 4).
        empty = [n for n, (f, scan, _) in enumerate(written) if (f, scan) == (1, 4)]
        for key, empty_compression in (("default", "zlib compression"),
                                       ("wide", "no compression")):
            for n, spectrum in enumerate(self.spectra(key)):
                for array in spectrum.findall(".//m:binaryDataArray", NS):
                    p = cv_params(array)
                    binary = array.find("m:binary", NS).text or ""
                    self.assertEqual(int(array.get("encodedLength")), len(binary))
                    self.assertIn("64-bit float" if key == "wide" else "32-bit float", p)
                    if [n] == empty:
                        self.assertEqual(spectrum.get("defaultArrayLength"), "0")
                        self.assertIn("no compression", p)
                        self.assertEqual(binary, "")
                    else:
                        self.assertIn(empty_compression, p)

    def test_chromatogram_and_file_content(self):
        fx = self.fx
        root = self.root("default")
        chromatograms = {c.get("id"): c for c in root.findall(".//m:chromatogram", NS)}
        self.assertEqual(list(chromatograms), ["TIC", "TIC function=1", "TIC function=2",
                                               "TIC function=3", "SRM function=3 transition=1",
                                               "SRM function=3 transition=2",
                                               "SRM function=3 transition=3",
                                               "absorption function=5",
                                               "Pump pressure"])
        channels = sorted(fx.function(3)["segments"])
        for n, (set_mass, daughter) in enumerate(channels, start=1):
            c = chromatograms[f"SRM function=3 transition={n}"]
            self.assertIn("selected reaction monitoring chromatogram", cv_params(c))
            q1 = cv_params(c.find("m:precursor/m:isolationWindow", NS))
            q3 = cv_params(c.find("m:product/m:isolationWindow", NS))
            self.assertEqual(f32(q1["isolation window target m/z"]), f32(set_mass))
            self.assertEqual(f32(q3["isolation window target m/z"]), f32(daughter))
        self.assertIn("total ion current chromatogram", cv_params(chromatograms["TIC function=1"]))
        self.assertIn("absorption chromatogram",
                      cv_params(chromatograms["absorption function=5"]))

        # Source files with their checksums, instrument configurations from the ion modes.
        files = root.findall(".//m:sourceFileList/m:sourceFile", NS)
        self.assertEqual(sorted(f.get("name") for f in files), sorted(os.listdir(fx.dir)))
        for f in files:
            p = cv_params(f)
            with open(os.path.join(fx.dir, f.get("name")), "rb") as src:
                self.assertEqual(p["SHA-1"], hashlib.sha1(src.read()).hexdigest())
            self.assertIn("mass spectrometer file format", p)
            self.assertIn("scan number only nativeID format", p)
        for f in self.root("formatted").findall(".//m:sourceFileList/m:sourceFile", NS):
            accessions = [c.get("accession") for c in f.findall("m:cvParam", NS)]
            self.assertIn(self.format_accession, accessions)
            self.assertNotIn("MS:1000560", accessions)
        # Header values: terms where mzML has them, user parameters for the rest.
        run = root.find(".//m:run", NS)
        self.assertEqual(run.get("startTimeStamp"), "2025-02-03T09:15:30")
        params = {u.get("name"): u.get("value") for u in run.findall("m:userParam", NS)}
        self.assertEqual(params["Version"], "4.1")
        self.assertIn("Cal Function 1", params)
        contact = cv_params(root.find(".//m:fileDescription/m:contact", NS))
        self.assertEqual(contact, {"contact name": "Tester", "contact affiliation": "Test Lab"})
        sample = root.find(".//m:sampleList/m:sample", NS)
        self.assertEqual(cv_params(sample)["sample name"], "S-42")
        self.assertEqual(sample.find("m:userParam", NS).get("value"), 'fixture <run> & "quotes"')
        software = root.find(".//m:softwareList/m:software", NS)
        self.assertEqual(software.get("version"), plraw_ok("--version").split()[1])
        self.assertIn("Conversion to mzML", cv_params(root.find(".//m:processingMethod", NS)))

    def test_instrument_configurations(self):
        # One configuration per ion mode and analyzer that the functions' types state, one
        # without source and analyzer for the diode array; each spectrum refers to its own.
        for key, expected in (
                ("default", {1: ("electrospray ionization", "mass analyzer type", "positive"),
                             2: ("electrospray ionization", "mass analyzer type", "positive"),
                             4: ("chemical ionization", "mass analyzer type", "negative"),
                             5: None}),
                ("acquisition", {1: ("electrospray ionization", "time-of-flight", "positive"),
                                 2: ("electrospray ionization", "mass analyzer type", "positive")})):
            root = self.root(key)
            configurations = {c.get("id"): c for c in root.findall(".//m:instrumentConfiguration",
                                                                   NS)}
            used = {}
            for spectrum in self.spectra(key):
                function = int(cv_params(spectrum.find("m:scanList/m:scan", NS))
                               ["preset scan configuration"])
                used[function] = spectrum.find("m:scanList/m:scan", NS).get(
                    "instrumentConfigurationRef")
            self.assertEqual(set(used), set(expected) - {4}, key)  # function 4 has no scans
            seen = {}
            for function, parts in expected.items():
                if function not in used:
                    continue
                c = configurations[used[function]]
                params = {u.get("name"): u.get("value") for u in c.findall("m:userParam", NS)}
                self.assertIn("instrument model", cv_params(c))
                components = c.find("m:componentList", NS)
                if parts is None:
                    self.assertIsNone(components)
                    self.assertEqual(params["detector"], "diode array")
                else:
                    source, analyzer, polarity = parts
                    self.assertIn(source, cv_params(components.find("m:source", NS)))
                    self.assertIn(analyzer, cv_params(components.find("m:analyzer", NS)))
                    self.assertEqual(params["polarity"], polarity)
                seen.setdefault(parts, set()).add(used[function])
            # Functions with the same parts share a configuration, others do not.
            self.assertTrue(all(len(ids) == 1 for ids in seen.values()), key)
            self.assertEqual(len(set().union(*seen.values())), len(seen), key)
        ic = self.root("default").findall(".//m:instrumentConfiguration", NS)
        self.assertEqual([u.get("value") for c in ic for u in c.findall("m:userParam", NS)
                          if u.get("name") == "Instrument"], ["synthetic"] * len(ic))

    def test_sample_ontology_versions_and_processing(self):
        units_date = next(line[6:].strip() for line in open(UNITS) if line.startswith("date: "))
        psi_version = next(line[14:].strip() for line in open(PSI_MS)
                           if line.startswith("data-version: "))
        for key, sample_name in (("default", "S-42"), ("acquisition", "Acquisition")):
            root = self.root(key)
            versions = {c.get("id"): c.get("version") for c in root.findall(".//m:cvList/m:cv", NS)}
            self.assertEqual(versions, {"MS": psi_version, "UO": units_date})
            sample = root.find(".//m:sampleList/m:sample", NS)
            self.assertEqual(sample.get("name"), sample_name)
            self.assertEqual(root.find(".//m:run", NS).get("sampleRef"), sample.get("id"))

        # The demo's survey is calibrated with lock mass and temperature corrections, its MS/MS
        # function calibrated: each spectrum refers to the processing of its function.
        info = json.loads(plraw_ok("info", DEMO_DIR, "--json"))["functions"]
        root = self.root("demo")
        processing = {d.get("id"): [next(iter(cv_params(m))) for m in d.findall(
            "m:processingMethod", NS)] + [u.get("name") for m in d.findall(
                "m:processingMethod", NS) for u in m.findall("m:userParam", NS)]
            for d in root.findall(".//m:dataProcessing", NS)}
        self.assertEqual(root.find(".//m:spectrumList", NS).get("defaultDataProcessingRef"),
                         "plraw_conversion")
        self.assertEqual(processing["plraw_conversion"], ["Conversion to mzML"])
        refs = {}
        for spectrum in self.spectra("demo"):
            function = int(cv_params(spectrum.find("m:scanList/m:scan", NS))
                           ["preset scan configuration"])
            refs.setdefault(function, set()).add(spectrum.get("dataProcessingRef"))
        for f in info:
            if chromatograms_only(f):
                continue
            rows = parse_tsv(plraw_ok("stats", DEMO_DIR, f["function"]))
            expected = []
            if f["calibration"]:
                if any(float(r.get("Use Temperature Correction", 0)) for r in rows):
                    expected.append("temperature correction")
                expected.append("calibration")
                if any(float(r.get("Use LockMass Correction", 0)) for r in rows):
                    expected.append("lock mass correction")
            (ref,) = refs[f["function"]]
            if not expected:
                self.assertIsNone(ref)
                continue
            self.assertEqual(processing[ref], ["m/z calibration"] * len(expected) +
                             ["Conversion to mzML"] + expected, f["function"])
        self.assertIn("plraw_conversion_calibration_lock_mass_temperature", processing)

    def test_traces(self):
        # (run, trace number, export key): type, unit, divisor from the label to the unit.
        demo_traces = parse_tsv(plraw_ok("traces", DEMO_DIR))
        self.assertEqual(len(demo_traces), 1)
        cases = ((DEMO_DIR, 1, "demo", "absorption chromatogram", "absorbance unit", 1000),
                 (self.fx.acquisition_dir, 1, "acquisition", "electromagnetic radiation "
                  "chromatogram", "millivolt", 1),
                 (self.fx.acquisition_dir, 2, "acquisition", "electromagnetic radiation "
                  "chromatogram", None, 1),
                 (self.fx.dir, 1, "default", "ion current chromatogram",
                  "number of detector counts", 1))
        for directory, number, key, kind, unit, divisor in cases:
            listing = parse_tsv(plraw_ok("traces", directory))[number - 1]
            root = self.root(key)
            c = {c.get("id"): c for c in root.findall(".//m:chromatogram", NS)}[listing["name"]]
            self.assertIn(kind, cv_params(c), listing)
            self.assertIn(kind, cv_params(root.find(".//m:fileContent", NS)))
            arrays = c.findall("m:binaryDataArrayList/m:binaryDataArray", NS)
            intensity = arrays[1].find("m:cvParam[@accession='MS:1000515']", NS)
            self.assertEqual(intensity.get("unitName"), unit, listing)
            data = zlib.decompress(base64.b64decode(arrays[1].find("m:binary", NS).text))
            rows = parse_tsv(plraw_ok("traces", directory, number))
            self.assertEqual(list(struct.unpack(f"<{len(data) // 4}f", data)),
                             [f32(f32(r["value"]) / divisor) for r in rows], listing)

    def test_function_selection(self):
        # Functions 3 (MRM, chromatograms only) and 1; the ids are those of the whole run's
        # export.
        spectra = self.spectra("bare")
        titles = [cv_params(s)["spectrum title"] for s in spectra]
        self.assertEqual(titles, [f"Fixture function 1 (MS) scan {n}" for n in (1, 2, 3, 4)])
        ids = {cv_params(s)["spectrum title"]: s.get("id") for s in self.spectra("default")}
        self.assertEqual([s.get("id") for s in spectra], [ids[t] for t in titles])
        self.assertIsNone(self.root("bare").find(".//m:chromatogramList", NS))
        r = plraw("export", self.fx.dir, "-o", self.fx.tmp("never.mzML"), "--functions", "9")
        self.assertEqual(r.code, 1)
        self.assertRegex(r.messages, r"^plraw: .*Fixture\.raw: --functions: .*9.*\n$")
        self.assertFalse(os.path.exists(self.fx.tmp("never.mzML")))
        self.assertFalse(os.path.exists(self.fx.tmp("never.mzML.part")))

    def test_mgf(self):
        fx = self.fx
        with open(self.mgf) as f:
            entries = f.read().split("END IONS\n")[:-1]
        self.assertEqual(len(entries), 3)  # the MS/MS function only
        for s, entry in enumerate(entries):
            lines = entry.strip().split("\n")
            self.assertEqual(lines[0], "BEGIN IONS")
            self.assertRegex(lines[1], r'^TITLE=Fixture\.(\d+)\.\1 NativeID:"scan=\1"$')
            header = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
            self.assertEqual(lines[2], "SCANS=" + lines[1].split('"scan=')[1][:-1])
            self.assertEqual(f32(header["PEPMASS"]), f32(fx.function(2)["statsValues"][s][0]))
            # Seconds are the minutes as they print, times 60 (0.6 min is "36").
            self.assertEqual(header["RTINSECONDS"],
                             shortest(seconds_of(fx.function(2)["scans"][s]["retentionTime"])))
            points = [tuple(map(f32, line.split())) for line in lines[1:] if "=" not in line]
            self.assertEqual(points, [(f32(m), f32(i)) for m, i in fx.points(2, s + 1)])

    def test_acquisition_order_and_precursors(self):
        fx = self.fx
        functions = fx.acquisition["functions"]
        order = acquisition_order(functions)
        # Functions 3 (SIR) and 4 (MRM) are chromatograms only, yet their scans are numbered.
        written = [o for o in order if o[0] not in (3, 4)]
        by_function = sorted(written, key=lambda o: o[0])  # stable: scan order kept
        for key, expected in (("acquisition", written), ("grouped", by_function),
                              ("msms_only", [o for o in written if o[0] == 2])):
            spectra = self.spectra(key)
            self.assertEqual([(int(cv_params(s.find("m:scanList/m:scan", NS))
                                   ["preset scan configuration"]), s.get("id"))
                              for s in spectra],
                             [(f, f"scan={n}") for f, _, n in expected], key)
            for (f, scan, number), spectrum in zip(expected, spectra):
                precursor = spectrum.find("m:precursorList/m:precursor", NS)
                if f != 2:
                    self.assertIsNone(precursor)
                    continue
                # The closest survey scan before it, when the file holds it.
                survey = [n for g, _, n in order if g == 1 and n < number][-1]
                self.assertEqual(precursor.get("spectrumRef"),
                                 None if key == "msms_only" else f"scan={survey}", key)
                set_mass = functions[1]["statsValues"][scan - 1][0]
                window = precursor.find("m:isolationWindow", NS)
                ion = precursor.find("m:selectedIonList/m:selectedIon", NS)
                if set_mass > 0:
                    self.assertEqual(f32(cv_params(window)["isolation window target m/z"]),
                                     f32(set_mass))
                    self.assertEqual(f32(cv_params(ion)["selected ion m/z"]), f32(set_mass))
                else:
                    self.assertIsNone(window)
                    self.assertIsNone(ion)
                self.assertIn("collision-induced dissociation",
                              cv_params(precursor.find("m:activation", NS)))

        # One warning for the scan without set mass; in MGF it has no PEPMASS, and the scan
        # without points has no entry.
        mgf = fx.tmp("acquisition.mgf")
        for options, warning in (((), "precursor without selected ion"),
                                 (("--format", "mgf"), "no PEPMASS")):
            r = plraw("export", fx.acquisition_dir, "-q", "-o",
                      mgf if options else fx.tmp("warned.mzML"), *options)
            self.assertEqual(r.code, 0, r.err)
            lines = r.messages.splitlines()
            self.assertEqual(lines[0], f"plraw: {fx.acquisition_dir}: warning: function 2: 1 of 4 "
                             f"MS/MS scans record no precursor set mass ({warning})")
            if not options:
                self.assertIn(f"plraw: {fx.acquisition_dir}: warning: function 4: 1 of 2 channels "
                              "are not held by every scan, their chromatograms are left out",
                              lines[1:])
        # Scan 3's time is not a number: no RTINSECONDS.
        self.assertEqual(lines[1:], [f"plraw: {fx.acquisition_dir}: warning: function 2: 1 scan "
                                     "without points left out (an MGF entry needs peaks)",
                                     f"plraw: {fx.acquisition_dir}: warning: infinite or "
                                     "not-a-number values left out: 1"])
        with open(mgf) as f:
            entries = [dict(line.split("=", 1) for line in e.split("\n") if "=" in line)
                       for e in f.read().split("END IONS\n")[:-1]]
        msms = [(scan, functions[1]["statsValues"][scan - 1][0]) for f, scan, _ in order
                if f == 2 and functions[1]["scans"][scan - 1]["points"]]
        numbers = {(f, scan): number for f, scan, number in order}
        self.assertEqual([e["TITLE"] for e in entries],
                         [f'Acquisition.{numbers[2, scan]}.{numbers[2, scan]} '
                          f'NativeID:"scan={numbers[2, scan]}"' for scan, _ in msms])
        self.assertEqual([e["SCANS"] for e in entries], [str(numbers[2, s]) for s, _ in msms])
        self.assertEqual([f32(e["PEPMASS"]) if "PEPMASS" in e else None for e in entries],
                         [f32(m) if m > 0 else None for _, m in msms])

    def test_scans_at_equal_times_lower_function_first(self):
        # EqualTimes.raw: a survey and two MS/MS functions whose scans meet in time. The lower
        # function's scan comes first, so an MS/MS scan refers to the survey scan of its time.
        run = self.fx.equal_times_dir
        functions = self.fx.equal_times["functions"]
        order = acquisition_order(functions)
        times = [functions[f - 1]["scans"][s - 1]["retentionTime"] for f, s, _ in order]
        self.assertGreater(len(times) - len(set(times)), 2, "the fixture has no ties")
        out = self.fx.tmp("equal-times.mzML")
        plraw_ok("export", run, "-q", "-o", out)
        spectra = ET.parse(out).getroot().findall(".//m:spectrum", NS)
        self.assertEqual([(int(cv_params(s.find("m:scanList/m:scan", NS))
                               ["preset scan configuration"]), s.get("id")) for s in spectra],
                         [(f, f"scan={n}") for f, _, n in order])
        for (f, scan, number), spectrum in zip(order, spectra):
            precursor = spectrum.find("m:precursorList/m:precursor", NS)
            if f == 1:
                self.assertIsNone(precursor)
                continue
            survey = max(n for g, s, n in order if g == 1 and n < number)
            survey_time = functions[0]["scans"][order[survey - 1][1] - 1]["retentionTime"]
            self.assertEqual(precursor.get("spectrumRef"), f"scan={survey}")
            self.assertLessEqual(survey_time, functions[f - 1]["scans"][scan - 1]["retentionTime"])

    def test_channel_chromatograms(self):
        functions = self.fx.acquisition["functions"]
        chromatograms = {c.get("id"): c for c in self.root("acquisition").findall(
            ".//m:chromatogram", NS)}

        def values(c):
            arrays = c.findall("m:binaryDataArrayList/m:binaryDataArray", NS)
            data = zlib.decompress(base64.b64decode(arrays[1].find("m:binary", NS).text))
            return list(struct.unpack(f"<{len(data) // 4}f", data))

        # SIR (function 3): a SIM chromatogram per channel (and no spectra), channels sorted by
        # set mass. MRM (function 4): the transitions that every scan holds (its first scan
        # stores a third point beyond the two channels, its last scan one channel only), the
        # collision energy of its scans.
        for function, prefix, kind in (
                (3, "SIM function=3 channel=", "selected ion monitoring chromatogram"),
                (4, "SRM function=4 transition=", "selected reaction monitoring chromatogram")):
            f = functions[function - 1]
            # Point k of a scan is the channel of segment k; a point without segment is none.
            held = set.intersection(*(set(range(min(len(s["points"]), len(f["segments"]))))
                                      for s in f["scans"]))
            channels = sorted(held, key=lambda k: f["segments"][k][0])
            ids = [i for i in chromatograms if i.startswith(prefix)]
            self.assertEqual(ids, [f"{prefix}{n}" for n in range(1, len(channels) + 1)])
            for n, k in enumerate(channels, start=1):
                c = chromatograms[f"{prefix}{n}"]
                self.assertIn(kind, cv_params(c))
                q1 = cv_params(c.find("m:precursor/m:isolationWindow", NS))
                self.assertEqual(f32(q1["isolation window target m/z"]), f32(f["segments"][k][0]))
                self.assertEqual(values(c), [f32(s["points"][k][1]) for s in f["scans"]])
                activation = cv_params(c.find("m:precursor/m:activation", NS))
                product = c.find("m:product/m:isolationWindow", NS)
                # The MRM function is calibrated, the SIR function not.
                self.assertEqual(c.get("dataProcessingRef"), "plraw_conversion_calibration"
                                 if self.fx.acquisition["calibrations"][function - 1] else None)
                if function == 4:
                    self.assertEqual(f32(activation["collision energy"]),
                                     f32(f["statsValues"][0][0]))
                    self.assertEqual(f32(cv_params(product)["isolation window target m/z"]),
                                     f32(f["segments"][k][1]))
                else:
                    self.assertEqual(activation, {})
                    self.assertIsNone(product)
        # Without chromatograms these functions have nothing to export, and a warning says so.
        r = plraw("export", self.fx.acquisition_dir, "-q", "-o", self.fx.tmp("none.mzML"),
                  "--functions", "3,4", "--no-chromatograms")
        self.assertEqual(r.code, 0, r.err)
        self.assertEqual(r.messages.splitlines(), [
            f"plraw: {self.fx.acquisition_dir}: warning: function {f}: its {kind} chromatograms "
            "are its only export, and --no-chromatograms leaves them out"
            for f, kind in ((3, "SIM"), (4, "SRM"))])
        content = cv_params(self.root("acquisition").find(".//m:fileContent", NS))
        self.assertIn("selected ion monitoring chromatogram", content)
        self.assertIn("selected reaction monitoring chromatogram", content)
        self.assertNotIn("SRM spectrum", content)
        self.assertNotIn("SIM spectrum", content)

    # ---- what OpenMS makes of the files -----------------------------------------------------------

    def test_openms_loads_every_spectrum(self):
        # FileInfo -s: every spectrum of the file is loaded, none skipped or turned into a
        # chromatogram, with its ms level.
        for key, directory in (("demo", DEMO_DIR), ("acquisition", self.fx.acquisition_dir),
                               ("features", self.fx.features_dir)):
            r = subprocess.run(["FileInfo", "-in", self.files[key], "-s"], capture_output=True,
                               text=True)
            out = r.stdout + r.stderr
            self.assertEqual(r.returncode, 0, out)
            self.assertNotIn("skipping", out, key)
            levels = {}
            for spectrum in self.spectra(key):
                level = cv_params(spectrum).get("ms level")
                levels[level] = levels.get(level, 0) + 1
            info = json.loads(plraw_ok("info", directory, "--json"))["functions"]
            self.assertEqual(sum(levels.values()),
                             sum(f["scans"] for f in info if not chromatograms_only(f)), key)
            self.assertIn(f"Number of spectra: {sum(levels.values())}\n", out, key)
            for level, count in levels.items():
                self.assertRegex(out, rf"\n  level {level}: {count}\n", key)

    def test_openms_round_trip_keeps_precursors_and_srm_data(self):
        def local(tag):
            return tag.rsplit("}", 1)[-1]

        def find(element, *path):
            for name in path:
                element = next((c for c in element if local(c.tag) == name), None)
                if element is None:
                    return None
            return element

        def params(element):
            return {} if element is None else {
                c.get("name"): c.get("value") for c in element if local(c.tag) == "cvParam"}

        def number(value):
            return None if value is None else f32(value)

        def arrays(element):
            values = []
            for a in find(element, "binaryDataArrayList"):
                p = params(a)
                data = base64.b64decode(find(a, "binary").text or "")
                if "zlib compression" in p:
                    data = zlib.decompress(data)
                width = 8 if "64-bit float" in p else 4
                v = struct.unpack(f"<{len(data) // width}{'d' if width == 8 else 'f'}", data)
                seconds = [u for u in a if local(u.tag) == "cvParam" and u.get("unitName")
                           == "second"]
                # OpenMS writes seconds: times are compared to a microminute.
                if "time array" in p:
                    values.append([round(x / 60 if seconds else x, 6) for x in v])
                else:
                    values.append([f32(x) for x in v])
            return values

        def content(path):
            root = ET.parse(path).getroot()
            precursors, chromatograms = [], {}
            for e in root.iter():
                if local(e.tag) == "spectrum":
                    p = find(e, "precursorList", "precursor")
                    if p is not None:
                        ion = params(find(p, "selectedIonList", "selectedIon"))
                        activation = params(find(p, "activation"))
                        precursors.append((p.get("spectrumRef"),
                                           number(ion.get("selected ion m/z")),
                                           number(activation.get("collision energy"))))
                elif local(e.tag) == "chromatogram":
                    kind = params(e)
                    if not ({"selected reaction monitoring chromatogram",
                             "selected ion monitoring chromatogram"} & set(kind)):
                        continue
                    q1 = params(find(e, "precursor", "isolationWindow"))
                    q3 = params(find(e, "product", "isolationWindow"))
                    energy = params(find(e, "precursor", "activation")).get("collision energy")
                    # OpenMS gives a SIM chromatogram a product of m/z 0.
                    chromatograms[e.get("id")] = (
                        number(q1.get("isolation window target m/z")),
                        number(q3.get("isolation window target m/z")) or None, number(energy),
                        arrays(e))
            return precursors, chromatograms

        for key in ("demo", "acquisition"):
            out = self.fx.tmp(f"{key}.converted.mzML")
            r = subprocess.run(["FileConverter", "-in", self.files[key], "-out", out],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            ours, theirs = content(self.files[key]), content(out)
            self.assertTrue(ours[0] and ours[1], key)
            # A precursor without selected ion may come back with an m/z of 0.
            self.assertEqual([(ref, mz or None, ce) for ref, mz, ce in theirs[0]], ours[0], key)
            self.assertEqual(theirs[1], ours[1], key)

    def test_feature_finder_finds_the_survey_features_in_the_whole_run(self):
        # FeatureFinderMetabo takes every level-1 spectrum for the survey: on the whole run (in
        # acquisition order or grouped) it must find what it finds in the survey alone, which
        # are the survey's compounds. SIR spectra among the survey's would break its traces.
        def features(key):
            out = self.fx.tmp(f"{key}.featureXML")
            r = subprocess.run(["FeatureFinderMetabo", "-in", self.files[key], "-out", out],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            found = []
            for f in ET.parse(out).getroot().iter("feature"):
                rt, mz = (float(p.text) for p in f.findall("position"))
                found.append((round(rt, 1), round(mz, 3), float(f.find("intensity").text)))
            return sorted(found)

        survey = features("features_survey")
        masses = {p[0] for s in self.fx.features["functions"][0]["scans"] for p in s["points"]}
        monoisotopic = {round(m, 3) for m in masses if not any(abs(m - 1.00335 - n) < 1e-6
                                                               for n in masses)}
        self.assertEqual({mz for _, mz, _ in survey}, monoisotopic)
        self.assertEqual(features("features"), survey)
        self.assertEqual(features("features_grouped"), survey)

    def hostile(self, name):
        return self.fx.hostile(name)

    def test_non_finite_values_are_left_out(self):
        run = self.hostile("Infinite.raw")
        points = {(f, s): [(p["mass"], p["intensity"]) for p in
                           json.loads(plraw_ok("spectrum", run, f, s, "--json"))]
                  for f in (1, 2) for s in (1, 2, 3)}
        stats = {f: json.loads(plraw_ok("stats", run, f, "--json")) for f in (1, 2)}
        finite = {key: [p for p in scan if None not in p] for key, scan in points.items()}
        self.assertTrue(any(len(finite[key]) < len(points[key]) for key in points))
        # What MGF leaves out: points and seconds that are not finite (a set mass that is not
        # finite is no set mass, reported as such).
        left_out = sum(len(points[key]) - len(finite[key]) for key in points)
        left_out += sum(row["retentionTime"] is None for f in (1, 2) for row in stats[f])
        no_set_mass = (f"plraw: {run}: warning: function 2: 1 of 3 MS/MS scans record no "
                       "precursor set mass")
        title = re.compile(r"Infinite function (\d) \(\w+\) scan (\d)")
        for fmt, out in (("mzml", self.fx.tmp("infinite.mzML")),
                         ("mgf", self.fx.tmp("infinite.mgf"))):
            with self.subTest(fmt):
                r = plraw("export", run, "-q", "--functions", "1,2", "-o", out)
                self.assertEqual(r.code, 0, r.err)
                lines = r.messages.splitlines()
                self.assertTrue(lines[0].startswith(no_set_mass), r.messages)
                self.assertEqual(len(lines), 2, r.messages)
                warning = re.fullmatch(rf"plraw: {re.escape(run)}: warning: infinite or "
                                       r"not-a-number values left out: (\d+)", lines[1])
                self.assertIsNotNone(warning, r.messages)
                with open(out) as f:
                    text = f.read()
                keys = scans_of(text, fmt, self.fx.tmp("infinite.mzML"), title)
                self.assertEqual(sorted(keys), sorted(points))
                if fmt == "mgf":
                    self.assertEqual(int(warning.group(1)), left_out)
                    self.assertIsNone(re.search(r"(?im)(=|^|\s)[+-]?(inf|nan)(\s|$)", text))
                    entries = [[tuple(map(float, line.split())) for line in e.split("\n")
                                if line and line[0].isdigit()]
                               for e in text.split("END IONS\n")[:-1]]
                    self.assertEqual(entries, [finite[key] for key in keys])
                    continue
                # TIC chromatogram samples and the scan start time are left out as well.
                self.assertGreater(int(warning.group(1)), left_out)
                self.assertIsNone(re.search(r'value="[+-]?(inf|nan)"', text, re.I))
                r = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, out],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                import pymzml
                spectra = [[(float(m), float(i)) for m, i in zip(s.mz, s.i)]
                           for s in pymzml.run.Reader(out)]
                self.assertEqual(spectra, [[(f32(m), f32(i)) for m, i in finite[key]]
                                           for key in keys])

    def test_skip_bad_scans(self):
        run = self.hostile("BadScan.raw")
        failure = r".*BadScan\.raw: .*function 1 scan 2: EOF Scan File Read Error"
        r = plraw("export", run, "-q", "-o", self.fx.tmp("bad.mzML"))
        self.assertEqual(r.code, 1)
        self.assertRegex(r.messages, rf"^plraw: {failure}\n$")
        self.assertFalse(os.path.exists(self.fx.tmp("bad.mzML")))
        title = re.compile(r"BadScan function (\d) \(\w+\) scan (\d)")
        for fmt in ("mzML", "mgf"):
            with self.subTest(fmt):
                out = self.fx.tmp("skipped." + fmt)
                r = plraw("export", run, "-q", "--functions", "1,2", "--skip-bad-scans", "-o", out)
                self.assertEqual(r.code, 0, r.err)
                self.assertRegex(r.messages,
                                 rf"^plraw: {failure}; left out \(--skip-bad-scans\)\n$")
                with open(out) as f:
                    text = f.read()
                self.assertEqual(sorted(scans_of(text, fmt, self.fx.tmp("skipped.mzML"), title)),
                                 [(1, 1), (1, 3), (2, 1), (2, 2), (2, 3)])
                if fmt == "mgf":
                    continue
                # The document declares and indexes exactly the spectra it holds.
                self.assertIn('<spectrumList count="5"', text)
                r = subprocess.run(["FileInfo", "-in", out, "-i"], capture_output=True, text=True)
                self.assertIn("Found a valid indexed mzML XML File with 5 spectra",
                              r.stdout + r.stderr)
                r = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, out],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)

    def test_progress_bar_only_on_a_terminal(self):
        out = self.fx.tmp("progress.mzML")
        r = plraw("export", DEMO_DIR, "-o", out)
        self.assertEqual((r.code, r.messages), (0, ""))  # standard error is a pipe: no bar
        for quiet, expect_bar in ((False, True), (True, False)):
            pid, fd = pty.fork()
            if pid == 0:
                os.execv(PLRAW, [PLRAW, "export", DEMO_DIR, "-o", out, "--force"] +
                         (["-q"] if quiet else []))
            chunks = []
            while True:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            text = b"".join(chunks).decode(errors="replace")
            self.assertEqual("600/600 scans" in text, expect_bar, text)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        fixture().cleanup()
