# Sourced by the shell tests that run simulated devices: a scratch folder removed at exit with the
# simulators started, failures counted, and start(). Needs $sim (the qelta-sim program).
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
contains() { grep -q -- "$2" "$work/$1" || fail "$1 lacks '$2': $(cat "$work/$1")"; }
lacks() { ! grep -q -- "$2" "$work/$1" || fail "$1 shows '$2': $(grep -m3 -- "$2" "$work/$1")"; }

# Starts a simulated device; sets $where to what it prints after "<device> on ".
start() {
  local name=$1
  shift
  # A device started twice must not be read from its first run's file before the new run truncates it.
  rm -f "$work/$name.where"
  "$sim" "$name" "$@" >"$work/$name.where" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 300); do  # until it says where it serves (30 s at most on a loaded machine)
    grep -q " on " "$work/$name.where" 2>/dev/null && break
    sleep 0.1
  done
  where=$(sed -n 's/^[a-z0-9]* on //p' "$work/$name.where")
  [ -n "$where" ] || fail "$name simulator did not start: $(cat "$work/$name.log" "$work/$name.where")"
}
