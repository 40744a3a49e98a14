#!/usr/bin/env bash
# Captures as a field engineer makes and reads them: the demo recorded with QELTA_TRACE=pcapng:,
# the tool's --pcap, and each read back with tshark and tools/wireshark/qelta.lua: the fields of
# known frames, no packet malformed, the secrets absent, a file cut short still readable.
#   capture_test.sh <qelta> <qelta-sim> <source dir>
set -u
qelta=$1
sim=$2
lua=$3/tools/wireshark/qelta.lua
if ! command -v tshark >/dev/null 2>&1; then
  echo "tshark is not installed: the capture tests are skipped"
  exit 77
fi
. "$(dirname "$0")/../support/sim_fixture.sh"
# The dissected fields of a capture, one line a packet, fields separated by '|'.
fields() {
  local file=$1
  shift
  local args=()
  for f in "$@"; do args+=(-e "$f"); done
  tshark -X lua_script:"$lua" -r "$file" -T fields -E separator='|' "${args[@]}" 2>/dev/null
}

# ---- every family's demo session ----
QELTA_TRACE=pcapng:$work/demo.pcapng timeout 120 "$qelta" demo >"$work/demo.out" 2>&1 || fail "demo: $(tail -3 "$work/demo.out")"
# tshark runs the dissector here (a site may forbid Lua for root).
fields "$work/demo.pcapng" qelta.family | grep -q "^kac$" || fail "tshark does not run $lua"
fields "$work/demo.pcapng" qelta.family qelta.direction qelta.address qelta.command qelta.command_name qelta.crc_ok \
  qelta.status >"$work/demo.fields"
# family|direction|address|command|name|crc_ok|status for frames the demo always sends
contains demo.fields '^kac|1|0x0001|0x0042|GetAgentCode|1|$'
contains demo.fields '^kac|2|0x0001|0x0000||1|0x00$'
contains demo.fields '^tkb|1|0x0001|0x0016|ReadTime|1|$'
contains demo.fields '^tkb|2|0x0001|0x0016|ReadTime|1|0x00$'
contains demo.fields '^qv|1|0x0001|0x000f|GetTime|1|$'
contains demo.fields '^dlm|1|0x0001|0x0004|Status|1|$'
contains demo.fields '^dlm|2|0x0001|0x0004|Status|1|0x00$'
contains demo.fields '^kac67|1|0x0003|0x0029|ReadMemory|1|$'
contains demo.fields '^jxt|2|0x0003|0x0005|AddCard|1|0x00$'
contains demo.fields '^rfsim|2||||1|0x00$'
contains demo.fields '^rfsim|1|||||$'  # the parameter frame: its CRC masked with the block
contains demo.fields '^zwl|1||0x0101|Login||$'
contains demo.fields '^zwl|2||0x0101|Login||0x00$'
contains demo.fields '^zwl|1||0x0504|Acknowledge||$'
lacks demo.fields '|0|'  # no bad checksum in a session the devices answer well
fields "$work/demo.pcapng" qelta.family _ws.col.Info >"$work/demo.info"
contains demo.info '^v2t|V2T request, enciphered'
contains demo.info 'ZWL frame 0x0511 (pushed, sequence 1)'
# Poll records, field by field: the controllers' first sample events.
fields "$work/demo.pcapng" qelta.family qelta.card qelta.time >"$work/demo.records"
contains demo.records '^kac|0000000000BC614E0000,[^|]*|2013/05/17 08:30:57,'
contains demo.records '^qv|10002345|2013/05/17 08:30:59,'
# No packet decodes as malformed, none trips the dissector, and every one is taken apart.
tshark -X lua_script:"$lua" -r "$work/demo.pcapng" -V >"$work/demo.verbose" 2>&1
lacks demo.verbose "Malformed"
lacks demo.verbose "Lua Error"
lacks demo.verbose "Dissector bug"
total=$(wc -l <"$work/demo.info")
[ "$total" -gt 150 ] || fail "the demo capture holds only $total packets"

# ---- the tool's --pcap, and secrets that never reach the file ----
start kac events=2
expect_run() { timeout 30 "$@" >"$work/out" 2>"$work/err"; }
echo 123456 >"$work/agent"
expect_run "$qelta" kac --channel "$where" --pcap "$work/kac.pcapng" poll
[ -s "$work/kac.pcapng" ] || fail "kac --pcap wrote no capture"
expect_run "$qelta" kac --channel "$where" --agent-code-file "$work/agent" --pcap "$work/agent.pcapng" time get
fields "$work/kac.pcapng" qelta.family qelta.agent qelta.crc_ok qelta.crc_check >"$work/kac.fields"
fields "$work/agent.pcapng" qelta.family qelta.agent qelta.crc_ok qelta.crc_check >>"$work/kac.fields"
contains kac.fields '^kac|000000|1|good$'  # the poll carries no agent code
# Every agent code in the files is 0 or masked, and so is the CRC of a frame that carries one.
contains kac.fields '^kac|2a2a2a||not checked (masked with a secret)$'
awk -F'|' '$2 != "" && $2 != "000000" && $2 != "2a2a2a" {bad = 1} END {exit bad}' "$work/kac.fields" ||
  fail "an agent code shows in the capture: $(cat "$work/kac.fields")"

start zwl password=pw-capture-test
echo pw-capture-test >"$work/password"
expect_run "$qelta" zwl --channel "$where" --password-file "$work/password" --pcap "$work/zwl.pcapng" info ||
  fail "zwl --pcap: $(cat "$work/err")"
grep -q "pw-capture-test" "$work/zwl.pcapng" && fail "the ZWL password is in the capture"
fields "$work/zwl.pcapng" qelta.command_name qelta.data >"$work/zwl.fields"
contains zwl.fields '^Login|2a2a2a2a2a2a2a2a2a2a2a2a2a2a2a$'

# ---- a file cut in the middle of its last packet opens up to the packet before ----
size=$(stat -c %s "$work/demo.pcapng")
head -c $((size - 5)) "$work/demo.pcapng" >"$work/cut.pcapng"
cut=$(tshark -X lua_script:"$lua" -r "$work/cut.pcapng" 2>/dev/null | wc -l)
[ "$cut" -eq $((total - 1)) ] || fail "the cut capture shows $cut packets, not $((total - 1))"

[ "$failures" -eq 0 ] && echo "capture tests: all passed"
exit $((failures > 0))
