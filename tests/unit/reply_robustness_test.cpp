// Thousands of malformed replies, well formed around their checks or not, against every export
// that decodes replies: none may crash or touch memory outside its buffers (the sanitizer build
// watches), whatever status it returns.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "reply_targets.h"

namespace {

TEST(ReplyRobustness, PseudoRandomRepliesToEveryDecoder) {
  using namespace qelta::fuzz;
  std::mt19937 random(20261223);
  std::vector<uint8_t> input;
  std::map<size_t, std::set<int32_t>> results;
  for (int round = 0; round < 6000; ++round) {
    // One reply in four is long enough for the largest outputs; which one is left to chance,
    // so that every target gets long replies whatever the number of targets.
    const bool long_reply = random() % 4 == 0;
    const size_t size = kReplyOffset + random() % (long_reply ? 600 : 80);
    input.resize(size);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    const size_t target = round % target_count();  // every target in turn
    input[0] = static_cast<uint8_t>(target);
    // Mostly replies that pass their frame checks, in one or two pieces, with the exports'
    // default capacities: those reach the decoders. The rest as they come.
    const uint32_t shape = random();
    input[1] = static_cast<uint8_t>((shape % 4 != 0 ? kClose : 0) | (input[1] & kSerial) |
                                    (shape / 4 % 8 == 0 ? kEmptyFirst : 0) | (shape / 32 % 8 == 0 ? kEveryCut : 0) |
                                    (shape / 512 % 2 == 0 ? kRepeat : 0));
    if (shape / 256 % 2 == 0) input[3] = 0;  // the default capacity
    // Small lengths and counts, near the sizes of the replies and outputs, reach the decoders'
    // loops and bounds more often: the DLM length byte (8), the TKB, QV and KAC data counts (9),
    // the poll record counts (10, 12).
    static constexpr size_t kCountOffsets[] = {8, 9, 10, 12};
    const size_t at = kReplyOffset + kCountOffsets[random() % 4];
    if (round % 3 != 2 && at < size) input[at] = static_cast<uint8_t>(random() % 64);
    results[target].insert(run_reply(input.data(), input.size()));
  }
  // Each export was driven past its frame checks, not only refused.
  for (size_t t = 0; t < target_count(); ++t) EXPECT_GE(results[t].size(), 2u) << "target " << t;
}

}  // namespace
