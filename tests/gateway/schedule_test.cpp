// The schedule alone, on times the test gives: the back-off's jitter stays within its bounds and
// its cap, a device goes silent and comes back, and a dropped connection is forgiven while a
// channel whose every device fails keeps counting.
#include "schedule.h"

#include <gtest/gtest.h>

#include <set>

#include "qelta.h"

namespace qelta::gateway {
namespace {

const Time kStart = Time{} + std::chrono::hours(1);

TEST(GatewaySchedule, BackoffJitterWithinItsBoundsAndCapped) {
  struct Case {
    int min_ms, max_ms;
    std::vector<int> bases;  // the base of the n-th wait in a row
  };
  const Case cases[] = {
      {500, 30000, {500, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}},
      {50, 200, {50, 100, 200, 200, 200}},
      {300, 300, {300, 300, 300}},
      {1, 3, {1, 2, 3, 3}},
  };
  for (const auto& c : cases) {
    for (uint64_t seed : {1u, 2u, 99u}) {
      Backoff backoff(c.min_ms, c.max_ms, seed);
      Time now = kStart;
      for (size_t n = 0; n < c.bases.size(); ++n) {
        const int wait = static_cast<int>(std::chrono::duration_cast<milliseconds>(backoff.next(now) - now).count());
        const int base = c.bases[n];
        EXPECT_GE(wait, base - base / 4) << c.min_ms << ".." << c.max_ms << " wait " << n << " seed " << seed;
        EXPECT_LE(wait, base) << c.min_ms << ".." << c.max_ms << " wait " << n << " seed " << seed;
        now += milliseconds(wait);
      }
      backoff.reset();
      const int first = static_cast<int>(std::chrono::duration_cast<milliseconds>(backoff.next(now) - now).count());
      EXPECT_LE(first, c.min_ms);
    }
  }
}

TEST(GatewaySchedule, BackoffSpreadsChannelsAndRepeatsForOneSeed) {
  // Channels that fail at one moment retry at moments spread over the quarter of the wait.
  std::set<int64_t> tries;
  for (uint64_t seed = 0; seed < 50; ++seed) {
    Backoff backoff(4000, 30000, seed);
    tries.insert(std::chrono::duration_cast<milliseconds>(backoff.next(kStart) - kStart).count());
  }
  EXPECT_GT(tries.size(), 30u);
  EXPECT_GE(*tries.begin(), 3000);
  EXPECT_LE(*tries.rbegin(), 4000);
  Backoff a(500, 30000, 7), b(500, 30000, 7);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.next(kStart), b.next(kStart));
}

struct Fixture {
  Config config;
  Channel channel;
  Fixture(int devices, bool tcp) {
    config.reconnect_min_ms = 500;
    config.reconnect_max_ms = 30000;
    config.silent_after = 3;
    config.silent_retry_ms = 30000;
    channel.name = "bus";
    if (tcp) {
      channel.host = "127.0.0.1";
      channel.port = 4001;
    } else {
      channel.serial = "/dev/ttyS0";
    }
    for (int i = 0; i < devices; ++i) {
      Device d;
      d.id = "d" + std::to_string(i);
      d.address = i + 1;
      d.interval_ms = 1000;
      channel.devices.push_back(d);
    }
  }
};

TEST(GatewaySchedule, SilentAfterItsFailuresAndBackAtTheSlowPace) {
  Fixture f(2, false);
  ChannelSchedule s(f.config, f.channel, 1);
  EXPECT_EQ(s.next(kStart).kind, ChannelSchedule::Step::Open);
  s.opened(kStart);
  Time t = kStart;
  // Device 1 never answers, device 0 always: 1 fails three times at its interval, then is
  // polled every silent_retry_ms; device 0 keeps its interval all along.
  const Verdict expected[] = {Verdict::Failed, Verdict::Failed, Verdict::BecameSilent, Verdict::StillSilent};
  for (const Verdict v : expected) {
    for (;;) {
      const auto step = s.next(t);
      if (step.kind == ChannelSchedule::Step::Wait) {
        t = step.at;
        continue;
      }
      ASSERT_EQ(step.kind, ChannelSchedule::Step::Poll);
      if (step.device == 0) {
        EXPECT_EQ(s.polled(0, QELTA_OK, false, t, t + milliseconds(10)).verdict, Verdict::Answered);
        continue;
      }
      const Time finished = t + milliseconds(300);
      const auto outcome = s.polled(1, QELTA_ERR_TIMEOUT, false, t, finished);
      EXPECT_EQ(outcome.verdict, v);
      EXPECT_FALSE(outcome.reopen);  // the serial bus is fine: only one device is silent
      EXPECT_EQ(s.device(1).due, finished + milliseconds(v == Verdict::Failed ? 1000 : 30000));
      break;
    }
  }
  // It answers at its next slow try and is back at its interval.
  t = s.device(1).due;
  EXPECT_EQ(s.polled(1, QELTA_OK, false, t, t + milliseconds(10)).verdict, Verdict::AnswersAgain);
  EXPECT_EQ(s.device(1).due, t + milliseconds(1000));
  EXPECT_FALSE(s.device(1).silent);
}

TEST(GatewaySchedule, WhatReopensTheChannelAndWhatItCostsTheDevices) {
  struct Case {
    const char* what;
    bool tcp;
    int devices;
    std::vector<std::pair<int32_t, bool>> polls;  // status, peer found closed; all of device 0
    bool reopen;                                  // after the last
    int failures_after_reopen;                    // device 0's count on the new connection
  };
  const Case cases[] = {
      {"a peer that closed, whatever the read said", true, 2, {{QELTA_ERR_CRC, true}}, true, 0},
      {"a transfer failure", false, 2, {{QELTA_ERR_TRANSFER, false}}, true, 0},
      {"one time-out on a bus of two", true, 2, {{QELTA_ERR_TIMEOUT, false}}, false, 1},
      {"a lone TCP device failing twice", true, 1, {{QELTA_ERR_TIMEOUT, false}, {QELTA_ERR_TIMEOUT, false}}, true, 2},
      {"a lone serial device failing twice",
       false,
       1,
       {{QELTA_ERR_TIMEOUT, false}, {QELTA_ERR_TIMEOUT, false}},
       false,
       2},
  };
  for (const auto& c : cases) {
    Fixture f(c.devices, c.tcp);
    ChannelSchedule s(f.config, f.channel, 3);
    s.opened(kStart);
    Time t = kStart;
    ChannelSchedule::Outcome outcome{Verdict::Answered};
    for (const auto& [status, closed] : c.polls) {
      outcome = s.polled(0, status, closed, t, t + milliseconds(100));
      t += milliseconds(1000);
    }
    EXPECT_EQ(outcome.reopen, c.reopen) << c.what;
    EXPECT_EQ(s.open(), !c.reopen) << c.what;
    if (c.reopen) {
      const auto step = s.next(t - milliseconds(1000) + milliseconds(100));
      EXPECT_EQ(step.kind, ChannelSchedule::Step::Open) << c.what;
      const auto wait = std::chrono::duration_cast<milliseconds>(s.open_due() - (t - milliseconds(900)));
      EXPECT_GE(wait.count(), 375) << c.what;  // one back-off from the floor
      EXPECT_LE(wait.count(), 500) << c.what;
      s.opened(s.open_due());
    }
    EXPECT_EQ(s.device(0).failures, c.failures_after_reopen) << c.what;
  }
}

TEST(GatewaySchedule, RoundEndsWhenEveryDeviceWasPolled) {
  Fixture f(3, false);
  ChannelSchedule s(f.config, f.channel, 1);
  s.opened(kStart);
  EXPECT_LT(s.polled(0, QELTA_OK, false, kStart, kStart + milliseconds(10)).round_us, 0);
  EXPECT_LT(s.polled(1, QELTA_ERR_TIMEOUT, false, kStart, kStart + milliseconds(310)).round_us, 0);
  EXPECT_LT(s.polled(0, QELTA_OK, false, kStart, kStart + milliseconds(320)).round_us, 0);  // again: no new round
  EXPECT_EQ(s.polled(2, QELTA_OK, false, kStart, kStart + milliseconds(330)).round_us, 330000);
}

}  // namespace
}  // namespace qelta::gateway
