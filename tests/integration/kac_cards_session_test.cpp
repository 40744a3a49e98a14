// Sessions with the simulated KAC controller over loopback TCP, through the public exports:
// clock and version, memories and settings, cards (single, named, bulk, Z, visitor), biometric
// users and master fingerprints, and dumps converted to text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "qelta.h"
#include "sim/kac/card_store.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qelta::sim::kac::KacController;

constexpr uint32_t kTimeout = 300;

// GoogleTest builds a new fixture for each test, so cards and memory never carry over from one to
// the next. The controller is declared before the server, which takes its session: members are
// destroyed in reverse order, so the server goes first.
struct KacCardsSession : ::testing::Test {
  KacController controller{1};
  qelta::sim::TcpServer server{controller.session()};
  int32_t channel = 0;

  // Over TCP the second argument is the port; the serial test below passes the baud rate in the
  // same place.
  void SetUp() override { ASSERT_EQ(kacOpenChannel("127.0.0.1", server.port(), &channel), 0); }
  void TearDown() override { kacCloseChannel(channel); }

  // The data of the last request the controller understood.
  Bytes last_data() { return controller.requests().back().data; }
  // Clamped to the data present, so a request that is too short fails the comparison instead of
  // being read past its end.
  Bytes last_data_head(size_t n) {
    const Bytes d = last_data();
    return Bytes(d.begin(), d.begin() + static_cast<long>(std::min(n, d.size())));
  }
  uint8_t last_command() { return controller.requests().back().command; }
};

// The process id keeps test processes that run at the same time from writing to each other's
// files.
std::string temp_path(const char* name) {
  return ::testing::TempDir() + "qelta_session_" + name + "_" + std::to_string(::getpid());
}

// Binary mode keeps "\r\n" and zero bytes as they are. A file that cannot be opened gives an empty
// string, which the size and content checks then report.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(KacCardsSession, ClockVersionMemoriesAndSettings) {
  ASSERT_EQ(kacSetDateTime(1, "201305175", "083059", channel, kTimeout), 0);
  EXPECT_EQ(last_data(), (Bytes{0x13, 0x05, 0x17, 0x05, 0x08, 0x30, 0x59}));
  char date[10], time[7];
  ASSERT_EQ(kacGetDateTime(1, date, time, channel, kTimeout), 0);
  EXPECT_STREQ(date, "201305175");
  EXPECT_STREQ(time, "083059");

  char version[30];
  ASSERT_EQ(kacGetVersion(1, version, channel, kTimeout), 0);
  EXPECT_STREQ(version, "LOV-7000PK V01.05 2013/05/17");

  // 256 bytes travel in long-form frames both ways.
  Bytes pattern(256);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(kacSetRAMData(1, pattern.data(), 0x012345, 256, channel, kTimeout), 0);
  EXPECT_EQ(last_data_head(4), (Bytes{0x45, 0x23, 0x01, 0x00}));
  Bytes back(256, 0);
  int32_t count = -1;
  ASSERT_EQ(kacGetRAMData(1, back.data(), &count, 0x012345, 256, channel, kTimeout), 0);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(back, pattern);

  ASSERT_EQ(kacSetEEData(1, pattern.data(), 0x0156, 3, channel, kTimeout), 0);
  uint8_t ee[8] = {};
  ASSERT_EQ(kacGetEEData(1, ee, &count, 0x0156, 3, channel, kTimeout), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Bytes(ee, ee + 3), Bytes(pattern.begin(), pattern.begin() + 3));

  const uint8_t key[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  ASSERT_EQ(kacSetMifare(1, 1, 2, 3, 4, 5, key, channel, kTimeout), 0);
  EXPECT_EQ(last_data(), (Bytes{0x01, 0x34, 0x05, 0x02, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
  int32_t p[5] = {};
  ASSERT_EQ(kacGetMifare(1, &p[0], &p[1], &p[2], &p[3], &p[4], channel, kTimeout), 0);
  EXPECT_EQ(Bytes(p, p + 5), (Bytes{1, 2, 3, 4, 5}));

  const uint8_t para[] = {0x11, 0x22, 0x33};
  ASSERT_EQ(kacSetParaData(1, para, 3, channel, kTimeout), 0);
  uint8_t block[262] = {};
  ASSERT_EQ(kacGetParaData(1, block, &count, channel, kTimeout), 0);
  EXPECT_EQ(Bytes(block, block + count), Bytes(para, para + 3));

  ASSERT_EQ(kacRelayAction(1, 0x20, 5, channel, kTimeout), 0);
  EXPECT_EQ(last_command(), 0x15);
  EXPECT_EQ(last_data(), (Bytes{0x02, 0x01}));
  int32_t sensor = -1;
  ASSERT_EQ(kac67GetDoorRelayMode(1, &sensor, reinterpret_cast<void*>(static_cast<intptr_t>(channel)), kTimeout), 0);
  EXPECT_EQ(sensor, 1);
  ASSERT_EQ(kacInitial(1, 4, 0x5A, channel, kTimeout), 0);
  EXPECT_EQ(controller.requests().back().frame_type, 0x02);
  EXPECT_EQ(last_command(), 0x09);

  // The controller refuses a memory write whose count does not match its data.
  uint8_t reply[281];
  int32_t length = 0;
  EXPECT_EQ(kacHWWriteCommand(1, 0x0C, pattern.data(), 4, reply, &length, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);
}

TEST_F(KacCardsSession, CardsBulkZAndVisitorCardsAndTheCount) {
  const uint8_t card[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ASSERT_EQ(kacAddCard(1, card, 5, "1234", 4, 0x01, 0x02, channel, kTimeout), 0);
  EXPECT_EQ(last_data(),
            (Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0x3A, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}));
  const uint8_t named[] = {0x01, 0x02, 0x03};
  ASSERT_EQ(kacAddCardEX(1, named, 3, "99", 2, "Front desk", 10, 0, 0, channel, kTimeout), 0);
  EXPECT_EQ(last_data().size(), 32u);

  // Fifteen named cards: 481 data bytes, the long frame form.
  std::vector<uint8_t> elements(15 * 88, 0);
  for (int i = 0; i < 15; ++i) {
    uint8_t* e = elements.data() + i * 88;
    e[8] = 4;  // card length
    e[12] = 0xC0;
    e[13] = 0x00;
    e[14] = 0x00;
    e[15] = static_cast<uint8_t>(i);
    e[32] = 4;  // PIN text
    std::memcpy(e + 36, "4321", 4);
    e[56] = 6;  // name
    std::memcpy(e + 60, "Guest", 5);
    e[65] = static_cast<uint8_t>('A' + i);
    e[80] = 0x0E;
  }
  ASSERT_EQ(kacAddMultiCardEX(1, 15, elements.data(), channel, kTimeout), 0);
  EXPECT_TRUE(controller.requests().back().long_form);
  EXPECT_EQ(last_data().size(), 481u);
  ASSERT_EQ(qelta::sim::kac::card_list(controller).size(), 17u);
  EXPECT_EQ(kacAddMultiCardEX(1, 16, elements.data(), channel, kTimeout), QELTA_ERR_LIMIT);

  uint8_t stored[2] = {};
  int32_t count = 0;
  ASSERT_EQ(kacGetEEData(1, stored, &count, 0x56, 2, channel, kTimeout), 0);
  EXPECT_EQ((stored[0] << 8) | stored[1], 17);

  ASSERT_EQ(kacDelCard(1, card, 5, channel, kTimeout), 0);
  EXPECT_EQ(kacDelCard(1, card, 5, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);  // no longer there

  ASSERT_EQ(kacAddZCard(1, "123456789", 9, "12", 2, 0x00, channel, kTimeout), 0);
  EXPECT_EQ(last_data(), (Bytes{0x12, 0x34, 0x56, 0x78, 0x9F, 0x12, 0xFF, 0x00}));
  ASSERT_EQ(kacDelZCard(1, "123456789", 9, channel, kTimeout), 0);

  ASSERT_EQ(
      kacAddVisitorCard(1, "V0001", 1, 2, "20130517", "0830", "20130518", "1700", 3, 0x1234, 3, 4, channel, kTimeout),
      0);
  EXPECT_EQ(last_data_head(4), (Bytes{0x80, 0x00, 0x00, 0x20}));  // RAM 128
  EXPECT_EQ(controller.ram[128], 'V');
  EXPECT_EQ(controller.ram[128 + 16], 0x13);
  ASSERT_EQ(kacDelVisitorCard(1, 3, channel, kTimeout), 0);
  EXPECT_EQ(controller.ram[128], 0x00);

  ASSERT_EQ(kacSetCardCount(1, channel, 5, 0), 0);
  EXPECT_EQ(last_data(), (Bytes{0x56, 0x00, 0x02, 0x00, 0x05}));
  EXPECT_EQ(qelta::sim::kac::card_list(controller).size(), 5u);
  ASSERT_EQ(kacDelAllCard(1, channel, 0), 0);
  EXPECT_TRUE(qelta::sim::kac::card_list(controller).empty());

  // The controller answers 0x01 to a record of another size and to a bulk count that does not
  // match its records.
  uint8_t reply[281];
  int32_t length = 0;
  const Bytes fifteen(15, 0x01);
  EXPECT_EQ(kacHWWriteCommand(1, 0x05, fifteen.data(), 15, reply, &length, channel, kTimeout), QELTA_ERR_DEVICE_ERROR);
  Bytes bulk(1 + 2 * 16, 0x02);
  bulk[0] = 3;
  length = 0;
  EXPECT_EQ(
      kacHWWriteCommand(1, 0x16, bulk.data(), static_cast<int32_t>(bulk.size()), reply, &length, channel, kTimeout),
      QELTA_ERR_DEVICE_ERROR);

  // Records that would not fit are refused before anything is sent.
  const size_t before = controller.requests().size();
  const uint8_t long_card[14] = {};
  EXPECT_EQ(kacAddCard(1, long_card, 14, "", 0, 0, 0, channel, kTimeout), QELTA_ERR_CARD_PIN_LENGTH);
  EXPECT_EQ(kacAddZCard(1, "12345678901", 11, "", 0, 0, channel, kTimeout), QELTA_ERR_CARD_PIN_LENGTH);
  EXPECT_EQ(kacAddVisitorCard(1, "ABCDEFGHIJKLMNO", 0, 0, "", "", "", "", 0, 0, 0, 0, channel, kTimeout),
            QELTA_ERR_CARD_PIN_LENGTH);
  Bytes big(1919, 0);
  EXPECT_EQ(kacSetReader(1, 1, 2, big.data(), 1919, channel, kTimeout), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetReaderRW(1, 1, 2, 3, big.data(), 1918, channel, kTimeout), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetParaData(1, big.data(), 281, channel, kTimeout), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(kacSetEEData(1, big.data(), 0, 257, channel, kTimeout), QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(controller.requests().size(), before);
}

TEST_F(KacCardsSession, BiometricUsersAndMasterFingerprints) {
  const uint8_t card[] = {0xB0, 0x01};
  Bytes first(536), second(536);
  for (size_t i = 0; i < 536; ++i) {
    first[i] = static_cast<uint8_t>(i);
    second[i] = static_cast<uint8_t>(255 - i);
  }
  ASSERT_EQ(kacAddVenaEx(1, card, 2, "1234", 4, "Vein user", 9, 1, 2, first.data(), second.data(), channel, kTimeout),
            0);
  EXPECT_EQ(controller.requests().back().frame_type, 0x02);
  EXPECT_EQ(last_data().size(), 1107u);
  uint8_t user[552] = {};
  int32_t count = 0;
  ASSERT_EQ(kacVenaQueryUser(1, channel, 2, card, user, 0, &count, 0, kTimeout), 0);
  EXPECT_EQ(count, 598);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(user), 16), "Vein user       ");
  EXPECT_EQ(Bytes(user + 16, user + 552), first);

  const uint8_t one_card[] = {0xB0, 0x02};
  ASSERT_EQ(kacAddVenaExOne(1, one_card, 2, "", 0, "", 0, 0, 0, 0x77, second.data(), channel, kTimeout), 0);
  EXPECT_EQ(last_data().size(), 572u);
  uint8_t one[537] = {};
  ASSERT_EQ(kacVenaQueryUserOne(1, channel, 2, one_card, one, &count, 0, kTimeout), 0);
  EXPECT_EQ(count, 583);
  EXPECT_EQ(one[0], 0x77);
  EXPECT_EQ(Bytes(one + 1, one + 537), second);

  const uint8_t finger_card[] = {0xF0, 0x01};
  const Bytes t1(386, 0x11), t2(386, 0x22);
  uint8_t validity[2] = {0x13, 0x12};
  ASSERT_EQ(kacAddCardFingerPrintVaild(1, reinterpret_cast<char*>(const_cast<uint8_t*>(finger_card)), 2,
                                       const_cast<char*>("12"), 2, 0, 0, const_cast<uint8_t*>(t1.data()),
                                       const_cast<uint8_t*>(t2.data()),
                                       reinterpret_cast<void*>(static_cast<intptr_t>(channel)), kTimeout, validity),
            0);
  EXPECT_EQ(last_data().size(), 807u);
  EXPECT_EQ(last_data()[1 + 12], 0x13);
  uint8_t q1[386] = {}, q2[386] = {};
  ASSERT_EQ(kacFingerPrinterQueryUser(1, channel, 2, finger_card, q1, q2, &count, 0, kTimeout), 0);
  EXPECT_EQ(count, 806);
  EXPECT_EQ(Bytes(q1, q1 + 386), t1);
  EXPECT_EQ(Bytes(q2, q2 + 386), t2);
  const uint8_t unknown[] = {0xEE};
  EXPECT_EQ(kacFingerPrinterQueryUser(1, channel, 1, unknown, q1, q2, &count, 0, kTimeout), QELTA_ERR_DEVICE_ERROR);

  // Master fingerprints: none yet (a bare reply), then stored, read back and deleted.
  EXPECT_EQ(kacFingerPrinterQueryMasterFP(1, channel, q1, q2, 0, kTimeout), QELTA_ERR_ZERO_TRANSFER);
  ASSERT_EQ(kacFingerPrinterUpdateMasterFP(1, channel, t2.data(), t1.data(), 0, kTimeout), 0);
  EXPECT_EQ(last_data().size(), 773u);
  ASSERT_EQ(kacFingerPrinterQueryMasterFP(1, channel, q1, q2, 0, kTimeout), 0);
  EXPECT_EQ(Bytes(q1, q1 + 386), t2);
  EXPECT_EQ(Bytes(q2, q2 + 386), t1);
  ASSERT_EQ(kacFingerPrinterDeleteFP(1, channel, 0, kTimeout), 0);

  // Several users in one long frame; a card that leaves no room for the ':' is refused.
  std::vector<uint8_t> users(2 * 1112, 0);
  for (int i = 0; i < 2; ++i) {
    uint8_t* u = users.data() + i * 1112;
    std::memset(u, 0xFF, 14);
    u[0] = 0xD0;
    u[1] = static_cast<uint8_t>(i);
    u[2] = ':';
  }
  ASSERT_EQ(kacVenaInsertMultiUser(1, channel, 0, 0, 2, users.data(), 0, kTimeout), 0);
  EXPECT_EQ(last_data().size(), 1u + 2 * 1106);
  const uint8_t long_card[14] = {};
  EXPECT_EQ(kacAddVenaEx(1, long_card, 14, "", 0, "", 0, 0, 0, first.data(), second.data(), channel, kTimeout),
            QELTA_ERR_CARD_PIN_LENGTH);
}

TEST_F(KacCardsSession, M5RecordsToAFileAndToText) {
  const std::string bin = temp_path("m5.bin"), txt = temp_path("m5.txt");
  ASSERT_EQ(kacM5DumpFile(1, channel, bin.c_str(), 0, kTimeout), 0);
  // Three records of 20 bytes, which the controller holds without any setup by the test.
  EXPECT_EQ(file_text(bin).size(), 60u);
  ASSERT_EQ(kacM5BinToTxt(bin.c_str(), txt.c_str(), 0, 0), 0);
  // Numbers are filled to two digits but not cut, so 5 prints as 05 and 123 stays whole. Each
  // record ends in "\r\n".
  EXPECT_EQ(file_text(txt),
            "05    03\t 2013/05/17 08:30:59    07    1234\r\n"
            "06    01\t 2013/05/17 08:31:59    12    DOOR OPEN\r\n"
            "123    02\t 2013/05/17 08:32:01    00    ABCDEFGHIJKLM\r\n");
  std::remove(bin.c_str());
  std::remove(txt.c_str());
}

TEST_F(KacCardsSession, LegalCardDumpInLongAndShortBlocks) {
  // 21 M5 records make a long-form block of 400 bytes and a short one of 20.
  Bytes m5;
  for (int i = 0; i < 21; ++i) {
    Bytes r(20, 0);
    // The first byte numbers the record, so a lost, repeated or misplaced block shows in the file.
    r[0] = static_cast<uint8_t>(i);
    m5.insert(m5.end(), r.begin(), r.end());
  }
  // Replaces the controller's own records and so has to come before the dump.
  controller.extra["m5"] = m5;
  const std::string m5_bin = temp_path("m5_long.bin");
  ASSERT_EQ(kacM5DumpFile(1, channel, m5_bin.c_str(), 0, kTimeout), 0);
  EXPECT_EQ(file_text(m5_bin), std::string(m5.begin(), m5.end()));

  const uint8_t card[] = {0x42};
  ASSERT_EQ(kacAddCard(1, card, 1, "7", 1, 0, 0, channel, kTimeout), 0);
  const std::string legal = temp_path("legal.bin");
  ASSERT_EQ(kacDumpLegalCard(1, channel, legal.c_str(), 0, kTimeout), 0);
  const std::string table = file_text(legal);
  // The fixture starts without cards, so the dump holds just the one 16-byte record added above.
  ASSERT_EQ(table.size(), 16u);
  EXPECT_EQ(static_cast<uint8_t>(table[0]), 0x42);
  // Byte 1 is the ':', and the single PIN digit 7 is filled with F to make a whole byte.
  EXPECT_EQ(static_cast<uint8_t>(table[2]), 0x7F);
  std::remove(m5_bin.c_str());
  std::remove(legal.c_str());
}

}  // namespace

namespace {

// Over a serial line with protocol value 2: card and biometric frames take 0x59/0x07, while dump
// frames keep 0x19/0x03.
TEST(KacCardsSerialSession, ProtocolTwoCardsUsersAndDump) {
  // Works without the fixture, whose SetUp would open a TCP channel. The controller comes first
  // because the link is built on its session and has to be destroyed before it.
  KacController controller{1};
  qelta::sim::PtyLink link{controller.session()};
  // Maps port number 12 to the pseudo-terminal, so it has to happen before "COM12" is opened.
  ASSERT_EQ(qeltaSetSerialPortPath(12, link.slave_path().c_str()), 0);
  int32_t channel = 0;
  ASSERT_EQ(kacOpenChannel("COM12", 9600, &channel), 0);
  ASSERT_EQ(kacSetProtocol(2, channel), 0);

  const uint8_t card[] = {0x12, 0x34};
  ASSERT_EQ(kacAddCardEX(1, card, 2, "1234", 4, "Serial", 6, 0, 0, channel, kTimeout), 0);
  // The raw requests are whole frames, so front and back are the start and end bytes that the
  // protocol value changes.
  EXPECT_EQ(controller.raw_requests().back().front(), 0x59);
  const Bytes t(536, 0x5A);
  ASSERT_EQ(kacAddVenaEx(1, card, 2, "", 0, "", 0, 0, 0, t.data(), t.data(), channel, kTimeout), 0);
  EXPECT_EQ(controller.raw_requests().back().back(), 0x07);
  uint8_t user[552] = {};
  int32_t count = 0;
  // Reads the user back under the same protocol value, which shows that replies are understood too
  // and not just requests sent.
  ASSERT_EQ(kacVenaQueryUser(1, channel, 2, card, user, 0, &count, 0, kTimeout), 0);
  EXPECT_EQ(Bytes(user + 16, user + 552), t);

  const std::string bin = temp_path("serial_m5.bin");
  ASSERT_EQ(kacM5DumpFile(1, channel, bin.c_str(), 0, kTimeout), 0);
  // The protocol value is still 2 here, yet the dump request starts with 0x19.
  EXPECT_EQ(controller.raw_requests().back().front(), 0x19);
  EXPECT_EQ(file_text(bin).size(), 60u);
  std::remove(bin.c_str());
  kacSetProtocol(0, channel);  // the value outlives the channel
  EXPECT_EQ(kacCloseChannel(channel), 0);
}

}  // namespace
