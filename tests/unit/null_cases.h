// Tables of calls for the pointer rule at the C boundary: a null pointer where an export needs
// an output, a count or a length is refused with 1015, missing request data of nonzero length
// with 1009; either way nothing is sent and nothing is written. A null pointer with length 0 is
// fine. Each case runs on a fresh scripted channel whose device would answer with a good reply,
// so an export that does not refuse goes on to use the pointer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "qelta.h"
#include "support/scripted.h"

namespace qelta::test::nulls {

// What the calls below write to where they are not the pointer under test. Every refused case
// must leave all of it as `reset` set it.
alignas(8) inline uint8_t bytes[4096];
constexpr int32_t kCapacity = 240;
inline int32_t n1, n2, n3, n4, n5;
inline uint32_t u1;
inline char date_text[32], time_text[32];
inline const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

inline void reset() {
  std::memset(bytes, 0xEE, sizeof bytes);
  n1 = n2 = n3 = n4 = n5 = kCapacity;
  u1 = 7777;
  std::memset(date_text, '#', sizeof date_text);
  std::memset(time_text, '#', sizeof time_text);
}

inline bool untouched() {
  for (uint8_t b : bytes)
    if (b != 0xEE) return false;
  for (int32_t n : {n1, n2, n3, n4, n5})
    if (n != kCapacity) return false;
  for (size_t i = 0; i < sizeof date_text; ++i)
    if (date_text[i] != '#' || time_text[i] != '#') return false;
  return u1 == 7777;
}

inline void* handle(int32_t channel) { return reinterpret_cast<void*>(static_cast<intptr_t>(channel)); }

struct Case {
  const char* what;
  int32_t expected;
  int32_t (*call)(int32_t channel);
};

constexpr int32_t kMissingData = QELTA_ERR_DATA_TOO_LONG;
constexpr int32_t kMissingOutput = QELTA_ERR_MISSING_OUTPUT;

// Refused cases send nothing and write nothing; the others make their exchange.
template <size_t N>
void run(const Case (&cases)[N], const Bytes& reply) {
  for (const Case& c : cases) {
    ScriptedChannel ch;
    ch.reply(reply);
    reset();
    EXPECT_EQ(c.call(static_cast<int32_t>(ch.id())), c.expected) << c.what;
    if (c.expected == kMissingData || c.expected == kMissingOutput) {
      EXPECT_TRUE(ch.writes().empty()) << c.what << ": sent";
      EXPECT_TRUE(untouched()) << c.what << ": an output was written";
    } else {
      EXPECT_FALSE(ch.writes().empty()) << c.what << ": nothing sent";
    }
  }
}

}  // namespace qelta::test::nulls
