// Every family's exchange against its simulated device misbehaving in each of the ways a field
// device does: silence, a reply in pieces with gaps, line noise before the frame, damaged check
// bytes, a link lost in the middle of a frame, a flood of noise behind the reply. Each call ends
// with its documented code within its time budget (its pauses and re-reads plus the time-outs),
// and the channel serves the next exchange (after the link is opened again where it was lost,
// and after the noise was read away where a flood followed).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/dlm/v2t/reader.h"
#include "sim/kac/controller.h"
#include "sim/link/fault.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "sim/tkb/controller.h"
#include "sim/zwl/unit.h"

namespace {

using qelta::sim::Fault;
using qelta::sim::TcpServer;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTimeoutMs = 200;
constexpr int64_t kSlackMs = 400;  // thread scheduling and loopback on a busy machine

// One family's device behind loopback TCP and the one exchange the matrix runs against it.
struct Family {
  std::function<void(const Fault&)> add_fault;
  std::function<int32_t(int32_t channel)> call;
  uint16_t port = 0;
  int64_t budget_ms = 0;       // the longest the call may take, from its pauses and re-reads
  std::shared_ptr<void> keep;  // the device and its server
};

Family kac_family() {
  auto device = std::make_shared<qelta::sim::kac::KacController>(5);
  auto server = std::make_shared<TcpServer>(device->session());
  Family f;
  f.add_fault = [device](const Fault& fault) { device->add_fault(fault); };
  f.call = [](int32_t channel) {
    uint8_t reply[281] = {};
    int32_t length = 0;
    return kacHWReadCommand(5, 0x01, nullptr, 0, reply, &length, channel, kTimeoutMs);
  };
  f.port = server->port();
  // 10 ms after the clear, 100 ms after the write, 5 re-reads 100 ms apart, each read waiting
  // at most the time-out.
  f.budget_ms = 10 + 100 + 5 * 100 + 6 * kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(device), decltype(server)>>(device, server);
  return f;
}

Family zwl_family() {
  qelta::sim::zwl::UnitConfig config;
  config.password = "fault-matrix";
  auto unit = std::make_shared<qelta::sim::zwl::ZwlUnit>(config);
  auto server = std::make_shared<TcpServer>([unit](qelta::sim::Stream& s) { unit->serve(s); });
  Family f;
  f.add_fault = [unit](const Fault& fault) { unit->add_fault(fault); };
  f.call = [](int32_t channel) {
    uint32_t error = 0;
    return ksIsZWLOnLine(channel, &error, kTimeoutMs);
  };
  f.port = server->port();
  // 200 ms after the write; the frame is read within one time-out.
  f.budget_ms = 200 + kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(unit), decltype(server)>>(unit, server);
  return f;
}

Family tkb_family() {
  auto device = std::make_shared<qelta::sim::tkb::TkbController>();
  auto server = std::make_shared<TcpServer>(device->session());
  Family f;
  f.add_fault = [device](const Fault& fault) { device->add_fault(fault); };
  f.call = [](int32_t channel) {
    uint8_t info[255] = {};
    int32_t length = 0;
    return ksTKBGetInfo(channel, 1, info, &length, nullptr, kTimeoutMs);
  };
  f.port = server->port();
  // 10 ms after the clear, 100 ms after the write, up to 5 re-reads 100 ms apart until the CRC
  // closes, each read waiting at most the time-out.
  f.budget_ms = 10 + 100 + 5 * 100 + 6 * kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(device), decltype(server)>>(device, server);
  return f;
}

Family qv_family() {
  auto device = std::make_shared<qelta::sim::qv::QvController>(1);
  auto server = std::make_shared<TcpServer>(device->session());
  Family f;
  f.add_fault = [device](const Fault& fault) { device->add_fault(fault); };
  f.call = [](int32_t channel) {
    uint8_t info[27] = {};
    int32_t length = 0;
    return ksQVGetInfo(channel, 1, info, &length, nullptr, kTimeoutMs);
  };
  f.port = server->port();
  // 10 ms after the clear, 200 ms after the write, one read; when it lacks the end byte, 300 ms
  // and one more read. Each read waits at most the time-out.
  f.budget_ms = 10 + 200 + 300 + 2 * kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(device), decltype(server)>>(device, server);
  return f;
}

Family dlm_family() {
  auto reader = std::make_shared<qelta::sim::dlm::Reader>(1);
  auto server = std::make_shared<TcpServer>(reader->session());
  Family f;
  f.add_fault = [reader](const Fault& fault) { reader->add_fault(fault); };
  f.call = [](int32_t channel) {
    uint8_t out[QELTA_DLM_DATA_SIZE] = {};
    int32_t length = 0;
    return dlmHWReadCommandEX(channel, 1, 0x04, nullptr, 0, out, &length, kTimeoutMs);
  };
  f.port = server->port();
  // 10 ms after the clear, 100 ms after the write, 5 re-reads 100 ms apart while the CRC is
  // open, each read waiting at most the time-out.
  f.budget_ms = 10 + 100 + 5 * 100 + 6 * kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(reader), decltype(server)>>(reader, server);
  return f;
}

// The reader answers nothing before a session is started: the family starts one first (the
// session key is the process's; the reader keeps its own across connections).
Family v2t_family() {
  auto reader = std::make_shared<qelta::sim::v2t::Reader>();
  auto server = std::make_shared<TcpServer>(reader->session());
  int32_t channel = 0;
  if (qeltaOpenChannel(&channel, "127.0.0.1", server->port()) == QELTA_OK) {
    EXPECT_EQ(dlmV2TFingerVeinStartEncrypt(channel, 0, 0, kTimeoutMs), QELTA_OK) << "starting the session";
    qeltaCloseChannel(channel);
  }
  Family f;
  f.add_fault = [reader](const Fault& fault) { reader->add_fault(fault); };
  f.call = [](int32_t channel) { return dlmV2TFingerVeinBeep(channel, 0, 1, kTimeoutMs); };
  f.port = server->port();
  // 10 ms after the clear, 200 ms after the write, 3 re-reads 100 ms apart until the reply's
  // capacity is filled, each read waiting at most the time-out.
  f.budget_ms = 10 + 200 + 3 * 100 + 4 * kTimeoutMs;
  f.keep = std::make_shared<std::pair<decltype(reader), decltype(server)>>(reader, server);
  return f;
}

struct Case {
  const char* family;
  const char* fault_name;
  Fault fault;
  int32_t expected;
};

Fault silent() {
  Fault f;
  f.silent = true;
  return f;
}
Fault pieces() {
  Fault f;
  f.cuts = {3, 9, 14};
  f.gap_ms = 40;
  return f;
}
Fault noise_before() {
  Fault f;
  f.stray = {0xAA, 0x55, 0x00, 0x7E};
  return f;
}
Fault bad_check() {
  Fault f;
  f.bad_check = true;
  return f;
}
Fault hang_up() {
  Fault f;
  f.hang_up_after = 7;
  return f;
}
Fault flood() {
  Fault f;
  f.flood = 64 * 1024;
  return f;
}

Fault inflated() {
  Fault f;
  f.inflate_length = true;
  return f;
}

std::function<Family()> maker(const std::string& family) {
  if (family == "kac") return kac_family;
  if (family == "tkb") return tkb_family;
  if (family == "qv") return qv_family;
  if (family == "dlm") return dlm_family;
  if (family == "v2t") return v2t_family;
  return zwl_family;
}

const Case kCases[] = {
    {"kac", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"kac", "pieces", pieces(), QELTA_OK},
    {"kac", "noise_before", noise_before(), QELTA_ERR_CRC},
    {"kac", "bad_check", bad_check(), QELTA_ERR_CRC},
    {"kac", "hang_up", hang_up(), QELTA_ERR_CRC},
    {"kac", "flood", flood(), QELTA_ERR_CRC},
    {"zwl", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"zwl", "pieces", pieces(), QELTA_OK},
    {"zwl", "noise_before", noise_before(), QELTA_ERR_SHORT_REPLY},
    {"zwl", "hang_up", hang_up(), QELTA_ERR_SHORT_REPLY},
    {"zwl", "flood", flood(), QELTA_OK},
    // The commands close on the CRC: noise ahead, damage, a cut frame and a flood filling the
    // capacity all leave it open (1006).
    {"tkb", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"tkb", "pieces", pieces(), QELTA_OK},
    {"tkb", "noise_before", noise_before(), QELTA_ERR_CRC},
    {"tkb", "bad_check", bad_check(), QELTA_ERR_CRC},
    {"tkb", "hang_up", hang_up(), QELTA_ERR_CRC},
    {"tkb", "flood", flood(), QELTA_ERR_CRC},
    {"tkb", "inflated_count", inflated(), QELTA_OK},
    // The QV commands never test the CRC: a frame is its start byte, 13 bytes at least and the
    // end byte last.
    {"qv", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"qv", "pieces", pieces(), QELTA_OK},
    {"qv", "noise_before", noise_before(), QELTA_ERR_NO_DATA},
    {"qv", "bad_check", bad_check(), QELTA_OK},
    {"qv", "hang_up", hang_up(), QELTA_ERR_NO_DATA},
    {"qv", "flood", flood(), QELTA_ERR_END_BYTE},
    {"qv", "inflated_count", inflated(), QELTA_OK},
    {"dlm", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"dlm", "pieces", pieces(), QELTA_OK},
    {"dlm", "noise_before", noise_before(), QELTA_ERR_CRC},
    {"dlm", "bad_check", bad_check(), QELTA_ERR_CRC},
    {"dlm", "hang_up", hang_up(), QELTA_ERR_CRC},
    {"dlm", "flood", flood(), QELTA_ERR_CRC},
    {"dlm", "inflated", inflated(), QELTA_ERR_NO_DATA},
    {"v2t", "silent", silent(), QELTA_ERR_TIMEOUT},
    {"v2t", "pieces", pieces(), QELTA_OK},
    {"v2t", "noise_before", noise_before(), QELTA_ERR_TRANSFER},
    {"v2t", "bad_check", bad_check(), QELTA_ERR_TRANSFER},
    {"v2t", "hang_up", hang_up(), QELTA_ERR_NO_DATA},
    {"v2t", "flood", flood(), QELTA_OK},
    {"v2t", "inflated", inflated(), QELTA_ERR_SHORT_REPLY},
};

class FaultMatrix : public ::testing::TestWithParam<Case> {};

// Reads away whatever the device left in the channel (bounded: at most 200 reads).
void drain(int32_t channel) {
  uint8_t buffer[65601];
  for (int i = 0; i < 200; ++i) {
    int32_t length = 65600;
    if (ksReadData(channel, buffer, &length, 50) != QELTA_OK || length == 0) break;
  }
}

TEST_P(FaultMatrix, EndsWithItsCodeInItsBudgetAndTheChannelServesOn) {
  const Case& c = GetParam();
  Family f = maker(c.family)();
  int32_t channel = 0;
  ASSERT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", f.port), QELTA_OK);
  ASSERT_EQ(f.call(channel), QELTA_OK) << "before the fault";

  f.add_fault(c.fault);
  const auto start = Clock::now();
  EXPECT_EQ(f.call(channel), c.expected);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_LE(elapsed, f.budget_ms + kSlackMs);

  if (c.fault.hang_up_after != Fault::kNoHangUp) {
    qeltaCloseChannel(channel);
    ASSERT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", f.port), QELTA_OK);
  }
  // A V2T reply carries no mark to find its start by: what a damaged reply left behind is read
  // away first, as a host does after a failed exchange.
  const bool leftovers = std::string(c.family) == "v2t" && !c.fault.stray.empty();
  if (c.fault.flood > 0 || c.fault.silent || leftovers) drain(channel);
  EXPECT_EQ(f.call(channel), QELTA_OK) << "after the fault";
  qeltaCloseChannel(channel);
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, FaultMatrix, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.family) + "_" + info.param.fault_name; });

}  // namespace
