// Every family's largest exchange runs in a host thread with a 64 KiB stack.
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include "qelta.h"
#include "support/scripted.h"

namespace qelta::test {
namespace {

TEST(SmallStack, DlmReadRunsInA64KiBThread) {
  ScriptedChannel ch;
  int32_t result = -1;
  run_on_small_stack([&] {
    uint8_t out[256] = {};
    int32_t length = 0;
    result = dlmHWReadCommandEX(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, out, &length, 100);
  });
  EXPECT_NE(result, -1);
}

}  // namespace
}  // namespace qelta::test
