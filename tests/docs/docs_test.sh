#!/usr/bin/env bash
# The reference renders with Doxygen without a warning (every public name, parameter and return
# value of the header documented), documents every export the library lists, and the
# status-code table lists every code the header names.
#   docs_test.sh <source dir> <work dir>
set -euo pipefail
cd "$1"
out=$2/doxygen
rm -rf "$out"
mkdir -p "$out"
{
  cat docs/Doxyfile
  echo "OUTPUT_DIRECTORY = $out"
  echo "WARN_AS_ERROR = FAIL_ON_WARNINGS"
  echo "WARN_LOGFILE = $out/warnings.txt"
} | doxygen - >/dev/null
if [ -s "$out/warnings.txt" ]; then
  cat "$out/warnings.txt"
  exit 1
fi
[ -f "$out/html/qelta_8h.html" ] || { echo "qelta.h was not rendered"; exit 1; }
missing=0
# Every C name of the export list (entries and aliases; not the type-encoded C++ symbols) has its
# own documented entry in a family's page of the rendered reference.
for name in $(sed -e 's/#.*//' src/exports.list | awk 'NF { print $1; for (i = 3; i <= NF; i++) print $i }' | grep -v '^_Z'); do
  grep -qE -- "</span>$name(\(\))?( <span class=\"overload\">[^<]*</span>)?</h2>" "$out"/html/group__*.html || { echo "the reference does not document $name"; missing=1; }
done
for code in $(sed -n 's/^#define QELTA_\(OK\|ERR_[A-Z0-9_]*\) \([0-9]*\).*/\2/p' include/qelta.h); do
  grep -q "^| $code | " docs/status-codes.md || { echo "docs/status-codes.md lacks $code"; missing=1; }
done
exit $missing
