#!/usr/bin/env bash
# The qelta tool and qelta-sim as an integrator runs them: against simulated devices on loopback
# TCP and a pseudo-terminal, every failure with its code and text, wrong arguments refused.
#   tool_test.sh <qelta> <qelta-sim>
set -u
qelta=$1
sim=$2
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

# Runs a command (bounded in time), keeping its output; expects the exit code given.
expect() {
  local want=$1
  shift
  timeout 30 "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "exit $got (wanted $want): $* | $(cat "$work/out" "$work/err")"
}
contains() { grep -q -- "$2" "$work/$1" || fail "$1 lacks '$2': $(cat "$work/$1")"; }
lacks() { ! grep -q -- "$2" "$work/$1" || fail "$1 shows '$2'"; }

# Starts a simulated device; sets $where to what it prints after "<device> on ".
start() {
  local name=$1
  shift
  "$sim" "$name" "$@" >"$work/$name.where" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 300); do  # until it says where it serves (30 s at most on a loaded machine)
    grep -q " on " "$work/$name.where" && break
    sleep 0.1
  done
  where=$(sed -n 's/^[a-z0-9]* on //p' "$work/$name.where")
  [ -n "$where" ] || fail "$name simulator did not start"
}

# ---- arguments ----
expect 0 "$qelta" --help
contains out "kac"
expect 2 "$qelta"
expect 2 "$qelta" kac version
contains err "give --channel"
expect 2 "$qelta" kac --chanel 127.0.0.1:1 version
expect 2 "$qelta" kac --channel 127.0.0.1 version
contains err "needs a port"
expect 2 "$qelta" raw --channel 127.0.0.1:1 --hex "1 2"
expect 0 "$sim" --help
contains out "kac"
expect 2 "$sim" kac --tpc 5
expect 2 "$sim" kac adress=1
contains err "takes no option"
expect 2 "$sim" nosuchdevice
expect 0 "$qelta" status 1006
contains out "status 0x02"
expect 0 "$qelta" --json version
contains out '"version":"2.0.0.1"'

# ---- KAC over TCP ----
start kac events=3 --log
kac=$where
expect 0 "$qelta" kac --channel "$kac" --address 1 version
contains out "version: "
expect 0 "$qelta" kac --channel "$kac" --address 1 time get
contains out "date: 20"
expect 0 "$qelta" --json kac --channel "$kac" --address 1 poll --trace
contains out '"time":"2013/05/17 08:30:00"'
contains out '"time":"2013/05/17 08:30:02"'
contains err "ch 257 -> "
contains err "ch 257 <- "
# Polled events are gone from the controller.
expect 0 "$qelta" --json kac --channel "$kac" poll
contains out '{"events":\[\]}'
expect 0 "$qelta" kac --channel "$kac" poll --follow --polls 2 --interval 10
expect 0 "$qelta" kac --channel "$kac" card add 123456789A --pin 1234 --name Reception
expect 0 "$qelta" kac --channel "$kac" eeprom read 0x56 2
expect 0 "$qelta" kac --channel "$kac" dump legal-cards "$work/cards.bin"
contains err "legal-cards: "
[ -f "$work/cards.bin" ] || fail "no dump file"
# The built-in trace, turned on from the environment alone.
QELTA_TRACE=stderr expect 0 "$qelta" kac --channel "$kac" version
contains err "^qelta [0-9]*\.[0-9]\{6\} ch 257 -> 13: 19 "
contains kac.log "^request 19 "
# A controller at another address does not answer: the time-out, with its text.
expect 1 "$qelta" kac --channel "$kac" --address 7 --timeout 100 version
contains err "kacGetVersion: "
# Nothing listening: the open fails with its code and text.
expect 1 "$qelta" kac --channel 127.0.0.1:1 version
contains err "qeltaOpenChannel: 1002 "
expect 1 "$qelta" m5 to-text "$work/missing.bin" "$work/out.txt"
contains err "kacM5BinToTxt: 1023 "

# ---- ZWL: the password never on the command line, never in the trace ----
start zwl password=pw-tool-test
zwl=$where
echo pw-tool-test >"$work/password"
expect 0 "$qelta" zwl --channel "$zwl" --password-file "$work/password" --trace info
contains out "info: "
lacks err "70 77 2D 74 6F 6F 6C"
contains err "2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A 2A"
PW=wrong expect 1 "$qelta" zwl --channel "$zwl" --password-env PW login
contains err "ksLoginZWL: 1001 "
expect 1 "$qelta" zwl --channel "$zwl" info
contains err "1109 "
expect 0 "$qelta" blx --channel "$zwl" --password-file "$work/password" status

# ---- TKB and KR on a pseudo-terminal, as a serial port ----
start tkb --pty
expect 0 "$qelta" tkb --serial-path "$where" --baud 9600 info
contains out "info: "
expect 0 "$qelta" kr --serial-path "$where" --channel COM7:9600 relays
expect 0 "$qelta" --json tkb --serial-path "$where" poll
contains out '"events":\[{'

# ---- QV and DLM over TCP ----
start qv
expect 0 "$qelta" qv --channel "$where" time get
expect 0 "$qelta" qv --channel "$where" poll
start dlm
expect 0 "$qelta" dlm --channel "$where" status

# ---- RF-SIM, V2T, pushed ZWL logs ----
start rfsim
expect 0 "$qelta" rfsim --channel "$where" read-card
contains out "reply: "
start v2t
expect 0 "$qelta" v2t --channel "$where" version
contains out "version: "
start zwl password=pw-tool-test events=1
expect 0 "$qelta" --json zwl --channel "$where" --password-file "$work/password" --timeout 3000 log
contains out '"date":"2013/05/17","time":"08:30:00"'

# ---- KAC67, JXT and WVK: the sample events carry valid times ----
for model in kac67 jxt wvk; do
  start kac model=$model events=2
  expect 0 "$qelta" --json $model --channel "$where" --agent-code-from-device poll
  contains out '"events":\[{'
  lacks out '08:30:60'
  lacks out '083060'
done
expect 0 "$qelta" zwl-find --help

# ---- KAC67, JXT and WVK: the KAC frame's variants ----
start kac model=kac67 events=2
expect 0 "$qelta" kac67 --channel "$where" version
contains out "version: LOV-420PE V01.2A"
expect 0 "$qelta" kac67 --channel "$where" time set 202403096 140507
expect 0 "$qelta" --json kac67 --channel "$where" time get
contains out '"date":"202403096"'
expect 0 "$qelta" --json kac67 --channel "$where" poll
contains out '"time":"2013/05/17 08:30:59"'
expect 0 "$qelta" kac67 --channel "$where" card add 1234AB --pin 12
expect 0 "$qelta" kac67 --channel "$where" card del 1234AB
expect 0 "$qelta" kac67 --channel "$where" memory read 1 0 3
contains out "data: 07 01 2A"
expect 1 "$qelta" kac67 --channel "$where" card add 0102030405060708090A0B
contains err "kac67AddCard: 1012 "
expect 2 "$qelta" kac67 --channel "$where" memory read 1 0 65
start kac model=jxt events=2
expect 0 "$qelta" --json jxt --channel "$where" poll --follow --polls 2 --interval 10
contains out '"event":"A0"'
expect 0 "$qelta" jxt --channel "$where" card add 0102030405 --kind 1 --until 2030-01-02T03:04
expect 0 "$qelta" jxt --channel "$where" io
contains out "io: A1 B2"
start kac model=wvk events=1
expect 0 "$qelta" --json wvk --channel "$where" poll
contains out '"card":"12 34 5F"'

# ---- V2T: every command starts its enciphered session ----
start v2t version=V2T-TOOL
v2t=$where
expect 0 "$qelta" v2t --channel "$v2t" version
contains out "version: V2T-TOOL"
expect 0 "$qelta" v2t --channel "$v2t" beep 2
expect 0 "$qelta" v2t --channel "$v2t" led 1 --mode 2 --time 5
expect 0 "$qelta" v2t --channel "$v2t" bank 3
expect 0 "$qelta" v2t --channel "$v2t" template --out "$work/template.bin"
[ "$(stat -c %s "$work/template.bin" 2>/dev/null)" = 536 ] || fail "template file is not 536 bytes"
# A derivation the reader does not share deciphers its replies to nonsense.
expect 1 "$qelta" v2t --channel "$v2t" --permutation 0,1,2,3,4,5,6,7,8,9,10,11 --timeout 100 version
contains err "dlmV2TFingerVeinStartEncrypt: 1002 "

# ---- RF-SIM: keys from a file or a variable only, never in the output or the trace ----
start rfsim
rfsim=$where
expect 0 "$qelta" rfsim --channel "$rfsim" connect
contains out "result: 0"
expect 0 "$qelta" --json rfsim --channel "$rfsim" poll 7
contains out '"cards":\[{'
expect 0 "$qelta" --json rfsim --channel "$rfsim" poll --mode 7
contains out '"card":"30 30 30 30 30 31 32 33 34 35"'
expect 0 "$qelta" rfsim --channel "$rfsim" read-card
expect 0 "$qelta" rfsim --channel "$rfsim" load-key default
echo 404142434445464748494A4B4C4D4E4F >"$work/nm-key"
NEWKEY=00112233445566778899AABBCCDDEEFF expect 0 "$qelta" rfsim --channel "$rfsim" --trace load-key nm 1 \
  --key-file "$work/nm-key" --new-key-env NEWKEY
lacks out "00 11 22 33 44 55 66 77"
lacks err "00 11 22 33 44 55 66 77"
lacks err "40 41 42 43 44 45 46 47"
expect 2 "$qelta" rfsim --channel "$rfsim" load-key nm 1 </dev/null
contains err "give --key-file or --key-env"
expect 2 "$qelta" rfsim --channel "$rfsim" load-key nm 1 --key-file "$work/nm-key" --new-key 0011
expect 2 "$qelta" rfsim --channel "$rfsim" poll 6

[ "$failures" -eq 0 ] && echo "tool test passed"
exit "$failures"
