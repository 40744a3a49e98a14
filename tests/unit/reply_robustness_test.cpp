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
  std::mt19937 random(20261223);
  std::vector<uint8_t> input;
  std::map<size_t, std::set<int32_t>> results;
  for (int round = 0; round < 6000; ++round) {
    // One reply in four is long enough for the largest outputs; which one is left to chance,
    // so that every target gets long replies whatever the number of targets.
    const bool long_reply = random() % 4 == 0;
    const size_t size = qelta::fuzz::kReplyOffset + random() % (long_reply ? 600 : 80);
    input.resize(size);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    input[0] = static_cast<uint8_t>(round % qelta::fuzz::target_count());  // every target in turn
    // Small lengths and counts in the headers reach the decoders' loops more often.
    if (size > qelta::fuzz::kReplyOffset + 8 && round % 3 == 0)
      input[qelta::fuzz::kReplyOffset + 8] = static_cast<uint8_t>(random() % 32);
    results[round % qelta::fuzz::target_count()].insert(qelta::fuzz::run_reply(input.data(), input.size()));
  }
  // Each export was driven past its frame checks, not only refused.
  for (size_t t = 0; t < qelta::fuzz::target_count(); ++t) EXPECT_GE(results[t].size(), 2u) << "target " << t;
}

}  // namespace
