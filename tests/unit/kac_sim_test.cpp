// The simulated KAC controller on its own: it understands the library's requests (scrambled
// agent code included) through line noise, keeps quiet for other addresses and broken frames,
// and runs the command handlers other files install.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "kac/dump.h"
#include "kac/frame.h"
#include "sim/kac/controller.h"
#include "support/scripted.h"

namespace {

using qelta::test::Bytes;
using namespace qelta;

// Handlers installed into every controller by a file of their own, as command files do.
void install_reverser(sim::kac::KacController& c) {
  c.on(0xEE, [](sim::kac::KacController&, const sim::kac::Request& r) {
    return sim::kac::Reply{0, Bytes(r.data.rbegin(), r.data.rend())};
  });
}
QELTA_KAC_SIM_COMMANDS(install_reverser);

// A stream fed with fixed input; closed once it is consumed.
class FedStream final : public sim::Stream {
 public:
  explicit FedStream(Bytes input) : input_(std::move(input)) {}
  int read(uint8_t* buffer, size_t capacity, int) override {
    if (input_.empty()) return -1;
    const size_t n = std::min(capacity, input_.size());
    std::copy_n(input_.begin(), n, buffer);
    input_.erase(input_.begin(), input_.begin() + static_cast<long>(n));
    return static_cast<int>(n);
  }
  bool write(const uint8_t* data, size_t length) override {
    output.insert(output.end(), data, data + length);
    return true;
  }
  Bytes output;

 private:
  Bytes input_;
};

Bytes request(uint8_t address, kac::AgentBytes agent, uint8_t type, uint8_t command, const Bytes& data) {
  Bytes out(64);
  out.resize(kac::build_request({kac::framing_for(0), 9, address, agent, type}, command, data, true, out));
  return out;
}

Bytes serve(sim::kac::KacController& device, const Bytes& input) {
  FedStream stream(input);
  device.session()(stream);
  return stream.output;
}

TEST(KacSimController, UnderstandsScrambledRequestsThroughNoise) {
  sim::kac::KacController device{3, {0x10, 0x20, 0x30}};
  Bytes input{0x00, 0xFF, 0x19, 0x42};
  const Bytes req = request(3, {0x10, 0x20, 0x30}, kac::kTypeWrite, 0xEE, {1, 2, 3});
  input.insert(input.end(), req.begin(), req.end());
  Bytes reply = serve(device, input);
  ASSERT_GE(reply.size(), 13u);
  kac::ReplyHeader header;
  header.descramble(reply.data(), reply.size());
  EXPECT_EQ(kac::validate_reply(reply.data(), reply.size(), 0x03), core::Status::Ok);
  const auto data = kac::reply_data(reply.data(), reply.size());
  EXPECT_EQ(Bytes(data.begin(), data.end()), (Bytes{3, 2, 1}));
  EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 6), (Bytes{0x10, 0x20, 0x30}));
  EXPECT_EQ(device.requests().back().agent, (std::array<uint8_t, 3>{0x10, 0x20, 0x30}));
}

TEST(KacSimController, StaysQuietForOtherAddressesAndBrokenFrames) {
  sim::kac::KacController device{3};
  EXPECT_TRUE(serve(device, request(4, {}, kac::kTypeRead, 0x01, {})).empty());
  Bytes broken = request(3, {}, kac::kTypeRead, 0x01, {});
  broken[10] ^= 1;
  EXPECT_TRUE(serve(device, broken).empty());
  // A write with the wrong agent code is answered with status 0x01; an unknown command too.
  EXPECT_EQ(serve(device, request(3, {1, 1, 1}, kac::kTypeWrite, 0x01, Bytes(7)))[7], 0x01);
  EXPECT_EQ(serve(device, request(3, {}, kac::kTypeRead, 0x77, {}))[7], 0x01);
}

// Which requests the controller judges against its agent code: only those that carry one (read,
// write, RQF), and not the query of the code itself. Replies carry the code back only to those.
TEST(KacSimController, JudgesOnlyTheFramesThatCarryTheAgentCode) {
  const kac::AgentBytes code{0x10, 0x20, 0x30}, wrong{0x01, 0x01, 0x01}, none{};
  uint8_t dump[kac::kDumpRequestCapacity];
  const uint8_t start_legal_cards[] = {0x01, 0x01};
  const Bytes dump_start(dump, dump + kac::build_dump_request(1, start_legal_cards, 2, dump));
  struct Case {
    const char* what;
    Bytes request;
    uint8_t status;
    bool code_in_header;
  };
  const Case cases[] = {
      {"read, right code", request(1, code, kac::kTypeRead, 0x01, {}), 0x00, true},
      {"read, wrong code", request(1, wrong, kac::kTypeRead, 0x01, {}), 0x01, true},
      {"read, no code", request(1, none, kac::kTypeRead, 0x01, {}), 0x01, true},
      {"agent code query, no code", request(1, none, kac::kTypeRead, 0x42, {}), 0x00, true},
      {"write, wrong code", request(1, wrong, kac::kTypeWrite, 0x01, Bytes(7)), 0x01, true},
      {"rqf, wrong code", request(1, wrong, 0x05, 0xEE, {1}), 0x01, true},
      {"read/write, no code", request(1, none, kac::kTypeReadWrite, 0xEE, {1}), 0x00, false},
      {"restart, no code", request(1, none, kac::kTypeRestart, 0x00, {}), 0x00, false},
      {"dump start, no code", dump_start, 0x00, false},
  };
  for (const auto& c : cases) {
    sim::kac::KacController device{1, code};
    Bytes reply = serve(device, c.request);
    ASSERT_GE(reply.size(), 13u) << c.what;
    EXPECT_EQ(reply[7], c.status) << c.what;
    const bool zero_header = reply[3] == 0 && reply[4] == 0 && reply[5] == 0;
    EXPECT_EQ(!zero_header, c.code_in_header) << c.what;
    if (c.code_in_header) {
      kac::ReplyHeader header;
      header.descramble(reply.data(), reply.size());
      EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 6), (Bytes{0x10, 0x20, 0x30})) << c.what;
    }
    EXPECT_TRUE(kac::crc_closes(reply.data(), reply.size())) << c.what;
  }
}

// A controller serving a long run keeps only the latest requests, and says how many it dropped.
TEST(KacSimController, KeepsTheLatestRequestsOnly) {
  sim::set_request_log_limit(2);
  sim::kac::KacController device{3};
  for (uint8_t command : {0x01, 0x42, 0x77}) serve(device, request(3, {}, kac::kTypeRead, command, {}));
  sim::set_request_log_limit(sim::kDefaultRequestLogLimit);
  ASSERT_EQ(device.requests().size(), 2u);
  EXPECT_EQ(device.requests()[0].command, 0x42);
  EXPECT_EQ(device.requests()[1].command, 0x77);
  EXPECT_EQ(device.raw_requests()[1], request(3, {}, kac::kTypeRead, 0x77, {}));
  EXPECT_EQ(device.requests_dropped(), 1u);
}

}  // namespace
