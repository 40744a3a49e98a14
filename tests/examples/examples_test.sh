#!/usr/bin/env bash
# The C examples against the simulated devices, as a host developer first runs them.
#   examples_test.sh <examples dir> <qelta-sim>
set -u
bin=$1
sim=$2
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
failures=0
start() {
  local name=$1
  shift
  rm -f "$work/$name.where"  # never read a previous run's file before this run truncates it
  "$sim" "$name" "$@" >"$work/$name.where" &
  pids+=($!)
  for _ in $(seq 300); do  # until it says where it serves (30 s at most on a loaded machine)
    grep -q " on " "$work/$name.where" 2>/dev/null && break
    sleep 0.1
  done
  port=$(sed -n 's/^.* on 127\.0\.0\.1://p' "$work/$name.where")
}
run() {
  local want=$1
  shift
  timeout 60 "$@" >"$work/out" 2>&1 || true
  grep -q -- "$want" "$work/out" || {
    echo "FAIL: $* (wanted '$want'): $(cat "$work/out")"
    failures=$((failures + 1))
  }
}

start kac events=3
run "controller 1: LOV-7000PK" "$bin/read_clock" 127.0.0.1 "$port" 1
run "cards" "$bin/add_card" 127.0.0.1 "$port" 1 123456789A 1234 Reception
run "^3 events" "$bin/poll_events" 127.0.0.1 "$port" 1 3
# No controller at address 9: the failure is reported with its text.
run "kacGetDateTime/kacGetVersion: [0-9]* " "$bin/read_clock" 127.0.0.1 "$port" 9
start zwl password=example-pw
QELTA_ZWL_PASSWORD=example-pw run "unit: ZWL" "$bin/zwl_info" 127.0.0.1 "$port"
QELTA_ZWL_PASSWORD=wrong run "ksLoginZWL: 1001 " "$bin/zwl_info" 127.0.0.1 "$port"
# zwl_find broadcasts: here only its usage (the discovery itself is tested in network namespaces).
run "usage: " "$bin/zwl_find" --help
[ "$failures" -eq 0 ] && echo "examples passed"
exit "$failures"
