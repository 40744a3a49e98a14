// The KAC sequence counter under contention: every take advances it by exactly one.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "kac/sequence.h"

namespace qelta::kac {
namespace {

TEST(KacSequence, ConcurrentTakesSeeEveryValueEquallyOften) {
  constexpr int kThreads = 64, kRounds = 4;
  std::array<std::atomic<int>, 256> seen{};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 256 * kRounds; ++i) ++seen[take_sequence()];
    });
  for (auto& t : threads) t.join();
  for (const auto& n : seen) EXPECT_EQ(n.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace qelta::kac
