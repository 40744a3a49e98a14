// Many host threads at once, each on its own channel: the channel table, its lock and the KAC
// sequence counter are shared by all of them. Run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::PtyLink;
using qelta::sim::TcpServer;
using qelta::sim::kac::KacController;

constexpr int kTcpThreads = 64;
constexpr int kPtyThreads = 8;
constexpr int kExchangesPerThread = 3;
constexpr uint32_t kTimeoutMs = 1000;
constexpr uint8_t kAddress = 3;

// One clock read of the controller: 0 when it answered and the reply carries the 7 clock bytes.
int32_t read_clock(int32_t channel) {
  std::array<uint8_t, 281> reply{};
  int32_t length = 0;
  return kacHWReadCommand(kAddress, 0x01, nullptr, 0, reply.data(), &length, channel, kTimeoutMs);
}

TEST(Concurrency, ThreadsExchangeOnTheirOwnTcpAndSerialChannels) {
  KacController device(kAddress);
  TcpServer server(device.session());
  std::vector<std::unique_ptr<PtyLink>> links;
  for (int i = 0; i < kPtyThreads; ++i) {
    links.push_back(std::make_unique<PtyLink>(device.session()));
    ASSERT_EQ(qeltaSetSerialPortPath(100 + i, links.back()->slave_path().c_str()), QELTA_OK);
  }

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kTcpThreads + kPtyThreads; ++t) {
    threads.emplace_back([&, t] {
      int32_t channel = 0;
      const bool serial = t >= kTcpThreads;
      const std::string name = serial ? "COM" + std::to_string(100 + t - kTcpThreads) : "127.0.0.1";
      if (qeltaOpenChannel(&channel, name.c_str(), serial ? 9600 : server.port()) != QELTA_OK) {
        ++failures;
        return;
      }
      for (int i = 0; i < kExchangesPerThread; ++i)
        if (read_clock(channel) != QELTA_OK) ++failures;
      if (qeltaCloseChannel(channel) != QELTA_OK) ++failures;
    });
  }
  // Channels opened and closed beside the exchanges, on connections that are never used.
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) {
      int32_t channel = 0;
      if (qeltaOpenChannel(&channel, "127.0.0.1", server.port()) != QELTA_OK || qeltaCloseChannel(channel) != QELTA_OK)
        ++failures;
    }
  });
  for (auto& t : threads) t.join();
  churn.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kPtyThreads; ++i) qeltaSetSerialPortPath(100 + i, "");
}

// Every request carries a sequence byte taken from one counter: requests from many threads at
// once never carry the same value while fewer than 256 of them are made.
TEST(Concurrency, SequenceBytesOfConcurrentRequestsAreEvenlyTaken) {
  KacController device(kAddress);
  TcpServer server(device.session());
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      int32_t channel = 0;
      if (qeltaOpenChannel(&channel, "127.0.0.1", server.port()) != QELTA_OK) {
        ++failures;
        return;
      }
      for (int i = 0; i < 2; ++i)
        if (read_clock(channel) != QELTA_OK) ++failures;
      qeltaCloseChannel(channel);
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(failures.load(), 0);
  std::array<int, 256> seen{};
  for (const auto& r : device.requests()) ++seen[r.sequence];
  int distinct = 0;
  for (int n : seen) {
    EXPECT_LE(n, 1);
    distinct += n;
  }
  EXPECT_EQ(distinct, kThreads * 2);
}

}  // namespace
