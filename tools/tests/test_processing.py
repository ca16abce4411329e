"""plraw export's processing at conversion (--ms-levels, --scans, --time, --centroid, --mz,
--min-intensity, --top, --remove-zeros) and its gzip output: what each option leaves, in the
order the steps apply, checked against a model applied to the plain export's spectra; the data
processing the mzML names; the files read back by xmllint, OpenMS and pymzml."""

import base64
import gzip
import json
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import DEMO_DIR, fixture, plraw, plraw_ok  # noqa: E402

SCHEMA = "/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd"
PLAIN_SCHEMA = "/usr/share/openms/SCHEMAS/mzML_1_10.xsd"
NS = {"m": "http://psi.hupo.org/ms/mzml"}
PEAK_PICKING, DATA_FILTERING, THRESHOLDING, CONVERSION = (
    "MS:1000035", "MS:1001486", "MS:1000594", "MS:1000544")


def params(element):
    return {p.get("name"): p.get("value") for p in element.findall("m:cvParam", NS)}


def read_spectra(path):
    """[dict] of every spectrum of an mzML file written with zlib and 32-bit floats."""
    spectra = []
    for s in ET.parse(path).getroot().iter("{http://psi.hupo.org/ms/mzml}spectrum"):
        p = params(s)
        arrays = []
        for a in s.findall(".//m:binaryDataArray", NS):
            data = zlib.decompress(base64.b64decode(a.find("m:binary", NS).text or ""))
            arrays.append(np.frombuffer(data, dtype="<f4") if data else np.zeros(0, "<f4"))
        start = s.find(".//m:scan", NS)
        spectra.append({
            "index": int(s.get("index")), "id": s.get("id"), "params": p,
            "level": int(p["ms level"]), "profile": "profile spectrum" in p,
            "scan": int(re.search(r" scan (\d+)$", p["spectrum title"]).group(1)),
            "time": float(params(start)["scan start time"]),
            "mz": arrays[0], "intensity": arrays[1]})
    return spectra


def model(spectra, levels=None, scans=None, time=None, mz=None, least=None, top=None,
          zeros=False):
    """The processing applied to already exported spectra, in the order the export applies it
    (peak picking aside: the model starts from a --centroid export for that)."""
    out = []
    for s in spectra:
        if levels and s["level"] not in levels:
            continue
        if scans and not scans[0] <= s["scan"] <= scans[1]:
            continue
        if time and not time[0] <= s["time"] <= time[1]:
            continue
        m, y = s["mz"], s["intensity"]
        if mz:
            keep = (m >= mz[0]) & (m <= mz[1])
            m, y = m[keep], y[keep]
        if least is not None:
            keep = y >= least
            m, y = m[keep], y[keep]
        if top and len(y) > top:
            # Most intense first, the earlier point first among equals; kept in m/z order.
            chosen = sorted(sorted(range(len(y)), key=lambda i: (-y[i], i))[:top])
            m, y = m[chosen], y[chosen]
        if zeros and s["profile"]:
            nz = y != 0
            keep = nz.copy()
            keep[1:] |= nz[:-1]
            keep[:-1] |= nz[1:]
            m, y = m[keep], y[keep]
        out.append((s["id"], s["profile"], m.tolist(), y.tolist()))
    return out


def xmllint(path, schema):
    return subprocess.run(["xmllint", "--noout", "--stream", "--schema", schema, path],
                          capture_output=True, text=True)


class ProcessingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = fixture()
        cls.plain = cls.export("plain")
        cls.centroided = cls.export("centroided", "--centroid")
        cls.plain_spectra = read_spectra(cls.plain)
        cls.centroid_spectra = read_spectra(cls.centroided)

    @classmethod
    def export(cls, name, *options, directory=DEMO_DIR, extension=".mzML"):
        path = cls.fx.tmp(f"processing-{name}{extension}")
        plraw_ok("export", directory, "-o", path, "-q", "--force", *options)
        return path

    def test_demo_survey_is_profile_data_with_zeros(self):
        # The cases below need what they filter: profile scans with zero samples, and
        # centroided scans beside them.
        profile = [s for s in self.plain_spectra if s["profile"]]
        self.assertTrue(profile and any((s["intensity"] == 0).any() for s in profile))
        self.assertTrue(any(not s["profile"] for s in self.plain_spectra))

    def test_each_option_and_their_order(self):
        # (options, base export, model arguments). The options are given out of their order
        # on purpose: the steps apply in their own order whatever the command line's.
        top_tie = float(np.median(np.concatenate([s["intensity"] for s in self.plain_spectra])))
        cases = [
            (["--ms-levels", "2"], "plain", dict(levels=[2])),
            (["--ms-levels", "1,2"], "plain", dict(levels=[1, 2])),
            (["--scans", "3-7"], "plain", dict(scans=(3, 7))),
            (["--time", "0.5-1.0"], "plain", dict(time=(0.5, 1.0))),
            (["--mz", "300-600.5"], "plain", dict(mz=(300, 600.5))),
            (["--min-intensity", str(top_tie)], "plain", dict(least=top_tie)),
            (["--top", "5"], "plain", dict(top=5)),
            (["--remove-zeros"], "plain", dict(zeros=True)),
            (["--centroid"], "centroided", dict()),
            # m/z window before the threshold before the top N: the top 3 of the window.
            (["--top", "3", "--mz", "400-800", "--min-intensity", "10"], "plain",
             dict(mz=(400, 800), least=10, top=3)),
            (["--remove-zeros", "--top", "40"], "plain", dict(top=40, zeros=True)),
            # Picking first: the window and the top N apply to the centroids.
            (["--top", "4", "--centroid", "--scans", "2-30", "--ms-levels", "1"], "centroided",
             dict(levels=[1], scans=(2, 30), top=4)),
        ]
        bases = {"plain": self.plain_spectra, "centroided": self.centroid_spectra}
        for k, (options, base, args) in enumerate(cases):
            with self.subTest(options=options):
                got = read_spectra(self.export(f"case{k}", *options))
                expected = model(bases[base], **args)
                self.assertTrue(expected, options)
                self.assertEqual([(s["id"], s["profile"], s["mz"].tolist(),
                                   s["intensity"].tolist()) for s in got], expected)
                # The spectrum index and the summaries follow the written points.
                self.assertEqual([s["index"] for s in got], list(range(len(got))))
                for s in got:
                    p = s["params"]
                    self.assertAlmostEqual(float(p["total ion current"]),
                                           float(np.sum(s["intensity"], dtype=np.float64)),
                                           delta=1e-3 * max(1.0, float(p["total ion current"])))
                    if len(s["intensity"]):
                        base_peak = int(np.argmax(s["intensity"]))
                        self.assertEqual(np.float32(p["base peak m/z"]), s["mz"][base_peak])

    def test_centroided_scans_and_profile_scans(self):
        # --centroid picks every profile scan (now "centroid spectrum", far fewer points) and
        # leaves the scans stored centroided as they were.
        for plain, picked in zip(self.plain_spectra, self.centroid_spectra):
            self.assertEqual(plain["id"], picked["id"])
            self.assertFalse(picked["profile"])
            if plain["profile"]:
                self.assertIn("centroid spectrum", picked["params"])
                self.assertNotIn("profile spectrum", picked["params"])
                self.assertLess(len(picked["mz"]), len(plain["mz"]) / 3)
            else:
                self.assertEqual(picked["mz"].tolist(), plain["mz"].tolist())
                self.assertEqual(picked["intensity"].tolist(), plain["intensity"].tolist())

    def test_the_mzml_names_each_step_in_order(self):
        path = self.export("steps", "--remove-zeros", "--top", "9", "--min-intensity", "2",
                           "--mz", "100-900", "--centroid", "--time", "0-2", "--scans", "1-150",
                           "--ms-levels", "1,2")
        root = ET.parse(path).getroot()
        processings = {d.get("id"): d for d in root.iter("{http://psi.hupo.org/ms/mzml}"
                                                         "dataProcessing")}
        spectrum_list = root.find(".//m:spectrumList", NS)
        default = processings[spectrum_list.get("defaultDataProcessingRef")]
        steps = [(int(m.get("order")), m.find("m:cvParam", NS).get("accession"),
                  m.find("m:userParam", NS).get("value") if m.find("m:userParam", NS) is not None
                  else None) for m in default.findall("m:processingMethod", NS)]
        self.assertEqual(steps, [
            (0, DATA_FILTERING, "1,2"), (1, DATA_FILTERING, "1-150"), (2, DATA_FILTERING, "0-2"),
            (3, PEAK_PICKING, steps[3][2]), (4, DATA_FILTERING, "100-900"),
            (5, THRESHOLDING, "2"), (6, THRESHOLDING, "9"), (7, DATA_FILTERING, steps[7][2]),
            (8, CONVERSION, None)])
        for m in default.findall("m:processingMethod", NS):
            self.assertEqual(m.get("softwareRef"), "plraw")
        software = root.find(".//m:software", NS)
        self.assertEqual(software.get("id"), "plraw")
        self.assertRegex(software.get("version"), r"^\d+\.\d+")
        # Every spectrum's data processing names the steps; the chromatograms, which the
        # options do not touch, keep the plain conversion's.
        for s in root.iter("{http://psi.hupo.org/ms/mzml}spectrum"):
            ref = s.get("dataProcessingRef") or spectrum_list.get("defaultDataProcessingRef")
            self.assertTrue(ref.endswith("_processed"), ref)
            methods = processings[ref].findall("m:processingMethod", NS)
            self.assertEqual([m.find("m:cvParam", NS).get("accession") for m in methods][-9:],
                             [a for _, a, _ in steps])
        # The function TICs (from the index) keep the plain conversion's data processing; the
        # run's TIC, made of the spectra as written, refers to theirs.
        chromatograms = root.find(".//m:chromatogramList", NS)
        self.assertFalse(chromatograms.get("defaultDataProcessingRef").endswith("_processed"))
        refs = {c.get("id"): c.get("dataProcessingRef") for c in chromatograms}
        self.assertEqual(refs["TIC"], "plraw_conversion_processed")
        self.assertIsNone(refs["TIC function=1"])
        self.assertEqual(xmllint(path, SCHEMA).returncode, 0)

    def test_a_selection_that_leaves_nothing(self):
        # Spectra selected out of every function: a valid document without spectra (the
        # chromatograms stay), and an MGF file without entries.
        for options in (["--time", "50-60"], ["--ms-levels", "5"], ["--scans", "999-1000"]):
            with self.subTest(options=options):
                path = self.export("empty", *options)
                root = ET.parse(path).getroot()
                self.assertEqual(root.find(".//m:spectrumList", NS).get("count"), "0")
                r = xmllint(path, SCHEMA)
                self.assertEqual(r.returncode, 0, r.stderr)
        bare = self.export("empty-bare", "--time", "50-60", "--no-chromatograms", "--no-traces")
        r = xmllint(bare, PLAIN_SCHEMA)
        self.assertEqual(r.returncode, 0, r.stderr)
        mgf = self.export("empty", "--time", "50-60", extension=".mgf")
        self.assertEqual(os.path.getsize(mgf), 0)

    def test_mgf_holds_the_same_points(self):
        # MGF entries of picked and filtered scans are the mzML's spectra of the same options.
        options = ["--centroid", "--functions", "1,2", "--top", "6"]
        mzml = read_spectra(self.export("mgf-twin", *options))
        mgf = self.export("mgf-twin", *options, extension=".mgf")
        with open(mgf) as f:
            entries = [block for block in f.read().split("END IONS") if "BEGIN IONS" in block]
        self.assertEqual(len(entries), len(mzml))
        for entry, s in zip(entries, mzml):
            peaks = [tuple(float(np.float32(v)) for v in line.split())
                     for line in entry.splitlines()
                     if line and line[0].isdigit()]
            self.assertEqual(peaks, list(zip(s["mz"].tolist(), s["intensity"].tolist())))

    def test_centroid_picks_the_scans_plraw_spectrum_centroid_picks(self):
        # One answer of the library says which scans are picked: the survey's profile scans
        # are, the MS/MS scans stored centroided are not, and neither are the MRM channels,
        # whose index says profile.
        def points(rows):
            return [(float(np.float32(m)), float(np.float32(y))) for m, y in rows]

        for function in ("1", "2", "3"):
            mgf = self.export(f"picked-{function}", "--centroid", "--functions", function,
                              extension=".mgf")
            with open(mgf) as f:
                entries = [block for block in f.read().split("END IONS") if "BEGIN IONS" in block]
            exported = [points(line.split() for line in entry.splitlines()
                               if line and line[0].isdigit()) for entry in entries]
            printed = {}
            for r in json.loads(plraw_ok("spectrum", DEMO_DIR, function, "1-200", "--centroid",
                                         "--json")):
                printed.setdefault(r["scan"], []).append((r["mass"], r["intensity"]))
            self.assertEqual(exported, [points(printed[s]) for s in sorted(printed)], function)

    def test_threads_and_blocks_give_the_same_bytes(self):
        options = ["--centroid", "--time", "0.3-1.7", "--mz", "150-950", "--top", "25",
                   "--remove-zeros", "--min-intensity", "1"]
        outputs = []
        for k, extra in enumerate((["--threads", "1"], ["--threads", "4", "--block-scans", "3"],
                                   ["--threads", "8", "--block-points", "1000"])):
            with open(self.export(f"threads{k}", *options, *extra), "rb") as f:
                outputs.append(f.read())
        self.assertEqual(outputs[1], outputs[0])
        self.assertEqual(outputs[2], outputs[0])

    def test_openms_reads_a_centroided_export(self):
        r = subprocess.run(["FileInfo", "-in", self.centroided, "-v"], capture_output=True,
                           text=True)
        self.assertIn("Success - the file is valid!", r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"peak type from metadata: centroided|centroid")
        features = self.fx.tmp("processing-centroided.featureXML")
        survey = self.export("survey-centroided", "--centroid", "--ms-levels", "1")
        r = subprocess.run(["FeatureFinderCentroided", "-in", survey, "-out", features],
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        found = list(ET.parse(features).getroot().iter("feature"))
        self.assertTrue(found, "no feature in the demo's centroided survey")

    def test_usage_errors_name_the_option(self):
        out = self.fx.tmp("processing-never.mzML")
        cases = [
            (["--ms-levels", "0"], "--ms-levels"), (["--ms-levels", "x"], "--ms-levels"),
            (["--scans", "5-2"], "--scans"), (["--scans", "0-2"], "--scans"),
            (["--scans", "1.5-3"], "--scans"), (["--time", "2-1"], "--time"),
            (["--time", "nan-1"], "--time"), (["--time", "1"], "--time"),
            (["--mz", "900-100"], "--mz"), (["--mz", "-5-100"], "--mz"),
            (["--min-intensity", "inf"], "--min-intensity"), (["--top", "0"], "--top"),
            (["--top", "-1"], "--top"),
        ]
        for args, option in cases:
            with self.subTest(args=args):
                r = plraw("export", DEMO_DIR, "-o", out, *args)
                self.assertEqual(r.code, 2, r.err)
                self.assertRegex(r.messages, rf"^plraw: {re.escape(option)}: .+\n.*--help.*\n$")
        self.assertFalse(os.path.exists(out))


class GzipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = fixture()

    def export(self, path, *options, directory=DEMO_DIR):
        plraw_ok("export", directory, "-o", path, "-q", "--force", *options)
        with open(path, "rb") as f:
            return f.read()

    def test_decompressed_bytes_are_the_plain_export(self):
        # The demo's mzML is larger than a member: the file holds several, and its bytes do
        # not depend on the threads.
        plains = {}
        for plain_name, options in (("gz.mzML", []), ("gz.mgf", []),
                                    ("gz-processed.mzML", ["--centroid", "--top", "10"])):
            with self.subTest(name=plain_name, options=options):
                plain = plains[plain_name] = self.export(self.fx.tmp(plain_name), *options)
                compressed = [self.export(self.fx.tmp(plain_name.replace(".", f"{t}.") + ".gz"),
                                          *options, "--threads", str(t)) for t in (1, 3, 8)]
                self.assertEqual(gzip.decompress(compressed[0]), plain)
                self.assertEqual(compressed[1], compressed[0])
                self.assertEqual(compressed[2], compressed[0])
                members, rest = 0, compressed[0]
                while rest:
                    d = zlib.decompressobj(wbits=31)
                    d.decompress(rest)
                    rest, members = d.unused_data, members + 1
                self.assertEqual(members, max(1, -(-len(plain) // (4 << 20))))
        # Standard output with --gzip, and an upper-case name.
        r = subprocess.run([os.environ.get("PLRAW", "plraw"), "export", DEMO_DIR, "-o", "-",
                            "-q", "--gzip"], capture_output=True)
        self.assertEqual(gzip.decompress(r.stdout), plains["gz.mzML"])
        upper = self.export(self.fx.tmp("GZ-UPPER.MZML.GZ"), "--centroid", "--top", "10")
        self.assertEqual(gzip.decompress(upper), plains["gz-processed.mzML"])

    def test_readers_take_the_gzip_mzml(self):
        import pymzml
        path = self.fx.tmp("gz-read.mzML.gz")
        self.export(path, "--centroid")
        plain = read_spectra(self.export_plain_twin(path))
        run = pymzml.run.Reader(path)
        got = [(s.ID, s.mz.tolist()) for s in run]
        self.assertEqual([(int(s["id"].split("=")[1]), s["mz"].astype(float).tolist())
                          for s in plain], [(i, [float(np.float32(m)) for m in mz])
                                            for i, mz in got])
        # OpenMS inflates the file as it loads it (its schema check reads the bytes as they
        # are, so -v is for the plain file).
        def summary(name):
            r = subprocess.run(["FileInfo", "-in", name], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            return r.stdout.split("-- General information --")[1].split("FileInfo took")[0]

        compressed = summary(path)
        self.assertIn(f"Number of spectra: {len(plain)}\n", compressed)
        self.assertEqual(compressed.replace(path, ""),
                         summary(self.export_plain_twin(path)).replace(
                             self.export_plain_twin(path), ""))

    def export_plain_twin(self, path):
        twin = path[:-3].replace(".mzML", "-twin.mzML")
        self.export(twin, "--centroid")
        return twin

    def test_output_names(self):
        out = self.fx.tmp("gz-names")
        os.makedirs(out, exist_ok=True)
        cases = [
            (["-o", os.path.join(out, "run.txt")], 2, r"plraw: -o: .*none of \.mzML, \.mgf.*"),
            (["-o", os.path.join(out, "run.gz")], 2, r"plraw: -o: .*none of .*"),
            (["-o", os.path.join(out, "run.mzML"), "--gzip"], 2, r"plraw: --gzip: .*\.gz.*"),
            (["-o", os.path.join(out, "run.mgf.gz"), "--format", "mzml"], 2,
             r"plraw: --format: .*contradicts.*"),
        ]
        for args, status, pattern in cases:
            with self.subTest(args=args):
                r = plraw("export", DEMO_DIR, "-q", *args)
                self.assertEqual(r.code, status, r.err)
                self.assertRegex(r.messages.splitlines()[0], "^" + pattern + "$")
        self.assertEqual(os.listdir(out), [])
        # --format names what a name of another extension holds; -d takes .gz with --gzip.
        text = self.export(os.path.join(out, "run.txt"), "--format", "mgf")
        self.assertTrue(text.startswith(b"BEGIN IONS"))
        plraw_ok("export", DEMO_DIR, "-d", out, "-q", "--gzip")
        plraw_ok("export", DEMO_DIR, "-d", out, "-q", "--format", "mgf")
        self.assertEqual(sorted(os.listdir(out)), ["Demo.mgf", "Demo.mzML.gz", "run.txt"])
        # An existing .gz is replaced only with --force, through its .part.
        r = plraw("export", DEMO_DIR, "-d", out, "-q", "--gzip")
        self.assertEqual(r.code, 2, r.err)
        self.assertEqual(sorted(os.listdir(out)), ["Demo.mgf", "Demo.mzML.gz", "run.txt"])


if __name__ == "__main__":
    unittest.main()
