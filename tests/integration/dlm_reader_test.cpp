// DLM sessions as a host runs them: the exports of libqelta.so against the simulated reader over
// loopback TCP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/link/servers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qelta::sim::dlm::Reader;

// Time-out for exchanges the reader is expected to answer. Calls meant to fail on silence or a
// damaged reply pass shorter ones, 100 or 150 ms, to keep the tests quick.
constexpr uint32_t kTimeoutMs = 500;

// A reader at address 1 behind a TCP connection, closed when the fixture ends.
class DlmSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(dlmOpenChannel(&channel_, "127.0.0.1", server_.port()), QELTA_OK); }
  // Runs after a failed ASSERT in a test as well, so the channel does not stay open into the next
  // one.
  void TearDown() override { dlmCloseChannel(channel_); }

  // The write requests the reader received, in order, as command and data; other kinds are left
  // out. The poll tests use it to see which deletes were sent, and that none were.
  std::vector<std::pair<uint8_t, Bytes>> writes() const {
    std::vector<std::pair<uint8_t, Bytes>> out;
    for (const auto& r : reader_.requests())
      if (r.kind == 0x01) out.emplace_back(r.command, r.data);
    return out;
  }

  // Declared before the server, whose session comes from it: members are built in this order and
  // destroyed in reverse, so the server is gone before the reader.
  Reader reader_{1};
  qelta::sim::TcpServer server_{reader_.session()};
  int32_t channel_ = 0;
};

TEST_F(DlmSession, SettingsReachTheReaderAndReadBack) {
  const uint8_t block[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
  ASSERT_EQ(dlmSetReadCardParameter(channel_, 1, 1, 2, 0x13, 0x25, 5, block, kTimeoutMs), QELTA_OK);
  // The third and fourth settings share one byte, each giving its low four bits: 0x13 and 0x25
  // become 0x35, and so read back as 3 and 5. The other settings keep a byte each, with the last
  // one ahead of the second.
  EXPECT_EQ(reader_.card_parameters(), (Bytes{0x01, 0x35, 0x05, 0x02, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}));
  int32_t p[5] = {};
  ASSERT_EQ(dlmGetReadCardParameter(channel_, 1, &p[0], &p[1], &p[2], &p[3], &p[4], kTimeoutMs), QELTA_OK);
  EXPECT_EQ(std::vector<int32_t>(p, p + 5), (std::vector<int32_t>{1, 2, 3, 5, 5}));

  ASSERT_EQ(dlmSetLedBuzzer(channel_, 1, 3, 1, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.led(), 3);
  EXPECT_EQ(reader_.buzzer(), 1);
  ASSERT_EQ(dlmSetSend232(channel_, 1, 77, 88, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.pass_through(), (Bytes{'0', '0', '1', '2', '3', '4', '5', '6', '\n'}));

  ASSERT_EQ(dlmSetStatus(channel_, 1, 0x42, 0x01, kTimeoutMs), QELTA_OK);
  int32_t value = -1;
  ASSERT_EQ(dlmGetStatus(channel_, 1, &value, kTimeoutMs), QELTA_OK);
  // Of the two values written, this call gives back the first.
  EXPECT_EQ(value, 0x42);
  ASSERT_EQ(dlmSetFingersSecurity(channel_, 1, 6, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(dlmGetFingersSecurity(channel_, 1, &value, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(value, 6);
  ASSERT_EQ(dlmSetReleaseCode(channel_, 1, "4711", kTimeoutMs), QELTA_OK);
  // A code shorter than ten bytes is filled up with zeros.
  EXPECT_EQ(reader_.release_code(), (Bytes{'4', '7', '1', '1', 0, 0, 0, 0, 0, 0}));
  // The whole parameter block comes back to each of its readers, and nothing is left behind.
  uint8_t release[10] = {};
  ASSERT_EQ(dlmGetReleaseCode(channel_, 1, release, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(Bytes(release, release + 10), reader_.release_code());
  ASSERT_EQ(dlmSetDuplexTime(channel_, 1, 9, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(dlmGetDuplexTime(channel_, 1, &value, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(value, 9);
  ASSERT_EQ(dlmGetStatus(channel_, 1, &value, kTimeoutMs), QELTA_OK);

  const auto w = writes();
  // One for each of the seven set calls above; the get calls do not count as writes.
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[1], (std::pair<uint8_t, Bytes>{0x17, {0x00, 0x00, 0x03, 0x01}}));
}

TEST_F(DlmSession, PollDeliversAndTheReaderDropsWhatWasAcknowledged) {
  reader_.add_event(0x2A5);
  reader_.add_card(0x02, {0x12, 0x34, 0x56, 0x78});
  reader_.add_card(0x03, {});
  reader_.add_event(3);
  reader_.add_card(0x01, {0xCA, 0xFE});
  // Five records against four in a reply, so the first poll must leave exactly one behind.
  reader_.set_records_per_poll(4);
  // A poll alone acknowledges nothing: the reader keeps every record.
  uint8_t raw[257];
  int32_t raw_length = 0;
  ASSERT_EQ(dlmPollingCommand(channel_, 1, 0, raw, &raw_length, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(raw[9], 4);  // records in this reply
  // The frame takes 13 bytes, the two events 6 each, the four-byte card 10 and the empty card 7:
  // 42 in all.
  EXPECT_EQ(raw_length, 13 + 6 + 10 + 7 + 6);
  EXPECT_EQ(reader_.pending(), 5u);
  std::vector<DlmPollRecord> records(40);
  // Starts at a value the call cannot mean, so a count that was never filled in would show.
  int32_t count = -1;
  // Unlike the raw poll before it, this call deletes each record it delivers. It gets the same
  // four, because the raw poll removed nothing.
  ASSERT_EQ(dlmPollingDLM(channel_, 1, 0, records.data(), &count, 0, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 4);
  const char* keys[] = {"02A5", "0002", "0003", "0003"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(records[i].key, keys[i]);
    EXPECT_STREQ(records[i].address, "0001");
    EXPECT_EQ(std::string(records[i].time).size(), 19u);
  }
  // The byte after the card's four is zero, so no remains of other data follow a short card.
  EXPECT_EQ(Bytes(records[1].card, records[1].card + 5), (Bytes{0x12, 0x34, 0x56, 0x78, 0x00}));
  EXPECT_EQ(reader_.pending(), 1u);
  // Acknowledged one by one in reply order, the delete chosen by the key.
  const auto w = writes();
  ASSERT_EQ(w.size(), 4u);
  // Command 0x00 goes with key 02A5 and 0x05 with 0002 and 0003. The fourth record was added as an
  // event, but its key is 0003, so it is deleted the way a card is.
  const uint8_t deletes[] = {0x00, 0x05, 0x05, 0x05};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w[i], (std::pair<uint8_t, Bytes>{deletes[i], {0x00}}));

  ASSERT_EQ(dlmPollingCompress(channel_, 1, 0, records.data(), &count, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(Bytes(records[0].card, records[0].card + 3), (Bytes{0xCA, 0xFE, 0x00}));
  EXPECT_EQ(reader_.pending(), 0u);
  // An empty reader is not an error: the call succeeds with a count of 0 and sends no delete,
  // which keeps the writes at five, four from the first poll and one from the second.
  ASSERT_EQ(dlmPollingUnCompress(channel_, 1, 0, records.data(), &count, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(writes().size(), 5u);
}

TEST_F(DlmSession, PollWithoutAcknowledgementLeavesTheRecordsUntilTheHostDeletesThem) {
  reader_.add_event(0x2A5);
  reader_.add_card(0x02, {0x12, 0x34, 0x56, 0x78});
  reader_.add_event(3);
  std::vector<DlmPollRecord> records(40);
  int32_t count = -1;
  // Decodes records like the plain poll but sends no delete, which leaves the host to store them
  // first and delete them afterwards.
  ASSERT_EQ(qeltaDlmPollRecords(channel_, 1, records.data(), &count, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(records[0].key, "02A5");
  EXPECT_STREQ(records[1].key, "0002");
  EXPECT_EQ(Bytes(records[1].card, records[1].card + 5), (Bytes{0x12, 0x34, 0x56, 0x78, 0x00}));
  EXPECT_STREQ(records[2].address, "0001");
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(reader_.pending(), 3u);
  // Unacknowledged, the same records come again.
  count = -1;
  ASSERT_EQ(qeltaDlmPollRecords(channel_, 1, records.data(), &count, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(records[0].key, "02A5");
  // The host deletes them oldest first, as the plain poll would have.
  ASSERT_EQ(dlmDelOntEvent(channel_, 1, 0, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(dlmDelOneCard(channel_, 1, 0, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.pending(), 1u);
  ASSERT_EQ(qeltaDlmPollRecords(channel_, 1, records.data(), &count, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(records[0].key, "0003");
  // The record left is event 3, yet its key 0003 calls for the card delete, as in the plain poll.
  ASSERT_EQ(dlmDelOneCard(channel_, 1, 0, kTimeoutMs), QELTA_OK);
  count = -1;
  ASSERT_EQ(qeltaDlmPollRecords(channel_, 1, records.data(), &count, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(reader_.pending(), 0u);
}

TEST_F(DlmSession, SplitRepliesAndDamagedCrcs) {
  qelta::sim::Fault pieces;
  pieces.cuts = {3, 9, 12};
  pieces.gap_ms = 20;
  // Each fault is used up by one reply, so two are queued for the two calls that follow.
  reader_.add_fault(pieces);
  reader_.add_fault(pieces);
  int32_t value = -1;
  EXPECT_EQ(dlmGetStatus(channel_, 1, &value, kTimeoutMs), QELTA_OK);
  uint8_t reply[277];
  int32_t length = 0;
  EXPECT_EQ(dlmHWReadCommand(channel_, 1, 0x36, nullptr, 0, reply, &length, kTimeoutMs), QELTA_OK);
  // The length covers the whole reply, put together from its pieces.
  EXPECT_EQ(length, 23);
  qelta::sim::Fault damaged;
  damaged.bad_check = true;
  reader_.add_fault(damaged);
  value = -1;
  EXPECT_EQ(dlmGetStatus(channel_, 1, &value, 150), QELTA_ERR_CRC);
  // A reply with a bad check delivers nothing: the caller's value is untouched.
  EXPECT_EQ(value, -1);
  qelta::sim::Fault status4;
  status4.status = 0x04;
  reader_.add_fault(status4);
  EXPECT_EQ(dlmGetStatus(channel_, 1, &value, kTimeoutMs), QELTA_ERR_STATUS_4);
  // After the damaged reply and the error status the same channel works again without being
  // reopened.
  EXPECT_EQ(dlmGetStatus(channel_, 1, &value, kTimeoutMs), QELTA_OK);
}

TEST_F(DlmSession, EnrolmentRestartAndNewDeviceId) {
  Bytes fingerprint(386, 0x00);
  int32_t length = 0;
  // Clears any stored fingerprint, so that the get below has nothing to return and must fail.
  ASSERT_EQ(dlm57MFFingerDel(channel_, 1, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(dlm57MFFingerGet(channel_, 1, fingerprint.data(), &length, kTimeoutMs), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(dlm57MFFingerSecond(channel_, 1, kTimeoutMs), QELTA_ERR_DEVICE_ERROR);  // no first scan
  // The order matters: first scan, second scan, then the get. The second alone was refused just
  // above.
  ASSERT_EQ(dlm57MFFingerFirst(channel_, 1, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(dlm57MFFingerSecond(channel_, 1, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(dlm57MFFingerGet(channel_, 1, fingerprint.data(), &length, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(length, 386);
  EXPECT_EQ(fingerprint[0], 3);
  // Byte i of the simulated fingerprint is i * 7 + 3, cut to eight bits: 3 at the start and, for
  // 385, 2698 less 2560, which is 138. Checking the last byte shows that the data arrived to its
  // end.
  EXPECT_EQ(fingerprint[385], static_cast<uint8_t>(385 * 7 + 3));

  ASSERT_EQ(dlmRestart(channel_, 1, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(reader_.restarts(), 1);

  // The request still goes to address 1 and is answered; from then on the reader listens at 9
  // alone.
  ASSERT_EQ(dlmSetDeviceID(channel_, 1, 9, kTimeoutMs), QELTA_OK);
  int32_t value = -1;
  EXPECT_EQ(dlmGetStatus(channel_, 1, &value, 100), QELTA_ERR_TIMEOUT);  // nobody answers at 1 now
  EXPECT_EQ(dlmGetStatus(channel_, 9, &value, kTimeoutMs), QELTA_OK);
}

TEST(DlmSerialSession, PollOverAPseudoTerminal) {
  Reader reader(2);
  // A seven-byte card, so index 6 in the check below is its last byte.
  reader.add_card(0x05, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07});
  qelta::sim::PtyLink link(reader.session());
  ASSERT_EQ(qeltaSetSerialPortPath(15, link.slave_path().c_str()), QELTA_OK);
  int32_t channel = 0;
  ASSERT_EQ(dlmOpenChannel(&channel, "COM15", 9600), QELTA_OK);
  int32_t value = -1;
  EXPECT_EQ(dlmGetStatus(channel, 2, &value, kTimeoutMs), QELTA_OK);
  std::vector<DlmPollRecord> records(40);
  int32_t count = -1;
  ASSERT_EQ(dlmPollingDLM(channel, 2, 0, records.data(), &count, 0, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(records[0].key, "0005");
  EXPECT_STREQ(records[0].address, "0002");
  EXPECT_EQ(records[0].card[6], 0x07);
  // The poll's delete went over the serial line too: the reader has dropped the record.
  EXPECT_EQ(reader.pending(), 0u);
  EXPECT_EQ(dlmCloseChannel(channel), QELTA_OK);
  qeltaSetSerialPortPath(15, "");
}

}  // namespace
