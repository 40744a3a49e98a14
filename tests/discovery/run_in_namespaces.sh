#!/usr/bin/env bash
# Runs the discovery host tests in a network namespace of their own, with simulated units in a
# second one behind a veth pair; both vanish with their processes. Nothing is sent from the
# machine's own namespace. Skipped (exit 77) where namespaces cannot be made.
#   run_in_namespaces.sh DEVICE HOST_TESTS TOPOLOGY [DISSECTOR]
# With DISSECTOR (tools/wireshark/qelta.lua) and tshark at hand, the host's datagrams are also
# captured and the capture is read back: the search and setup requests and the units' answers.
# TOPOLOGY: link     the host has a link route for the limited broadcast
#           gateway  the host's only route beyond its subnet is a default via a gateway
set -u
if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: $0 DEVICE HOST_TESTS link|gateway [DISSECTOR]" >&2
  exit 2
fi
if ! unshare --net true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "SKIPPED: network namespaces cannot be made here (needs root and iproute2)"
  exit 77
fi
export DEVICE=$1 HOST_TESTS=$2 TOPOLOGY=$3
QELTA_DISCOVERY_OUTER_NETNS=$(readlink /proc/self/ns/net)
export QELTA_DISCOVERY_OUTER_NETNS
QELTA_CAPTURE=""
if [ -n "${4:-}" ] && command -v tshark >/dev/null 2>&1; then QELTA_CAPTURE=$(mktemp --suffix=.pcapng); fi
export QELTA_CAPTURE
timeout 120 unshare --net -- bash -euc '
  ip link set lo up
  ip link add vA type veth peer name vB
  ip addr add 10.201.0.1/24 dev vA
  ip link set vA up
  case "$TOPOLOGY" in
    link) ip route add 255.255.255.255/32 dev vA ;;
    gateway) ip route add default via 10.201.0.254 ;;
    *) echo "unknown topology $TOPOLOGY" >&2; exit 2 ;;
  esac
  unshare --net -- bash -euc "
    for i in \$(seq 500); do ip link show vB >/dev/null 2>&1 && break; sleep 0.02; done
    ip link set lo up
    ip addr add 10.201.0.2/24 dev vB
    ip link set vB up
    exec \"\$DEVICE\" 0012AB34CD56,10.201.0.50,255.255.255.0,10.201.0.254,door-north,0 \
                      0012AB34CD57,10.201.0.51,255.255.255.0,10.201.0.254,door-south,1" &
  device=$!
  for i in $(seq 500); do
    [ "$(readlink /proc/$device/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.01
  done
  ip link set vB netns $device
  for i in $(seq 500); do
    nsenter -t $device -n ss -Hlun "sport = :4660" | grep -q 4660 && break
    sleep 0.02
  done
  echo "host namespace routes:"; ip route show
  rc=0
  env ${QELTA_CAPTURE:+QELTA_TRACE=pcapng:$QELTA_CAPTURE} QELTA_DISCOVERY_NETNS=1 "$HOST_TESTS" || rc=$?
  kill $device 2>/dev/null || true
  wait $device 2>/dev/null || true
  exit $rc'
rc=$?
if [ "$rc" -eq 0 ] && [ -n "$QELTA_CAPTURE" ]; then
  seen=$(tshark -X lua_script:"$4" -r "$QELTA_CAPTURE" -T fields -E separator='|' -e qelta.direction -e qelta.tag \
    -e qelta.operation 2>/dev/null | sort -u)
  echo "capture: $(wc -l <<<"$seen") kinds of datagram"
  for want in '3|ZWL2S|0x01' '4|ZWL2R|0x01' '3|ZWL2S|0x02' '4|ZWL2R|0x02'; do
    grep -qxF "$want" <<<"$seen" || { echo "FAIL: the capture lacks a datagram $want: $seen"; rc=1; }
  done
fi
[ -n "$QELTA_CAPTURE" ] && rm -f "$QELTA_CAPTURE"
exit $rc
