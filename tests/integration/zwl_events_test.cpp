// Pushed events through the exports of libqelta.so against the simulated unit on loopback TCP:
// the unit pushes logs, record batches, door status words and user dumps of its own accord, with
// rising sequence bytes, and checks that every acknowledgement echoes the frame it answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/zwl/unit.h"

namespace {

using qelta::sim::TcpServer;
using qelta::sim::zwl::Bytes;
using qelta::sim::zwl::Event;
using qelta::sim::zwl::ZwlUnit;

// The bit fields of kApril5 below are years since 2000 from bit 26, month from 22, day from 17,
// hour from 12, minute from 6 and seconds at the bottom, so 13, 4, 5, 6, 7, 8 reads as 2013/04/05
// 06:07:08.
constexpr uint32_t kTimeout = 2000;
constexpr uint32_t kApril5 = 13u << 26 | 4u << 22 | 5u << 17 | 6u << 12 | 7u << 6 | 8u;

class ZwlEvents : public ::testing::Test {
 protected:
  ZwlEvents() {
    qelta::sim::zwl::UnitConfig config;
    config.password = "events";
    unit = std::make_shared<ZwlUnit>(config);
    server = std::make_unique<TcpServer>(ZwlUnit::shared_session(unit));
  }
  // Runs before the members are destroyed, so the server is still there while the channel closes;
  // 0 means none was opened.
  ~ZwlEvents() override {
    if (channel != 0) ksZWLCloseSocket(channel);
  }
  // The connection is made here and not in the constructor because ASSERT macros return from the
  // function, which a constructor does not allow.
  void SetUp() override {
    ASSERT_EQ(ksZWLOpenSocket(&channel, "127.0.0.1", server->port(), kTimeout), QELTA_OK);
    ASSERT_EQ(ksLoginZWL(channel, 0, "events", &error, kTimeout), QELTA_OK);
  }
  // The unit takes the acknowledgement in its own time: wait for it (at most 2 s).
  std::vector<uint8_t> acknowledged(size_t count) {
    // When the wait runs out, the shorter list is returned, so the caller's comparison fails and
    // prints what did arrive.
    for (int i = 0; i < 200 && unit->acknowledged_sequences().size() < count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return unit->acknowledged_sequences();
  }

  std::shared_ptr<ZwlUnit> unit;
  std::unique_ptr<TcpServer> server;
  int32_t channel = 0;
  uint32_t error = 0;
};

TEST_F(ZwlEvents, EveryKindOfPushedFrameIsDecodedAndAcknowledgedInTurn) {
  // The address is packed decimal: 0x0205 must come out as 205, not as 517.
  unit->push_log({0x0205, kApril5, 1, 0, "12345"}, true);
  int32_t address = 0, type = -1, extra = -1;
  uint32_t value = 0;
  char date[11] = {}, time[9] = {}, card[16] = {};
  ASSERT_EQ(ksReceiveLog(channel, 3, &address, date, time, &type, card, &extra, &value, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(address, 205);
  EXPECT_STREQ(date, "2013/04/05");
  EXPECT_STREQ(time, "06:07:08");
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(card, "12345");
  EXPECT_EQ(extra, 0);

  // A batch of three, raw cards and a value record, in the layout with count and flags.
  unit->push_batch({{0xF105, kApril5, 0x21, 0, "CARD-A"},
                    {0x0003, kApril5, 0, 0x12345678, ""},
                    {0x0004, kApril5 + 1, 0x22, 0, "ABCDEFGHIJKLMN"}},
                   false);
  // The call is told no capacity: count goes in as 0 and three records come out, so the room must
  // be there beforehand.
  std::vector<QeltaZwlEventRecord> records(255);
  int32_t count = 0;
  ASSERT_EQ(ksReceiveRecord(channel, 0, records.data(), &count, &error, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 3);
  // Batch addresses come out as text, which lets 0xF105 keep its hexadecimal digit.
  EXPECT_STREQ(records[0].address, "F105");
  EXPECT_STREQ(records[0].card, "CARD-A");
  EXPECT_STREQ(records[0].event_type, "21");
  // The value text starts with the lowest byte: 0x12345678 gives 78563412.
  EXPECT_STREQ(records[1].value, "78563412");
  EXPECT_STREQ(records[1].date_time, "2013/04/05 06:07:08");
  EXPECT_STREQ(records[2].card, "ABCDEFGHIJKLMN");
  EXPECT_STREQ(records[2].date_time, "2013/04/05 06:07:09");

  unit->push_door_status(0x00010203);
  uint32_t door = 0;
  ASSERT_EQ(ksReceiveDoorStatus(channel, &door, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(door, 0x00010203u);

  // Gives the unit a user to dump. This ordinary request takes no number from the pushed frames,
  // so the dump still carries sequence 4.
  ASSERT_EQ(ksInsertUserRecord(channel, 0x01, 1, 8, "00001234", 5, "123456", 0, 0, 0, "", 1, "20130405", "20141231", 7,
                               2, 3, 0, nullptr, &error, kTimeout),
            QELTA_OK);
  unit->push_user_dump();
  std::vector<uint8_t> dump(65588);
  int32_t length = 0;
  ASSERT_EQ(ksReceiveAllUserRecord(channel, dump.data(), &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + length), *unit->user({0x00, 0x00, 0x12, 0x34}));

  // This wait must come before the count of wrong acknowledgements is read, or the last one could
  // still be on its way. The test sends none itself: each receiving call does so.
  EXPECT_EQ(acknowledged(4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(unit->pushed_sequences(), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(unit->wrong_acknowledgements(), 0);
}

TEST_F(ZwlEvents, APushedFrameReceivedWithoutAcknowledgementHoldsBackTheNext) {
  unit->push_batch({{0x0003, kApril5, 0, 0x12345678, ""}, {0x0004, kApril5, 0x22, 0, "CARD-B"}}, false);
  unit->push_log({0x0205, kApril5, 1, 0, "12345"}, true);
  unit->push_door_status(7);
  std::vector<QeltaZwlEventRecord> records(255);
  int32_t count = -1, sequence = -1, command = -1;
  ASSERT_EQ(qeltaZwlReceivePushed(channel, 0, records.data(), &count, &sequence, &command, &error, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(records[0].value, "78563412");
  EXPECT_STREQ(records[1].card, "CARD-B");
  EXPECT_EQ(sequence, 1);
  EXPECT_EQ(command, 0x0512);
  // Nothing was acknowledged, so the unit sends nothing more: a second receive waits in vain.
  EXPECT_EQ(qeltaZwlReceivePushed(channel, 3, records.data(), &count, &sequence, &command, &error, 300),
            QELTA_ERR_TIMEOUT);
  EXPECT_TRUE(unit->acknowledged_sequences().empty());
  EXPECT_EQ(unit->pending_pushes(), 2u);

  ASSERT_EQ(ksReceiveACK(channel, 1), QELTA_OK);
  ASSERT_EQ(qeltaZwlReceivePushed(channel, 3, records.data(), &count, &sequence, &command, &error, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(records[0].card, "12345");
  EXPECT_STREQ(records[0].address, "0205");
  EXPECT_EQ(sequence, 2);
  EXPECT_EQ(command, 0x0511);
  ASSERT_EQ(ksReceiveACK(channel, sequence), QELTA_OK);
  // A frame without records still gives its sequence byte and command.
  EXPECT_EQ(qeltaZwlReceivePushed(channel, 0, records.data(), &count, &sequence, &command, &error, kTimeout),
            QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sequence, 3);
  EXPECT_EQ(command, 0x0513);
  ASSERT_EQ(ksReceiveACK(channel, sequence), QELTA_OK);
  EXPECT_EQ(acknowledged(3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(unit->wrong_acknowledgements(), 0);
}

TEST_F(ZwlEvents, AFrameCutOffIsNotAcknowledged) {
  // The unit sends 20 bytes of a 24-byte log and drops the connection.
  qelta::sim::Fault cut;
  cut.hang_up_after = 20;
  unit->push(qelta::sim::zwl::kPushLog, qelta::sim::zwl::log_data({0x0001, kApril5, 1, 0, "12345678"}, true), cut);
  // The address starts at -1 so that the check below can tell that the failed call left it alone.
  int32_t address = -1, type = -1, extra = -1;
  uint32_t value = 0;
  char date[11] = {}, time[9] = {}, card[16] = {};
  EXPECT_EQ(ksReceiveLog(channel, 3, &address, date, time, &type, card, &extra, &value, &error, kTimeout),
            QELTA_ERR_SHORT_REPLY);
  EXPECT_EQ(address, -1);
  // Nothing can be polled for here, since the test expects no acknowledgement; the pause gives a
  // mistaken one time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(unit->acknowledged_sequences().empty());
  // The cut frame has used up its sequence number all the same.
  EXPECT_EQ(unit->pushed_sequences(), (std::vector<uint8_t>{1}));
}

TEST_F(ZwlEvents, AnAcknowledgementThatEchoesAnotherFrameIsCaught) {
  unit->push_door_status(7);
  uint8_t frame[64] = {};
  int32_t length = 63;
  // The raw read hands over the frame without acknowledging it, which leaves the answer to the
  // test. Byte 8 is the sequence byte, 1 for the first push.
  ASSERT_EQ(ksZWLRead(channel, frame, &length, &error, kTimeout), QELTA_OK);
  EXPECT_EQ(frame[8], 1);
  // Echoes 9 where the frame carried 1; the library sends what it is given, and it is the unit
  // that counts the mismatch.
  ASSERT_EQ(ksReceiveACK(channel, 9), QELTA_OK);
  EXPECT_EQ(acknowledged(1), (std::vector<uint8_t>{9}));
  EXPECT_EQ(unit->wrong_acknowledgements(), 1);
}

}  // namespace
