"""plraw export --numpress: MS-Numpress arrays in valid mzML (schema, OpenMS FileInfo), decoded
by OpenMS (FileConverter writes the arrays as plain floats) and read back with pymzml, equal to
what plraw spectrum prints within each codec's error; the codec of every array and its terms.

pymzml does not read numpress arrays itself here: it leaves the zlib stream of a numpress array
followed by zlib undecompressed (returning its bytes as values) and fails on plain ones, so the
arrays are decoded by OpenMS, and pymzml reads OpenMS's plain copy."""

import math
import os
import struct
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import DEMO_DIR, FIXTURE_WRITER, fixture, parse_tsv, plraw, plraw_ok  # noqa: E402

SCHEMA = "/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd"
NS = {"m": "http://psi.hupo.org/ms/mzml"}
# Codec -> (accession alone, accession followed by zlib)
TERMS = {"linear": ("MS:1002312", "MS:1002746"), "pic": ("MS:1002313", "MS:1002747"),
         "slof": ("MS:1002314", "MS:1002748")}


def f32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def codec_of(array):
    accessions = {c.get("accession") for c in array.findall("m:cvParam", NS)}
    for codec, pair in TERMS.items():
        if accessions & set(pair):
            zlib = pair[1] in accessions
            # Numpress arrays decode to 64-bit floats; nothing else declares a compression.
            assert "MS:1000523" in accessions and not accessions & {"MS:1000574", "MS:1000576"}
            return codec, zlib
    return "floats", "MS:1000574" in accessions


class NumpressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        fx = cls.fx = fixture()
        cls.raw_dir = fx.tmp("Numpress.raw")
        if not os.path.isdir(cls.raw_dir):
            subprocess.run([FIXTURE_WRITER, fx.root, "--numpress"], check=True)
        cls.files = {}
        for key, directory, options in (("zlib", cls.raw_dir, ["--numpress"]),
                                         ("plain", cls.raw_dir, ["--numpress", "--no-zlib"]),
                                         ("demo", DEMO_DIR, ["--numpress"])):
            path = fx.tmp(f"numpress-{key}.mzML")
            plraw_ok("export", directory, "-o", path, "-q", "--force", *options)
            cls.files[key] = path

    def test_schema_and_openms_validation(self):
        for key, path in self.files.items():
            r = subprocess.run(["xmllint", "--noout", "--stream", "--schema", SCHEMA, path],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, f"{key}: {r.stderr}")
            r = subprocess.run(["FileInfo", "-in", path, "-v"], capture_output=True, text=True)
            out = r.stdout + r.stderr
            self.assertIn("Success - the file is valid!", out, key)
            semantic = out.split("Semantically validating mzML file:")[1]
            # Only the generic source file format term may be refused (no --source-format).
            for line in semantic.split("\n"):
                if line.startswith("Error:") or line.startswith("<Error:"):
                    self.assertTrue("MS:1000560" in line or "'sourcefile_must'" in line,
                                    f"{key}: {line}")
            r = subprocess.run(["FileInfo", "-in", path, "-i"], capture_output=True, text=True)
            self.assertIn("Found a valid indexed mzML XML File", r.stdout + r.stderr, key)

    def test_codec_per_array(self):
        for key, zlib in (("zlib", True), ("plain", False)):
            spectra = ET.parse(self.files[key]).getroot().findall(".//m:spectrum", NS)
            self.assertEqual(len(spectra), 11)
            seen = set()
            for spectrum in spectra:
                mz, intensity = spectrum.findall(".//m:binaryDataArray", NS)
                function, scan = spectrum_place(spectrum)
                rows = parse_tsv(plraw_ok("spectrum", self.raw_dir, function, scan))
                values = [float(r["intensity"]) for r in rows]
                if not rows:
                    # Empty arrays stay uncompressed floats.
                    self.assertEqual(codec_of(mz), ("floats", False))
                    continue
                self.assertEqual(codec_of(mz), ("linear", zlib))
                # Whole numbers take the smaller exact codec, pic for small irregular counts,
                # linear for a profile peak (neighbours alike), or slof where that is smaller
                # still (large irregular counts).
                if min(values) < 0:
                    expected = ("floats",)
                elif all(v == int(v) for v in values):
                    expected = (("pic",) if max(values) < 16 else
                                ("slof",) if min(values) >= 1e6 else ("linear",))
                else:
                    expected = ("slof",)
                codec, compressed = codec_of(intensity)
                self.assertIn(codec, expected, f"{key} {function}/{scan}")
                self.assertEqual(compressed, zlib)
                seen.add(codec)
            self.assertEqual(seen, {"floats", "pic", "slof", "linear"}, key)

    def test_openms_decodes_what_plraw_prints_within_the_codec_error(self):
        import pymzml
        for key in ("zlib", "plain"):
            plain = self.fx.tmp(f"numpress-{key}-decoded.mzML")
            subprocess.run(["FileConverter", "-in", self.files[key], "-out", plain,
                            "-out_type", "mzML"], check=True, capture_output=True)
            spectra = ET.parse(self.files[key]).getroot().findall(".//m:spectrum", NS)
            places = {s.get("id"): spectrum_place(s) for s in spectra}
            decoded = {s.ID: (list(s.mz), list(s.i)) for s in pymzml.run.Reader(plain)}
            self.assertEqual(len(decoded), len(places), key)
            for native_id, (function, scan) in places.items():
                mz, intensity = decoded[int(native_id.split("=")[1])]
                rows = parse_tsv(plraw_ok("spectrum", self.raw_dir, function, scan))
                masses = [float(r["mass"]) for r in rows]
                values = [float(r["intensity"]) for r in rows]
                self.assertEqual(len(mz), len(masses))
                if not rows:
                    continue
                # linear: within 2^-24 of the largest m/z; OpenMS's copy rounds each decoded
                # value to a 32-bit float once more (at most 2^-24 of the value).
                bound = math.ldexp(max(masses), -24) * (1 + 1e-9)
                for got, want in zip(mz, masses):
                    self.assertLessEqual(abs(got - want), bound + math.ldexp(abs(want), -24),
                                         f"{key} {function}/{scan}")
                codec = codec_of(ET.parse(self.files[key]).getroot().find(
                    f".//m:spectrum[@id='{native_id}']", NS).findall(".//m:binaryDataArray",
                                                                    NS)[1])[0]
                if codec in ("floats", "pic", "linear"):
                    # Floats as written; pic and linear at fixed point 1 (whole numbers) are exact.
                    self.assertEqual([f32(v) for v in intensity], [f32(v) for v in values])
                else:
                    # slof: ln(x + 1) within 0.5 / fixed point (and the 32-bit rounding).
                    fixed_point = math.floor(65535 / max(1.0, math.log(max(values) + 1)))
                    for got, want in zip(intensity, values):
                        self.assertLessEqual(abs(math.log(got + 1) - math.log(want + 1)),
                                             0.5 / fixed_point * (1 + 1e-9) + 2 ** -23)

    def test_numpress_is_for_mzml_only(self):
        r = plraw("export", self.raw_dir, "-o", self.fx.tmp("numpress.mgf"), "--numpress")
        self.assertEqual(r.code, 2)
        self.assertIn("--numpress: only applies to mzML", r.err)


def spectrum_place(spectrum):
    """(function, scan) of an exported spectrum, from its title '... function F (...) scan S'."""
    title = next(c.get("value") for c in spectrum.findall("m:cvParam", NS)
                 if c.get("accession") == "MS:1000796")
    words = title.split()
    return int(words[words.index("function") + 1]), int(words[words.index("scan") + 1])


if __name__ == "__main__":
    unittest.main()
