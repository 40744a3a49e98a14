// A silent read must wait without burning CPU: a 1 s time-out on a silent TCP channel should
// cost well under 10 ms of CPU time (the "CPU" column).
#include <benchmark/benchmark.h>

#include "qelta.h"
#include "sim/link/servers.h"

namespace {

void BM_SilentTcpRead1s(benchmark::State& state) {
  qelta::sim::TcpServer silent([](qelta::sim::Stream& s) {
    uint8_t sink[64];
    while (s.read(sink, sizeof sink, 100) >= 0) {
    }
  });
  int32_t channel = 0;
  if (qeltaOpenChannel(&channel, "127.0.0.1", silent.port()) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t buffer[277];
  for (auto _ : state) {
    int32_t length = 276;
    benchmark::DoNotOptimize(qeltaReadData(channel, buffer, &length, 1000));
  }
  qeltaCloseChannel(channel);
}
BENCHMARK(BM_SilentTcpRead1s)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
