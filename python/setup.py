"""Builds plraw._plraw with the repository's CMake build (library sources included).

The package lives in python/ of the plraw repository and needs the rest of the checkout beside
it: `pip install --no-build-isolation ./python` builds in place, so ../CMakeLists.txt is found.
CMake, a C++17 compiler, pybind11-dev, the interpreter's development files and the libraries of
the export writer that the module links (libssl-dev, libdeflate-dev, nlohmann-json3-dev) must be
installed; nothing is downloaded.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*PellarinRaw\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("cannot find the project version in CMakeLists.txt")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not (ROOT / "CMakeLists.txt").is_file() or not (ROOT / "api").is_dir():
            raise RuntimeError(
                "plraw's Python package must be built from a checkout of the whole repository"
            )
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        config = "Debug" if self.debug else "Release"
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={config}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DPLRAW_BUILD_PYTHON=ON", "-DPLRAW_PYTHON_REQUIRED=ON",
            "-DPLRAW_BUILD_TESTS=OFF", "-DPLRAW_BUILD_TOOLS=OFF",
            "-DPLRAW_BUILD_BENCH=OFF", "-DPLRAW_BUILD_FUZZ=OFF",
        ])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.check_call([
            "cmake", "--build", str(build_dir), "--config", config,
            "--target", "plraw_python", "--parallel", jobs,
        ])
        built = sorted((build_dir / "python" / "package" / "plraw").glob("_plraw*"))
        if not built:
            raise RuntimeError("the CMake build produced no plraw._plraw module")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("plraw._plraw")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
