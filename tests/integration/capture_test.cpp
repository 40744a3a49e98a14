// Captures read back with Wireshark's tshark and the dissector: each family's exchange with its
// simulated device, as the device answers, with its check bytes damaged, and in two pieces with
// a gap: a good checksum, a bad one, then the reply put back together at its second piece (the
// first shows no frame fields). Skipped when tshark is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/kac/controller.h"
#include "sim/link/fault.h"
#include "sim/link/servers.h"
#include "sim/tkb/controller.h"

namespace {

using qelta::sim::Fault;
using qelta::sim::TcpServer;

constexpr uint32_t kTimeoutMs = 100;

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) out += line;
    pclose(p);
  }
  return out;
}

bool have_tshark() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

// The replies' family, command and checksum verdict, one line a reply.
std::string replies(const std::string& capture) {
  return run("tshark -X lua_script:" QELTA_DISSECTOR " -r " + capture +
             " -Y 'qelta.direction == 2' -T fields -E separator=' ' -e qelta.family -e qelta.command"
             " -e qelta.crc_ok 2>/dev/null");
}

struct Case {
  const char* family;
  std::function<void(const Fault&)> add_fault;
  std::function<int32_t(int32_t channel)> call;
  uint16_t port;
  int32_t damaged_code;
  const char* expected;  // tshark's lines for the replies: good, damaged, the two pieces
  std::shared_ptr<void> keep;
};

Case kac_case() {
  auto device = std::make_shared<qelta::sim::kac::KacController>(5);
  auto server = std::make_shared<TcpServer>(device->session());
  return {"kac",
          [device](const Fault& f) { device->add_fault(f); },
          [](int32_t channel) {
            uint8_t reply[281] = {};
            int32_t length = 0;
            return kacHWReadCommand(5, 0x01, nullptr, 0, reply, &length, channel, kTimeoutMs);
          },
          server->port(),
          QELTA_ERR_CRC,
          "kac 0x0001 1\nkac 0x0001 0\nkac  \nkac 0x0001 1\n",
          std::make_shared<std::pair<decltype(device), decltype(server)>>(device, server)};
}

Case tkb_case() {
  auto device = std::make_shared<qelta::sim::tkb::TkbController>();
  auto server = std::make_shared<TcpServer>(device->session());
  return {"tkb",
          [device](const Fault& f) { device->add_fault(f); },
          [](int32_t channel) {
            uint8_t info[255] = {};
            int32_t length = 0;
            return ksTKBGetInfo(channel, 1, info, &length, nullptr, kTimeoutMs);
          },
          server->port(),
          QELTA_ERR_CRC,
          "tkb 0x0004 1\ntkb 0x0004 0\ntkb  \ntkb 0x0004 1\n",
          std::make_shared<std::pair<decltype(device), decltype(server)>>(device, server)};
}

Case dlm_case() {
  auto reader = std::make_shared<qelta::sim::dlm::Reader>(1);
  auto server = std::make_shared<TcpServer>(reader->session());
  return {"dlm",
          [reader](const Fault& f) { reader->add_fault(f); },
          [](int32_t channel) {
            uint8_t out[QELTA_DLM_DATA_SIZE] = {};
            int32_t length = 0;
            return dlmHWReadCommandEX(channel, 1, 0x04, nullptr, 0, out, &length, kTimeoutMs);
          },
          server->port(),
          QELTA_ERR_CRC,
          "dlm 0x0004 1\ndlm 0x0004 0\ndlm  \ndlm 0x0004 1\n",
          std::make_shared<std::pair<decltype(reader), decltype(server)>>(reader, server)};
}

TEST(CaptureInTshark, DamagedRepliesShowABadChecksum) {
  if (!have_tshark()) GTEST_SKIP() << "tshark is not installed: the capture checks are skipped";
  for (Case c : {kac_case(), tkb_case(), dlm_case()}) {
    const std::string capture = ::testing::TempDir() + "qelta_capture_" + c.family + ".pcapng";
    ASSERT_EQ(qeltaSetTraceFile(capture.c_str(), QELTA_TRACE_FORMAT_PCAPNG, 0), QELTA_OK);
    int32_t channel = 0;
    ASSERT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", c.port), QELTA_OK) << c.family;
    EXPECT_EQ(c.call(channel), QELTA_OK) << c.family;
    Fault damaged;
    damaged.bad_check = true;
    c.add_fault(damaged);
    EXPECT_EQ(c.call(channel), c.damaged_code) << c.family;
    Fault pieces;
    pieces.cuts = {5};
    pieces.gap_ms = 150;  // after the exchange's first read, before its first re-read ends
    c.add_fault(pieces);
    EXPECT_EQ(c.call(channel), QELTA_OK) << c.family;
    qeltaCloseChannel(channel);
    qeltaSetTrace(nullptr, nullptr);
    EXPECT_EQ(replies(capture), c.expected) << c.family;
    std::remove(capture.c_str());
  }
}

}  // namespace
