#!/usr/bin/env bash
# The reference renders with Doxygen without a warning, and the status-code table lists every
# code the header names.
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
for code in $(sed -n 's/^#define QELTA_\(OK\|ERR_[A-Z0-9_]*\) \([0-9]*\).*/\2/p' include/qelta.h); do
  grep -q "^| $code | " docs/status-codes.md || { echo "docs/status-codes.md lacks $code"; missing=1; }
done
exit $missing
