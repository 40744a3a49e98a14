// One KAC read transaction against the simulated controller on loopback TCP. Its wall time is
// the protocol's fixed pauses (10 ms + 100 ms) plus the answer time: the median should stay
// within 5 ms of 110 ms, and the host's CPU time (the "CPU" column, this thread only) under 1 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

void BM_KacReadTransaction(benchmark::State& state) {
  qelta::sim::kac::KacController device{1, {0x12, 0x34, 0x56}};
  qelta::sim::TcpServer server(device.session());
  int32_t channel = 0;
  if (kacOpenChannel("127.0.0.1", server.port(), &channel) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  const uint8_t code[3] = {0x12, 0x34, 0x56};
  kacSetAgentCode(0, code, 3, 0, 0);
  uint8_t reply[280];
  for (auto _ : state) {
    int32_t length = 0;
    if (kacHWReadCommand(1, 0x01, nullptr, 0, reply, &length, channel, 500) != 0) {
      state.SkipWithError("transaction failed");
      break;
    }
  }
  kacSetAgentCode(0, nullptr, 0, 0, 0);
  kacCloseChannel(channel);
}
BENCHMARK(BM_KacReadTransaction)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace
