// Sessions with the simulated QV elevator controller, through the exports of libqelta.so over
// loopback TCP (and once over a pseudo-terminal), as a host calls them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "support/sim_faults.h"

namespace {

using qelta::test::damaged_crc;
using qelta::test::pieces;
using qelta::test::status_byte;

using qelta::sim::qv::Bytes;
using qelta::sim::qv::QvController;

constexpr int32_t kAddress = 0x0102;
constexpr uint32_t kTimeoutMs = 1000;
// From the top bit down: year less 2000, month, day, hour, minute and second in 6, 4, 5, 5, 6 and
// 6 bits. Here they are 13, 5, 17, 8, 30 and 59.
constexpr uint32_t kWord = 0x356287BB;  // 2013/05/17 08:30:59

class QvSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ksQVOpenChannel(&channel_, "127.0.0.1", server_.port()), QELTA_OK); }
  void TearDown() override { EXPECT_EQ(ksQVCloseChannel(channel_), QELTA_OK); }

  // This and last_command use back(), so a request must have reached the controller first.
  Bytes last_data() const { return device_.requests().back().data; }
  uint8_t last_command() const { return device_.requests().back().command; }

  QvController device_{kAddress};
  qelta::sim::TcpServer server_{device_.session()};
  int32_t channel_ = 0;
  int32_t error_ = 0;
};

// The struct starts zeroed, so a short card is padded with NULs, while one that fills the field
// has no terminator. The extra words are the bytes 1 to 8, low byte first, the same eight that
// FloorAuthorizations hands to ksQVConstructRecord.
qeltaQVAuthorization authorization(int32_t leading, const char* card, int32_t option1, int32_t option2) {
  qeltaQVAuthorization a{};
  a.leading = leading;
  std::memcpy(a.card, card, strnlen(card, sizeof a.card));
  a.option1 = option1;
  a.option2 = option2;
  a.extra_low = 0x04030201;
  a.extra_high = 0x08070605;
  return a;
}

// The key of a card: its 12-byte card field as three 32-bit numbers.
void key_of(const char* card, uint32_t key[3]) {
  uint8_t field[12] = {};
  std::memcpy(field, card, strnlen(card, sizeof field));
  // Low byte first: "10002345" gives 0x30303031, 0x35343332 and, from the zero padding, 0. The top
  // byte is cast before its shift because as a promoted int a value of 0x80 or more would not fit
  // after moving 24 bits.
  for (int i = 0; i < 3; ++i)
    key[i] =
        field[4 * i] | field[4 * i + 1] << 8 | field[4 * i + 2] << 16 | static_cast<uint32_t>(field[4 * i + 3]) << 24;
}

TEST_F(QvSession, FloorAuthorizations) {
  const qeltaQVAuthorization two[2] = {authorization(1, "10002345", 0x0F, 0x01), authorization(2, "CARD-B", 0x30, 0)};
  ASSERT_EQ(ksQVAddAuthorization(channel_, kAddress, 2, two, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(last_command(), 0x03);
  // One byte in front of the records, then 23 for each: 1 + 2 * 23 = 47, and 1 + 20 * 23 = 461 for
  // the long list below.
  EXPECT_EQ(last_data().size(), 47u);
  EXPECT_EQ(device_.authorization_count(), 2u);

  // What the controller holds is the record ksQVConstructRecord builds from the same fields.
  uint32_t key[3];
  key_of("10002345", key);
  uint8_t out[128];
  int32_t length = 0;
  ASSERT_EQ(ksQVQueryAuthorization(channel_, kAddress, key, out, &length, &error_, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(length, 23);
  uint8_t record[23] = {};
  const uint8_t extra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int32_t record_length = 0;
  EXPECT_EQ(ksQVConstructRecord(1, "10002345", 0x0F, 0x01, 8, extra, record, &record_length), QELTA_OK);
  EXPECT_EQ(record_length, 23);
  EXPECT_EQ(Bytes(out, out + 23), Bytes(record, record + 23));

  ASSERT_EQ(ksQVDeleteAuthorization(channel_, kAddress, key, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(device_.authorization_count(), 1u);
  // A marker no reply could produce: a refused query must leave length untouched and put the
  // controller's own reason in error_.
  length = -1;
  EXPECT_EQ(ksQVQueryAuthorization(channel_, kAddress, key, out, &length, &error_, kTimeoutMs), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error_, qelta::sim::qv::kNotFound);
  EXPECT_EQ(length, -1);

  ASSERT_EQ(ksQVDeleteAllAuthorization(channel_, kAddress, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(device_.authorization_count(), 0u);

  // 20 records: 461 data bytes, so the frame's length byte wraps.
  qeltaQVAuthorization many[20];
  // The cards run from "20000" to "200019" without a repeat, so the controller must end up with
  // 20. Each temporary string lasts until the end of its statement, by which time authorization
  // has copied the characters.
  for (int i = 0; i < 20; ++i) many[i] = authorization(i, ("2000" + std::to_string(i)).c_str(), i, 0);
  ASSERT_EQ(ksQVAddAuthorization(channel_, kAddress, 20, many, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(last_data().size(), 461u);
  EXPECT_EQ(device_.authorization_count(), 20u);
}

TEST_F(QvSession, TablesAndMatrix) {
  const uint8_t write[] = {0x02, 0x10, 0x00, 0xA1, 0xA2, 0xA3};  // table 2, offset 16, three bytes
  ASSERT_EQ(ksQVWriteTable(channel_, kAddress, write, sizeof write, &error_, kTimeoutMs), QELTA_OK);
  uint8_t buffer[280] = {0x02, 0x10, 0x00, 0x03, 0x55, 0x55};
  int32_t length = 6;  // only the first 4 travel
  ASSERT_EQ(ksQVReadTable(channel_, kAddress, buffer, &length, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(last_data(), (Bytes{0x02, 0x10, 0x00, 0x03}));
  ASSERT_EQ(length, 3);
  // The buffer carries the request in and the data out. Its fourth byte was the count 3 on the way
  // in and must be 0 afterwards, although length covers only three bytes.
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{0xA1, 0xA2, 0xA3, 0x00}));

  // Two request bytes: the rest of the 4 is zero (table 1 from offset 2, count 0).
  buffer[0] = 0x01, buffer[1] = 0x02;
  length = 2;
  ASSERT_EQ(ksQVReadTable(channel_, kAddress, buffer, &length, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(last_data(), (Bytes{0x01, 0x02, 0x00, 0x00}));
  EXPECT_EQ(length, 0);

  // Each cell is two coordinates and a value: (1, 2) holds 0x11 and (3, 4) holds 0x22.
  const uint8_t cells[] = {1, 2, 0x11, 3, 4, 0x22};
  ASSERT_EQ(ksQVMatrixWriteTable(channel_, kAddress, 2, cells, 0, &error_, kTimeoutMs), QELTA_OK);
  uint8_t query[240] = {3, 4, 1, 2, 9, 9};
  ASSERT_EQ(ksQVMatrixReadTable(channel_, kAddress, 3, query, &length, &error_, kTimeoutMs), QELTA_OK);
  // The library puts the number of pairs in front. Values come back in the order asked, not the
  // order written, and the unwritten cell (9, 9) reads as 0.
  EXPECT_EQ(last_data(), (Bytes{3, 3, 4, 1, 2, 9, 9}));
  ASSERT_EQ(length, 3);
  EXPECT_EQ(Bytes(query, query + 3), (Bytes{0x22, 0x11, 0x00}));
  // Both calls must fail before anything is sent, so the request count stays put. cells has only
  // two entries, so the count of 82 has to be refused before the array is read. The assignment in
  // the second call yields length itself, whose address is then passed.
  const size_t sent = device_.requests().size();
  EXPECT_EQ(ksQVMatrixWriteTable(channel_, kAddress, 82, cells, 0, &error_, kTimeoutMs), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksQVReadTable(channel_, kAddress, buffer, &(length = 245), &error_, kTimeoutMs), QELTA_ERR_LIMIT);
  EXPECT_EQ(device_.requests().size(), sent);
}

TEST_F(QvSession, SettingsClockReadersAndPassThrough) {
  const uint8_t parameter[] = {0x07, 0x10, 0x20, 0x30};
  ASSERT_EQ(ksQVWriteParameter(channel_, kAddress, parameter, sizeof parameter, &error_, kTimeoutMs), QELTA_OK);
  uint8_t buffer[280] = {0x07};
  int32_t length = 1;
  ASSERT_EQ(ksQVReadParameter(channel_, kAddress, buffer, &length, &error_, kTimeoutMs), QELTA_OK);
  // Byte 0x07 selects the parameter in both directions, but the reply brings back only the values
  // behind it.
  EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{0x10, 0x20, 0x30}));

  uint8_t info[40];
  ASSERT_EQ(ksQVReadDeviceInfo(channel_, kAddress, info, &length, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), static_cast<size_t>(length)), "QV-16E elevator v2.1");

  ASSERT_EQ(ksQVSetTime(channel_, kAddress, "201305175", "083059", &error_, kTimeoutMs), QELTA_OK);
  // Digits are packed two to a byte, the century is left out, and the weekday 5 takes a byte of
  // its own between date and time.
  EXPECT_EQ(last_data(), (Bytes{0x13, 0x05, 0x17, 0x05, 0x08, 0x30, 0x59}));
  char date[14], time[9];
  ASSERT_EQ(ksQVGetTime(channel_, kAddress, date, time, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_STREQ(date, "2013/05/17 5 ");
  EXPECT_EQ(std::string(time, 6), "08:30:");  // the seconds tick on

  device_.raise_alarm(0x05);
  ASSERT_EQ(ksQVReleaseAlarm(channel_, kAddress, 0x104, &error_, kTimeoutMs), QELTA_OK);
  // Only the low byte of 0x104 has an effect: clearing bit 0x04 in 0x05 leaves 0x01.
  EXPECT_EQ(device_.alarm(), 0x01);

  const uint8_t floors[] = {0xFF, 0x0F};
  ASSERT_EQ(ksQVPublicFloor(channel_, kAddress, sizeof floors, floors, 0, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(device_.public_floors(), (Bytes{0xFF, 0x0F}));

  const uint8_t reader[] = {0xC1, 0xC2, 0xC3};
  ASSERT_EQ(ksQVSetReader(channel_, kAddress, 1, 2, reader, sizeof reader, &error_, kTimeoutMs), QELTA_OK);
  // Reader 1, then a length of 4 that counts the 0x02 and the three bytes after it. The controller
  // stores what follows the length.
  EXPECT_EQ(last_data(), (Bytes{0x01, 0x04, 0x02, 0xC1, 0xC2, 0xC3}));
  EXPECT_EQ(device_.reader(1), (Bytes{0x02, 0xC1, 0xC2, 0xC3}));

  const uint8_t sub[] = {0x5A, 0xA5};
  const int32_t sub_length = sizeof sub;
  uint8_t out[240];
  ASSERT_EQ(ksQVSub(channel_, kAddress, 0x20, sub, &sub_length, out, &length, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(last_command(), 0x20);
  EXPECT_EQ(Bytes(out, out + length), (Bytes{0x5A, 0xA5}));

  // This wipes the parameters, so it has to come after the checks that read them; the last call
  // shows that parameter 7 is gone.
  ASSERT_EQ(ksQVInitialize(channel_, kAddress, 0x01, &error_, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(ksQVGetInfo(channel_, kAddress, info, &length, &error_, kTimeoutMs), QELTA_OK);
  ASSERT_GE(length, 9);
  EXPECT_EQ(info[8], 0x01);  // the controller reports the value it was initialised with
  EXPECT_EQ(ksQVReadParameter(channel_, kAddress, buffer, &(length = 1), &error_, kTimeoutMs),
            QELTA_ERR_DEVICE_ERROR);  // parameters were cleared
}

TEST_F(QvSession, PollingEvents) {
  device_.record_value_event(0x07, kWord, 0x010203);
  device_.record_card_event(0x02, kWord, 0x05, "ABC");
  device_.record_card_event(0x03, kWord, 0x06, "123456789012");
  device_.record_value_event(0x04, kWord, 0xABCDEF);
  // Room for 255 records of 72 bytes, 18360 in all, kept in static storage instead of on the
  // stack.
  static char records[72 * 255];
  int32_t count = 0;
  ASSERT_EQ(ksQVPolling(channel_, kAddress, 0x01, records, &count, &error_, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 4);
  // Reads a field as a C string from its offset within a 72-byte record, so it relies on each
  // field being ended by a NUL.
  auto at = [&](int record, size_t offset) { return std::string(records + record * 72 + offset); };
  EXPECT_EQ(at(0, 0), "010203");
  EXPECT_EQ(at(0, 12), "2013/05/17 08:30:59");
  EXPECT_EQ(at(0, 52), "07");
  EXPECT_EQ(at(1, 32), "ABC");
  EXPECT_EQ(at(1, 62), "05");
  EXPECT_EQ(at(2, 52), "FF");  // the FF that ended the short card opens this record
  EXPECT_EQ(at(2, 32), "123456789012");
  EXPECT_EQ(at(3, 52), "04");
  EXPECT_EQ(at(3, 0), "ABCDEF");
  EXPECT_EQ(ksQVPolling(channel_, kAddress, 0x01, records, &count, &error_, kTimeoutMs), QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(count, 0);

  // More than 14 records: the count moves to byte 12.
  for (uint8_t i = 0; i < 20; ++i) device_.record_value_event(i, kWord, i);
  ASSERT_EQ(ksQVPolling(channel_, kAddress, 0x01, records, &count, &error_, kTimeoutMs), QELTA_OK);
  ASSERT_EQ(count, 20);
  // Values are printed in hexadecimal: the last event's 19 is 0x13.
  EXPECT_EQ(at(19, 0), "000013");
}

TEST_F(QvSession, RepliesInPiecesAndFaults) {
  uint8_t info[40];
  int32_t length = 0;
  // The reply breaks after 7 of its 9 bytes, and the 400 ms gap stays within the timeout of 1000,
  // so the rest is still collected.
  device_.add_fault(pieces({7}, 400));
  EXPECT_EQ(ksQVGetInfo(channel_, kAddress, info, &length, &error_, kTimeoutMs), QELTA_OK);
  EXPECT_EQ(length, 9);

  // A damaged CRC in the reply does not make this call fail, whereas the KAC read reports
  // QELTA_ERR_CRC.
  device_.add_fault(damaged_crc());
  EXPECT_EQ(ksQVReadDeviceInfo(channel_, kAddress, info, &length, &error_, kTimeoutMs), QELTA_OK);

  device_.add_fault(status_byte(0x03));
  EXPECT_EQ(ksQVDeleteAllAuthorization(channel_, kAddress, &error_, kTimeoutMs), QELTA_ERR_STATUS_3);

  // A third piece comes too late: two reads hold 12 bytes.
  device_.add_fault(pieces({5, 12}, 400));
  EXPECT_EQ(ksQVGetInfo(channel_, kAddress, info, &length, &error_, kTimeoutMs), QELTA_ERR_NO_DATA);
}

TEST(QvSerial, ClockOverPseudoTerminal) {
  QvController device(1);
  qelta::sim::PtyLink link(device.session());
  // Port 24 must point at the pseudo-terminal before "COM24" is opened.
  ASSERT_EQ(qeltaSetSerialPortPath(24, link.slave_path().c_str()), QELTA_OK);
  int32_t channel = 0;
  ASSERT_EQ(ksQVOpenChannel(&channel, "COM24", 9600), QELTA_OK);
  int32_t error = 0;
  EXPECT_EQ(ksQVSetTime(channel, 1, "202402293", "235900", &error, kTimeoutMs), QELTA_OK);
  char date[14], time[9];
  EXPECT_EQ(ksQVGetTime(channel, 1, date, time, &error, kTimeoutMs), QELTA_OK);
  // A leap day has to survive the round trip, and the weekday digit comes back as it was sent. The
  // time is compared up to the hour only, since the clock keeps running from 23:59:00.
  EXPECT_STREQ(date, "2024/02/29 3 ");
  EXPECT_EQ(std::string(time, 3), "23:");
  EXPECT_EQ(ksQVCloseChannel(channel), QELTA_OK);
}

}  // namespace
