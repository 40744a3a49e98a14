#!/usr/bin/env bash
# The qelta tool and qelta-sim as an integrator runs them: against simulated devices on loopback
# TCP and a pseudo-terminal, every failure with its code and text, wrong arguments refused.
#   tool_test.sh <qelta> <qelta-sim> [<qelta-gateway>]
set -u
qelta=$1
sim=$2
gateway=${3:-}
. "$(dirname "$0")/../support/sim_fixture.sh"

# Runs a command (bounded in time), keeping its output; expects the exit code given.
expect() {
  local want=$1
  shift
  timeout 30 "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$want" ] || fail "exit $got (wanted $want): $* | $(cat "$work/out" "$work/err")"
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
# A status by number or by name, in any case and with or without its prefixes.
for word in 1025 QELTA_ERR_TIMEOUT ERR_TIMEOUT timeout Timeout; do
  expect 0 "$qelta" --json status "$word"
  contains out '{"code":1025,"name":"QELTA_ERR_TIMEOUT","class":"line","text":"time-out: '
done
expect 2 "$qelta" status no_such_code
contains err "no status code is named 'no_such_code'"
# --help and --version exit 0 in every program.
for program in "$qelta" "$sim" ${gateway:+"$gateway"} ${gateway:+"$gateway check"}; do
  expect 0 $program --help
done
expect 0 "$qelta" --version
contains out "^qelta 2.0.0.1$"
expect 0 "$sim" --version
if [ -n "$gateway" ]; then
  expect 0 "$gateway" --version
  expect 0 "$gateway" check --help
  contains out "usage: qelta-gateway check site.toml"
  expect 2 "$gateway" --no-such-option
  # The site page's login hash, from a password on standard input only; the password not echoed.
  printf 'door keeper\n' >"$work/pw"
  expect 0 sh -c "'$gateway' login-hash <'$work/pw'"
  grep -Eqx 'pbkdf2-sha256\$600000\$[0-9a-f]{32}\$[0-9a-f]{64}' "$work/out" || fail "login-hash: $(cat "$work/out")"
  grep -q 'door' "$work/out" "$work/err" && fail "login-hash shows the password"
  expect 1 sh -c "'$gateway' login-hash </dev/null"
  contains err "no password on standard input"
  expect 2 "$gateway" login-hash 'door keeper'
fi
# Every device's options are listed alike: one "options:" line under each that takes any.
expect 0 "$sim" --help
[ "$(grep -c '^ *options: [a-z_]*=' "$work/out")" -eq 7 ] || fail "qelta-sim --help: $(cat "$work/out")"
# A misspelt word is named, with a suggestion within two edits, and a pointer to --help.
while IFS='|' read -r words message; do
  expect 2 "$qelta" $words
  contains err "$message"
done <<'CASES'
kca version|unknown command 'kca' (did you mean 'kac'?); see 'qelta --help'
kac tiem get|unknown command 'tiem' (did you mean 'time'?); see 'qelta kac --help'
kac --adress 3 version|unknown option '--adress' (did you mean '--address'?); see 'qelta kac --help'
kac --no-such-option version|unknown option '--no-such-option'; see 'qelta kac --help'
kac time gte|unknown command 'gte' (did you mean 'get'?); see 'qelta kac time --help'
xyzzy|unknown command 'xyzzy'; see 'qelta --help'
CASES
# Addresses outside what the command's frame carries are refused before a channel is opened
# (nothing listens on port 1: an open would fail with 1, not 2).
while IFS='|' read -r family command address range; do
  expect 2 "$qelta" $family --channel 127.0.0.1:1 --address "$address" $command
  contains err "--address $address is outside $range"
done <<'CASES'
kac|version|256|0..255
kac|version|-1|0..255
kac|dump m5 x|65536|0..65535
tkb|info|65536|0..65535
kr|time|65536|0..65535
qv|info|65536|0..65535
dlm|status|256|0..255
kac67|time|256|0..255
jxt|poll|256|0..255
wvk|poll|256|0..255
CASES
for ok in "kac version 255" "kac dump m5 $work/m5.bin 65535" "tkb info 65535"; do
  set -- $ok
  expect 1 "$qelta" "$1" --channel 127.0.0.1:1 --address "${@: -1}" "${@:2:$#-2}"
  contains err "qeltaOpenChannel: 1002 QELTA_ERR_TRANSFER (channel): "
done
# With --json a failure is an object on stdout, and the exit code is 1.
expect 1 "$qelta" --json kac --channel 127.0.0.1:1 version
contains out '^{"ok":false,"code":1002,"name":"QELTA_ERR_TRANSFER","class":"channel","text":"transfer failed: the connection was not made'
# time set takes now or YYYY-MM-DDThh:mm:ss; a day that does not exist is a usage error.
expect 2 "$qelta" tkb --channel 127.0.0.1:1 time set 2026-02-30T00:00:00
contains err "no such day"
expect 2 "$qelta" kac --channel 127.0.0.1:1 time set 2026-12-25
# A busy port: qelta-sim names the reason and exits 1.
start kac
busy=${where##*:}
expect 1 "$sim" kac --tcp "$busy"
contains err "cannot serve on 127.0.0.1:$busy: Address already in use"
expect 0 "$qelta" --json version
contains out '"version":"2.0.0.1"'

# ---- KAC over TCP ----
start kac events=3 --log
kac=$where
expect 0 "$qelta" kac --channel "$kac" --address 1 version
contains out "version: "
expect 0 "$qelta" kac --channel "$kac" --address 1 time get
contains out "^clock: 2024-03-09 14:05:07$"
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

# ---- The connectivity check of the troubleshooting guide, against a controller with an agent code ----
start kac agent=A1B2C3
coded=$where
echo A1B2C3 >"$work/agent-code"
expect 0 "$qelta" kac --channel "$coded" --agent-code-file "$work/agent-code" time get
contains out "^clock: "
expect 1 "$qelta" kac --channel "$coded" time get
contains err "kacGetDateTime: 1001 QELTA_ERR_DEVICE_ERROR (device): the controller answered status 0x01 (error): a wrong agent code"
expect 1 "$qelta" kac --channel "$coded" --agent-code-file "$work/agent-code" --address 9 --timeout 100 time get
contains err "kacGetDateTime: 1025 QELTA_ERR_TIMEOUT (line): time-out: nothing answered in time (no device at that address"
expect 1 "$qelta" kac --channel 127.0.0.1:1 --agent-code-file "$work/agent-code" time get
contains err "qeltaOpenChannel: 1002 QELTA_ERR_TRANSFER (channel): transfer failed: the connection was not made (nothing listens"
# Dumps carry no agent code: the controller serves them whatever its code.
expect 0 "$qelta" kac --channel "$coded" dump m5 "$work/coded-m5.bin"
[ "$(stat -c %s "$work/coded-m5.bin" 2>/dev/null)" = 60 ] || fail "the M5 dump of a controller with an agent code is not 60 bytes"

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
contains out '"clock":"2024-03-09 14:05:07","device_date":"202403096","device_time":"140507"'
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
contains out '"event":160,'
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
