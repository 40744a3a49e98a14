// The pointer rule at the ZWL and BLX exports: missing outputs, counts and lengths give 1015,
// missing request data 1009, before anything is sent; null data of length 0 is an empty request.
#include <gtest/gtest.h>

#include "null_cases.h"
#include "qelta.h"

namespace {

using namespace qelta::test;
using namespace qelta::test::nulls;

// A reply frame with 20 data bytes: long enough for every read and every pushed-frame decoder.
Bytes good_reply() {
  // The header is 12 bytes: four fixed bytes, the data length low byte first (20, 0, 0, 0), a
  // zero, the command 0x0100 high byte first, and status 0. The length must stay equal to the
  // number of bytes pushed below, or the frame counts as cut.
  Bytes f = {0x02, 0x19, 0x91, 0x07, 20, 0, 0, 0, 0x00, 0x01, 0x00, 0x00};
  // The data runs from 0x30 at index 0 to 0x43 at index 19, except index 5, which holds 0x01 where
  // the sequence would give 0x35.
  for (uint8_t i = 0; i < 20; ++i) f.push_back(i == 5 ? 0x01 : 0x30 + i);
  return f;
}

// Another view of the shared buffer, not separate storage: card(), records() and bytes all point
// at the same memory. No call below passes two of them, so the outputs of one call do not overlap.
char* card() { return reinterpret_cast<char*>(bytes); }
// Used just once, in the case where the count pointer is null, so that call is expected to return
// before it stores a record here.
QeltaZwlEventRecord* records() { return reinterpret_cast<QeltaZwlEventRecord*>(bytes); }

// Keeps the long argument list fixed so that the two ConstructRecord cases differ in nothing but
// the pointer under test. It takes no channel, which is why those lambdas ignore theirs.
int32_t construct(uint8_t* record, int32_t* length) {
  // The other null pointers in this list are passed in both cases. The expected result is still
  // the one for a missing output, so they must not be reported ahead of record or length.
  return ksConstructRecord(1, 0, 4, "1234", 0, "", 0, 0, 0, nullptr, 0, nullptr, nullptr, 225, 225, 0, 0, nullptr,
                           record, length);
}

// Each case takes a call with otherwise usable outputs and nulls one of them, so a refusal can be
// traced to that pointer. Where an export has two outputs, some are tested on both and others on
// one, for example ReadParamenter on its buffer and GetDeivePollingID on its length.
TEST(ZwlNullArguments, TransactionsAndReadsRefuseMissingOutputs) {
  // The lambdas capture nothing and use the shared variables by name. A value that one call leaves
  // in n1 or u1 can therefore still be there for the next case.
  static const Case cases[] = {
      {"Set reply", kMissingOutput, [](int32_t ch) { return ksZWLSet(ch, 0x100, kData, 4, nullptr, &n1, &u1, 500); }},
      {"Set reply length", kMissingOutput,
       [](int32_t ch) { return ksZWLSet(ch, 0x100, kData, 4, bytes, nullptr, &u1, 500); }},
      {"Read buffer", kMissingOutput, [](int32_t ch) { return ksZWLRead(ch, nullptr, &n1, &u1, 500); }},
      {"Read length", kMissingOutput, [](int32_t ch) { return ksZWLRead(ch, bytes, nullptr, &u1, 500); }},
      {"ReadTable output", kMissingOutput, [](int32_t ch) { return ksZWLReadTable(ch, 1, nullptr, &n1, &u1, 500); }},
      {"ReadTable count", kMissingOutput, [](int32_t ch) { return ksZWLReadTable(ch, 1, bytes, nullptr, &u1, 500); }},
      {"ConstructRecord record", kMissingOutput, [](int32_t) { return construct(nullptr, &n1); }},
      {"ConstructRecord length", kMissingOutput, [](int32_t) { return construct(bytes, nullptr); }},
      {"QueryUserRecord output", kMissingOutput,
       [](int32_t ch) { return ksQueryUserRecord(ch, 0, 4, "1234", nullptr, &n1, &u1, 500); }},
      {"QueryUserRecord length", kMissingOutput,
       [](int32_t ch) { return ksQueryUserRecord(ch, 0, 4, "1234", bytes, nullptr, &u1, 500); }},
      {"GetZWLInfo output", kMissingOutput, [](int32_t ch) { return ksGetZWLInfo(ch, nullptr, &n1, &u1, 500); }},
      {"GetZWLInfo length", kMissingOutput, [](int32_t ch) { return ksGetZWLInfo(ch, bytes, nullptr, &u1, 500); }},
      {"ReadParamenter output", kMissingOutput,
       [](int32_t ch) { return ksReadParamenter(ch, nullptr, &n1, &u1, 500); }},
      {"GetDeivePollingID length", kMissingOutput,
       [](int32_t ch) { return ksGetDeivePollingID(ch, bytes, nullptr, &u1, 500); }},
      {"GetZWLPollingTimeout value", kMissingOutput,
       [](int32_t ch) { return ksGetZWLPollingTimeout(ch, nullptr, &u1, 500); }},
      {"SearchZWLDevice output", kMissingOutput,
       [](int32_t ch) { return ksSearchZWLDevice(ch, 1, 9, nullptr, &n1, &u1, 500); }},
      {"GetZWLDeviceType length", kMissingOutput,
       [](int32_t ch) { return ksGetZWLDeviceType(ch, bytes, nullptr, &u1, 500); }},
      {"ReadZWLDateTime date_text", kMissingOutput,
       [](int32_t ch) { return ksReadZWLDateTime(ch, nullptr, time_text, &u1, 500); }},
      {"ReadZWLDateTime time_text", kMissingOutput,
       [](int32_t ch) { return ksReadZWLDateTime(ch, date_text, nullptr, &u1, 500); }},
      {"ReadDevice output", kMissingOutput,
       [](int32_t ch) { return ksReadDevice(ch, 1, 2, 3, nullptr, &n1, &u1, 500); }},
      {"BLXAlarmGetStatus output", kMissingOutput,
       [](int32_t ch) { return ksBLXAlarmGetStatus(ch, 1, nullptr, &n1, &u1, 500); }},
      {"BLXAlarmGetStatus length", kMissingOutput,
       [](int32_t ch) { return ksBLXAlarmGetStatus(ch, 1, bytes, nullptr, &u1, 500); }},
      // The discovery refuses before it opens its socket: nothing is broadcast.
      {"FindZWL result length", kMissingOutput, [](int32_t) { return ksFindZWL(bytes, nullptr, &n2, 100); }},
      {"FindZWL unit count", kMissingOutput, [](int32_t) { return ksFindZWL(bytes, &n1, nullptr, 100); }},
  };
  // The reply is well formed on purpose. A call that skipped its pointer check could go on to find
  // a valid frame, and its result would then differ from the expected 1015.
  run(cases, good_reply());
}

// A pushed frame is neither read nor acknowledged when the outputs to decode it into are missing.
TEST(ZwlNullArguments, ReceiveExportsRefuseMissingOutputsBeforeReading) {
  static const Case cases[] = {
      {"ReceiveLog address", kMissingOutput,
       [](int32_t ch) {
         return ksReceiveLog(ch, 3, nullptr, date_text, time_text, &n2, card(), &n3, &u1, nullptr, 500);
       }},
      {"ReceiveLog date_text", kMissingOutput,
       [](int32_t ch) { return ksReceiveLog(ch, 3, &n1, nullptr, time_text, &n2, card(), &n3, &u1, nullptr, 500); }},
      {"ReceiveLog time_text", kMissingOutput,
       [](int32_t ch) { return ksReceiveLog(ch, 3, &n1, date_text, nullptr, &n2, card(), &n3, &u1, nullptr, 500); }},
      {"ReceiveLog event type", kMissingOutput,
       [](int32_t ch) {
         return ksReceiveLog(ch, 3, &n1, date_text, time_text, nullptr, card(), &n3, &u1, nullptr, 500);
       }},
      {"ReceiveLog card", kMissingOutput,
       [](int32_t ch) { return ksReceiveLog(ch, 3, &n1, date_text, time_text, &n2, nullptr, &n3, &u1, nullptr, 500); }},
      {"ReceiveLog extra", kMissingOutput,
       [](int32_t ch) {
         return ksReceiveLog(ch, 3, &n1, date_text, time_text, &n2, card(), nullptr, &u1, nullptr, 500);
       }},
      {"ReceiveLog value", kMissingOutput,
       [](int32_t ch) {
         return ksReceiveLog(ch, 3, &n1, date_text, time_text, &n2, card(), &n3, nullptr, nullptr, 500);
       }},
      {"ReceiveRecord records", kMissingOutput,
       [](int32_t ch) { return ksReceiveRecord(ch, 2, nullptr, &n1, nullptr, 500); }},
      {"ReceiveRecord count", kMissingOutput,
       [](int32_t ch) { return ksReceiveRecord(ch, 2, records(), nullptr, nullptr, 500); }},
      {"ReceivePushed sequence", kMissingOutput,
       [](int32_t ch) { return qeltaZwlReceivePushed(ch, 2, records(), &n1, nullptr, &n1, nullptr, 500); }},
      {"ReceivePushed command", kMissingOutput,
       [](int32_t ch) { return qeltaZwlReceivePushed(ch, 2, records(), &n1, &n1, nullptr, nullptr, 500); }},
      {"ReceiveDoorStatus", kMissingOutput, [](int32_t ch) { return ksReceiveDoorStatus(ch, nullptr, nullptr, 500); }},
      {"ReceiveAllUserRecord output", kMissingOutput,
       [](int32_t ch) { return ksReceiveAllUserRecord(ch, nullptr, &n1, nullptr, 500); }},
      {"ReceiveAllUserRecord length", kMissingOutput,
       [](int32_t ch) { return ksReceiveAllUserRecord(ch, bytes, nullptr, nullptr, 500); }},
  };
  run(cases, good_reply());
}

// The same exports appear twice, once with a null pointer and a length above 0 and once with a
// null pointer and length 0. ksZWLWriteTable with nullptr and 4 must give 1009, while nullptr and
// 0 must succeed: the pointer matters only when there is something to read through it.
TEST(ZwlNullArguments, MissingRequestDataIsRefusedAndEmptyDataSent) {
  // For the two Insert exports the number before the pointer counts users, not bytes, so one or
  // two missing users are refused just as 4 missing bytes are.
  static const Case cases[] = {
      {"Set data", kMissingData, [](int32_t ch) { return ksZWLSet(ch, 0x100, nullptr, 4, bytes, &n1, &u1, 500); }},
      {"WriteParamenter data", kMissingData, [](int32_t ch) { return ksWriteParamenter(ch, nullptr, 4, &u1, 500); }},
      {"SetDeivePollingID data", kMissingData,
       [](int32_t ch) { return ksSetDeivePollingID(ch, nullptr, 4, &u1, 500); }},
      {"WriteDevice data", kMissingData, [](int32_t ch) { return ksWriteDevice(ch, 1, 2, 3, nullptr, 4, &u1, 500); }},
      {"ZWLWriteTable data", kMissingData, [](int32_t ch) { return ksZWLWriteTable(ch, 1, nullptr, 4, &u1, 500); }},
      {"InsertAllUserRecord users", kMissingData,
       [](int32_t ch) { return ksInsertAllUserRecord(ch, 1, nullptr, &u1, 500); }},
      {"InsertMultiUserRecord users", kMissingData,
       [](int32_t ch) { return ksInsertMultiUserRecord(ch, 2, nullptr, &u1, 500); }},
      // Length 0: the request goes out without data.
      {"Set, no data", QELTA_OK, [](int32_t ch) { return ksZWLSet(ch, 0x100, nullptr, 0, bytes, &n1, &u1, 500); }},
      {"WriteParamenter, no data", QELTA_OK, [](int32_t ch) { return ksWriteParamenter(ch, nullptr, 0, &u1, 500); }},
      {"SetDeivePollingID, no data", QELTA_OK,
       [](int32_t ch) { return ksSetDeivePollingID(ch, nullptr, 0, &u1, 500); }},
      {"WriteDevice, no data", QELTA_OK, [](int32_t ch) { return ksWriteDevice(ch, 1, 2, 3, nullptr, 0, &u1, 500); }},
      {"ZWLWriteTable, no data", QELTA_OK, [](int32_t ch) { return ksZWLWriteTable(ch, 1, nullptr, 0, &u1, 500); }},
      {"InsertAllUserRecord, no users", QELTA_OK,
       [](int32_t ch) { return ksInsertAllUserRecord(ch, 0, nullptr, &u1, 500); }},
      {"InsertMultiUserRecord, no users", QELTA_OK,
       [](int32_t ch) { return ksInsertMultiUserRecord(ch, 0, nullptr, &u1, 500); }},
      {"ZWLReadTable, nothing wanted", QELTA_OK,
       [](int32_t ch) {
         // The count is read on entry and n1 is shared with the other cases, so it is set inside
         // the lambda, at the moment of the call. Setting it while the table is built would let an
         // earlier case change it.
         n1 = 0;
         // With a count of 0 there is nothing to store, so the null output is accepted. The first
         // test expects 1015 from the same call when bytes are wanted.
         return ksZWLReadTable(ch, 1, nullptr, &n1, &u1, 500);
       }},
  };
  // Here the reply matters for the result: the cases that send a request read this frame, and its
  // status byte 0 is what lets them end in QELTA_OK.
  run(cases, good_reply());
}

}  // namespace
