"""plraw export: the mzML and MGF files, read back by independent clients (xmllint with the
mzML schema, OpenMS FileInfo, pymzml) and checked byte by byte (index offsets, SHA-1 checksums,
every CV term against the ontologies that OpenMS ships)."""

import hashlib
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import (CVTERMS_HEADER, DEMO_DIR, PLRAW, fixture, parse_tsv,  # noqa: E402
                       plraw, plraw_ok)

SCHEMA = "/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd"
PSI_MS = "/usr/share/openms/CV/psi-ms.obo"
UNITS = "/usr/share/openms/CV/unit.obo"
NS = {"m": "http://psi.hupo.org/ms/mzml"}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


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
        export("bare", fx.dir, "--no-chromatograms", "--no-traces", "--functions", "3,1")
        cls.psi = obo_terms(PSI_MS)
        # Any file format term will do for the semantic check; take the first one the ontology
        # lists under the generic term.
        cls.format_accession = next(a for a, (n, parents) in cls.psi.items()
                                    if "MS:1000560" in parents)
        export("formatted", fx.dir, "--source-format", cls.format_accession)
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
        # The fixture's counts are known; the demo run's come from plraw info.
        demo = json.loads(plraw_ok("info", DEMO_DIR, "--json"))
        counts = {"default": (12, 8), "wide": (12, 8), "bare": (7, 0), "formatted": (12, 8),
                  "demo": (sum(f["scans"] for f in demo["functions"]),
                           len(self.root("demo").findall(".//m:chromatogram", NS)))}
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
                # source file rule does not accept; nothing else may be refused.
                for e in errors:
                    self.assertTrue("MS:1000560" in e or "'sourcefile_must'" in e, f"{key}: {e}")
                self.assertTrue(errors, key)

            r = subprocess.run(["FileInfo", "-in", self.files[key], "-i"],
                               capture_output=True, text=True)
            self.assertIn(f"Found a valid indexed mzML XML File with {spectra} spectra and "
                          f"{chromatograms} chromatograms.", r.stdout + r.stderr, key)

    def test_pymzml_reads_what_plraw_prints(self):
        import pymzml
        fx = self.fx
        expected = []  # (function, scan) in document order
        for number in (1, 2, 3, 4, 5):
            expected += [(number, s + 1) for s in range(len(fx.function(number)["scans"]))]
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
                t, i = chromatograms[f"TIC function={number}"]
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

        # The demo run: every spectrum is read; a few are compared with plraw spectrum.
        run = pymzml.run.Reader(self.files["demo"])
        demo = [(s.ID, list(s.mz), list(s.i)) for s in run]
        scans = [f["scans"] for f in json.loads(plraw_ok("info", DEMO_DIR, "--json"))["functions"]]
        self.assertEqual([d[0] for d in demo], list(range(1, sum(scans) + 1)))
        for function, count in enumerate(scans, start=1):
            for scan in sorted({1, (count + 1) // 2, count} - {0}):
                rows = parse_tsv(plraw_ok("spectrum", DEMO_DIR, function, scan))
                _, mz, intensity = demo[sum(scans[:function - 1]) + scan - 1]
                self.assertEqual([f32(v) for v in mz], [f32(r["mass"]) for r in rows])
                self.assertEqual([f32(v) for v in intensity], [f32(r["intensity"]) for r in rows])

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
        self.assertEqual([s.get("id") for s in spectra], [f"scan={n}" for n in range(1, 13)])
        self.assertEqual([s.get("index") for s in spectra], [str(n) for n in range(12)])
        order = [(1, s) for s in range(4)] + [(2, s) for s in range(3)] + \
            [(3, s) for s in range(3)] + [(5, s) for s in range(2)]
        kinds = {1: ("1", "MS1 spectrum", "profile spectrum", "m/z array"),
                 2: ("2", "MSn spectrum", "centroid spectrum", "m/z array"),
                 3: ("2", "SRM spectrum", "profile spectrum", "m/z array"),
                 5: (None, "absorption spectrum", "profile spectrum", "wavelength array")}
        for (number, s), spectrum in zip(order, spectra):
            p = cv_params(spectrum)
            level, kind, representation, first_array = kinds[number]
            self.assertEqual(p.get("ms level"), level)
            self.assertIn(kind, p)
            self.assertIn(representation, p)
            self.assertEqual("positive scan" in p, number != 5)
            array = spectrum.find("m:binaryDataArrayList/m:binaryDataArray", NS)
            self.assertIn(first_array, cv_params(array))
            self.assertEqual(p["spectrum title"], f"Fixture function {number} scan {s + 1}")
            scan = spectrum.find("m:scanList/m:scan", NS)
            self.assertEqual(f32(cv_params(scan)["scan start time"]),
                             f32(fx.function(number)["scans"][s]["retentionTime"]))
            window = scan.find("m:scanWindowList/m:scanWindow", NS)
            if number == 1:
                self.assertEqual(cv_params(window), {"scan window lower limit": "100",
                                                     "scan window upper limit": "1000"})
            if number in (3, 5):
                self.assertIsNone(window)  # channels and wavelengths have no m/z window
            precursor = spectrum.find("m:precursorList/m:precursor", NS)
            if number == 2:
                set_mass, energy = fx.function(2)["statsValues"][s]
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
        for key, empty_compression in (("default", "zlib compression"),
                                       ("wide", "no compression")):
            for n, spectrum in enumerate(self.spectra(key)):
                for array in spectrum.findall(".//m:binaryDataArray", NS):
                    p = cv_params(array)
                    binary = array.find("m:binary", NS).text or ""
                    self.assertEqual(int(array.get("encodedLength")), len(binary))
                    self.assertIn("64-bit float" if key == "wide" else "32-bit float", p)
                    if n == 3:
                        self.assertEqual(spectrum.get("defaultArrayLength"), "0")
                        self.assertIn("no compression", p)
                        self.assertEqual(binary, "")
                    else:
                        self.assertIn(empty_compression, p)

    def test_chromatogram_and_file_content(self):
        fx = self.fx
        root = self.root("default")
        chromatograms = {c.get("id"): c for c in root.findall(".//m:chromatogram", NS)}
        self.assertEqual(list(chromatograms), ["TIC function=1", "TIC function=2",
                                               "TIC function=3", "SRM function=3 transition=1",
                                               "SRM function=3 transition=2",
                                               "SRM function=3 transition=3", "TIC function=5",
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
        self.assertIn("absorption chromatogram", cv_params(chromatograms["TIC function=5"]))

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
        configurations = root.findall(".//m:instrumentConfiguration", NS)
        sources = [cv_params(c.find("m:componentList/m:source", NS)) for c in configurations]
        polarity = [{u.get("name"): u.get("value") for u in c.findall("m:userParam", NS)}
                    for c in configurations]
        self.assertIn("electrospray ionization", sources[0])
        self.assertIn("chemical ionization", sources[1])
        self.assertEqual([p["polarity"] for p in polarity], ["positive", "negative"])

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

    def test_function_selection(self):
        spectra = self.spectra("bare")
        titles = [cv_params(s)["spectrum title"] for s in spectra]
        self.assertEqual(titles, [f"Fixture function 1 scan {n}" for n in (1, 2, 3, 4)] +
                         [f"Fixture function 3 scan {n}" for n in (1, 2, 3)])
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
            self.assertEqual(lines[1], f"TITLE=Fixture function 2 scan {s + 1}")
            header = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
            self.assertEqual(f32(header["PEPMASS"]), f32(fx.function(2)["statsValues"][s][0]))
            # Seconds print as short as the minutes they come from (0.6 min is "36").
            self.assertEqual(header["RTINSECONDS"],
                             "%g" % round(fx.function(2)["scans"][s]["retentionTime"] * 60, 4))
            points = [tuple(map(f32, line.split())) for line in lines[1:] if "=" not in line]
            self.assertEqual(points, [(f32(m), f32(i)) for m, i in fx.points(2, s + 1)])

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
