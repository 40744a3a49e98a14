// Host sessions with the simulated TKB controller through the exports of libqelta.so, over
// loopback TCP and a pseudo-terminal mapped to COM13.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qelta.h"
#include "qelta/codecs.h"
#include "sim/link/servers.h"
#include "sim/tkb/controller.h"
#include "support/sim_faults.h"

namespace {

using qelta::test::damaged_crc;
using qelta::test::pieces;
using qelta::test::silence;
using qelta::test::status_byte;

using qelta::sim::Stream;
using qelta::sim::TcpServer;
using qelta::sim::tkb::Bytes;
using qelta::sim::tkb::TkbController;
using qelta::sim::tkb::TkbOptions;

// Runs the library's C exports against a simulated controller and checks both ends: what the
// caller gets back, and which bytes or state the controller recorded. In the fixture tests each
// call goes through the channel opened in SetUp, over loopback TCP to the controller's session,
// and the request is then read back from the controller's log. State carries from step to step
// within a test, so the order of calls matters: records are added before they are queried, and a
// fault is queued before the call it should hit. The last test builds its own controller with
// other options and reaches it through a pseudo-terminal.
constexpr int32_t kAddress = 0x0102;
// Milliseconds for ordinary calls. Tests that expect silence pass 10 or 20 instead, because such a
// call waits its time-out out.
constexpr uint32_t kTimeout = 100;

// Writes the separator before each byte but the first, so n bytes give 3n - 1 characters. The
// tests rely on this when they cut prefixes: 29 characters are ten bytes, 11 are four.
std::string hex(const Bytes& b) {
  std::string s;
  char two[4];
  for (uint8_t x : b) {
    std::snprintf(two, sizeof two, s.empty() ? "%02X" : " %02X", x);
    s += two;
  }
  return s;
}

// The bytes of a request with its CRC and end byte.
std::string framed(Bytes head) {
  // The CRC covers the whole head from its first byte, and goes out low byte first. The request
  // for command 0x30 below ends in 21 6F 03: the CRC 0x6F21, then the end byte.
  const uint16_t crc = qelta::core::crc16_arc(head.data(), static_cast<int32_t>(head.size()));
  head.push_back(static_cast<uint8_t>(crc));
  head.push_back(static_cast<uint8_t>(crc >> 8));
  head.push_back(0x03);
  return hex(head);
}

// Skips the nine header bytes and the command at index 9, and drops the CRC and end byte. The
// request must therefore hold at least 13 bytes, the size of one without data.
Bytes data_of(const Bytes& request) { return Bytes(request.begin() + 10, request.end() - 3); }

// Each test gets a fresh controller, server and channel. The members' order matters: the server is
// built from the controller's session, so device_ must be constructed first and destroyed last.
// TearDown closes the channel while both still exist.
class TkbSession : public ::testing::Test {
 protected:
  TkbSession() : device_(options()), server_(device_.session()) {}
  static TkbOptions options() {
    TkbOptions o;
    o.address = kAddress;
    return o;
  }
  void SetUp() override { ASSERT_EQ(ksTKBOpenChannel(&channel_, "127.0.0.1", server_.port()), QELTA_OK); }
  void TearDown() override { EXPECT_EQ(ksTKBCloseChannel(channel_), QELTA_OK); }
  // Gives the newest request the controller logged, or an empty value if there is none. It shows
  // the effect of a call only if that call really sent something, so it is read right after a call
  // that did.
  Bytes last_request() const {
    const auto r = device_.requests();
    return r.empty() ? Bytes{} : r.back();
  }

  TkbController device_;
  TcpServer server_;
  int32_t channel_ = 0;
  // Starts at -1, so a value written by the library can be told from one never touched.
  int32_t error_ = -1;
};

TEST_F(TkbSession, ClockUsersTablesAndParameters) {
  // Clock.
  ASSERT_EQ(ksTKBWriteTime(channel_, kAddress, "201305175", "083059", &error_, kTimeout), QELTA_OK);
  // Ten bytes are compared: the header and the command 0x15. The address 0x0102 travels low byte
  // first as 02 01. 08 counts the command and its seven data bytes, and F7 is its complement.
  EXPECT_EQ(hex(last_request()).substr(0, 29), "19 00 02 01 00 00 02 F7 08 15");
  // Sized for the exact texts: 13 characters with the weekday digit and trailing blank, and 8 for
  // the time, each plus a terminator.
  char date[14], time[9];
  ASSERT_EQ(ksTKBReadTime(channel_, kAddress, date, time, &error_, kTimeout), QELTA_OK);
  EXPECT_STREQ(date, "2013/05/17 5 ");
  EXPECT_STREQ(time, "08:30:59");

  // Two users in the controller's 16-byte layout: packed 10-digit card, a 4-byte second field,
  // validity dates, the option byte and the option pair.
  QeltaTkbUser users[2] = {};
  const char* cards[2] = {"1234567890", "5555000011"};
  for (int i = 0; i < 2; ++i) {
    QeltaTkbUser& u = users[i];
    u.leading_byte = i + 1;
    u.card_format = 1;
    u.card_length = 10;
    std::strcpy(u.card, cards[i]);
    u.second_size = 4;
    std::strcpy(u.second, "1234");
    u.date_flag = 1;
    std::strcpy(u.start_date, "20130101");
    std::strcpy(u.end_date, "20231231");
    u.option_byte = 0;
    u.option_low = 1;
    u.option_high = 0;
  }
  ASSERT_EQ(ksTKBInsertMultiUserRecord(channel_, kAddress, 2, users, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(device_.users().size(), 2u);
  uint8_t record[256];
  int32_t length = 0;
  ASSERT_EQ(ksTKBQueryUserRecord(channel_, kAddress, 1, 10, "5555000011", record, &length, &error_, kTimeout),
            QELTA_OK);
  // The dates are packed as year since 2000 in the top 7 bits, month in 4 and day in 5, high byte
  // first. 2013-01-01 is 13 * 512 + 1 * 32 + 1 = 0x1A21, and 2023-12-31 is 23 * 512 + 12 * 32 + 31
  // = 0x2F9F. The digits "1234" fill two bytes of the second field, and its third stays 00.
  EXPECT_EQ(hex(Bytes(record, record + length)), "02 55 55 00 00 11 04 12 34 00 1A 21 2F 9F 00 01");
  // The same record as ksTKBConstructRecord builds it (the unwritten byte of the second field
  // was zero in the request).
  uint8_t built[128] = {};
  int32_t built_length = 0;
  ASSERT_EQ(ksTKBConstructRecord(2, 1, 10, "5555000011", 4, "1234", 0, 0, 0, "", 1, "20130101", "20231231", 0, 1, 0, 0,
                                 nullptr, built, &built_length),
            QELTA_OK);
  EXPECT_EQ(hex(Bytes(built, built + built_length)), hex(Bytes(record, record + length)));
  ASSERT_EQ(ksTKBDeleteUserRecord(channel_, kAddress, 1, 10, "5555000011", &error_, kTimeout), QELTA_OK);
  // The deleted card must be reported missing through the controller's own error value, not as an
  // empty record. The first card is still stored, which gives the delete-all below something to
  // remove.
  EXPECT_EQ(ksTKBQueryUserRecord(channel_, kAddress, 1, 10, "5555000011", record, &length, &error_, kTimeout),
            QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error_, qelta::sim::tkb::kErrorNotFound);
  ASSERT_EQ(ksTKBDeleteAllUserRecord(channel_, kAddress, &error_, kTimeout), QELTA_OK);
  EXPECT_TRUE(device_.users().empty());

  // A table written and read back; the request carries the table code and the low length byte.
  Bytes table(200);
  // Since 7 is odd, the 200 values are all different even after wrapping at 256 (index 37 gives
  // 259, stored as 3), so a shifted or repeated piece would show.
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(ksTKBWriteTable(channel_, kAddress, 5, table.data(), 200, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(hex(data_of(last_request())).substr(0, 11), "F3 80 C8 00");
  EXPECT_EQ(device_.table(0xF380), table);
  uint8_t out[256];
  // On input the length is the number of bytes wanted, on return the number delivered. Asking for
  // 150 of the 200 stored bytes checks that a partial read starts at the table's beginning.
  length = 150;
  ASSERT_EQ(ksTKBReadTable(channel_, kAddress, 5, out, &length, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(out, out + length), Bytes(table.begin(), table.begin() + 150));
  length = 481;
  EXPECT_EQ(ksTKBReadTable(channel_, kAddress, 5, out, &length, &error_, kTimeout), QELTA_ERR_LIMIT);

  // Parameters, polling identity and time-out, anti-passback.
  const uint8_t params[5] = {9, 8, 7, 6, 5};
  ASSERT_EQ(ksTKBWriteParamenter(channel_, kAddress, params, 5, &error_, kTimeout), QELTA_OK);
  ASSERT_EQ(ksTKBReadParamenter(channel_, kAddress, out, &length, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(Bytes(out, out + length), Bytes(params, params + 5));
  int32_t value = 0;
  ASSERT_EQ(ksTKBWritePollingIDTimeout(channel_, kAddress, 300, &error_, kTimeout), QELTA_OK);
  // 300 is 0x012C and travels low byte first.
  EXPECT_EQ(hex(data_of(last_request())), "2C 01");
  ASSERT_EQ(ksTKBReadPollingIDTimeout(channel_, kAddress, &value, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(value, 300);
  ASSERT_EQ(ksTKBWriteAnti(channel_, kAddress, 3, &error_, kTimeout), QELTA_OK);
  ASSERT_EQ(ksTKBReadAnti(channel_, kAddress, &value, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(value, 3);
}

TEST_F(TkbSession, KrUnitBehindTheDeviceItems) {
  int32_t value = -1;
  ASSERT_EQ(krWriteDoorRelay(channel_, kAddress, 1, 2, 1, &error_, kTimeout), QELTA_OK);
  ASSERT_EQ(krReadRelayStatus(channel_, kAddress, 1, 2, &value, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(value, 0x01);
  ASSERT_EQ(krWriteRelayPulseTime(channel_, kAddress, 1, 2, 2, 5, &error_, kTimeout), QELTA_OK);
  // Both unit numbers take two bytes, low first, followed by item 07 and the length 03 00 of what
  // remains. That is the selector 02 and the time, which the library multiplies by 100: 5 becomes
  // 500, or F4 01.
  EXPECT_EQ(hex(data_of(last_request())), "01 00 02 00 07 03 00 02 F4 01");
  EXPECT_EQ(device_.unit(1, 2).pulse_times.at(2), 500);
  ASSERT_EQ(krWriteDoorSensorTime(channel_, kAddress, 1, 2, 700, &error_, kTimeout), QELTA_OK);
  // The same factor of 100 applies, but only 16 bits travel: 700 * 100 is 70000, and 70000 - 65536
  // leaves 4464, which is 0x1170.
  EXPECT_EQ(device_.unit(1, 2).door_sensor_time, 0x1170);
  ASSERT_EQ(krWriteTime(channel_, kAddress, 1, 2, "201305175", "083059", &error_, kTimeout), QELTA_OK);
  char date[14], time[9];
  ASSERT_EQ(krReadTime(channel_, kAddress, 1, 2, date, time, &error_, kTimeout), QELTA_OK);
  EXPECT_STREQ(date, "2013/05/17 5 ");
  EXPECT_STREQ(time, "08:30:59");
  uint8_t info[49] = {};
  ASSERT_EQ(krReadInfo(channel_, kAddress, 1, 2, info, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 6), "KR-SIM");
  ASSERT_EQ(krReadMiare(channel_, kAddress, 1, 2, &value, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(value, 0x12345678);
  // A unit that is not there: the controller's error value comes back.
  EXPECT_EQ(krReadSensorStatus(channel_, kAddress, 7, 7, &value, &error_, kTimeout), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error_, qelta::sim::tkb::kErrorNoUnit);
  // The previous read left 0x12345678 here, so the zero shows that the failing call writes the
  // output too.
  EXPECT_EQ(value, 0);

  ASSERT_EQ(ksTKBRestart(channel_, kAddress, kTimeout), QELTA_OK);
  EXPECT_EQ(device_.restarts(), 1);
  // The restart request carries only the low byte of the address: 0x0102 appears as 02 00, where
  // the other requests have 02 01.
  EXPECT_EQ(hex(last_request()), framed({0x19, 0x00, 0x02, 0x00, 0x00, 0x00, 0x11, 0xFE, 0x01, 0x00}));
}

TEST_F(TkbSession, PollingRecords) {
  device_.add_data_event(0x0102, {13, 5, 17, 8, 30, 59}, {0x12, 0x34, 0xAB, 0xCD});
  device_.add_card_event(0x0007, {24, 3, 9, 14, 5, 7}, 0x01, "12345");
  // Room for 255 records of 70 bytes, as the call takes no capacity. The '#' filling makes the
  // string comparisons below depend on terminators written by the library.
  std::vector<char> records(70 * 255, '#');
  int32_t count = -1;
  ASSERT_EQ(ksTKBPolling(channel_, kAddress, 0x20, records.data(), &count, 1, 0, &error_, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 2);
  // Text fields sit at fixed offsets inside a record: the code or data at 0, date and time at 10,
  // card at 30, address at 50. The next record starts at 70.
  EXPECT_STREQ(records.data(), "1234ABCD");
  EXPECT_STREQ(records.data() + 10, "2013/05/17 08:30:59");
  EXPECT_STREQ(records.data() + 50, "0102");
  EXPECT_STREQ(records.data() + 70 + 30, "12345");
  EXPECT_STREQ(records.data() + 70 + 10, "2024/03/09 14:05:07");
  EXPECT_EQ(hex(last_request()), framed({0x19, 0x00, 0x02, 0x01, 0x00, 0x00, 0x10, 0xFE, 0x01, 0x20}));

  // Twenty events: the long count layout.
  for (uint16_t i = 0; i < 20; ++i) device_.add_card_event(i, {24, 1, 1, 0, 0, 0}, 0x02, std::to_string(1000 + i));
  ASSERT_EQ(ksTKBPolling(channel_, kAddress, 0x20, records.data(), &count, 1, 0, &error_, kTimeout), QELTA_OK);
  // Exactly 20, not 22: the two events of the first poll were taken by it and do not come again.
  ASSERT_EQ(count, 20);
  EXPECT_STREQ(records.data() + 19 * 70 + 30, "1019");

  // A controller that claims more records than it sends: only those sent are reported.
  device_.add_data_event(1, {13, 5, 17, 8, 30, 59}, {1, 2, 3, 4});
  device_.overstate_next_poll_count(3);
  ASSERT_EQ(ksTKBPolling(channel_, kAddress, 0x20, records.data(), &count, 1, 0, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(count, 1);
  // The single event is gone by now. The count is still written on this status, replacing the 1
  // left by the call before.
  EXPECT_EQ(ksTKBPolling(channel_, kAddress, 0x20, records.data(), &count, 1, 0, &error_, kTimeout),
            QELTA_ERR_NO_RECORDS);
  EXPECT_EQ(count, 0);

  // The typed polling command on the same controller.
  uint8_t reply[1025];
  int length = 1024, error = 0;
  // This export takes the channel as a pointer-sized handle, so the number is widened first and
  // then cast.
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(channel_));
  EXPECT_EQ(ksTKBPollingCommand(handle, kAddress, 0x20, reply, &length, &error, kTimeout), QELTA_OK);
  // On input 1024 was the capacity. With no events waiting, the reply is 14 bytes long.
  EXPECT_EQ(length, 14);
}

TEST_F(TkbSession, MisbehavingController) {
  uint8_t reply[641];
  int32_t length = 640;
  // Split into three pieces, 40 ms apart: assembled by the completion loop.
  device_.add_fault(pieces({3, 9}, 40));
  ASSERT_EQ(ksTKBSet(channel_, kAddress, 0x16, nullptr, 0, reply, &length, &error_, kTimeout), QELTA_OK);
  EXPECT_EQ(length, 20);
  // Status 0x01 with an error value.
  device_.set_fault_error_value(0xBEEF);
  device_.add_fault(status_byte(0x01));
  EXPECT_EQ(ksTKBWriteAnti(channel_, kAddress, 1, &error_, kTimeout), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(error_, 0xBEEF);
  device_.add_fault(status_byte(0x02));
  EXPECT_EQ(ksTKBWriteAnti(channel_, kAddress, 1, &error_, kTimeout), QELTA_ERR_STATUS_2);
  // A CRC that does not close: the re-read finds nothing more and the reply is refused.
  device_.add_fault(damaged_crc());
  // The split reply left 20 here, so the capacity has to be set again. After the refused reply it
  // must still read 640.
  length = 640;
  EXPECT_EQ(ksTKBSet(channel_, kAddress, 0x16, nullptr, 0, reply, &length, &error_, 10), QELTA_ERR_CRC);
  EXPECT_EQ(length, 640);
  // Silence: the read times out.
  device_.add_fault(silence());
  EXPECT_EQ(ksTKBReadAnti(channel_, kAddress, &length, &error_, 20), QELTA_ERR_TIMEOUT);
  // Another controller's address gets no answer either, and this one is not confused by it.
  int32_t value = 0;
  EXPECT_EQ(ksTKBReadAnti(channel_, kAddress + 1, &value, &error_, 20), QELTA_ERR_TIMEOUT);
  // A good exchange after the timed-out ones shows that the channel stays usable without being
  // reopened.
  EXPECT_EQ(ksTKBReadAnti(channel_, kAddress, &value, &error_, kTimeout), QELTA_OK);
}

TEST_F(TkbSession, RequestVectorsAndRefusals) {
  uint8_t reply[641];
  int32_t length = 640;
  // An unknown command: the controller answers status 0x02.
  EXPECT_EQ(ksTKBSet(channel_, kAddress, 0x30, nullptr, 0, reply, &length, &error_, kTimeout), QELTA_ERR_STATUS_2);
  EXPECT_EQ(hex(last_request()), "19 00 02 01 00 00 02 FE 01 30 21 6F 03");
  // Unlike a reply with a bad CRC, one that carries an error status is still handed over with its
  // length.
  EXPECT_EQ(length, 13);

  uint8_t out[256];
  const Bytes table(300, 0x77);
  const uint8_t device_data[2] = {0x34, 0x12};
  // The calls are stored as lambdas and not run while the array is built: each must be the latest
  // request when the loop reads it back. They capture by reference, so the buffers above have to
  // outlive the array.
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t status;
    std::string command_and_data;
  } cases[] = {
      {"read table 6",
       [&] {
         // 240 is the largest count used for this table, since 241 is refused further down. It is
         // sent as F0 00. Table 6 is translated to the code D3 82.
         int32_t n = 240;
         return ksTKBReadTable(channel_, kAddress, 6, out, &n, &error_, kTimeout);
       },
       QELTA_OK, "0A D3 82 F0 00"},
      {"read table 300",
       [&] {
         // 300 has no code of its own here: the number itself is sent, low byte first, as 2C 01.
         int32_t n = 240;
         return ksTKBReadTable(channel_, kAddress, 300, out, &n, &error_, kTimeout);
       },
       QELTA_OK, "0A 2C 01 F0 00"},
      {"write table 2", [&] { return ksTKBWriteTable(channel_, kAddress, 2, table.data(), 300, &error_, kTimeout); },
       QELTA_OK, "09 01 0F 2C 00" + hex(table).insert(0, " ")},
      // This controller keys users by a 5-byte card field: it refuses the 10-byte key.
      {"delete plain card",
       [&] { return ksTKBDeleteUserRecord(channel_, kAddress, 0, 10, "12345678", &error_, kTimeout); },
       QELTA_ERR_DEVICE_ERROR, "06 31 32 33 34 35 36 37 38 00 00"},
      {"device write", [&] { return ksTKBWriteDevice(channel_, kAddress, 1, 2, 6, device_data, 2, &error_, kTimeout); },
       QELTA_OK, "19 01 00 02 00 06 02 00 34 12"},
      {"write time", [&] { return ksTKBWriteTime(channel_, kAddress, "201305175", "083059", &error_, kTimeout); },
       QELTA_OK, "15 13 05 17 05 08 30 59"},
      {"door sensor time", [&] { return krWriteDoorSensorTime(channel_, kAddress, 1, 2, 700, &error_, kTimeout); },
       QELTA_OK, "19 01 00 02 00 13 02 00 70 11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status) << c.name;
    const Bytes r = last_request();
    // Starts one byte earlier than data_of, so the command is compared as well.
    Bytes command_and_data(r.begin() + 9, r.end() - 3);
    EXPECT_EQ(hex(command_and_data), c.command_and_data) << c.name;
  }
  // The request named a length of 2C 00, the low byte of 300 alone, yet all 300 bytes must have
  // arrived.
  EXPECT_EQ(device_.table(0x010F), table);

  // Refused before anything is sent.
  const size_t seen = device_.requests().size();
  // One zero-filled buffer serves all the oversized writes, so its size follows the largest of
  // them.
  const Bytes big(65541);
  std::vector<QeltaTkbUser> users(256);
  int32_t n = 241;
  EXPECT_EQ(ksTKBReadTable(channel_, kAddress, 6, out, &n, &error_, kTimeout), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksTKBMatrixWriteTable(channel_, kAddress, big.data(), 303, &error_, kTimeout), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksTKBInsertMultiUserRecord(channel_, kAddress, 256, users.data(), &error_, kTimeout), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksTKBQueryUserRecord(channel_, kAddress, 1, 300, "1", out, &n, &error_, kTimeout), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksTKBWriteDevice(channel_, kAddress, 1, 2, 6, big.data(), 274, &error_, kTimeout), QELTA_ERR_DATA_TOO_LONG);
  length = 640;
  EXPECT_EQ(ksTKBSet(channel_, kAddress, 0x02, big.data(), 65541, reply, &length, &error_, kTimeout),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(device_.requests().size(), seen);
}

// Uses no fixture because the controller needs other options and another transport. The path must
// be registered before the channel is opened, since "COM13" is looked up through it.
TEST(TkbSerialSession, ClockAndPollingOverCom13) {
  TkbOptions o;
  o.address = 5;
  o.bcd_digits = false;
  o.extra_byte = true;
  TkbController device(o);
  qelta::sim::PtyLink link(device.session());
  ASSERT_EQ(qeltaSetSerialPortPath(13, link.slave_path().c_str()), QELTA_OK);
  int32_t channel = 0;
  ASSERT_EQ(ksTKBOpenChannel(&channel, "COM13", 9600), QELTA_OK);
  int32_t error = 0;
  ASSERT_EQ(ksTKBWriteTime(channel, 5, "202402291", "235958", &error, kTimeout), QELTA_OK);
  const auto clock = device.clock();
  // The weekday digit is passed on as given, not worked out from the date: 29 February 2024 was a
  // Thursday, yet the 1 arrives as 01.
  EXPECT_EQ(hex(Bytes(clock.begin(), clock.end())), "24 02 29 01 23 59 58");
  device.add_card_event(0x0A0B, {24, 2, 29, 23, 59, 58}, 0x03, "A1B2", 0x7F);
  std::vector<char> records(70 * 255, '#');
  int32_t count = 0;
  // The two flags, 0 and 1, go with this controller's options: digits not in BCD, and an extra
  // byte in each event. The TCP sessions pass 1 and 0.
  ASSERT_EQ(ksTKBPolling(channel, 5, 0x20, records.data(), &count, 0, 1, &error, kTimeout), QELTA_OK);
  ASSERT_EQ(count, 1);
  // 0x7F is the event's last argument, and comes out as four hex digits at the start of the
  // record.
  EXPECT_STREQ(records.data(), "007F");
  EXPECT_STREQ(records.data() + 30, "A1B2");
  EXPECT_STREQ(records.data() + 50, "0A0B");
  EXPECT_STREQ(records.data() + 60, "03");
  EXPECT_EQ(ksTKBRestart(channel, 5, kTimeout), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
  EXPECT_EQ(qeltaSetSerialPortPath(13, ""), QELTA_OK);
}

}  // namespace
