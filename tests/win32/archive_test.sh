#!/usr/bin/env bash
# The Windows release archive as cpack makes it from the win32 build: exactly its files under one
# folder, the DLL without debug information, README-windows.txt with Windows line ends.
#   archive_test.sh <win32 build dir> <objdump>
set -euo pipefail
build=$(cd "$1" && pwd)
objdump=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G ZIP -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G ZIP"; }
zip=$work/out/qelta-2.0.0.1-win32.zip
[ -f "$zip" ] || fail "no qelta-2.0.0.1-win32.zip (have: $(ls "$work/out"))"
(cd "$work" && cmake -E tar xf "$zip")
top=$work/qelta-2.0.0.1-win32
files=$(cd "$top" && find . -type f | sort | tr '\n' ' ')
want="./CHANGELOG.md ./LICENSE ./README-windows.txt ./bin/QELTA.dll ./include/qelta.h ./include/qelta_compat.h \
./lib/QELTA.def ./lib/QELTA.lib ./lib/libQELTA.a "
docs=$(cd "$top" && find ./docs -type f \( -name '*.md' -o -path './docs/reference/*' \) | sort | tr '\n' ' ')
[ "$files" = "$(echo "$want$docs" | tr ' ' '\n' | grep -v '^$' | sort | tr '\n' ' ')" ] || fail "the archive holds: $files"
grep -q './docs/families/kac.md' <<<"$docs" || fail "no family guides in docs/"
grep -q './docs/reference/index.html' <<<"$docs" || fail "no rendered reference in docs/reference/"
"$objdump" -h "$top/bin/QELTA.dll" | grep -q '\.debug_' && fail "QELTA.dll in the archive has debug information"
cmp -s "$top/bin/QELTA.dll" "$build/src/QELTA.dll" && fail "QELTA.dll in the archive is the unstripped build"
grep -q $'\r$' "$top/README-windows.txt" || fail "README-windows.txt has no Windows line ends"
grep -q '^  _dlmRFSIMWriteKeyDefault@20$' "$top/lib/QELTA.def" || fail "QELTA.def does not list the DLL's export names"
echo "Windows archive test passed"
