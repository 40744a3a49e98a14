#!/usr/bin/env bash
# Installs what a fresh machine lacks (when run as root), configures and builds one preset.
#   scripts/build.sh [default|asan|tsan|fuzz] [TARGET ...]
set -euo pipefail
preset=${1:-default}
shift || true
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ pkg-config libssl-dev libgtest-dev libgmock-dev libbenchmark-dev binutils iproute2
  libtomlplusplus-dev nlohmann-json3-dev libsqlite3-dev libmosquitto-dev mosquitto mosquitto-clients libcpp-httplib-dev
  libcli11-dev doxygen python3-venv python3-setuptools python3-wheel python3-pytest dpkg-dev file
  clang-format-14 tshark)
# The libFuzzer targets are built with clang and its fuzzer runtime.
if [ "$preset" = fuzz ]; then packages+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "missing packages (run as root to install them): ${missing[*]}" >&2
  fi
fi

# The build's progress goes to stderr, apart from what the programs run afterwards print.
echo "building preset $preset" >&2
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" ${1:+--target "$@"} >&2
