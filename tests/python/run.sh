#!/usr/bin/env bash
# The Python package as an integrator installs it: a fresh virtual environment of Debian's
# interpreter, the package installed offline, then its tests against the simulated devices.
#   run.sh <build dir> <source dir> [pytest arguments ...]
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
shift 2
work="$build/python-test"
rm -rf "$work"
mkdir -p "$work"
# pip builds in the directory it is given: a copy keeps the source tree clean.
cp -r "$source/python" "$work/src"
/usr/bin/python3 -m venv --system-site-packages "$work/env"
"$work/env/bin/pip" install --quiet --no-build-isolation --no-index "$work/src"
export QELTA_LIBRARY="$build/src/libqelta.so.2"
export QELTA_SIM="$build/sim/qelta-sim"
export QELTA_TOOL="$build/tools/qelta"
# From outside the source tree, so that the installed package is the one imported.
cd "$work"
exec "$work/env/bin/python" -m pytest -q -p no:cacheprovider "$source/tests/python" "$@"
