#!/usr/bin/env bash
# Every family the tree has, found from src/, has the pieces docs/adding-a-family.md lists: its
# simulated device, its tool group, its guide, its unit tests, its row in the fault matrix, its
# class in the Python package and its descriptor row in the gateway.
#   layout_test.sh <source dir>
# A family is a folder src/<name>/; a sub-family, one that speaks its parent's frame through its
# parent's transaction, is a folder inside its parent's (src/dlm/v2t/). core/ and codecs/ are no
# family, and a frame two families share has a folder of its own, src/<name>_frame/.
set -euo pipefail
cd "$1"

# What is deliberately absent, one line each: "<piece> <family>" and why.
allowed=(
  "guide dlm/rfsim"      # the RF-SIM cards are reached through a DLM reader: the DLM guide has them
  "guide dlm/v2t"        # the V2T readers share the DLM guide with the readers they sit beside
  "fault dlm/rfsim"      # the card reader's exchange is the DLM frame's: the DLM rows run it
  "fault kac/variants"   # the variants travel in the KAC transactions: the KAC rows run them
  "python kac/variants"  # a class for each variant: Kac67, Jxt, Wvk
  "gateway kac/variants" # a row for each variant: kac67, jxt, wvk
  "gateway dlm/rfsim"    # the gateway polls the readers, not the cards read through them
  "gateway dlm/v2t"      # the gateway polls no finger-vein readers
)

is_allowed() {
  local entry
  for entry in "${allowed[@]}"; do [ "$entry" = "$1 $2" ] && return 0; done
  return 1
}

families=()
for dir in src/*/; do
  name=$(basename "$dir")
  case $name in core | codecs | *_frame) continue ;; esac
  families+=("$name")
  for sub in "$dir"*/; do
    [ -d "$sub" ] && families+=("$name/$(basename "$sub")")
  done
done
[ ${#families[@]} -gt 0 ] || { echo "no family folder found under src/"; exit 1; }

failed=0
lacks() {
  if is_allowed "$1" "$2"; then return; fi
  echo "family $2 lacks its $3"
  failed=1
}

for family in "${families[@]}"; do
  leaf=$(basename "$family")
  prefix=${family//\//_}
  class=${leaf^}
  # The simulated device: a folder of its own or files named after it, under its parent's folder.
  compgen -G "sim/$family/*.cpp" >/dev/null || compgen -G "sim/$family.cpp" >/dev/null ||
    compgen -G "sim/${family}_*.cpp" >/dev/null || lacks sim "$family" "simulated device (sim/$family)"
  [ -f "tools/group_$leaf.cpp" ] || lacks tool "$family" "tool group (tools/group_$leaf.cpp)"
  [ -f "docs/families/$family.md" ] || lacks guide "$family" "guide (docs/families/$family.md)"
  compgen -G "tests/unit/${prefix}_*test.cpp" >/dev/null ||
    lacks unit "$family" "unit tests (tests/unit/${prefix}_*test.cpp)"
  grep -q "family == \"$leaf\"\\|return ${leaf}_family;" tests/integration/fault_matrix_test.cpp ||
    lacks fault "$family" "fault-matrix row (tests/integration/fault_matrix_test.cpp)"
  grep -q "^class $class\b" python/qelta/devices.py || lacks python "$family" "Python class ($class in python/qelta/devices.py)"
  grep -q "{Family::$class," gateway/devices.cpp ||
    lacks gateway "$family" "gateway descriptor row (Family::$class in gateway/devices.cpp)"
done

# An allowance for a family or piece that is no longer there is stale.
for entry in "${allowed[@]}"; do
  family=${entry#* }
  [ -d "src/$family" ] || { echo "allowed absence of a family that does not exist: $entry"; failed=1; }
done
exit $failed
