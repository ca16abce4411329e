"""The README's code blocks, read from README.md as it is, run as tests: an example that no longer
compiles, runs or matches the library fails here.

    Fences        every fence is closed on a line of its own and every block names its language
                  (a fence with text after it swaps code and prose for the rest of the page)
    CppBlocks     ```cpp blocks: a complete program (it has main) is compiled as it is, a fragment
                  inside a main that opens the run as `reader`; each is linked with the shared
                  library and run on the demo run
    ShellBlocks   ```sh blocks of plraw commands: each command is run against the demo run, a
                  copy of it and a small study, from a scratch directory
    PythonBlocks  ```python blocks: run with the run and study paths they name put in place

A block that cannot run here (it needs a cluster of other hosts) is marked in the README by an
HTML comment `<!-- not run: why -->` on the line before its fence. The paths the examples name
are replaced by the test's (PATHS below); nothing else of a block is changed but the watch's idle
time, shortened so that the test does not wait five minutes.

The environment gives the build's files: PLRAW_DEMO_DIR, and for the C++ blocks PLRAW_CXX,
PLRAW_CXX_FLAGS, PLRAW_API_DIR and PLRAW_LIBRARY, for the shell blocks PLRAW and
PLRAW_STUDY_WRITER, for the Python blocks the package on PYTHONPATH and PLRAW_STUDY_WRITER.
"""

import contextlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
LANGUAGES = {"cpp", "cmake", "sh", "python"}
NOT_RUN = re.compile(r"^<!-- not run: .+ -->$")


class Block:
    def __init__(self, language, line, text, not_run):
        self.language = language
        self.line = line  # of the opening fence, counted from 1
        self.text = text
        self.not_run = not_run

    def __repr__(self):
        return f"README.md:{self.line} ({self.language})"


def read_blocks(path=README):
    """The fenced blocks of a Markdown file; raises ValueError where a fence is malformed."""
    name = os.path.basename(path)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("```"):
            i += 1
            continue
        opening = i
        language = line[3:].strip()
        if "`" in language:
            raise ValueError(f"{name}:{i + 1}: a fence opens with {line!r}")
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise ValueError(f"{name}:{opening + 1}: the block is never closed")
        if lines[i].strip() != "```":
            raise ValueError(f"{name}:{i + 1}: text after the closing fence: {lines[i]!r}")
        before = lines[opening - 1].strip() if opening > 0 else ""
        blocks.append(Block(language, opening + 1, "\n".join(body) + "\n",
                            bool(NOT_RUN.match(before))))
        i += 1
    return blocks


def blocks_of(language):
    return [b for b in read_blocks() if b.language == language and not b.not_run]


def scratch(test):
    path = tempfile.mkdtemp(prefix="plraw-readme-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def make_study(test, root):
    study = os.path.join(root, "study")
    subprocess.run([os.environ["PLRAW_STUDY_WRITER"], study, "3"], check=True,
                   stdout=subprocess.DEVNULL)
    return study


def put_paths(text, paths):
    for name, path in paths.items():
        text = text.replace(name, path)
    return text


class Fences(unittest.TestCase):
    def test_every_fence_is_closed_alone_and_names_its_language(self):
        blocks = read_blocks()
        self.assertTrue(blocks)
        for block in blocks:
            self.assertIn(block.language, LANGUAGES, block)

    def test_a_fence_followed_by_text_is_found(self):
        # The fault that once swapped code and prose below a block.
        root = scratch(self)
        path = os.path.join(root, "page.md")
        with open(path, "w") as f:
            f.write("text\n\n```cpp\nint x;\n``` More text.\n\n```cpp\nint y;\n```\n")
        with self.assertRaisesRegex(ValueError, "page.md:5: text after the closing fence"):
            read_blocks(path)


# A fragment runs inside this program. `use` stands for what a caller does with the values.
FRAGMENT = """\
#include <PellarinRaw.h>

#include <cstdio>
#include <vector>

using namespace Corlane::Lib::PellarinRaw;

template <class... Values>
static void use(const Values&...) {{}}

int main(int argc, char** argv) {{
    if (argc != 2) return 2;
    try {{
        PellarinRawReader reader(argv[1]);
#line {line} "README.md"
{body}
    }} catch (const PellarinRawException& e) {{
        std::fprintf(stderr, "%s: %s\\n", argv[1], e.what());
        return 1;
    }}
}}
"""


class CppBlocks(unittest.TestCase):
    def test_every_cpp_block_compiles_and_runs_on_the_demo_run(self):
        blocks = blocks_of("cpp")
        self.assertTrue(blocks)
        root = scratch(self)
        library = os.environ["PLRAW_LIBRARY"]
        for k, block in enumerate(blocks):
            with self.subTest(block=block):
                complete = re.search(r"\bint main\(", block.text) is not None
                if complete:
                    source = f'#line {block.line + 1} "README.md"\n' + block.text
                else:
                    source = FRAGMENT.format(line=block.line + 1, body=block.text)
                cpp = os.path.join(root, f"block{k}.cpp")
                program = os.path.join(root, f"block{k}")
                with open(cpp, "w") as f:
                    f.write(source)
                compiled = subprocess.run(
                    [os.environ["PLRAW_CXX"], "-std=c++17", "-Wall", "-Wextra", "-Wpedantic",
                     "-Werror", *shlex.split(os.environ.get("PLRAW_CXX_FLAGS", "")),
                     "-I", os.environ["PLRAW_API_DIR"], cpp, "-o", program, library,
                     "-Wl,-rpath," + os.path.dirname(library)],
                    capture_output=True, text=True)
                self.assertEqual(compiled.returncode, 0, compiled.stderr)
                ran = subprocess.run([program, os.environ["PLRAW_DEMO_DIR"]],
                                     capture_output=True, text=True, timeout=120)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertEqual(ran.stderr, "")
                if complete:
                    self.assertTrue(ran.stdout, "the program printed nothing")


class ShellBlocks(unittest.TestCase):
    def test_every_plraw_command_runs_on_the_demo_run(self):
        root = scratch(self)
        live = os.path.join(root, "Live.raw")
        shutil.copytree(os.environ["PLRAW_DEMO_DIR"], live)  # a run whose acquisition is over
        paths = {"build/release/demo/Demo.raw": os.environ["PLRAW_DEMO_DIR"],
                 "/data/study": make_study(self, root), "Live.raw": live}
        env = dict(os.environ)
        env["PATH"] = os.path.dirname(os.environ["PLRAW"]) + os.pathsep + env["PATH"]
        work = os.path.join(root, "work")
        os.mkdir(work)
        commands = 0
        for block in blocks_of("sh"):
            lines = [line for line in block.text.splitlines() if line.strip()]
            if not any(line.startswith("plraw ") for line in lines):
                continue  # not a block of plraw commands (building, installing, Dask)
            for line in lines:
                with self.subTest(block=block, command=line):
                    self.assertTrue(line.startswith("plraw "), "a block of plraw commands only")
                    command = put_paths(line, paths).replace("--idle-exit 300", "--idle-exit 1")
                    ran = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                         capture_output=True, text=True, timeout=300)
                    self.assertEqual(ran.returncode, 0, ran.stderr)
                    output = re.search(r"-o (\S+)", command.split("#")[0])
                    if output:
                        written = os.path.join(work, output.group(1))
                        self.assertGreater(os.path.getsize(written), 0, written)
                    else:
                        self.assertTrue(ran.stdout.strip(), "the command printed nothing")
                    commands += 1
        self.assertTrue(commands)


class PythonBlocks(unittest.TestCase):
    def run_block(self, block, paths):
        namespace = {"__name__": "readme"}
        code = compile("\n" * block.line + put_paths(block.text, paths), README, "exec")
        exec(code, namespace)
        return namespace

    def test_every_python_block_runs(self):
        import numpy as np

        blocks = blocks_of("python")
        self.assertTrue(blocks)
        root = scratch(self)
        paths = {"Sample.raw": os.environ["PLRAW_DEMO_DIR"],
                 "/data/study": make_study(self, root), "/data/mzml": os.path.join(root, "mzml")}
        os.mkdir(paths["/data/mzml"])
        ran = []
        printed = io.StringIO()
        for block in blocks:
            with self.subTest(block=block), contextlib.redirect_stdout(printed):
                ran.append(self.run_block(block, paths))
        # What the examples say they give, on the demo run (3 functions of 200 scans, the third
        # MRM with 3 transitions) and on the study of 3 runs.
        with self.subTest("the Python API example"):
            seen = next(names for names in ran if "daughters" in names)
            self.assertEqual(seen["daughters"].dtype, np.float32)
            self.assertEqual(len(seen["daughters"]), 3)
            self.assertEqual(seen["tic"].shape, (200,))
            self.assertEqual(seen["xics"].shape, (2, 200))
            self.assertEqual(seen["traces"].shape, (3, 200))
            self.assertEqual(len(seen["stats"]), 200)
            self.assertEqual(seen["ext"]["LockMass Correction"].shape, (200,))
            self.assertEqual([line.split(",")[0] for line in printed.getvalue().splitlines()],
                             ["Function(number=0", "Function(number=1", "Function(number=2"])
            self.assertEqual(seen["offsets"][-1], len(seen["mz"]))
        with self.subTest("the batch example"):
            seen = next(names for names in ran if "files" in names)
            self.assertEqual(sorted(set(seen["summary"]["run"])), seen["runs"])
            files = seen["files"]
            self.assertEqual(len(files), 3)
            self.assertFalse(files["error"].fillna("").any(), list(files["error"]))
            for output in files["output"]:
                self.assertGreater(os.path.getsize(output), 0)

if __name__ == "__main__":
    unittest.main()
