// Finding units and setting their addresses: the datagrams and the wait rounds against a scripted
// UDP endpoint (no packet leaves the process), and the settings over a connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/datagrams.h"
#include "datagram_targets.h"
#include "qelta.h"
#include "support/scripted.h"
#include "zwl/discovery.h"

namespace {

using namespace qelta;
using test::Bytes;
using test::hex_bytes;
using test::to_hex;

// What the scripted endpoint does: the datagrams it delivers, one per wait (nullopt: that wait
// runs out), what was broadcast and how long each wait was.
struct UdpScript {
  core::DatagramsOpen open = core::DatagramsOpen::Ok;
  bool broadcast_works = true;
  // An empty queue also counts as a wait that runs out, so a test may leave it empty when nothing
  // should answer.
  std::deque<std::optional<Bytes>> arrivals;
  std::vector<Bytes> sent;
  std::vector<uint32_t> waits;
  // Holds the port the opener was asked to bind, followed by the port of each broadcast, in call
  // order.
  std::vector<uint16_t> ports;
};
// The opener lambda has no captures and the endpoint is created behind the call under test, so
// both reach the current test's script through this pointer.
UdpScript* g_script = nullptr;

class ScriptedDatagrams final : public core::Datagrams {
 public:
  bool broadcast(const uint8_t* data, size_t size, uint16_t port) override {
    // The bytes are copied because the caller's buffer need not outlive the call, and they are
    // recorded even when the scripted result is a failure.
    g_script->sent.emplace_back(data, data + size);
    g_script->ports.push_back(port);
    return g_script->broadcast_works;
  }
  Wait receive(uint8_t* buffer, size_t capacity, size_t& size, uint32_t timeout_ms) override {
    // Logged before anything is delivered, so the list has one entry per receive call, whether or
    // not a datagram came. No real time passes.
    g_script->waits.push_back(timeout_ms);
    if (g_script->arrivals.empty()) return Wait::Nothing;
    // Taken by value because pop_front destroys the element a reference would point to.
    const std::optional<Bytes> next = g_script->arrivals.front();
    g_script->arrivals.pop_front();
    if (!next) return Wait::Nothing;
    // A datagram longer than the buffer is cut to its capacity, and size is set only when one is
    // delivered.
    size = std::min(capacity, next->size());
    std::copy(next->begin(), next->begin() + static_cast<long>(size), buffer);
    return Wait::Datagram;
  }
};

class ZwlDiscovery : public ::testing::Test {
 protected:
  // The script pointer is set before the opener is installed, since the opener dereferences it on
  // its first call.
  ZwlDiscovery() {
    g_script = &script;
    previous = core::set_datagrams_opener([](uint16_t port, std::unique_ptr<core::Datagrams>& out) {
      g_script->ports.push_back(port);
      // The port is logged even for a failing step, but the endpoint is handed out only for Ok;
      // otherwise out stays as the caller passed it.
      if (g_script->open == core::DatagramsOpen::Ok) out = std::make_unique<ScriptedDatagrams>();
      return g_script->open;
    });
  }
  ~ZwlDiscovery() override {
    // The earlier opener goes back first, so the scripted one is no longer installed when the
    // pointer becomes null.
    core::set_datagrams_opener(previous);
    g_script = nullptr;
  }
  UdpScript script;
  core::DatagramsOpener previous = nullptr;
};

// Builds a unit's datagram: "ZWL2R", the byte 0x37, the operation, then the body. The prefix takes
// 7 bytes, so a 13-byte body gives a 20-byte datagram.
Bytes answer(uint8_t operation, const Bytes& rest) {
  Bytes d(7 + rest.size());
  const uint8_t prefix[7] = {'Z', 'W', 'L', '2', 'R', 0x37, operation};
  std::copy(prefix, prefix + 7, d.begin());
  std::copy(rest.begin(), rest.end(), d.begin() + 7);
  return d;
}

TEST_F(ZwlDiscovery, SearchCollectsAnswersInEntriesAndWaitsInRounds) {
  // The two bodies differ in length and in values, so swapped, merged or shifted entries would
  // fail the comparisons below.
  Bytes first(13), second(23);
  for (size_t i = 0; i < first.size(); ++i) first[i] = static_cast<uint8_t>(0xA0 + i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0x10 + i);
  const Bytes own = hex_bytes("5A 57 4C 32 53 37 01");
  script.arrivals = {own,                                // the host's own request: skipped
                     answer(0x01, first),                // 20 bytes
                     answer(0x02, {0x00, 0x01}),         // a setup answer: skipped
                     hex_bytes("5A 57 4C 32 52 37 01"),  // 7 bytes: skipped
                     answer(0x01, second),               // 30 bytes
                     std::nullopt};
  // Filled with 0xEE so that a write behind the last entry shows.
  std::vector<uint8_t> result(63500, 0xEE);
  int32_t length = -1, units = -1;
  EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 3500), QELTA_OK);
  ASSERT_EQ(script.sent.size(), 1u);
  EXPECT_EQ(to_hex(script.sent[0]), "5A 57 4C 32 53 37 01");     // "ZWL2S", '7', search
  EXPECT_EQ(script.ports, (std::vector<uint16_t>{4660, 4660}));  // bound to and sent to 4660
  EXPECT_EQ(units, 2);
  // Each entry is one length byte followed by the body without its 7-byte prefix: 1 + 13 and 1 +
  // 23 make 38, which puts the second entry at offset 14.
  EXPECT_EQ(length, 13 + 23 + 2);
  EXPECT_EQ(result[0], 13);
  EXPECT_EQ(Bytes(result.begin() + 1, result.begin() + 14), first);
  EXPECT_EQ(result[14], 23);
  EXPECT_EQ(Bytes(result.begin() + 15, result.begin() + 38), second);
  EXPECT_EQ(result[38], 0xEE);
  // 3500 ms: 3 s for the first answer; skipped datagrams keep the wait; 2 s after each answer.
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{3000, 3000, 2000, 2000, 2000, 2000}));
}

TEST_F(ZwlDiscovery, SearchWaitsAtLeastASecondAndAtMost254Rounds) {
  std::vector<uint8_t> result(63500);
  int32_t length = 0, units = 0;
  EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 500), QELTA_OK);
  // 500 ms is raised to one second. With nothing queued the search ends after that single wait and
  // still returns OK, with zero units.
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{1000}));
  EXPECT_EQ(units, 0);
  EXPECT_EQ(length, 0);

  // 300 answers of the longest description: 254 are taken and fit the 63500 bytes.
  script.waits.clear();
  // A 249-byte body takes 250 bytes with its length byte, and 254 * 250 is exactly 63500. One more
  // entry would run past the caller's buffer.
  for (int i = 0; i < 300; ++i) script.arrivals.push_back(answer(0x01, Bytes(249, static_cast<uint8_t>(i))));
  EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 0), QELTA_OK);
  EXPECT_EQ(units, 254);
  EXPECT_EQ(length, 63500);
  // The search stops on reaching 254 units without waiting again, so 46 of the 300 answers stay
  // queued.
  EXPECT_EQ(script.waits.size(), 254u);
  EXPECT_EQ(script.waits.front(), 1000u);
}

TEST_F(ZwlDiscovery, SocketPreparationFailuresHaveTheirOwnCodes) {
  const struct {
    core::DatagramsOpen step;
    int32_t code;
  } cases[] = {{core::DatagramsOpen::Socket, 1001},
               {core::DatagramsOpen::BroadcastOption, 1002},
               {core::DatagramsOpen::DontRouteOption, 1003},
               {core::DatagramsOpen::Bind, 1004}};
  // Both exports open their socket through the same scripted opener, so each failing step must
  // give the same code from either of them.
  for (const auto& c : cases) {
    script.open = c.step;
    std::vector<uint8_t> result(63500);
    int32_t length = -1, units = -1;
    EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 1000), c.code);
    // The length starts at -1, so this shows that it is reset to 0 even when the search fails
    // before sending.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", "255.255.255.0", "10.0.0.1", 1000), c.code);
  }
  script.open = core::DatagramsOpen::Ok;
  // Here the socket opens but the send fails, which has its own code, 1005.
  script.broadcast_works = false;
  std::vector<uint8_t> result(63500);
  int32_t length = -1, units = -1;
  EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 1000), 1005);
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", "255.255.255.0", "10.0.0.1", 1000), 1005);
  // None of the failures above may go on to wait for an answer.
  EXPECT_TRUE(script.waits.empty());
}

TEST_F(ZwlDiscovery, SetupRequestLayoutAndAnswers) {
  // The body is the six bytes of the addressed unit and then a result byte, 0 for success.
  script.arrivals = {answer(0x02, hex_bytes("00 12 AB 34 CD 56 00"))};
  // The second text has 12 characters but its field holds 10, so "KL" is dropped. The request is 7
  // + 6 + 10 + 3 * 4 = 35 bytes, with the addresses in network order.
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "ABCDEFGHIJKL", "192.168.1.20", "255.255.255.0", "192.168.1.1", 2500),
            QELTA_OK);
  ASSERT_EQ(script.sent.size(), 1u);
  EXPECT_EQ(to_hex(script.sent[0]),
            "5A 57 4C 32 53 37 02 00 12 AB 34 CD 56 41 42 43 44 45 46 47 48 49 4A C0 A8 01 14 FF FF FF 00 C0 A8 01 01");
  // The wait is cut to whole seconds: 2500 ms becomes 2000.
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{2000}));

  // The last body byte picks the code: 0 is OK, 1 is the limit error, and the other values tried,
  // 2 and 0xFF, both give the range error.
  const struct {
    uint8_t result;
    int32_t code;
  } answers[] = {{0, QELTA_OK}, {1, QELTA_ERR_LIMIT}, {2, QELTA_ERR_RANGE}, {0xFF, QELTA_ERR_RANGE}};
  for (const auto& a : answers) {
    script.arrivals = {answer(0x02, {0, 0, 0, 0, 0, 0, a.result})};
    EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "x", "10.0.0.9", "255.0.0.0", "0.0.0.0", 1000), a.code)
        << int(a.result);
  }

  // Own request, a search answer and a short setup answer do not end it; other datagrams of 8
  // bytes or more make the next wait 2 s; nothing in time: 1014.
  script.sent.clear();
  script.waits.clear();
  // One wait that runs out ends the setup; the request is not repeated.
  script.arrivals = {std::nullopt};
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", "255.0.0.0", "10.0.0.1", 4000), QELTA_ERR_NO_ANSWER);
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{4000}));
  script.waits.clear();
  // Copied from the recorded broadcast, so it matches what a host would hear of its own request.
  // The next call appends to sent, which could invalidate a reference.
  const Bytes own = script.sent[0];
  // The own request and the 3-byte datagram leave the wait at 4000. The 10-byte search answer and
  // the 12-byte setup answer each set the next one to 2000, and the full 14-byte answer ends it.
  script.arrivals = {own, hex_bytes("01 02 03"), answer(0x01, {1, 2, 3}), answer(0x02, {0, 0, 0, 0, 0}),
                     answer(0x02, {0, 0, 0, 0, 0, 0, 0})};
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", "255.0.0.0", "10.0.0.1", 4000), QELTA_OK);
  EXPECT_EQ(script.waits, (std::vector<uint32_t>{4000, 4000, 4000, 2000, 2000}));
}

TEST_F(ZwlDiscovery, SetupRefusesAddressesThatDoNotParseBeforeAnySocket) {
  for (const char* bad : {"255.255.255.255", "10.0.0", "10.0.0.1.2", "10.0.0.256", "10.0.0.01", "10.0.0.1 ",
                          " 10.0.0.1", "10..0.1", "a.b.c.d", "", "1000.0.0.1"}) {
    EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", bad, "255.0.0.0", "10.0.0.1", 1000), QELTA_ERR_DATA_TOO_LONG)
        << bad;
    EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", bad, "10.0.0.1", 1000), QELTA_ERR_DATA_TOO_LONG) << bad;
    EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", "10.0.0.9", "255.0.0.0", bad, 1000), QELTA_ERR_DATA_TOO_LONG)
        << bad;
  }
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "", nullptr, "255.0.0.0", "10.0.0.1", 1000), QELTA_ERR_DATA_TOO_LONG);
  // The opener logs its port even when it fails, so an empty list proves it never ran.
  EXPECT_TRUE(script.ports.empty());  // no socket was opened
  // Zero is a valid result here, so callers must test the optional itself and not the value.
  EXPECT_EQ(zwl::parse_ipv4("0.0.0.0"), 0u);
  EXPECT_EQ(zwl::parse_ipv4("192.168.001.1"), std::nullopt);
  // The first number lands in the top byte: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E, 0x28.
  EXPECT_EQ(zwl::parse_ipv4("10.20.30.40"), 0x0A141E28u);
}

// Random answers, mostly with the unit's tag: the search and the setup end with one of their codes
// and stay within the result (the sanitizer build watches).
TEST(ZwlDiscoveryRobustness, RandomAnswers) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(20261225);
  std::set<int32_t> search, setup;
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> input(1 + random() % 2000);
    for (auto& b : input) b = static_cast<uint8_t>(random());
    // The low byte keeps the parity of the round (257 becomes 1), so the set chosen below always
    // matches the parity of the first input byte.
    input[0] = static_cast<uint8_t>(round);
    (round % 2 == 0 ? search : setup).insert(fuzz::run_datagrams(input.data(), input.size()));
  }
  EXPECT_EQ(search, (std::set<int32_t>{QELTA_OK}));
  for (const int32_t code : setup)
    EXPECT_TRUE(code == QELTA_OK || code == QELTA_ERR_LIMIT || code == QELTA_ERR_RANGE || code == QELTA_ERR_NO_ANSWER)
        << code;
  // Guards against inputs that all end the same way, which would leave the check above with little
  // to prove.
  EXPECT_GE(setup.size(), 3u);
}

// The same settings over a connection: command 0x0104 with 12 bytes.
TEST(ZwlChangeIp, ChecksTextsAndSendsTheAddressesInNetworkOrder) {
  const struct {
    const char* address;
    const char* mask;
    const char* gateway;
    int32_t code;
    const char* data;  // nullptr: nothing sent
  } cases[] = {
      {"192.168.1.20", "255.255.255.0", "192.168.1.1", QELTA_OK, "C0 A8 01 14 FF FF FF 00 C0 A8 01 01"},
      {"192.168.1.20", "255.255.255.0", "", QELTA_OK, "C0 A8 01 14 FF FF FF 00 00 00 00 00"},
      {"192.168.1.20", "255.255.255.0", "1.2.3", QELTA_OK, "C0 A8 01 14 FF FF FF 00 00 00 00 00"},
      {"not an address", "255.0.0.0", "10.0.0.1", QELTA_OK, "FF FF FF FF FF 00 00 00 0A 00 00 01"},
      {"1.2.3.", "255.0.0.0", "10.0.0.1", QELTA_ERR_LIMIT, nullptr},
      {nullptr, "255.0.0.0", "10.0.0.1", QELTA_ERR_LIMIT, nullptr},
      {"10.0.0.9", "255.0.", "10.0.0.1", QELTA_ERR_RANGE, nullptr},
  };
  for (const auto& c : cases) {
    test::ScriptedChannel ch;
    ch.reply(hex_bytes("02 19 91 07 00 00 00 00 00 01 04 00"));
    uint32_t error = 0;
    EXPECT_EQ(ksChangeIP(static_cast<int32_t>(ch.id()), c.address, c.mask, c.gateway, &error, 100), c.code)
        << (c.address ? c.address : "null");
    // A refused text must leave the channel untouched: not even the clear may appear in the trace.
    if (c.data == nullptr) {
      EXPECT_EQ(ch.trace(), "");
      continue;
    }
    ASSERT_EQ(ch.writes().size(), 1u);
    // The length byte 0x0C is the 12 address bytes; with the 12-byte header that makes the write
    // of 24.
    EXPECT_EQ(to_hex(ch.writes()[0]), std::string("02 19 91 07 0C 00 00 00 00 01 04 00 ") + c.data);
    EXPECT_EQ(ch.trace(), "clear; write 24; sleep 200; read 12/100");
  }
}

}  // namespace
