#!/usr/bin/env bash
# Builds the Debian packages of a build tree with cpack and tries each one as a site would, each
# unpacked into a scratch root of its own together with only the packages it depends on:
# a C host against libqelta-dev (pkg-config and find_package), the qelta tool and qelta-sim from
# qelta-tools, the gateway's unit file and shipped configuration from qelta-gateway; the
# declared dependencies, the stripped binaries and their -dbgsym packages, the man pages.
#   deb_test.sh <build dir> <source dir>
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

version=2.0.0.1
arch=$(dpkg --print-architecture)
(cd "$work" && cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb() { echo "$work/deb/$1_${version}_${arch}.deb"; }
for p in libqelta2 libqelta-dev qelta-tools qelta-gateway; do
  [ -f "$(deb $p)" ] || fail "no $(basename "$(deb $p)") (have: $(ls "$work/deb"))"
done
field() { dpkg-deb -f "$(deb "$1")" "$2"; }

# Dependencies: the system libraries from dpkg-shlibdeps, ours from libqelta2's shlibs file.
dpkg-deb -e "$(deb libqelta2)" "$work/control"
grep -qx "libqelta 2 libqelta2 (>= $version)" "$work/control/shlibs" || fail "libqelta2's shlibs: $(cat "$work/control/shlibs")"
for p in libqelta2 qelta-tools qelta-gateway; do
  field $p Depends | grep -q 'libc6 (>= ' || fail "$p: no dependencies from dpkg-shlibdeps: $(field $p Depends)"
done
field libqelta2 Depends | grep -q 'libssl3' || fail "libqelta2 does not depend on libssl3"
for p in qelta-tools qelta-gateway; do
  field $p Depends | grep -q "libqelta2 (>= $version)" || fail "$p does not depend on libqelta2"
done
[ "$(field libqelta-dev Depends)" = "libqelta2 (= $version)" ] || fail "libqelta-dev: $(field libqelta-dev Depends)"
field qelta-gateway Depends | grep -q 'adduser' || fail "qelta-gateway does not depend on adduser"
[ "$(field qelta-gateway Recommends)" = mosquitto ] || fail "qelta-gateway does not recommend mosquitto"

# The libqelta.so.2 that a program loads is the one of the given root.
uses_library_of() {
  local loaded
  loaded=$(ldd "$1" | awk '$1 == "libqelta.so.2" {print $3}')
  [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$2/usr/lib/libqelta.so.$version" ]
}

# Unpacks packages into a fresh root.
root() {
  local dir=$work/root-$1
  shift
  mkdir -p "$dir"
  for p in "$@"; do dpkg-deb -x "$(deb "$p")" "$dir"; done
  echo "$dir"
}

# Each file of a package in its place, nothing else; binaries stripped, their debug information
# in the -dbgsym package under the binary's build id.
contents() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' '; }
[ "$(contents libqelta2)" = "./usr/lib/libqelta.so.2 ./usr/lib/libqelta.so.2.0.0.1 " ] || fail "libqelta2: $(contents libqelta2)"
for want in ./usr/include/qelta.h ./usr/lib/libqelta.so ./usr/lib/pkgconfig/qelta.pc ./usr/lib/cmake/qelta/qeltaConfig.cmake; do
  contents libqelta-dev | grep -q "$want " || fail "libqelta-dev lacks $want"
done
contents libqelta-dev | grep -q 'libqelta.so.2 ' && fail "libqelta-dev holds the runtime library"
# qelta-tools: the programs, their man pages, the Python package and the Wireshark dissector
# (where Debian's Wireshark looks for Lua plugins).
tools_files=$(contents qelta-tools | tr ' ' '\n' | grep -v -e '^$' -e '^./usr/lib/python3/dist-packages/qelta/.*\.py$' | tr '\n' ' ')
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$tools_files" = "./usr/bin/qelta ./usr/bin/qelta-sim ./usr/lib/$multiarch/wireshark/plugins/qelta.lua ./usr/share/man/man1/qelta-sim.1.gz ./usr/share/man/man1/qelta.1.gz " ] ||
  fail "qelta-tools: $(contents qelta-tools)"
contents qelta-tools | grep -q './usr/lib/python3/dist-packages/qelta/__init__.py ' || fail "qelta-tools lacks the Python package"
[ "$(contents qelta-gateway)" = "./etc/qelta/gateway.toml ./lib/systemd/system/qelta-gateway.service ./usr/bin/qelta-gateway ./usr/share/man/man1/qelta-gateway.1.gz " ] ||
  fail "qelta-gateway: $(contents qelta-gateway)"
all=$(root all libqelta2 libqelta-dev qelta-tools qelta-gateway)
for p in libqelta2:usr/lib/libqelta.so.2.0.0.1 qelta-tools:usr/bin/qelta qelta-tools:usr/bin/qelta-sim \
  qelta-gateway:usr/bin/qelta-gateway; do
  package=${p%%:*} file=$all/${p#*:}
  file -L "$file" | grep -q ', stripped' || fail "${p#*:} is not stripped"
  id=$(readelf -n "$file" | sed -n 's/^ *Build ID: //p')
  dbgsym=$work/deb/$package-dbgsym_${version}_${arch}.ddeb
  [ -f "$dbgsym" ] || fail "no $(basename "$dbgsym")"
  dpkg-deb -c "$dbgsym" >"$work/dbgsym.list"
  grep -q "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$work/dbgsym.list" ||
    fail "$(basename "$dbgsym") has no debug information for ${p#*:} ($id)"
done

# Man pages: compressed, and every qelta page they point to is one the packages install.
for page in "$all"/usr/share/man/man1/*.gz; do
  gzip -t "$page" || fail "$page is not gzip"
  for ref in $(zcat "$page" | sed -n 's/^\.BR \(qelta[a-z\\-]*\) (\([0-9]\)).*/\1.\2/p' | tr -d '\\'); do
    [ -f "$all/usr/share/man/man1/$ref.gz" ] || fail "$(basename "$page") points to $ref, which no package installs"
  done
done

# libqelta-dev: a C host built with pkg-config and with find_package, against that root alone.
dev=$(root dev libqelta2 libqelta-dev)
export PKG_CONFIG_PATH=$dev/usr/lib/pkgconfig PKG_CONFIG_LIBDIR=$dev/usr/lib/pkgconfig
[ "$(pkg-config --modversion qelta)" = $version ] || fail "pkg-config --modversion qelta"
# shellcheck disable=SC2046
cc -o "$work/pc-host" "$source/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs qelta)
LD_LIBRARY_PATH=$dev/usr/lib "$work/pc-host" >/dev/null || fail "the pkg-config host"
unset PKG_CONFIG_PATH PKG_CONFIG_LIBDIR
cmake -S "$source/tests/install/consumer" -B "$work/cmake-host" -G Ninja -DCMAKE_PREFIX_PATH="$dev/usr" \
  -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF >/dev/null || fail "find_package(qelta) in the libqelta-dev root"
cmake --build "$work/cmake-host" >/dev/null
uses_library_of "$work/cmake-host/consumer" "$dev" || fail "the CMake host does not use the packaged library"
"$work/cmake-host/consumer" >/dev/null || fail "the CMake host"

# qelta-tools: the tool and the simulator, with the packaged library only.
tools=$(root tools libqelta2 qelta-tools)
uses_library_of "$tools/usr/bin/qelta" "$tools" || fail "qelta does not use the packaged library"
"$tools/usr/bin/qelta" version | grep -q $version || fail "qelta version"
"$tools/usr/bin/qelta-sim" kac address=1 events=2 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ' on ' "$work/sim.out" && break; sleep 0.05; done
port=$(sed -n 's/^kac on 127\.0\.0\.1://p' "$work/sim.out")
[ -n "$port" ] || fail "qelta-sim did not start: $(cat "$work/sim.out")"
"$tools/usr/bin/qelta" kac --channel "127.0.0.1:$port" --address 1 time get >"$work/clock.out" 2>&1 ||
  fail "qelta kac time against the packaged qelta-sim: $(cat "$work/clock.out")"

# The Python package from that root, over that root's library.
python=$(QELTA_LIBRARY=$tools/usr/lib/libqelta.so.2 PYTHONPATH=$tools/usr/lib/python3/dist-packages python3 -c \
  'import qelta; print(qelta.__file__); print(qelta.version())' 2>&1) || fail "import qelta: $python"
grep -qx "$tools/usr/lib/python3/dist-packages/qelta/__init__.py" <<<"$python" || fail "qelta imported from elsewhere: $python"
grep -q "^$version" <<<"$python" || fail "qelta.version(): $python"

# qelta-gateway: the shipped configuration is a conffile and passes the gateway's own check; the
# unit verifies (its program and configuration taken from the scratch root).
gw=$(root gateway libqelta2 qelta-gateway)
dpkg-deb -e "$(deb qelta-gateway)" "$work/gateway-control"
[ "$(cat "$work/gateway-control/conffiles")" = /etc/qelta/gateway.toml ] || fail "conffiles: $(cat "$work/gateway-control/conffiles")"
for script in postinst prerm postrm; do sh -n "$work/gateway-control/$script" || fail "$script"; done
# The maintainer scripts, in a mount namespace of their own over empty /var/lib, /run and
# /etc/systemd/system, with the account tools replaced by stubs that record their calls: the
# user and the store made at installation, the store kept on removal and gone on purge.
if unshare --mount --user --map-root-user true 2>/dev/null; then
  stubs=$work/stubs
  mkdir -p "$stubs"
  printf '#!/bin/sh\nexit 2\n' >"$stubs/getent"
  printf '#!/bin/sh\necho "adduser $*" >>%s/calls\n' "$work" >"$stubs/adduser"
  printf '#!/bin/sh\necho "install $*" >>%s/calls\nfor last; do :; done\nmkdir -p "$last"\n' "$work" >"$stubs/install"
  chmod +x "$stubs"/*
  unshare --mount --user --map-root-user sh -euc '
    for d in /var/lib /run /etc/systemd/system; do mount -t tmpfs none "$d"; done
    PATH=$1:$PATH
    sh "$2/postinst" configure
    [ -d /var/lib/qelta ] || { echo "postinst: no /var/lib/qelta"; exit 1; }
    touch /var/lib/qelta/gateway.db
    sh "$2/prerm" remove
    sh "$2/postrm" remove
    [ -f /var/lib/qelta/gateway.db ] || { echo "postrm remove: the store is gone"; exit 1; }
    sh "$2/postrm" purge
    [ ! -e /var/lib/qelta ] || { echo "postrm purge: the store is still there"; exit 1; }' sh "$stubs" \
    "$work/gateway-control" || fail "the maintainer scripts"
  grep -q '^adduser --system --group --home /var/lib/qelta .*qelta$' "$work/calls" ||
    fail "postinst does not create the system user qelta: $(cat "$work/calls")"
  grep -q '^install -d -m 0750 -o qelta -g qelta /var/lib/qelta$' "$work/calls" ||
    fail "postinst does not make the store the user's: $(cat "$work/calls")"
else
  echo "no mount namespace here: the maintainer scripts are not run"
fi
"$gw/usr/bin/qelta-gateway" check "$gw/etc/qelta/gateway.toml" >"$work/check.out" 2>&1 ||
  fail "qelta-gateway check on the shipped configuration: $(cat "$work/check.out")"
unit=$gw/lib/systemd/system/qelta-gateway.service
grep -qx 'ExecStart=/usr/bin/qelta-gateway --config /etc/qelta/gateway.toml' "$unit" || fail "ExecStart: $(grep ExecStart= "$unit")"
grep -qx 'User=qelta' "$unit" || fail "the unit does not run as qelta"
if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/unit"
  sed "s#/usr/bin/#$gw/usr/bin/#g; s#/etc/qelta/#$gw/etc/qelta/#g" "$unit" >"$work/unit/qelta-gateway.service"
  MANPATH=$gw/usr/share/man systemd-analyze verify "$work/unit/qelta-gateway.service" ||
    fail "systemd-analyze verify qelta-gateway.service"
else
  echo "systemd-analyze not found: the unit file is not verified"
fi
echo "Debian packages test passed"
