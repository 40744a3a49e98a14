#!/usr/bin/env bash
# Runs a Windows test program with simulated KAC controllers of the Linux qelta-sim: one on
# loopback TCP, one on a pseudo-terminal that wine shows as serial port COM9.
#   with_sims.sh QELTA-SIM WINE-RUN program.exe [args...]
# The program finds them in QELTA_SIM_KAC_TCP (the TCP port) and QELTA_SIM_KAC_COM ("COM9").
# Both controllers answer at address 7 and hold three events. They are stopped when the program
# ends.
set -uo pipefail
sim=$1 wine_run=$2
shift 2
export WINEPREFIX=${QELTA_WINEPREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/wine}
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -f "$WINEPREFIX/dosdevices/com9"
  rm -rf "$work"
}
trap cleanup EXIT

# Starts qelta-sim with the given arguments and sets `where` to where it serves. Not in a command
# substitution: the process id must be recorded in this shell, for the clean-up to stop it.
where=
start() {
  local out=$work/sim${#pids[@]}
  "$sim" kac "$@" address=7 events=3 >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    if grep -q ' on ' "$out"; then
      where=$(sed -n 's/^kac on //p' "$out" | head -n 1)
      return 0
    fi
    sleep 0.05
  done
  echo "qelta-sim did not start: $(cat "$out")" >&2
  return 1
}

start --tcp 0 || exit 1
tcp=$where
start --pty || exit 1
pty=$where
export QELTA_SIM_KAC_TCP=${tcp##*:}
# wine maps COMn to the Unix device its dosdevices link names.
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com9"
export QELTA_SIM_KAC_COM=COM9
"$wine_run" "$@"
