"""plraw export: what it may write and where. Every output target (new and existing files,
symbolic links, device nodes made in a temporary directory, FIFOs, paths inside a run, a full file
system) with the exit status, the message and what is left on disk; signals during an export; the
format named by the file's extension; the document of an empty selection."""

import fcntl
import itertools
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plrawtest import DEMO_DIR, FIXTURE_WRITER, PLRAW, fixture, plraw, plraw_ok  # noqa: E402

SCHEMAS = {"indexedmzML": "/usr/share/openms/SCHEMAS/mzML_idx_1_10.xsd",
           "mzML": "/usr/share/openms/SCHEMAS/mzML_1_10.xsd"}
ROOT = os.geteuid() == 0


def listing(directory):
    """{name: (kind, size)} of a directory, not following links."""
    out = {}
    for name in sorted(os.listdir(directory)):
        st = os.lstat(os.path.join(directory, name))
        out[name] = (stat.S_IFMT(st.st_mode), st.st_size if stat.S_ISREG(st.st_mode) else 0)
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


class OutputTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = fixture()
        cls.reference = cls.fx.tmp("reference.mzML")
        plraw_ok("export", cls.fx.dir, "-o", cls.reference, "-q")
        cls.document = read(cls.reference)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="plraw-out-", dir=self.fx.root)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def test_output_targets(self):
        run = self.fx.dir
        old = b"an older file\n"

        def regular(name, content=old):
            with open(self.path(name), "wb") as f:
                f.write(content)

        def device(name, major, minor):
            os.mknod(self.path(name), 0o666 | stat.S_IFCHR, os.makedev(major, minor))

        held = []  # .part files locked as a running export locks its own

        def hold(name):
            regular(name, b"in progress")
            f = open(self.path(name), "rb")
            fcntl.flock(f, fcntl.LOCK_EX)
            held.append(f)

        def is_device(name, major, minor):
            st = os.lstat(self.path(name))
            return stat.S_ISCHR(st.st_mode) and st.st_rdev == os.makedev(major, minor)

        # (name, root only, set-up, arguments, exit status, message pattern, check of the disk)
        cases = [
            ("new file", False, lambda: None, ["-o", self.path("out.mzML")], 0, r"^$",
             lambda: read(self.path("out.mzML")) == self.document),
            ("existing file", False, lambda: regular("out.mzML"),
             ["-o", self.path("out.mzML")], 2, r"^plraw: -o: .*out\.mzML exists \(--force",
             lambda: read(self.path("out.mzML")) == old),
            ("existing file, --force", False, lambda: regular("out.mzML"),
             ["-o", self.path("out.mzML"), "--force"], 0, r"^$",
             lambda: read(self.path("out.mzML")) == self.document),
            ("existing MGF file", False, lambda: regular("out.mgf"),
             ["-o", self.path("out.mgf")], 2, r"exists \(--force",
             lambda: read(self.path("out.mgf")) == old),
            ("existing file in -d", False, lambda: regular("Fixture.mzML"),
             ["-d", self.work], 2, r"^plraw: -d: .*Fixture\.mzML exists \(--force",
             lambda: read(self.path("Fixture.mzML")) == old),
            ("existing file in -d, --force", False, lambda: regular("Fixture.mzML"),
             ["-d", self.work, "--force"], 0, r"^$",
             lambda: read(self.path("Fixture.mzML")) == self.document),
            ("link to a file", False,
             lambda: (regular("target.mzML"), os.symlink("target.mzML", self.path("link"))),
             ["-o", self.path("link"), "--force"], 0, r"^$",
             lambda: os.readlink(self.path("link")) == "target.mzML" and
             read(self.path("target.mzML")) == self.document),
            ("link to nothing yet", False, lambda: os.symlink("new.mzML", self.path("link")),
             ["-o", self.path("link")], 0, r"^$",
             lambda: os.path.islink(self.path("link")) and
             read(self.path("new.mzML")) == self.document),
            ("link into the run", False,
             lambda: os.symlink(os.path.join(run, "x.mzML"), self.path("link")),
             ["-o", self.path("link")], 2, r"^plraw: -o: .*is inside the input run",
             lambda: not os.path.exists(os.path.join(run, "x.mzML"))),
            ("directory", False, lambda: os.mkdir(self.path("dir")), ["-o", self.path("dir")], 2,
             r"^plraw: -o: .*dir is a directory", lambda: os.listdir(self.path("dir")) == []),
            ("inside the run", False, lambda: None, ["-o", os.path.join(run, "x.mzML")], 2,
             r"^plraw: -o: .*is inside the input run", lambda: True),
            ("-d inside the run", False, lambda: None, ["-d", os.path.join(run, "sub")], 2,
             r"^plraw: -d: .*is inside the input run", lambda: True),
            ("leftover .part of a killed export", False,
             lambda: regular("out.mzML.part", b"cut short"), ["-o", self.path("out.mzML")], 0,
             r"^$", lambda: read(self.path("out.mzML")) == self.document),
            ("a .part that is a link", False,
             lambda: (regular("victim"), os.symlink("victim", self.path("out.mzML.part"))),
             ["-o", self.path("out.mzML")], 1, r"^plraw: .*out\.mzML: .*not a regular file",
             lambda: read(self.path("victim")) == old and os.path.islink(
                 self.path("out.mzML.part"))),
            ("a .part that another export is writing", False, lambda: hold("out.mzML.part"),
             ["-o", self.path("out.mzML")], 1, r"^plraw: .*out\.mzML\.part is being written by "
             r"another export\n$", lambda: read(self.path("out.mzML.part")) == b"in progress" and
             not os.path.exists(self.path("out.mzML"))),
            ("null device", True, lambda: device("null", 1, 3), ["-o", self.path("null")], 0,
             r"^$", lambda: is_device("null", 1, 3)),
            ("full device", True, lambda: device("full", 1, 7), ["-o", self.path("full")], 1,
             r"^plraw: .*full: No space left on device\n$", lambda: is_device("full", 1, 7)),
        ]
        before = listing(run)
        for name, root_only, setup, args, code, message, check in cases:
            with self.subTest(name):
                if root_only and not ROOT:
                    self.skipTest("mknod needs root")
                shutil.rmtree(self.work)
                os.mkdir(self.work)
                setup()
                r = plraw("export", run, "-q", *args)
                self.assertEqual(r.code, code, r.err)
                self.assertRegex(r.messages, message)
                self.assertTrue(check(), listing(self.work))
                # Nothing half-written is left, and the run is as it was.
                self.assertEqual([n for n in os.listdir(self.work) if n.endswith(".part") and
                                  not os.path.islink(self.path(n)) and not held], [])
                self.assertEqual(listing(run), before)
                for f in held:
                    f.close()
                held.clear()

    def test_table_and_plot_outputs(self):
        # Tables and pictures replace an earlier file of their name, but never write into a run
        # or rename over anything that is not a regular file.
        run = self.fx.dir
        before = listing(run)
        commands = (["info", run], ["stats", run, 1], ["plot", run, 1, "--tic"])
        for command in commands:
            with self.subTest(command[0]):
                out = self.path("out")
                for _ in range(2):  # the second write replaces the first
                    r = plraw(*command, "-o", out)
                    self.assertEqual(r.code, 0, r.err)
                self.assertEqual(read(out), plraw_ok(*command, "-o", "-").encode())
                for target in (os.path.join(run, "out"), os.path.join(run, "_func001.dat")):
                    r = plraw(*command, "-o", target)
                    self.assertEqual(r.code, 1, r.err)
                    self.assertRegex(r.messages, r"^plraw: -o: .*is inside the raw data directory")
                self.assertEqual(listing(run), before)
                if ROOT:
                    os.mknod(self.path("null"), 0o666 | stat.S_IFCHR, os.makedev(1, 3))
                    self.assertEqual(plraw(*command, "-o", self.path("null")).code, 0)
                    self.assertTrue(stat.S_ISCHR(os.lstat(self.path("null")).st_mode))
                    os.remove(self.path("null"))
                self.assertEqual(sorted(os.listdir(self.work)), ["out"])
                os.remove(out)

    def test_fifo_is_written_as_a_stream(self):
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        received = []
        reader = threading.Thread(target=lambda: received.append(read(fifo)))
        reader.start()
        r = plraw("export", self.fx.dir, "-q", "-o", fifo)
        reader.join()
        self.assertEqual(r.code, 0, r.err)
        # Offsets and checksum are those of the file: a stream is the same bytes.
        self.assertEqual(received, [self.document])
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(os.listdir(self.work), ["fifo"])
        # Without a reader the export waits in the open; a signal ends the wait quietly.
        p = subprocess.Popen([PLRAW, "export", self.fx.dir, "-q", "-o", fifo],
                             stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wchan = f"/proc/{p.pid}/wchan"
        for _ in range(3000):  # until it waits for a reader, where the kernel says so
            if not os.path.exists(wchan) or "partner" in open(wchan).read():
                break
            time.sleep(0.01)
        p.send_signal(signal.SIGTERM)
        err = p.communicate(timeout=60)[1].decode()
        self.assertEqual(p.returncode, 143, err)
        self.assertNotRegex(err, r"(?m)^plraw:")
        self.assertEqual(os.listdir(self.work), ["fifo"])

    def test_full_file_system(self):
        if not ROOT:
            self.skipTest("mounting a tmpfs needs root")
        mount = self.path("small")
        os.mkdir(mount)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                           capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {r.stderr.strip()}")
        try:
            for fmt in ("mzml", "mgf"):
                out = os.path.join(mount, "Demo." + fmt)
                r = plraw("export", DEMO_DIR, "-q", "--format", fmt, "--functions", "1,2",
                          "-o", out)
                self.assertEqual(r.code, 1, fmt)
                self.assertRegex(r.messages, r"^plraw: .*Demo\.\w+: No space left on device\n$")
                self.assertEqual(os.listdir(mount), [])
        finally:
            subprocess.run(["umount", mount], check=True)

    def test_file_size_limit(self):
        # Past `ulimit -f` a write fails as on a full disk: the reason, exit 1, nothing left.
        run = DEMO_DIR
        commands = [  # (output file, command)
            ("Demo.mzML", ["export", run, "-q"]),
            ("Demo.mgf", ["export", run, "-q", "--format", "mgf"]),
            ("report.html", ["report", run, "-q"]),
            ("table.tsv", ["table", "--xic", "500", "--tolerance", "1", *[run] * 8]),
            ("table.json", ["table", "--xic", "500", "--tolerance", "1", "--json", *[run] * 8]),
        ]
        for name, command in commands:
            with self.subTest(name):
                out = self.path(name)
                r = subprocess.run(["bash", "-c", 'ulimit -f 4 && exec "$@"', "bash", PLRAW,
                                    *command, "-o", out], capture_output=True, text=True,
                                   stdin=subprocess.DEVNULL, timeout=300)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertRegex(r.stderr, rf"(?m)^plraw: {re.escape(out)}: File too large\n\Z")
                self.assertEqual(os.listdir(self.work), [])

    def test_signal_during_an_export(self):
        if not os.path.isdir(self.fx.tmp("Long.raw")):
            subprocess.run([FIXTURE_WRITER, self.fx.root, "--long"], check=True)
        run = self.fx.tmp("Long.raw")
        # A study table stops as an export does, between runs.
        commands = [("long.mzML", ["export", run, "-q", "--force"]),
                    ("long.tsv", ["table", "--xic", "500", "--tolerance", "1", run, run])]
        for (name, command), (sig, code) in itertools.product(
                commands, ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129),
                           (signal.SIGKILL, -9))):
            out = self.path(name)
            with self.subTest(command[0], signal=sig.name):
                p = subprocess.Popen([PLRAW, *command, "-o", out],
                                     stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
                # Hold the export still while its .part exists, then signal it.
                while not os.path.exists(out + ".part") and p.poll() is None:
                    time.sleep(0.001)
                p.send_signal(signal.SIGSTOP)
                self.assertTrue(os.path.exists(out + ".part"), "the export ended too soon")
                p.send_signal(sig)
                p.send_signal(signal.SIGCONT)
                err = p.communicate(timeout=60)[1].decode()
                self.assertEqual(p.returncode, code, err)
                self.assertFalse(os.path.exists(out))
                if sig == signal.SIGKILL:
                    # Killed: the .part stays, and the next export over the name removes it.
                    self.assertTrue(os.path.exists(out + ".part"))
                    plraw_ok(*command, "-o", out)
                    self.assertEqual(sorted(os.listdir(self.work)), [name])
                    os.remove(out)
                else:
                    self.assertEqual(os.listdir(self.work), [])

    def test_format_from_the_extension(self):
        run = self.fx.dir
        cases = [  # (file name, --format, exit status, format written)
            ("out.mgf", None, 0, "mgf"),
            ("out.MGF", None, 0, "mgf"),
            ("out.mzML", None, 0, "mzml"),
            ("out.txt", None, 2, None),  # an extension of no format needs --format
            ("out.txt", "mgf", 0, "mgf"),
            ("out.txt", "mzml", 0, "mzml"),
            ("out.mzml", "mzml", 0, "mzml"),
            ("out.mgf", "mzml", 2, None),
            ("out.mzML", "mgf", 2, None),
        ]
        for name, fmt, code, written in cases:
            with self.subTest(name=name, format=fmt):
                out = self.path(name)
                r = plraw("export", run, "-q", "--force", "-o", out,
                          *(["--format", fmt] if fmt else []))
                self.assertEqual(r.code, code, r.err)
                if code:
                    self.assertRegex(r.messages, r"^plraw: --format: .*contradicts" if fmt else
                                     r"^plraw: -o: the name .*out\.txt ends in none of \.mzML, "
                                     r"\.mgf, \.mzML\.gz, \.mgf\.gz \(--format says what to write\)")
                    self.assertFalse(os.path.exists(out))
                    continue
                head = read(out)[:40]
                self.assertEqual(head.startswith(b"BEGIN IONS"), written == "mgf", head)
                self.assertEqual(head.startswith(b"<?xml"), written == "mzml", head)
                os.remove(out)

    def test_keep_tree_places_each_run_below_the_output_folder(self):
        # Two runs of one name from different folders: refused without --keep-tree, each at its
        # own place with it; a run outside ROOT, and --keep-tree without -d, are refused.
        tree = self.path("tree")
        runs = [os.path.join(tree, "day1", "A.raw"), os.path.join(tree, "day2", "x", "A.raw")]
        for run in runs:
            shutil.copytree(self.fx.dir, run)
        outside = self.path("elsewhere.raw")
        shutil.copytree(self.fx.dir, outside)
        out = self.path("out")
        r = plraw("export", *runs, "-q", "-d", out)
        self.assertEqual(r.code, 2, r.err)
        self.assertRegex(r.messages, r"^plraw: -d: two runs would both write ")
        cases = [  # (arguments, exit status, message or None, files written below out)
            ([*runs, "-d", out, "--keep-tree", tree], 0, None,
             ["day1/A.mzML", "day2/x/A.mzML"]),
            ([runs[1], "-d", out, "--keep-tree", os.path.join(tree, "day2", ".", "")], 0, None,
             ["x/A.mzML"]),
            ([runs[0], "-d", out, "--keep-tree", runs[0], "--format", "mgf"], 0, None, ["A.mgf"]),
            ([runs[0], outside, "-d", out, "--keep-tree", tree], 2,
             r"^plraw: --keep-tree: the run .*elsewhere\.raw is not inside ", []),
            ([runs[0], "-o", self.path("one.mzML"), "--keep-tree", tree], 2, r"--keep-tree", []),
            ([*runs, "-d", tree, "--keep-tree", tree], 0, None, None),
        ]
        for arguments, code, message, written in cases:
            with self.subTest(arguments=arguments):
                r = plraw("export", "-q", *arguments)
                self.assertEqual(r.code, code, r.err)
                if message:
                    self.assertRegex(r.messages, message)
                if written is not None:
                    found = sorted(os.path.relpath(os.path.join(d, n), out)
                                   for d, _, names in os.walk(out) for n in names)
                    self.assertEqual(found, written)
                if code == 0 and written:
                    with open(os.path.join(out, written[0]), "rb") as f:
                        self.assertEqual(f.read(6), b"<?xml " if written[0].endswith("mzML")
                                         else b"BEGIN ")
                shutil.rmtree(out, ignore_errors=True)
        # Written beside the runs, never inside them.
        self.assertTrue(os.path.isfile(os.path.join(tree, "day2", "x", "A.mzML")))
        for run in runs:
            self.assertEqual(listing(run), listing(self.fx.dir))

    def test_empty_selection_is_a_valid_document(self):
        # Function 4 has no scans: the file has no spectrum; without traces, nothing to index.
        for extra, root in (([], "indexedmzML"), (["--no-traces"], "mzML")):
            with self.subTest(extra=extra):
                out = self.path("empty.mzML")
                plraw_ok("export", self.fx.dir, "-q", "--force", "--functions", "4", "-o", out,
                         *extra)
                text = read(out).decode()
                self.assertIn(f"\n<{root} " if root == "indexedmzML" else "\n  <mzML ", text)
                self.assertIn('<spectrumList count="0"', text)
                self.assertNotIn('<index name="spectrum">', text)
                r = subprocess.run(["xmllint", "--noout", "--schema", SCHEMAS[root], out],
                                   capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stderr)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        fixture().cleanup()
