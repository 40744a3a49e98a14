// Null pointers at the C boundary: where an export needs data of a nonzero length and gets none,
// it refuses with 1009; where it needs an output buffer, a count, a length or a value pointer
// and gets none, it refuses with 1015. Either way nothing is sent and nothing is written. A null
// pointer with length 0 is fine.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "qelta.h"
#include "tkb_replies.h"

namespace {

using namespace qelta::test;

// Calls two builders directly, with no channel, since they only fill a caller's buffer. The pair
// of ksConstructRecord calls differs in one argument, the data length (3, then 0), while the data
// pointer stays null, so the change from refusal to success can only come from that length. The
// other null arguments are the same in both calls and are accepted.
TEST(NullArguments, RecordBuildersRefuseMissingDataAndTakeEmptyOnes) {
  // The buffer and the length both start at values the test can recognise, 0xEE in each byte and
  // -1, so a builder that fills in part of a record before it notices the missing data is caught.
  std::array<uint8_t, 128> record{};
  record.fill(0xEE);
  int32_t length = -1;
  EXPECT_EQ(ksConstructRecord(1, 0, 4, "1234", 0, "", 0, 0, 0, nullptr, 0, nullptr, nullptr, 225, 225, 0, 3, nullptr,
                              record.data(), &length),
            QELTA_ERR_DATA_TOO_LONG);
  EXPECT_EQ(length, -1);
  // ASSERT rather than EXPECT: the first changed byte ends the test, instead of reporting up to
  // 128 failures for one stray write.
  for (uint8_t b : record) ASSERT_EQ(b, 0xEE);
  EXPECT_EQ(ksConstructRecord(1, 0, 4, "1234", 0, "", 0, 0, 0, nullptr, 0, nullptr, nullptr, 225, 225, 0, 0, nullptr,
                              record.data(), &length),
            QELTA_OK);

  // A kind-2 third field with a null text writes its kind byte only.
  record.fill(0xEE);
  EXPECT_EQ(ksTKBConstructRecord(1, 0, 2, "12", 0, "", 4, 2, 0, nullptr, 0, nullptr, nullptr, 225, 225, 0, 0, nullptr,
                                 record.data(), &length),
            QELTA_OK);
}

// One call of an export over a channel whose controller would answer every command with a good
// reply carrying seven data bytes: whatever the export refuses, it refuses before that reply.
struct Case {
  // Streamed into each assertion in run_cases, as all rows of a table fail on the same source
  // lines and only this text tells them apart.
  const char* what;
  // Also picks the checks that run_cases makes: QELTA_OK asks for one exchange, and any other
  // value asks for silence and unchanged outputs.
  int32_t expected;
  // A plain function pointer, so the lambdas in the tables must not capture anything. That is why
  // the outputs they pass live at namespace scope, and why the channel, which differs for each
  // case, comes in as the argument.
  int32_t (*call)(int32_t channel);
};

// Outputs the calls below give where they are not the pointer under test.
uint8_t g_out[512];
// g_length serves as input and output: a call that takes a capacity reads it from here, and the
// export may store a length in the same place. g_value and g_error are plain outputs.
int32_t g_length, g_value, g_error;
char g_date[16], g_time[16], g_records[72 * 255];
// Longer than any request taken from it: the calls pass a length of 4, so a case that expects a
// missing output always has valid data and cannot be refused for the data instead.
const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const uint32_t kKey[3] = {1, 2, 3};
// ksQVSub takes its data length through a pointer, so the lengths 4 and 0 need objects with an
// address.
const int32_t kFour = 4, kZero = 0;

// Some exports take the channel as a pointer-typed handle. The number itself is carried in the
// pointer, so it must never be dereferenced. Widening to intptr_t first matches the integer to the
// pointer's size. For ksTKBPollingCommand the argument type also selects the overload: a bare
// channel number reaches one, handle(ch) the other.
void* handle(int32_t channel) { return reinterpret_cast<void*>(static_cast<intptr_t>(channel)); }
// Lets a table row state its buffer capacity inside the argument list: capacity(40) stores 40 and
// passes the address of g_length. It runs while the call's arguments are evaluated, so it
// overrides the 240 set by run_cases. For the same reason run_cases does not compare g_length
// after a refusal.
int32_t* capacity(int32_t value) {
  g_length = value;
  return &g_length;
}

// Runs each case on a fresh channel: refusals must send nothing and leave the outputs that were
// given untouched; the cases expected to succeed make exactly one exchange.
void run_cases(const Case* cases, size_t count) {
  // The outputs are shared by all cases in all three tables, so they are reset inside the loop.
  // Otherwise a successful case would leave its results behind and the next refusal would look as
  // if it had written them.
  for (size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Built anew in each pass, so writes() holds this case's traffic alone and a reply that a
    // refused case left unread cannot reach the next one.
    ScriptedChannel ch;
    // Queued before the call because the export runs its whole exchange inside c.call. The same
    // seven data bytes serve every export in the tables, and the cases that expect QELTA_OK depend
    // on this reply to finish.
    ch.reply(tkb_reply({0x13, 0x05, 0x17, 0x05, 0x08, 0x30, 0x59}));
    std::memset(g_out, 0xEE, sizeof g_out);
    std::memset(g_date, '#', sizeof g_date);
    std::memset(g_time, '#', sizeof g_time);
    std::memset(g_records, '#', sizeof g_records);
    g_value = -7;
    g_error = -7;
    // The default capacity for rows that pass &g_length directly.
    g_length = 240;
    const int32_t channel = static_cast<int32_t>(ch.id());
    // EXPECT keeps the loop going after a mismatch, so one run reports every failing row of the
    // table.
    EXPECT_EQ(c.call(channel), c.expected) << c.what;
    // A successful export is free to fill its outputs, so the checks for untouched values below
    // apply to refusals only.
    if (c.expected == QELTA_OK) {
      // The count matters as well as the return code: an export that returned QELTA_OK for a null
      // pointer without sending its command would fail here.
      EXPECT_EQ(ch.writes().size(), 1u) << c.what;
      continue;
    }
    EXPECT_TRUE(ch.writes().empty()) << c.what << ": sent";
    // Looks at the first byte as a sign that the buffer was filled from its start. In the cases
    // where this buffer is not passed at all, the check simply holds.
    EXPECT_EQ(g_out[0], 0xEE) << c.what << ": output written";
    EXPECT_EQ(g_date[0], '#') << c.what << ": date written";
    EXPECT_EQ(g_time[0], '#') << c.what << ": time written";
    EXPECT_EQ(g_records[0], '#') << c.what << ": records written";
    EXPECT_EQ(g_value, -7) << c.what << ": value written";
    // A refusal is reported through the return value alone; the error value pointer, though valid
    // in these cases, must not be written.
    EXPECT_EQ(g_error, -7) << c.what << ": error value written";
  }
}

// Names for what the tables test. Missing data shares its code, 1009, with data that is too long,
// so the constant's own name would mislead in these rows.
constexpr int32_t kMissingData = QELTA_ERR_DATA_TOO_LONG;
constexpr int32_t kMissingOutput = QELTA_ERR_MISSING_OUTPUT;

TEST(NullArguments, TkbExports) {
  // Each refusal row nulls one pointer and keeps the rest valid, so the code it returns can be
  // traced to that pointer. Where a function has two outputs, each gets its own row. In the last
  // group the length decides: 0 makes a null pointer acceptable, and so does a negative length, as
  // the -3 row shows. The final row shows that the error value pointer is optional, unlike the
  // other outputs.
  static const Case cases[] = {
      // Request data missing.
      {"Set data", kMissingData,
       [](int32_t ch) { return ksTKBSet(ch, 1, 0x30, nullptr, 4, g_out, capacity(40), &g_error, 100); }},
      {"WriteTable data", kMissingData,
       [](int32_t ch) { return ksTKBWriteTable(ch, 1, 6, nullptr, 4, &g_error, 100); }},
      {"MatrixWriteTable data", kMissingData,
       [](int32_t ch) { return ksTKBMatrixWriteTable(ch, 1, nullptr, 4, &g_error, 100); }},
      {"MatrixReadTable request", kMissingData,
       [](int32_t ch) { return ksTKBMatrixReadTable(ch, 1, nullptr, 4, g_out, &g_length, &g_error, 100); }},
      {"ReadOtherParamenter request", kMissingData,
       [](int32_t ch) { return ksTKBReadOtherParamenter(ch, 1, nullptr, 4, g_out, &g_length, &g_error, 100); }},
      {"WriteParamenter data", kMissingData,
       [](int32_t ch) { return ksTKBWriteParamenter(ch, 1, nullptr, 4, &g_error, 100); }},
      {"WriteOtherParamenter data", kMissingData,
       [](int32_t ch) { return ksTKBWriteOtherParamenter(ch, 1, nullptr, 4, &g_error, 100); }},
      {"WritePollingID data", kMissingData,
       [](int32_t ch) { return ksTKBWritePollingID(ch, 1, nullptr, 4, &g_error, 100); }},
      {"WriteDevice data", kMissingData,
       [](int32_t ch) { return ksTKBWriteDevice(ch, 1, 1, 2, 3, nullptr, 4, &g_error, 100); }},
      {"InsertMultiUserRecord users", kMissingData,
       [](int32_t ch) { return ksTKBInsertMultiUserRecord(ch, 1, 2, nullptr, &g_error, 100); }},
      // Outputs, counts and lengths missing.
      {"Set reply", kMissingOutput,
       [](int32_t ch) { return ksTKBSet(ch, 1, 0x30, kData, 4, nullptr, capacity(40), &g_error, 100); }},
      {"Set reply length", kMissingOutput,
       [](int32_t ch) { return ksTKBSet(ch, 1, 0x30, kData, 4, g_out, nullptr, &g_error, 100); }},
      {"PollingCommand reply", kMissingOutput,
       [](int32_t ch) { return ksTKBPollingCommand(ch, 1, 0x30, nullptr, capacity(40), &g_error, 100); }},
      {"PollingCommand reply length", kMissingOutput,
       [](int32_t ch) { return ksTKBPollingCommand(ch, 1, 0x30, g_out, nullptr, &g_error, 100); }},
      {"typed PollingCommand reply", kMissingOutput,
       [](int32_t ch) { return ksTKBPollingCommand(handle(ch), 1, 0x30, nullptr, capacity(40), &g_error, 100); }},
      {"typed PollingCommand reply length", kMissingOutput,
       [](int32_t ch) { return ksTKBPollingCommand(handle(ch), 1, 0x30, g_out, nullptr, &g_error, 100); }},
      {"Read reply", kMissingOutput, [](int32_t ch) { return ksTKBRead(ch, nullptr, capacity(40), &g_error, 100); }},
      {"Read reply length", kMissingOutput, [](int32_t ch) { return ksTKBRead(ch, g_out, nullptr, &g_error, 100); }},
      {"Polling records", kMissingOutput,
       [](int32_t ch) { return ksTKBPolling(ch, 1, 0x30, nullptr, &g_value, 1, 0, &g_error, 100); }},
      {"Polling count", kMissingOutput,
       [](int32_t ch) { return ksTKBPolling(ch, 1, 0x30, g_records, nullptr, 1, 0, &g_error, 100); }},
      {"ReadTable output", kMissingOutput,
       [](int32_t ch) { return ksTKBReadTable(ch, 1, 6, nullptr, &g_length, &g_error, 100); }},
      {"ReadTable length", kMissingOutput,
       [](int32_t ch) { return ksTKBReadTable(ch, 1, 6, g_out, nullptr, &g_error, 100); }},
      {"MatrixReadTable output", kMissingOutput,
       [](int32_t ch) { return ksTKBMatrixReadTable(ch, 1, kData, 4, nullptr, &g_length, &g_error, 100); }},
      {"QueryUserRecord output", kMissingOutput,
       [](int32_t ch) { return ksTKBQueryUserRecord(ch, 1, 1, 6, "123", nullptr, &g_length, &g_error, 100); }},
      {"QueryUserRecord length", kMissingOutput,
       [](int32_t ch) { return ksTKBQueryUserRecord(ch, 1, 1, 6, "123", g_out, nullptr, &g_error, 100); }},
      {"ReadParamenter output", kMissingOutput,
       [](int32_t ch) { return ksTKBReadParamenter(ch, 1, nullptr, &g_length, &g_error, 100); }},
      {"ReadParamenter length", kMissingOutput,
       [](int32_t ch) { return ksTKBReadParamenter(ch, 1, g_out, nullptr, &g_error, 100); }},
      {"GetInfo output", kMissingOutput,
       [](int32_t ch) { return ksTKBGetInfo(ch, 1, nullptr, &g_length, &g_error, 100); }},
      {"ReadOtherParamenter length", kMissingOutput,
       [](int32_t ch) { return ksTKBReadOtherParamenter(ch, 1, kData, 4, g_out, nullptr, &g_error, 100); }},
      {"ReadPollingID output", kMissingOutput,
       [](int32_t ch) { return ksTKBReadPollingID(ch, 1, nullptr, &g_length, &g_error, 100); }},
      {"ReadPollingIDTimeout value", kMissingOutput,
       [](int32_t ch) { return ksTKBReadPollingIDTimeout(ch, 1, nullptr, &g_error, 100); }},
      {"ReadAnti value", kMissingOutput, [](int32_t ch) { return ksTKBReadAnti(ch, 1, nullptr, &g_error, 100); }},
      {"SearchDevice output", kMissingOutput,
       [](int32_t ch) { return ksTKBSearchDevice(ch, 1, 1, 2, nullptr, &g_length, &g_error, 100); }},
      {"ReadDeviceType length", kMissingOutput,
       [](int32_t ch) { return ksTKBReadDeviceType(ch, 1, g_out, nullptr, &g_error, 100); }},
      {"ReadDevice output", kMissingOutput,
       [](int32_t ch) { return ksTKBReadDevice(ch, 1, 1, 2, 3, nullptr, &g_length, &g_error, 100); }},
      {"ReadTime date", kMissingOutput,
       [](int32_t ch) { return ksTKBReadTime(ch, 1, nullptr, g_time, &g_error, 100); }},
      {"ReadTime time", kMissingOutput,
       [](int32_t ch) { return ksTKBReadTime(ch, 1, g_date, nullptr, &g_error, 100); }},
      // A null pointer with length 0 (or a count of 0) is no data, and is fine.
      {"Set without data", QELTA_OK,
       [](int32_t ch) { return ksTKBSet(ch, 1, 0x30, nullptr, 0, g_out, capacity(40), &g_error, 100); }},
      {"WriteTable without data", QELTA_OK,
       [](int32_t ch) { return ksTKBWriteTable(ch, 1, 6, nullptr, 0, &g_error, 100); }},
      {"WriteParamenter with a negative length", QELTA_OK,
       [](int32_t ch) { return ksTKBWriteParamenter(ch, 1, nullptr, -3, &g_error, 100); }},
      {"WriteDevice without data", QELTA_OK,
       [](int32_t ch) { return ksTKBWriteDevice(ch, 1, 1, 2, 3, nullptr, 0, &g_error, 100); }},
      {"MatrixReadTable without request", QELTA_OK,
       [](int32_t ch) { return ksTKBMatrixReadTable(ch, 1, nullptr, 0, g_out, &g_length, &g_error, 100); }},
      {"InsertMultiUserRecord of no users", QELTA_OK,
       [](int32_t ch) { return ksTKBInsertMultiUserRecord(ch, 1, 0, nullptr, &g_error, 100); }},
      {"a null error value", QELTA_OK, [](int32_t ch) { return ksTKBGetInfo(ch, 1, g_out, &g_length, nullptr, 100); }},
  };
  // The array decays to a pointer in the call, so its size goes along separately. std::size
  // follows the table, and a new row needs no change here.
  run_cases(cases, std::size(cases));
}

TEST(NullArguments, KrExports) {
  // The two ReadTime rows null one text each and pass the other, so run_cases also shows that the
  // valid one stays '#': both pointers are checked before either is filled. The texts of WriteTime
  // are inputs, and null there means empty, not missing.
  static const Case cases[] = {
      {"ReadRelayStatus value", kMissingOutput,
       [](int32_t ch) { return krReadRelayStatus(ch, 1, 1, 2, nullptr, &g_error, 100); }},
      {"ReadSensorStatus value", kMissingOutput,
       [](int32_t ch) { return krReadSensorStatus(ch, 1, 1, 2, nullptr, &g_error, 100); }},
      {"ReadReaderStatus value", kMissingOutput,
       [](int32_t ch) { return krReadReaderStatus(ch, 1, 1, 2, nullptr, &g_error, 100); }},
      {"ReadMiare value", kMissingOutput, [](int32_t ch) { return krReadMiare(ch, 1, 1, 2, nullptr, &g_error, 100); }},
      {"ReadInfo output", kMissingOutput, [](int32_t ch) { return krReadInfo(ch, 1, 1, 2, nullptr, &g_error, 100); }},
      {"ReadTime date", kMissingOutput,
       [](int32_t ch) { return krReadTime(ch, 1, 1, 2, nullptr, g_time, &g_error, 100); }},
      {"ReadTime time", kMissingOutput,
       [](int32_t ch) { return krReadTime(ch, 1, 1, 2, g_date, nullptr, &g_error, 100); }},
      {"WriteTime with null texts (an empty clock)", QELTA_OK,
       [](int32_t ch) { return krWriteTime(ch, 1, 1, 2, nullptr, nullptr, &g_error, 100); }},
  };
  run_cases(cases, std::size(cases));
}

TEST(NullArguments, QvExports) {
  // Missing data is judged by whatever gives its size: a length, an entry count (2 is refused, 0
  // is fine), or nothing at all for the authorization keys, where null is refused outright.
  // ksQVSub splits the two codes: null data with a length of 4 gives 1009, a null length pointer
  // gives 1015. A capacity of 0 does not excuse a null buffer, as the ReadParameter row shows.
  static const Case cases[] = {
      // Request data missing.
      {"Set data", kMissingData,
       [](int32_t ch) { return ksQVSet(handle(ch), 1, 0x30, nullptr, 4, g_out, capacity(40), &g_error, 100); }},
      {"AddAuthorization descriptions", kMissingData,
       [](int32_t ch) { return ksQVAddAuthorization(ch, 1, 2, nullptr, &g_error, 100); }},
      {"DeleteAuthorization key", kMissingData,
       [](int32_t ch) { return ksQVDeleteAuthorization(ch, 1, nullptr, &g_error, 100); }},
      {"QueryAuthorization key", kMissingData,
       [](int32_t ch) { return ksQVQueryAuthorization(ch, 1, nullptr, g_out, &g_length, &g_error, 100); }},
      {"WriteTable data", kMissingData, [](int32_t ch) { return ksQVWriteTable(ch, 1, nullptr, 4, &g_error, 100); }},
      {"WriteParameter data", kMissingData,
       [](int32_t ch) { return ksQVWriteParameter(ch, 1, nullptr, 4, &g_error, 100); }},
      {"PublicFloor data", kMissingData,
       [](int32_t ch) { return ksQVPublicFloor(ch, 1, 4, nullptr, 0, &g_error, 100); }},
      {"SetReader data", kMissingData,
       [](int32_t ch) { return ksQVSetReader(ch, 1, 1, 2, nullptr, 4, &g_error, 100); }},
      {"MatrixWriteTable entries", kMissingData,
       [](int32_t ch) { return ksQVMatrixWriteTable(ch, 1, 2, nullptr, 0, &g_error, 100); }},
      {"Sub data", kMissingData,
       [](int32_t ch) { return ksQVSub(ch, 1, 0x30, nullptr, &kFour, g_out, &g_length, &g_error, 100); }},
      // Outputs, counts and lengths missing.
      {"Set reply", kMissingOutput,
       [](int32_t ch) { return ksQVSet(handle(ch), 1, 0x30, nullptr, 0, nullptr, capacity(40), &g_error, 100); }},
      {"Set reply length", kMissingOutput,
       [](int32_t ch) { return ksQVSet(handle(ch), 1, 0x30, nullptr, 0, g_out, nullptr, &g_error, 100); }},
      {"Polling records", kMissingOutput,
       [](int32_t ch) { return ksQVPolling(ch, 1, 0x30, nullptr, &g_value, &g_error, 100); }},
      {"Polling count", kMissingOutput,
       [](int32_t ch) { return ksQVPolling(ch, 1, 0x30, g_records, nullptr, &g_error, 100); }},
      {"GetInfo output", kMissingOutput,
       [](int32_t ch) { return ksQVGetInfo(ch, 1, nullptr, &g_length, &g_error, 100); }},
      {"GetInfo length", kMissingOutput, [](int32_t ch) { return ksQVGetInfo(ch, 1, g_out, nullptr, &g_error, 100); }},
      {"ReadDeviceInfo output", kMissingOutput,
       [](int32_t ch) { return ksQVReadDeviceInfo(ch, 1, nullptr, &g_length, &g_error, 100); }},
      {"QueryAuthorization output", kMissingOutput,
       [](int32_t ch) { return ksQVQueryAuthorization(ch, 1, kKey, nullptr, &g_length, &g_error, 100); }},
      {"ReadTable buffer", kMissingOutput,
       [](int32_t ch) { return ksQVReadTable(ch, 1, nullptr, capacity(4), &g_error, 100); }},
      {"ReadTable length", kMissingOutput,
       [](int32_t ch) { return ksQVReadTable(ch, 1, g_out, nullptr, &g_error, 100); }},
      {"ReadParameter buffer", kMissingOutput,
       [](int32_t ch) { return ksQVReadParameter(ch, 1, nullptr, capacity(0), &g_error, 100); }},
      {"ReadParameter length", kMissingOutput,
       [](int32_t ch) { return ksQVReadParameter(ch, 1, g_out, nullptr, &g_error, 100); }},
      {"MatrixReadTable buffer", kMissingOutput,
       [](int32_t ch) { return ksQVMatrixReadTable(ch, 1, 2, nullptr, &g_length, &g_error, 100); }},
      {"MatrixReadTable length", kMissingOutput,
       [](int32_t ch) { return ksQVMatrixReadTable(ch, 1, 2, g_out, nullptr, &g_error, 100); }},
      {"Sub output", kMissingOutput,
       [](int32_t ch) { return ksQVSub(ch, 1, 0x30, kData, &kFour, nullptr, &g_length, &g_error, 100); }},
      {"Sub length", kMissingOutput,
       [](int32_t ch) { return ksQVSub(ch, 1, 0x30, kData, &kFour, g_out, nullptr, &g_error, 100); }},
      {"Sub data length", kMissingOutput,
       [](int32_t ch) { return ksQVSub(ch, 1, 0x30, kData, nullptr, g_out, &g_length, &g_error, 100); }},
      {"GetTime date", kMissingOutput, [](int32_t ch) { return ksQVGetTime(ch, 1, nullptr, g_time, &g_error, 100); }},
      {"GetTime time", kMissingOutput, [](int32_t ch) { return ksQVGetTime(ch, 1, g_date, nullptr, &g_error, 100); }},
      // No data, and fine.
      {"Set without data", QELTA_OK,
       [](int32_t ch) { return ksQVSet(handle(ch), 1, 0x30, nullptr, 0, g_out, capacity(40), &g_error, 100); }},
      {"WriteTable without data", QELTA_OK,
       [](int32_t ch) { return ksQVWriteTable(ch, 1, nullptr, 0, &g_error, 100); }},
      {"AddAuthorization of none", QELTA_OK,
       [](int32_t ch) { return ksQVAddAuthorization(ch, 1, 0, nullptr, &g_error, 100); }},
      {"MatrixWriteTable of no entries", QELTA_OK,
       [](int32_t ch) { return ksQVMatrixWriteTable(ch, 1, 0, nullptr, 0, &g_error, 100); }},
      {"PublicFloor without data", QELTA_OK,
       [](int32_t ch) { return ksQVPublicFloor(ch, 1, 0, nullptr, 0, &g_error, 100); }},
      {"SetReader without data", QELTA_OK,
       [](int32_t ch) { return ksQVSetReader(ch, 1, 1, 2, nullptr, 0, &g_error, 100); }},
      {"Sub without data", QELTA_OK,
       [](int32_t ch) { return ksQVSub(ch, 1, 0x30, nullptr, &kZero, g_out, &g_length, &g_error, 100); }},
      {"SetTime with null texts (an empty clock)", QELTA_OK,
       [](int32_t ch) { return ksQVSetTime(ch, 1, nullptr, nullptr, &g_error, 100); }},
  };
  run_cases(cases, std::size(cases));
}

// The record builders make no exchange: a refusal leaves the whole output as it was.
TEST(NullArguments, TkbAndQvRecordBuilders) {
  uint8_t out[160];
  int32_t length = -1;
  // Captures by reference, so each call sees the present contents of out and length. It must not
  // be called before the memset below, as out starts uninitialised. Unlike run_cases it compares
  // every byte.
  const auto untouched = [&] {
    for (uint8_t b : out)
      if (b != 0xEE) return false;
    return length == -1;
  };
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ksTKBConstructRecord(1, 1, 6, "123", 0, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 4, nullptr, out, &length),
            kMissingData);
  EXPECT_TRUE(untouched());
  // With no buffer to inspect, length is the only output left that could have been written, hence
  // the single check after it.
  EXPECT_EQ(
      ksTKBConstructRecord(1, 1, 6, "123", 0, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 0, nullptr, nullptr, &length),
      kMissingOutput);
  EXPECT_EQ(length, -1);
  // The buffer still holds 0xEE from the one memset above, because the refusals before this call
  // were required to leave it alone.
  EXPECT_EQ(ksTKBConstructRecord(1, 1, 6, "123", 0, "", 0, 0, 0, "", 0, "", "", 225, 225, 0, 0, nullptr, out, nullptr),
            kMissingOutput);
  EXPECT_TRUE(untouched());
  // Null texts are empty ones.
  EXPECT_EQ(ksTKBConstructRecord(1, 1, 6, nullptr, 2, nullptr, 3, 2, 0, nullptr, 1, nullptr, nullptr, 225, 225, 0, 0,
                                 nullptr, out, &length),
            QELTA_OK);
  // The successful build just before has used both outputs, so length and out go back to their
  // starting values before the next refusals are checked.
  length = -1;

  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(ksQVConstructRecord(1, "AB", 2, 3, 4, nullptr, out, &length), kMissingData);
  EXPECT_TRUE(untouched());
  // This refusal and the next share one check of untouched(): the first could only have changed
  // length, the second only out.
  EXPECT_EQ(ksQVConstructRecord(1, "AB", 2, 3, 0, nullptr, nullptr, &length), kMissingOutput);
  EXPECT_EQ(ksQVConstructRecord(1, "AB", 2, 3, 0, nullptr, out, nullptr), kMissingOutput);
  EXPECT_TRUE(untouched());
  // Null text and no data still make a valid record: length goes from -1 to 23, which also proves
  // that this call, unlike the refused ones, did write its output.
  EXPECT_EQ(ksQVConstructRecord(1, nullptr, 2, 3, 0, nullptr, out, &length), QELTA_OK);
  EXPECT_EQ(length, 23);
}

}  // namespace
