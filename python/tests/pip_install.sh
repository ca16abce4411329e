#!/usr/bin/env bash
# Installs the package as users do (offline, without build isolation) into a fresh virtual
# environment, then imports it from there and opens a run with it.
# Usage: pip_install.sh PYTHON PACKAGE_SOURCE WORK_DIR RUN
set -euo pipefail
python=$1 source=$2 work=$3 run=$4
rm -rf "$work"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --no-build-isolation --no-index --no-cache-dir --quiet \
  "$source"
cd "$work"
env -u PYTHONPATH "$work/venv/bin/python" - "$run" <<'PY'
import pathlib
import sys

import plraw

where = pathlib.Path(plraw.__file__).resolve()
assert where.is_relative_to(pathlib.Path(sys.prefix).resolve()), where
assert where.with_name("__init__.pyi").is_file() and where.with_name("py.typed").is_file()
import plraw.batch  # the pure-Python part is installed beside the module

assert pathlib.Path(plraw.batch.__file__).resolve().parent == where.parent
with plraw.open(sys.argv[1]) as run:
    print(run, [f.type for f in run.functions])
PY
