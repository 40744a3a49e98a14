// The channel table and the transfer operations, with scripted ports in real channel slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/channel_table.h"
#include "core/platform/platform.h"
#include "core/transfer.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta::core {
namespace {

using test::Bytes;
using test::ScriptedChannel;
using test::VirtualClock;

// Builds a new port over its own default script on each call, so two attached ports share no
// state. The tests using it care about slots and ids, not about data.
std::unique_ptr<Port> scripted_port() {
  return std::make_unique<test::ScriptedPort>(std::make_shared<test::PortScript>());
}

// The flag of attach_port picks the kind: false gives socket ids from 257, true gives serial ids
// from 1. The exact ids hold only while no other channel is open in this process, so a test that
// leaks a channel makes this one fail.
TEST(ChannelTable, LowestFreeSlotWinsForBothKinds) {
  VirtualClock clock;
  int32_t a = 0, b = 0, c = 0, s1 = 0, s2 = 0;
  ASSERT_EQ(attach_port(scripted_port(), false, a), Status::Ok);
  ASSERT_EQ(attach_port(scripted_port(), false, b), Status::Ok);
  ASSERT_EQ(attach_port(scripted_port(), false, c), Status::Ok);
  ASSERT_EQ(attach_port(scripted_port(), true, s1), Status::Ok);
  ASSERT_EQ(attach_port(scripted_port(), true, s2), Status::Ok);
  EXPECT_EQ(std::vector<int32_t>({a, b, c, s1, s2}), std::vector<int32_t>({257, 258, 259, 1, 2}));

  // 258 is freed while 257 and 259 stay open, and serial 1 while 2 stays open. Getting the same
  // ids back shows that the search starts at the bottom instead of going on after the last id
  // issued.
  EXPECT_EQ(qeltaCloseChannel(258), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(1), QELTA_OK);
  int32_t again = 0, serial_again = 0;
  ASSERT_EQ(attach_port(scripted_port(), false, again), Status::Ok);
  ASSERT_EQ(attach_port(scripted_port(), true, serial_again), Status::Ok);
  EXPECT_EQ(again, 258);
  EXPECT_EQ(serial_again, 1);
  for (int32_t id : {257, 258, 259, 1, 2}) EXPECT_EQ(qeltaCloseChannel(id), QELTA_OK);
}

// Each thread writes only to its own got[t], and the outer vector has its full size before the
// first thread starts, so collecting the ids needs no lock. The table itself is the only thing
// contended.
TEST(ChannelTable, ConcurrentOpensNeverShareAnId) {
  VirtualClock clock;
  constexpr int kThreads = 8, kEach = 50;
  std::vector<std::vector<int32_t>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int32_t id = 0;
        // A refused open stores nothing here and shows up later as a set with fewer than 400 ids.
        if (ok(attach_port(scripted_port(), false, id))) got[t].push_back(id);
      }
    });
  for (auto& th : threads) th.join();
  std::set<int32_t> ids;
  for (const auto& g : got) ids.insert(g.begin(), g.end());
  // The set drops duplicates, so 8 * 50 = 400 entries mean that no id was issued twice. With 257
  // as the smallest and 256 + 400 = 656 as the largest, 400 distinct ids also leave no gap.
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(*ids.begin(), 257);
  EXPECT_EQ(*ids.rbegin(), 256 + kThreads * kEach);
  for (int32_t id : ids) EXPECT_EQ(qeltaCloseChannel(id), QELTA_OK);
}

// Serial slots, so that the socket slots stay "never used" for the other tests of this process.
TEST(ChannelTable, FullTableRefusesTheNewPort) {
  VirtualClock clock;
  std::vector<int32_t> ids;
  int32_t id = 0;
  // Starts at 1 because serial slot 0 is never issued, so 255 opens take the ids 1 to 255 and fill
  // the serial part of the table.
  for (uint32_t i = 1; i < kSerialSlots; ++i) {
    ASSERT_EQ(attach_port(scripted_port(), true, id), Status::Ok);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.back(), 255);
  // The marker shows that a refused open leaves the caller's id alone.
  id = -1;
  EXPECT_EQ(attach_port(scripted_port(), true, id), Status::Limit);
  EXPECT_EQ(id, -1);
  for (int32_t i : ids) ASSERT_EQ(qeltaCloseChannel(i), QELTA_OK);
}

// Another thread holds the table lock past the open's 1000 ms wait: the open is refused and the
// new port not stored; once the lock is free again, opens go through.
TEST(ChannelTable, LockHeldElsewhereRefusesTheOpen) {
  // Three states are needed: with a plain flag the main thread could not tell a lock attempt still
  // running from one that failed, and would wait forever on a failure.
  enum { Waiting, Held, NotHeld };
  std::atomic<int> state{Waiting};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    const bool held = platform::lock_table(1000);
    // Published only after the lock attempt has returned, so the main thread's open cannot start
    // before the lock is really held.
    state = held ? Held : NotHeld;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (held) platform::unlock_table();
  });
  while (state == Waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int32_t id = -1;
  const Status refused = attach_port(scripted_port(), false, id);
  // The holder is released and joined before the first ASSERT. An ASSERT that fails returns from
  // the test, and destroying a thread that is still joinable ends the whole process.
  done = true;
  holder.join();
  ASSERT_EQ(state, Held);
  EXPECT_EQ(refused, Status::Lock);
  EXPECT_EQ(id, -1);
  ASSERT_EQ(attach_port(scripted_port(), false, id), Status::Ok);
  EXPECT_EQ(code(close_channel(static_cast<uint32_t>(id))), QELTA_OK);
}

// What each operation answers on a channel that is not open, by the kind of slot.
TEST(ChannelTable, SlotsThatAreNotOpenAnswerByTheirState) {
  VirtualClock clock;
  // Opened and closed once, so that the table has a socket slot that was used before. Such a slot
  // answers clear, close and protocol calls differently from one never used.
  int32_t closed_socket = 0;
  ASSERT_EQ(attach_port(scripted_port(), false, closed_socket), Status::Ok);
  ASSERT_EQ(qeltaCloseChannel(closed_socket), QELTA_OK);
  const int32_t bad_handle = platform::invalid_handle_error();

  // The expected codes per operation; protocol stands for both setting and getting. A socket slot
  // never used refuses transfers but accepts a clear and a protocol value, while a closed one
  // refuses all of them, as 2304 and 65535 do.
  struct Case {
    const char* what;
    int32_t channel;
    int32_t read, write, clear, close, protocol;
  } cases[] = {
      // Purging "handle 0" gives the platform's own error number (EBADF, ERROR_INVALID_HANDLE).
      {"serial, free slot", 200, QELTA_OK, QELTA_OK, bad_handle, QELTA_ERR_TRANSFER, QELTA_OK},
      {"serial slot 0", 0, QELTA_OK, QELTA_OK, bad_handle, QELTA_ERR_TRANSFER, QELTA_OK},
      {"socket, never used", 2000, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_OK, QELTA_ERR_TRANSFER, QELTA_OK},
      {"socket slot 0", 256, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_OK, QELTA_ERR_TRANSFER, QELTA_OK},
      {"socket, closed", closed_socket, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL,
       QELTA_ERR_CHANNEL},
      {"2304", 2304, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL},
      {"65535", 65535, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first byte gets 0xAA; the initializer zeroes the rest. A zero there after the read
    // therefore shows the end byte being written at position 0.
    uint8_t buffer[16] = {0xAA};
    int32_t count = -1;
    EXPECT_EQ(code(channel_read(static_cast<uint32_t>(c.channel), buffer, 8, count, 100)), c.read);
    // At this level a serial slot that is not open reads as a success with 0 bytes. The exports
    // turn the same case into QELTA_ERR_NO_DATA, as ksReadData does for channel 0.
    if (c.read == QELTA_OK) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(buffer[0], 0);
    }
    const uint8_t out[2] = {1, 2};
    int32_t written = -1;
    EXPECT_EQ(code(channel_write(static_cast<uint32_t>(c.channel), out, 2, written)), c.write);
    EXPECT_EQ(channel_clear(static_cast<uint32_t>(c.channel)), c.clear);
    EXPECT_EQ(qeltaSetProtocol(c.channel, 7), c.protocol);
    int32_t value = -1;
    EXPECT_EQ(code(get_protocol(static_cast<uint32_t>(c.channel), value)), c.protocol);
    EXPECT_EQ(qeltaCloseChannel(c.channel), c.close);
  }
}

// A socket slot remembers that it was used, so the second close gives QELTA_ERR_CHANNEL. A serial
// slot falls back to the answer of any free serial slot, QELTA_ERR_TRANSFER.
TEST(ChannelTable, CloseTwice) {
  ScriptedChannel tcp(ScriptedChannel::Socket);
  int32_t serial = 0;
  ASSERT_EQ(attach_port(scripted_port(), true, serial), Status::Ok);
  EXPECT_EQ(qeltaCloseChannel(static_cast<int32_t>(tcp.id())), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(static_cast<int32_t>(tcp.id())), QELTA_ERR_CHANNEL);
  EXPECT_EQ(qeltaCloseChannel(serial), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(serial), QELTA_ERR_TRANSFER);
}

// The protocol value belongs to the slot, not to the port in it. The test needs a slot whose value
// is still 0, which kacGetProtocol reports as the bytes 0x19 and 3; the value 2 gives 0x59 and 7.
TEST(ChannelTable, ProtocolValueSurvivesCloseAndReopen) {
  VirtualClock clock;
  int32_t id = 0;
  ASSERT_EQ(attach_port(scripted_port(), false, id), Status::Ok);
  int32_t header = 0, trailer = 0;
  // kacGetProtocol takes its channel as a void*, so the id is first widened to pointer size and
  // then cast.
  auto as_handle = [](int32_t channel) { return reinterpret_cast<void*>(static_cast<uintptr_t>(channel)); };
  EXPECT_EQ(kacGetProtocol(&header, &trailer, as_handle(id)), QELTA_OK);
  EXPECT_EQ(header, 0x19);
  EXPECT_EQ(trailer, 3);

  EXPECT_EQ(kacSetProtocol(2, id), QELTA_OK);
  EXPECT_EQ(kacGetProtocol(&header, &trailer, as_handle(id)), QELTA_OK);
  EXPECT_EQ(header, 0x59);
  EXPECT_EQ(trailer, 7);

  ASSERT_EQ(qeltaCloseChannel(id), QELTA_OK);
  // The call fails but still writes both outputs: they go back to 0x19 and 3 instead of keeping
  // the 0x59 and 7 of the call before.
  EXPECT_EQ(kacGetProtocol(&header, &trailer, as_handle(id)), QELTA_ERR_CHANNEL);
  EXPECT_EQ(header, 0x19);
  EXPECT_EQ(trailer, 3);
  int32_t reopened = 0;
  ASSERT_EQ(attach_port(scripted_port(), false, reopened), Status::Ok);
  // The new open lands on the same id because the lowest free slot wins. With another id the check
  // for the surviving value would look at the wrong slot.
  ASSERT_EQ(reopened, id);
  int32_t value = 0;
  EXPECT_EQ(get_protocol(static_cast<uint32_t>(reopened), value), Status::Ok);
  EXPECT_EQ(value, 2);
  // Only the low 16 bits name the channel.
  EXPECT_EQ(get_protocol(static_cast<uint32_t>(reopened) + 0x10000, value), Status::Ok);
  EXPECT_EQ(qeltaSetProtocol(reopened, 0), QELTA_OK);  // the next user of the slot expects 0
  EXPECT_EQ(qeltaCloseChannel(reopened), QELTA_OK);

  // Zeroed first, so that 0x19 and 3 can only come from this failing call.
  header = trailer = 0;
  EXPECT_EQ(kacGetProtocol(&header, &trailer, as_handle(2304)), QELTA_ERR_CHANNEL);
  EXPECT_EQ(header, 0x19);
  EXPECT_EQ(trailer, 3);
}

// The results are ignored because only the recorded sleeps matter: four calls that find no open
// channel, four pauses of 100 ms. A failure path that returned early would shorten the list.
TEST(ChannelTable, CloseAndProtocolPause100msEvenWhenTheyFail) {
  VirtualClock clock;
  int32_t value = 0;
  qeltaCloseChannel(4000);
  qeltaSetProtocol(4000, 1);
  get_protocol(4000, value);
  qeltaCloseChannel(200);
  EXPECT_EQ(clock.sleeps(), std::vector<uint32_t>({100, 100, 100, 100}));
}

// The name decides the error. COM in either case without a digit after it gives
// QELTA_ERR_DEVICE_ERROR, COM with a digit but no valid number gives QELTA_ERR_OPEN, and other
// names, or none, are taken as addresses and give QELTA_ERR_TRANSFER.
TEST(ChannelOpen, BadNamesTouchNothing) {
  VirtualClock clock;
  int32_t channel = -1;
  EXPECT_EQ(qeltaOpenChannel(&channel, "COMX", 9600), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(qeltaOpenChannel(&channel, "comx1", 9600), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(qeltaOpenChannel(&channel, "COM", 9600), QELTA_ERR_DEVICE_ERROR);
  // A port number outside 1..255 or trailing characters name no device.
  EXPECT_EQ(qeltaOpenChannel(&channel, "COM0", 9600), QELTA_ERR_OPEN);
  EXPECT_EQ(qeltaOpenChannel(&channel, "COM256", 9600), QELTA_ERR_OPEN);
  EXPECT_EQ(qeltaOpenChannel(&channel, "COM3X", 9600), QELTA_ERR_OPEN);
  // No host-name lookup: only dotted addresses connect.
  EXPECT_EQ(qeltaOpenChannel(&channel, "localhost", 80), QELTA_ERR_TRANSFER);
  EXPECT_EQ(qeltaOpenChannel(&channel, nullptr, 80), QELTA_ERR_TRANSFER);
  // All eight calls share this variable, so one check shows that none of them wrote an id.
  EXPECT_EQ(channel, -1);
  EXPECT_TRUE(clock.sleeps().empty());
}

// Port numbers run from 1 to 255 and a path may have at most 254 characters. An empty path is
// accepted, a null one is not.
TEST(SerialPortPath, RefusesBadNumbersAndPaths) {
  EXPECT_EQ(qeltaSetSerialPortPath(0, "/dev/null"), QELTA_ERR_LIMIT);
  EXPECT_EQ(qeltaSetSerialPortPath(256, "/dev/null"), QELTA_ERR_LIMIT);
  EXPECT_EQ(qeltaSetSerialPortPath(5, nullptr), QELTA_ERR_LIMIT);
  EXPECT_EQ(qeltaSetSerialPortPath(5, std::string(255, 'a').c_str()), QELTA_ERR_LIMIT);
  EXPECT_EQ(qeltaSetSerialPortPath(5, std::string(254, 'a').c_str()), QELTA_OK);
  EXPECT_EQ(qeltaSetSerialPortPath(5, ""), QELTA_OK);
}

// The caller offers 2000 bytes but the port is asked for 1280; trace entries read as
// capacity/timeout.
TEST(SerialRead, AsksForAtMost1280BytesAndEndsTheData) {
  ScriptedChannel ch(ScriptedChannel::Serial);
  ch.reply({0x41, 0x42, 0x43});
  // One byte more than the length passed, because the end byte goes behind the data, here to
  // buffer[3], and would need its own place after a full read.
  uint8_t buffer[2001];
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  int32_t count = 0;
  EXPECT_EQ(channel_read(ch.id(), buffer, 2000, count, 500), Status::Ok);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(buffer[3], 0);
  EXPECT_EQ(ch.trace(), "read 1280/500");
}

// An empty transfer is tried again after 100 ms, up to four reads in all, with no pause after the
// last. Each attempt gets the full timeout, so a call with 3000 ms can last 4 * 3000 + 3 * 100 =
// 12300 ms.
TEST(SerialRead, ReattemptsAfterEmptyTransfers) {
  struct Case {
    int empty_attempts;
    bool data_after;
    Status result;
    const char* trace;
  } cases[] = {
      {2, true, Status::Ok, "read 20/3000; sleep 100; read 20/3000; sleep 100; read 20/3000"},
      {4, false, Status::ZeroTransfer,
       "read 20/3000; sleep 100; read 20/3000; sleep 100; read 20/3000; sleep 100; read 20/3000"},
  };
  for (const auto& c : cases) {
    ScriptedChannel ch(ScriptedChannel::Serial);
    for (int i = 0; i < c.empty_attempts; ++i) ch.nothing();
    if (c.data_after) ch.reply({0x01});
    uint8_t buffer[21];
    int32_t count = 0;
    EXPECT_EQ(channel_read(ch.id(), buffer, 20, count, 3000), c.result);
    EXPECT_EQ(ch.trace(), c.trace);
  }
  // Another failure ends the attempts at once.
  ScriptedChannel ch(ScriptedChannel::Serial);
  // The empty first read is repeated, but the Timeout of the second is returned as it is: two
  // reads in the trace instead of four.
  ch.nothing().fail(Status::Timeout);
  uint8_t buffer[21];
  int32_t count = 0;
  EXPECT_EQ(channel_read(ch.id(), buffer, 20, count, 500), Status::Timeout);
  EXPECT_EQ(ch.trace(), "read 20/500; sleep 100; read 20/500");
}

// kacReadData with the arguments in the order of the other raw reads.
int32_t QELTA_CALL kac_read_channel_first(int32_t ch, uint8_t* b, int32_t* l, uint32_t t) {
  return kacReadData(b, l, ch, t);
}

// A length of 0 or less selects the default capacity of the function called. A timeout of 0 is
// raised to 10 ms, while 25 is passed on unchanged.
TEST(RawRead, DefaultCapacitiesAndLeastTimeout) {
  struct Case {
    const char* name;
    // One pointer type serves the whole table, so a read with another argument order needs an
    // adapter with this signature.
    decltype(&ksReadData) read;
    int32_t capacity;
  } cases[] = {
      {"ksReadData", ksReadData, 65600},       {"ksTKBReadData", ksTKBReadData, 65600},
      {"qeltaReadData", qeltaReadData, 65530}, {"kacReadData", kac_read_channel_first, 276},
      {"dlmReadData", dlmReadData, 276},
  };
  // The largest default capacity, 65600, plus one for the end byte.
  static uint8_t buffer[65601];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedChannel ch(ScriptedChannel::Socket);
    ch.reply({1, 2, 3});
    int32_t length = 0;
    EXPECT_EQ(c.read(static_cast<int32_t>(ch.id()), buffer, &length, 0), QELTA_OK);
    EXPECT_EQ(length, 3);
    // The first read left 3 here, which would be taken as the capacity of the next one; a negative
    // value selects the default again.
    length = -5;
    ch.nothing();  // the peer closed: a count of 0
    EXPECT_EQ(c.read(static_cast<int32_t>(ch.id()), buffer, &length, 25), QELTA_ERR_NO_DATA);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ch.trace(), "read " + std::to_string(c.capacity) + "/10; read " + std::to_string(c.capacity) + "/25");
  }
}

// The length is both capacity and result. qeltaReadData keeps the 64 on failure, which is why the
// second read asks for 64 again; dlmReadData sets it to 0, so its callers must set it anew before
// a retry.
TEST(RawRead, FailureLeavesTheLengthExceptForDlm) {
  ScriptedChannel ch(ScriptedChannel::Socket);
  uint8_t buffer[65];
  int32_t length = 64;
  ch.fail(Status::Transfer);
  EXPECT_EQ(qeltaReadData(static_cast<int32_t>(ch.id()), buffer, &length, 100), QELTA_ERR_TRANSFER);
  EXPECT_EQ(length, 64);
  ch.fail(Status::Timeout);
  EXPECT_EQ(dlmReadData(static_cast<int32_t>(ch.id()), buffer, &length, 100), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(ch.trace(), "read 64/100; read 64/100");
}

TEST(RawWrite, ResultsAndCounts) {
  ScriptedChannel ch(ScriptedChannel::Socket);
  const uint8_t data[3] = {9, 8, 7};
  int32_t written = -1;
  EXPECT_EQ(ksWriteData(static_cast<int32_t>(ch.id()), data, 3, &written, 12345), QELTA_OK);
  EXPECT_EQ(written, 3);
  // A write of no bytes reports 0 written together with QELTA_ERR_NO_DATA, whereas the timeout
  // below leaves the count as it was.
  EXPECT_EQ(kacWriteData(data, 0, &written, static_cast<int32_t>(ch.id())), QELTA_ERR_NO_DATA);
  EXPECT_EQ(written, 0);
  ch.script().write_result = Status::Timeout;
  written = -1;
  EXPECT_EQ(qeltaWriteData(static_cast<int32_t>(ch.id()), data, 3, &written, 0), QELTA_ERR_TIMEOUT);
  EXPECT_EQ(written, -1);
  // The empty write and the one that timed out both reached the port, so they count next to the
  // first.
  EXPECT_EQ(ch.writes().size(), 3u);
  EXPECT_EQ(ch.writes()[0], Bytes({9, 8, 7}));
}

// The port's purge result comes back unchanged, here 5, so a clear can return numbers that are not
// QELTA codes.
TEST(Clear, SerialPurgeResultAndTcpNoOp) {
  ScriptedChannel serial(ScriptedChannel::Serial);
  EXPECT_EQ(qeltaClearBuffer(static_cast<int32_t>(serial.id())), 0);
  serial.script().purge_result = 5;
  EXPECT_EQ(ksClearBuffer(static_cast<int32_t>(serial.id())), 5);
  ScriptedChannel tcp(ScriptedChannel::Socket);
  // Queued before the clear and still readable after it: on a socket the clear succeeds without
  // discarding received data.
  tcp.reply({1});
  EXPECT_EQ(kacClearBuffer(static_cast<int32_t>(tcp.id())), 0);
  uint8_t buffer[4];
  int32_t length = 3;
  EXPECT_EQ(ksReadData(static_cast<int32_t>(tcp.id()), buffer, &length, 10), QELTA_OK);
  EXPECT_EQ(length, 1);
}

}  // namespace
}  // namespace qelta::core
