// Null pointers at the KAC and KAC-frame exports: a null output buffer, count or length pointer
// is refused with 1015, request data missing for a positive length with 1009; either way
// nothing is sent and no output is written. A null pointer with length 0 is fine.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "kac/agent_code.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::kac {
namespace {

using test::Bytes;
using test::KacReply;
using test::ScriptedChannel;

// Calls the exports with required pointers missing and checks the error code, the channel and the
// outputs after each call. A table holds one call per row, and a parameterized test runs each row
// on a fresh channel with a reply ready, so a call that went ahead would find an answer. Outputs
// are filled with marks beforehand, and a changed mark means the refusal came too late. The last
// test turns the rule round: null pointers with a length of zero or less must still send one
// frame.
constexpr uint8_t kMark = 0xEE;
// Mark for the integer outputs. It is not zero, so a call that clears a count before refusing is
// caught as well.
constexpr int32_t kCountMark = 77;

// Every output a case may point at, filled with marks that must survive a refusal.
struct Outputs {
  // Large enough for the record arrays and long replies that calls may be given. The 8-byte
  // alignment lets the same storage stand in for record types through as().
  alignas(8) std::array<uint8_t, 32768> bytes;
  // A second area for calls with two buffer outputs, such as the two templates of a fingerprint
  // query, so that a write to either can be seen.
  alignas(8) std::array<uint8_t, 1100> more;
  // Five separate counters, because the card parameter calls take that many integer outputs. A new
  // counter must also be added to the list in untouched(), or writes to it go unnoticed.
  int32_t count = kCountMark, count2 = kCountMark, count3 = kCountMark, count4 = kCountMark, count5 = kCountMark;
  // The marks are set for each new object, so every case needs its own Outputs; one that a
  // successful call has written to no longer proves anything.
  Outputs() {
    bytes.fill(kMark);
    more.fill(kMark);
  }
  uint8_t* b() { return bytes.data(); }
  uint8_t* m() { return more.data(); }
  char* text() { return reinterpret_cast<char*>(bytes.data()); }
  char* text2() { return reinterpret_cast<char*>(more.data()); }
  // Gives the byte area the pointer type an export asks for. No T object is created, so use it
  // only to pass an address, and only for types that need no more than 8-byte alignment.
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(bytes.data());
  }
  // Compares the full width of both buffers and all five counters, so a write at any offset is
  // found, not just one at the start. A byte written with the same value as the mark cannot be
  // seen.
  bool untouched() const {
    for (uint8_t v : bytes)
      if (v != kMark) return false;
    for (uint8_t v : more)
      if (v != kMark) return false;
    for (int32_t c : {count, count2, count3, count4, count5})
      if (c != kCountMark) return false;
    return true;
  }
};

// One call and the code it must return. The call is a function of channel and outputs because
// neither exists yet when the table is built; both are made inside the test.
struct Case {
  const char* name;
  int32_t expected;
  std::function<int32_t(int32_t channel, Outputs& o)> call;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of Case. Without it
// a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Serves as card number, query and general request data. Calls that use it state a length of 4,
// its real size.
const uint8_t kCard[] = {0x12, 0x34, 0x56, 0x78};
// Real template memory for the add calls, so that a refusal there can come only from the missing
// card or name.
const uint8_t kTemplate[1112] = {};

// A reply every export would take as success, with data enough for any field it unpacks.
Bytes generous_reply() {
  // The payload is well filled so that an export which skipped its check could go on to unpack and
  // write, which the marks would then show. With a failing or very short reply the outputs might
  // stay untouched for another reason.
  Bytes payload(200, 0x04);
  return KacReply{.payload = payload}.bytes();
}

constexpr int32_t kMissingOut = QELTA_ERR_MISSING_OUTPUT;
// Missing request data shares its code with data that is too long, so a caller cannot tell the two
// apart by the result alone.
constexpr int32_t kMissingData = QELTA_ERR_DATA_TOO_LONG;

// Each row spoils one required pointer, so the expected code belongs to that argument. Other null
// pointers in a row go with a length of 0, except the templates in the validity row. Argument
// order differs between families: the channel comes first in the JXT calls, second in the
// biometric queries and dumps, and near the end in many others. Copy a new row from the same
// family. A missing file path gives the file-open code.
const Case kRefused[] = {
    // Transactions and the agent code.
    {"read: no reply", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWReadCommand(1, 1, nullptr, 0, nullptr, &o.count, c, 100); }},
    {"read: no reply length", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWReadCommand(1, 1, nullptr, 0, o.b(), nullptr, c, 100); }},
    {"write: no reply", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWWriteCommand(1, 1, kCard, 4, nullptr, &o.count, c, 100); }},
    {"write: no reply length", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWWriteCommand(1, 1, kCard, 4, o.b(), nullptr, c, 100); }},
    {"write: no data", kMissingData,
     [](int32_t c, Outputs& o) { return kacHWWriteCommand(1, 1, nullptr, 4, o.b(), &o.count, c, 100); }},
    {"rw: no reply length", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWRWCommand(1, 1, kCard, 4, o.b(), nullptr, c, 100); }},
    {"rqf: no reply", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWRWCommandRQF(0x20, 1, 1, kCard, 4, nullptr, &o.count, c, 100); }},
    {"read EX: no output", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWReadCommandEX(1, 1, nullptr, 0, nullptr, &o.count, c, 100); }},
    {"read EX: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacHWReadCommandEX(1, 1, nullptr, 0, o.b(), nullptr, c, 100); }},
    {"get protocol: no trailer", kMissingOut,
     [](int32_t c, Outputs& o) {
       // This export takes the channel number in a pointer-sized argument. Going through intptr_t
       // first widens the 32-bit number to pointer width; the result is a number, not an address
       // to read from.
       return kacGetProtocol(&o.count, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(c)));
     }},
    {"get agent code: no output", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetAgentCode(1, nullptr, &o.count, c, 100); }},
    {"get agent code: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetAgentCode(1, o.b(), nullptr, c, 100); }},
    // Polls.
    {"polling command: no reply length", kMissingOut,
     [](int32_t c, Outputs& o) { return kacPollingCommand(1, 1, 0, o.b(), nullptr, c, 100); }},
    {"polling: no records", kMissingOut,
     [](int32_t c, Outputs& o) { return kacPolling(1, 1, nullptr, &o.count, c, 100, 1); }},
    {"polling: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacPolling(1, 1, o.as<KacPollRecord>(), nullptr, c, 100, 1); }},
    {"kac67 polling: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kac67Polling(1, 1, o.as<Kac67PollRecord>(), nullptr, c, 100, 0); }},
    {"jxt polling: no records", kMissingOut,
     [](int32_t c, Outputs& o) { return ksJXTPolling(c, 1, 1, nullptr, &o.count, 0, 100); }},
    {"wvk polling: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return wvkPolling(1, 1, o.as<WvkPollRecord>(), nullptr, c, 100, 0, &o.count2); }},
    {"wvk polling: no extra", kMissingOut,
     [](int32_t c, Outputs& o) { return wvkPolling(1, 1, o.as<WvkPollRecord>(), &o.count, c, 100, 0, nullptr); }},
    // Configuration.
    {"get clock: no time text", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetDateTime(1, o.text(), nullptr, c, 100); }},
    {"set clock: no date text", kMissingData,
     [](int32_t c, Outputs&) { return kacSetDateTime(1, nullptr, "083059", c, 100); }},
    {"kac67 get clock: no date text", kMissingOut,
     [](int32_t c, Outputs& o) { return kac67GetDateTime(1, nullptr, o.text(), c, 100); }},
    {"kac67 set clock: no time text", kMissingData,
     [](int32_t c, Outputs&) { return kac67SetDateTime(1, "201305175", nullptr, c, 100); }},
    {"get EEPROM: no data", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetEEData(1, nullptr, &o.count, 0, 4, c, 100); }},
    {"get RAM: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetRAMData(1, o.b(), nullptr, 0, 4, c, 100); }},
    {"get flash: no data", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetFlashData(1, nullptr, &o.count, 0, 4, c, 100); }},
    {"kac67 get EEPROM: no data", kMissingOut,
     [](int32_t c, Outputs& o) { return kac67GetEEData(1, nullptr, &o.count, 1, 0, 4, c, 100); }},
    {"kac67 get EEPROM: no length", kMissingOut,
     [](int32_t c, Outputs& o) { return kac67GetEEData(1, o.b(), nullptr, 1, 0, 4, c, 100); }},
    {"get parameters: no data", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetParaData(1, nullptr, &o.count, c, 100); }},
    {"get system parameters: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetSysParaData(1, o.b(), nullptr, c, 100); }},
    {"get version: no text", kMissingOut, [](int32_t c, Outputs&) { return kacGetVersion(1, nullptr, c, 100); }},
    {"kac67 get version: no text", kMissingOut,
     [](int32_t c, Outputs&) { return kac67GetVersion(1, nullptr, c, 100); }},
    {"get sensor: no value", kMissingOut, [](int32_t c, Outputs&) { return kacGetSensor(1, nullptr, c, 100); }},
    {"kac67 get sensor: no value", kMissingOut, [](int32_t c, Outputs&) { return kac67GetSensor(1, nullptr, c, 100); }},
    {"get Mifare: no p4", kMissingOut,
     [](int32_t c, Outputs& o) { return kacGetMifare(1, &o.count, &o.count2, &o.count3, nullptr, &o.count4, c, 100); }},
    {"kac67 card parameters: no p1", kMissingOut,
     [](int32_t c, Outputs& o) {
       // Each of the other four outputs points at a counter of its own, so the test also shows
       // that none of them is filled before the missing first one is noticed.
       return kac67GetReadCardParameter(1, nullptr, &o.count, &o.count2, &o.count3, &o.count4, c, 100);
     }},
    // Cards.
    {"add card: no card", kMissingData,
     [](int32_t c, Outputs&) { return kacAddCard(1, nullptr, 4, "12", 2, 1, 2, c, 100); }},
    {"add card: no PIN", kMissingData,
     [](int32_t c, Outputs&) { return kacAddCard(1, kCard, 4, nullptr, 4, 1, 2, c, 100); }},
    {"add card EX: no name", kMissingData,
     [](int32_t c, Outputs&) { return kacAddCardEX(1, kCard, 4, "12", 2, nullptr, 5, 1, 2, c, 100); }},
    {"delete card: no card", kMissingData, [](int32_t c, Outputs&) { return kacDelCard(1, nullptr, 4, c, 100); }},
    {"add Z card: no card", kMissingData,
     [](int32_t c, Outputs&) { return kacAddZCard(1, nullptr, 4, "12", 2, 0, c, 100); }},
    {"add Z card: no PIN", kMissingData,
     [](int32_t c, Outputs&) { return kacAddZCard(1, "1234", 4, nullptr, 2, 0, c, 100); }},
    {"delete Z card: no card", kMissingData, [](int32_t c, Outputs&) { return kacDelZCard(1, nullptr, 4, c, 100); }},
    {"kac67 add card: no PIN", kMissingData,
     [](int32_t c, Outputs&) { return kac67AddCard(1, kCard, 4, nullptr, 4, 0, 0, c, 100); }},
    {"record builder: no record", kMissingOut,
     [](int32_t, Outputs& o) {
       // The record builder takes no channel, so only the code and the marks say anything in these
       // rows. A length comes before its pointer here, the reverse of the add calls: 4 and the
       // card, 2 and the PIN, 0 and no name.
       return ksConstructRecordLOV(0, 0, 4, kCard, 2, "12", 0, nullptr, 1, 2, nullptr, &o.count);
     }},
    {"record builder: no record length", kMissingOut,
     [](int32_t, Outputs& o) {
       return ksConstructRecordLOV(0, 0, 4, kCard, 2, "12", 0, nullptr, 1, 2, o.b(), nullptr);
     }},
    {"record builder: no card", kMissingData,
     [](int32_t, Outputs& o) {
       // A length of 4 with no card is missing data, while the null name in the same call has
       // length 0 and is no reason to refuse.
       return ksConstructRecordLOV(0, 0, 4, nullptr, 2, "12", 0, nullptr, 1, 2, o.b(), &o.count);
     }},
    {"record builder: no name", kMissingData,
     [](int32_t, Outputs& o) {
       // Card and PIN are complete; the name length of 3 is what turns the null name into an
       // error.
       return ksConstructRecordLOV(0, 0, 4, kCard, 2, "12", 3, nullptr, 1, 2, o.b(), &o.count);
     }},
    // Biometric users.
    {"finger query: no query", kMissingData,
     [](int32_t c, Outputs& o) { return kacFingerPrinterQueryUser(1, c, 4, nullptr, o.b(), o.m(), &o.count, 0, 100); }},
    {"finger query: no second template", kMissingOut,
     [](int32_t c, Outputs& o) { return kacFingerPrinterQueryUser(1, c, 4, kCard, o.b(), nullptr, &o.count, 0, 100); }},
    {"finger query: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacFingerPrinterQueryUser(1, c, 4, kCard, o.b(), o.m(), nullptr, 0, 100); }},
    {"vein query: no user", kMissingOut,
     [](int32_t c, Outputs& o) { return kacVenaQueryUser(1, c, 4, kCard, nullptr, 0, &o.count, 0, 100); }},
    {"vein query: no query", kMissingData,
     [](int32_t c, Outputs& o) { return kacVenaQueryUser(1, c, 4, nullptr, o.b(), 0, &o.count, 0, 100); }},
    {"one-template vein query: no count", kMissingOut,
     [](int32_t c, Outputs& o) { return kacVenaQueryUserOne(1, c, 4, kCard, o.b(), nullptr, 0, 100); }},
    {"master query: no first template", kMissingOut,
     [](int32_t c, Outputs& o) { return kacFingerPrinterQueryMasterFP(1, c, nullptr, o.b(), 0, 100); }},
    {"finger add: no card", kMissingData,
     [](int32_t c, Outputs&) {
       // PIN, name and both templates are present, so the null card with its length of 4 is the
       // only thing to refuse.
       return kacAddCardFingerPrintEx(1, nullptr, 4, "12", 2, "AB", 2, 0, 0, kTemplate, kTemplate, c, 100);
     }},
    {"finger add: no name", kMissingData,
     [](int32_t c, Outputs&) {
       // The same call with the card present and a name length of 2 without a name.
       return kacAddCardFingerPrintEx(1, kCard, 4, "12", 2, nullptr, 2, 0, 0, kTemplate, kTemplate, c, 100);
     }},
    {"finger add with validity: no PIN", kMissingData,
     [](int32_t c, Outputs&) {
       // The card is passed as a local character array, and the channel again as a pointer-sized
       // number. The templates are null too, yet the code expected is the one for the missing PIN.
       char card[] = "1234";
       uint8_t validity[2] = {1, 2};
       return kacAddCardFingerPrintVaild(1, card, 4, nullptr, 2, 0, 0, nullptr, nullptr,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(c)), 100, validity);
     }},
    {"vein add: no card", kMissingData,
     [](int32_t c, Outputs&) {
       // The vein counterpart of the fingerprint row: the same argument order, with the card
       // missing again.
       return kacAddVenaEx(1, nullptr, 4, "12", 2, "AB", 2, 0, 0, kTemplate, kTemplate, c, 100);
     }},
    {"one-template vein add: no name", kMissingData,
     [](int32_t c, Outputs&) { return kacAddVenaExOne(1, kCard, 4, "12", 2, nullptr, 2, 0, 0, 1, kTemplate, c, 100); }},
    // Dumps.
    {"dump frame: no data", kMissingData,
     [](int32_t c, Outputs& o) { return kacDump460(1, c, nullptr, 4, o.b(), &o.count, 0, 100); }},
    {"dump frame: no reply length", kMissingOut,
     [](int32_t c, Outputs& o) { return kacDump460(1, c, kCard, 4, o.b(), nullptr, 0, 100); }},
    {"legal-card dump: no path", QELTA_ERR_FILE_OPEN,
     [](int32_t c, Outputs&) { return kacDumpLegalCard(1, c, nullptr, 0, 100); }},
    {"M5 dump: no path", QELTA_ERR_FILE_OPEN, [](int32_t c, Outputs&) { return kacM5DumpFile(1, c, nullptr, 0, 100); }},
    // JXT units.
    {"jxt I/O: no second byte", kMissingOut,
     [](int32_t c, Outputs& o) { return ksJXTReadIO(c, 1, o.b(), nullptr, 0, 100); }},
    {"jxt parameters: no output", kMissingOut,
     [](int32_t c, Outputs& o) { return ksJXTReadParamenter(c, 1, nullptr, &o.count, 0, 100); }},
    {"jxt parameters: no length", kMissingOut,
     [](int32_t c, Outputs& o) { return ksJXTReadParamenter(c, 1, o.b(), nullptr, 0, 100); }},
    {"jxt power: no power block", kMissingOut,
     [](int32_t c, Outputs& o) { return ksJXTReadPower(c, 1, o.b(), nullptr, 0, 100); }},
};

// Gives each test a scripted socket channel of its own, which ends with the fixture, so recorded
// writes and queued replies do not pass from one test to the next.
class KacNullArguments : public ::testing::Test {
 protected:
  // The agent code is process-wide and could still be set by another test in the same program.
  // Clearing it lets the plain scripted replies match what the exports expect.
  void SetUp() override { set_agent_code(nullptr, 0); }
  int32_t id() const { return static_cast<int32_t>(ch.id()); }
  ScriptedChannel ch{ScriptedChannel::Socket};
};

// One case a test, so that a crash names its export.
class KacNullRefusal : public KacNullArguments, public ::testing::WithParamInterface<Case> {};

// The reply is queued before the call, so an export that did send would have an answer to work
// with. All three checks matter: the right code alone would not show that the check came before
// the exchange, and an empty write list would not show that the outputs were spared.
TEST_P(KacNullRefusal, RefusedBeforeAnythingIsSentOrWritten) {
  const Case& c = GetParam();
  ch.reply(generous_reply());
  Outputs o;
  EXPECT_EQ(c.call(id(), o), c.expected);
  EXPECT_TRUE(ch.writes().empty());
  EXPECT_TRUE(o.untouched());
}

// GoogleTest accepts only letters, digits and underscores in such names, so every other character
// becomes an underscore: "read: no reply" turns into read__no_reply. Two rows that differ only in
// punctuation would get the same name, which GoogleTest does not allow.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // have.
  for (const char* p = info.param.name; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Each row becomes a test of its own, with the name from case_name at the end, so a single export
// can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Exports, KacNullRefusal, ::testing::ValuesIn(kRefused), case_name);

// Null pointers with nothing to point at: the exports run as with empty data.
TEST_F(KacNullArguments, NullPointersWithLengthZeroAreFine) {
  // Uses the same Case type, but these calls must succeed. The row with lengths -2 and -1 shows
  // that a negative length counts as no data, just like 0.
  const Case cases[] = {
      {"add card without card or PIN", QELTA_OK,
       [](int32_t c, Outputs&) { return kacAddCard(1, nullptr, 0, nullptr, 0, 1, 2, c, 100); }},
      {"add card EX, negative name length", QELTA_OK,
       [](int32_t c, Outputs&) { return kacAddCardEX(1, kCard, 4, nullptr, -2, nullptr, -1, 1, 2, c, 100); }},
      {"delete card without card", QELTA_OK, [](int32_t c, Outputs&) { return kacDelCard(1, nullptr, 0, c, 100); }},
      {"Z card without PIN", QELTA_OK,
       [](int32_t c, Outputs&) { return kacAddZCard(1, "1234", 4, nullptr, 0, 0, c, 100); }},
      {"write without data", QELTA_OK,
       [](int32_t c, Outputs& o) { return kacHWWriteCommand(1, 1, nullptr, 0, o.b(), &o.count, c, 100); }},
      {"dump frame without data", QELTA_OK,
       [](int32_t c, Outputs& o) { return kacDump460(1, c, nullptr, 0, o.b(), &o.count, 0, 100); }},
      {"finger add without templates", QELTA_OK,
       [](int32_t c, Outputs&) { return kacAddCardFingerPrint(1, kCard, 4, "12", 2, 0, 0, nullptr, nullptr, c, 100); }},
      {"kac67 card without PIN", QELTA_OK,
       [](int32_t c, Outputs&) { return kac67AddCard(1, kCard, 4, nullptr, 0, 0, 0, c, 100); }},
      {"jxt card without card", QELTA_OK,
       [](int32_t c, Outputs&) { return ksJXTAddCard(c, 1, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The channel is shared by all rows of this loop, so the earlier writes are removed first;
    // otherwise the count of one below would hold only for the first row.
    ch.script().writes.clear();
    ch.reply(KacReply{.payload = Bytes(20, 0x00)}.bytes());
    Outputs o;
    // Success may write to the outputs, so the marks are not checked in this test and the count
    // starts from zero.
    o.count = 0;
    EXPECT_EQ(c.call(id(), o), c.expected);
    // Exactly one frame shows that the export ran with empty data and was content with the first
    // reply.
    EXPECT_EQ(ch.writes().size(), 1u);
  }
  // A query without query bytes: the reply is long enough for both templates.
  ch.script().writes.clear();
  // The payload of 900 bytes exceeds the 806 of a full fingerprint entry, 34 + 2 * 386, so the
  // query does not fail for want of data.
  ch.reply(KacReply{.payload = Bytes(900, 0x00)}.bytes());
  Outputs o;
  EXPECT_EQ(kacFingerPrinterQueryUser(1, id(), 0, nullptr, o.b(), o.m(), &o.count, 0, 100), QELTA_OK);
  EXPECT_EQ(ch.writes().size(), 1u);
  // The count reports the size of the entry, not the larger amount that the reply carried.
  EXPECT_EQ(o.count, 806);
}

}  // namespace
}  // namespace qelta::kac
