// Pseudo-random arguments to every record builder and pseudo-random M5 dump files: none may
// crash or touch memory outside its buffers (the sanitizer build watches).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "builder_targets.h"

namespace {

TEST(BuilderRobustness, PseudoRandomArgumentsToEveryBuilder) {
  using namespace qelta::fuzz;
  std::mt19937 random(20261225);
  std::map<size_t, std::set<int32_t>> results;
  std::vector<uint8_t> input;
  for (int round = 0; round < 3000; ++round) {
    input.resize(1 + random() % 200);
    // Small numbers and short texts mostly, so that many calls pass their checks.
    for (auto& b : input) b = static_cast<uint8_t>(random() % 3 == 0 ? random() : random() % 24);
    const size_t target = round % builder_count();
    input[0] = static_cast<uint8_t>(target);
    results[target].insert(run_builder(input.data(), input.size()));
  }
  // The TKB, KAC and ZWL builders both accepted and refused some of them (the QV builder always
  // succeeds, the M5 conversion fails only on files).
  for (const size_t t : {0u, 2u, 3u}) EXPECT_GE(results[t].size(), 2u) << "builder " << t;
}

}  // namespace
