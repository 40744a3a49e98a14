// Two simulated KAC controllers with different agent codes, each served from its own thread on
// its own channel with the channel's own agent code, while the process-wide code fits neither.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::TcpServer;
using qelta::sim::kac::KacController;

constexpr uint32_t kTimeout = 300;
constexpr int kRounds = 3;

struct Site {
  uint8_t address;
  std::array<uint8_t, 3> code;
  KacController device{address, code};
  TcpServer server{device.session()};
  int32_t channel = 0;
  int failures = 0;
  char date[10] = {};
};

// Sets the clock and reads it back, kRounds times; counts what did not go through.
void serve(Site& site) {
  for (int i = 0; i < kRounds; ++i) {
    char day[] = "202612230";
    day[8] = static_cast<char>('1' + i);
    if (kacSetDateTime(site.address, day, "074500", site.channel, kTimeout) != QELTA_OK) ++site.failures;
    char time[7] = {};
    if (kacGetDateTime(site.address, site.date, time, site.channel, kTimeout) != QELTA_OK ||
        std::strcmp(site.date, day) != 0)
      ++site.failures;
  }
}

TEST(KacChannelAgentCodeSession, TwoControllersWithTheirOwnCodesAtOnce) {
  const uint8_t neither[] = {0x01, 0x02, 0x03};
  ASSERT_EQ(kacSetAgentCode(0, neither, 3, 0, 0), QELTA_OK);
  Site a{3, {0xA1, 0xB2, 0xC3}};
  Site b{4, {0x5E, 0x6F, 0x70}};
  for (Site* s : {&a, &b}) {
    ASSERT_EQ(kacOpenChannel("127.0.0.1", s->server.port(), &s->channel), QELTA_OK);
    ASSERT_EQ(qeltaSetChannelAgentCode(s->channel, s->code.data(), 3), QELTA_OK);
  }

  std::thread first([&] { serve(a); });
  std::thread second([&] { serve(b); });
  first.join();
  second.join();
  EXPECT_EQ(a.failures, 0);
  EXPECT_EQ(b.failures, 0);
  EXPECT_EQ(a.device.requests().back().agent, a.code);
  EXPECT_EQ(b.device.requests().back().agent, b.code);

  // Without its own code the channel falls back to the process-wide code, which the controller
  // refuses for a change.
  ASSERT_EQ(qeltaClearChannelAgentCode(a.channel), QELTA_OK);
  EXPECT_EQ(kacSetDateTime(a.address, "202612234", "074500", a.channel, kTimeout), QELTA_ERR_DEVICE_ERROR);

  for (Site* s : {&a, &b}) {
    qeltaClearChannelAgentCode(s->channel);
    kacCloseChannel(s->channel);
  }
  kacSetAgentCode(0, nullptr, 0, 0, 0);
}

}  // namespace
