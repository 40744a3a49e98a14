#!/usr/bin/env bash
# Builds a static libcrypto for 32-bit Windows from Debian's OpenSSL source, once, and prints
# the folder that holds include/ and lib/libcrypto.a. Later runs find the cached result.
#   scripts/mingw-openssl.sh [cache folder]   (default: build/deps)
# Needs the i686 MinGW-w64 compilers and a deb-src entry for bookworm (added when run as root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/deps}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

done_marker() { [ -f "$1/lib/libcrypto.a" ] && [ -f "$1/include/openssl/evp.h" ]; }
for found in "$cache"/openssl-mingw32-*; do
  if done_marker "$found"; then
    echo "$found"
    exit 0
  fi
done

log=$cache/openssl-build.log
: >"$log"
echo "building libcrypto for i686-w64-mingw32 (log: $log)" >&2

if ! apt-get source --print-uris openssl >/dev/null 2>&1 || [ -z "$(apt-get source --print-uris openssl 2>/dev/null | grep "\.dsc'")" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "no deb-src entry for openssl; run once as root to add one" >&2
    exit 1
  fi
  cat >/etc/apt/sources.list.d/qelta-deb-src.sources <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq >>"$log" 2>&1
fi

work=$(mktemp -d "$cache/openssl-src.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq openssl >>"$log" 2>&1)
src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'openssl-*' | head -n 1)
version=${src##*/openssl-}
prefix=$cache/openssl-mingw32-$version
jobs=$(nproc)

# Only the standard ciphers the library uses (DES, triple DES, Camellia) and what they need;
# threads stay on, as the library is called from several threads.
(
  cd "$src"
  # The compiler names come from the prefix alone, whatever a calling build has in CC.
  unset CC CXX AR RANLIB RC LD CFLAGS CPPFLAGS LDFLAGS
  ./Configure mingw no-shared no-asm no-tests no-module no-legacy no-engine no-dso no-ec no-dh \
    no-dsa no-cms no-ocsp no-ts --cross-compile-prefix=i686-w64-mingw32- --prefix="$prefix"
  # The generated headers first: one parallel make of both fails.
  make -j"$jobs" build_generated
  make -j"$jobs" libcrypto.a
) >>"$log" 2>&1

mkdir -p "$prefix/lib" "$prefix/include"
cp "$src/libcrypto.a" "$prefix/lib/"
cp -r "$src/include/openssl" "$prefix/include/"
echo "$prefix"
