#!/usr/bin/env bash
# Installs the build into a fresh prefix (the library, the tools, the gateway) and builds a host
# program against it, once with CMake's find_package and once with pkg-config; with
# "subdirectory" also as part of a host project (the library alone: no GoogleTest, simulators or
# tools).
#   install_test.sh <build dir> <source dir> [subdirectory]
set -euo pipefail
# Under the sanitizers the library brings its runtime along, loaded after the program's own.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libqelta.so.2' | head -1)")
[ -n "$libdir" ] || { echo "no libqelta.so.2 installed"; exit 1; }
# The SONAME chain: libqelta.so -> libqelta.so.2 -> libqelta.so.2.0.0.1
[ "$(readlink "$libdir/libqelta.so")" = libqelta.so.2 ] || { echo "libqelta.so link wrong"; exit 1; }
[ "$(readlink "$libdir/libqelta.so.2")" = libqelta.so.2.0.0.1 ] || { echo "libqelta.so.2 link wrong"; exit 1; }
objdump -p "$libdir/libqelta.so.2.0.0.1" | grep -q 'SONAME *libqelta.so.2' || { echo "no SONAME"; exit 1; }
for f in include/qelta.h bin/qelta bin/qelta-sim bin/qelta-gateway share/man/man1/qelta.1.gz \
  share/man/man1/qelta-sim.1.gz share/man/man1/qelta-gateway.1.gz etc/qelta/gateway.toml \
  lib/systemd/system/qelta-gateway.service; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
find "$prefix" -path '*/wireshark/plugins/qelta.lua' | grep -q . || { echo "not installed: the dissector"; exit 1; }
"$prefix/bin/qelta" version >/dev/null
# The gateway's unit names the program and the configuration where this prefix holds them.
grep -qx "ExecStart=$prefix/bin/qelta-gateway --config $prefix/etc/qelta/gateway.toml" \
  "$prefix/lib/systemd/system/qelta-gateway.service" || { echo "the unit's ExecStart is wrong"; exit 1; }
"$prefix/bin/qelta-gateway" check "$prefix/etc/qelta/gateway.toml" >/dev/null

# CMake: find_package(qelta) -> qelta::qelta
cmake -S "$source/tests/install/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer"

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
[ "$(pkg-config --modversion qelta)" = 2.0.0.1 ]
cc -o "$work/pc-consumer" "$source/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs qelta)
LD_LIBRARY_PATH="$libdir" "$work/pc-consumer"

if [ "${3:-}" = subdirectory ]; then
  cmake -S "$source/tests/install/consumer" -B "$work/sub" -G Ninja -DQELTA_SOURCE_DIR="$source" \
    -DCMAKE_BUILD_TYPE=Release > "$work/sub.log"
  grep -q "simulators OFF, tools OFF, tests OFF, examples OFF" "$work/sub.log" || { cat "$work/sub.log"; exit 1; }
  cmake --build "$work/sub" -j 4 >/dev/null
  "$work/sub/consumer"
fi
echo "install test passed"
