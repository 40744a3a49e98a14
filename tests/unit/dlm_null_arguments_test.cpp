// The pointer rule at the DLM reader, polling and V2T exports: missing outputs, counts and
// lengths give 1015, missing request data or parameter blocks 1009, before anything is sent.
#include <gtest/gtest.h>

#include "dlm_replies.h"
#include "null_cases.h"
#include "qelta.h"

namespace {

using namespace qelta::test;
using namespace qelta::test::nulls;

// The shared byte buffer seen as poll records, for calls that need a valid record pointer while
// another argument is missing. The calls using it are to be refused, so its contents do not
// matter.
DlmPollRecord* records() { return reinterpret_cast<DlmPollRecord*>(bytes); }

TEST(DlmNullArguments, TransactionsAndReaderCommandsRefuseMissingOutputs) {
  static const Case cases[] = {
      {"HWReadCommand reply", kMissingOutput,
       [](int32_t ch) { return dlmHWReadCommand(ch, 1, 0x04, nullptr, 0, nullptr, &n1, 500); }},
      {"HWReadCommand reply length", kMissingOutput,
       [](int32_t ch) { return dlmHWReadCommand(ch, 1, 0x04, nullptr, 0, bytes, nullptr, 500); }},
      {"HWWriteCommand reply", kMissingOutput,
       [](int32_t ch) { return dlmHWWriteCommand(ch, 1, 0x04, kData, 2, nullptr, &n1, 500); }},
      {"HWWriteCommand reply length", kMissingOutput,
       [](int32_t ch) { return dlmHWWriteCommand(ch, 1, 0x04, kData, 2, bytes, nullptr, 500); }},
      {"HWReadCommandEX output", kMissingOutput,
       [](int32_t ch) { return dlmHWReadCommandEX(ch, 1, 0x04, nullptr, 0, nullptr, &n1, 500); }},
      {"HWReadCommandEX length", kMissingOutput,
       [](int32_t ch) { return dlmHWReadCommandEX(ch, 1, 0x04, nullptr, 0, bytes, nullptr, 500); }},
      {"PollingCommand reply", kMissingOutput,
       [](int32_t ch) { return dlmPollingCommand(ch, 1, 0, nullptr, &n1, 500); }},
      {"PollingCommand reply length", kMissingOutput,
       [](int32_t ch) { return dlmPollingCommand(ch, 1, 0, bytes, nullptr, 500); }},
      {"GetStatus", kMissingOutput, [](int32_t ch) { return dlmGetStatus(ch, 1, nullptr, 500); }},
      {"GetReleaseCode", kMissingOutput, [](int32_t ch) { return dlmGetReleaseCode(ch, 1, nullptr, 500); }},
      {"GetDuplexTime", kMissingOutput, [](int32_t ch) { return dlmGetDuplexTime(ch, 1, nullptr, 500); }},
      {"GetReadCardParameter p1", kMissingOutput,
       [](int32_t ch) { return dlmGetReadCardParameter(ch, 1, nullptr, &n2, &n3, &n4, &n5, 500); }},
      {"GetReadCardParameter p5", kMissingOutput,
       [](int32_t ch) { return dlmGetReadCardParameter(ch, 1, &n1, &n2, &n3, &n4, nullptr, 500); }},
      {"GetFingerParameter second", kMissingOutput,
       [](int32_t ch) { return dlmGetFingerParameter(ch, 1, &n1, nullptr, 500); }},
      {"GetFingersSecurity", kMissingOutput, [](int32_t ch) { return dlmGetFingersSecurity(ch, 1, nullptr, 500); }},
      {"57MFFingerGet template", kMissingOutput, [](int32_t ch) { return dlm57MFFingerGet(ch, 1, nullptr, &n1, 500); }},
      {"57MFFingerGet length", kMissingOutput, [](int32_t ch) { return dlm57MFFingerGet(ch, 1, bytes, nullptr, 500); }},
      {"PollingDLM records", kMissingOutput, [](int32_t ch) { return dlmPollingDLM(ch, 1, 0, nullptr, &n1, 0, 500); }},
      {"PollingDLM count", kMissingOutput,
       [](int32_t ch) { return dlmPollingDLM(ch, 1, 0, records(), nullptr, 0, 500); }},
      {"PollRecords records", kMissingOutput, [](int32_t ch) { return qeltaDlmPollRecords(ch, 1, nullptr, &n1, 500); }},
      {"PollingCompress count", kMissingOutput,
       [](int32_t ch) { return dlmPollingCompress(ch, 1, 0, records(), nullptr, 500); }},
      {"PollingUnCompress records", kMissingOutput,
       [](int32_t ch) { return dlmPollingUnCompress(ch, 1, 0, nullptr, &n1, 500); }},
      {"Polling, reader mode, count", kMissingOutput,
       [](int32_t ch) { return dlmPolling(ch, 1, 0, records(), nullptr, 0, 500); }},
      // V2T: the pointers are checked before the session key.
      {"V2T write reply", kMissingOutput,
       [](int32_t ch) { return dlmV2THWWriteCommand(ch, 0, 0x10, kData, 2, nullptr, &n1, 500); }},
      {"V2T write reply length", kMissingOutput,
       [](int32_t ch) { return dlmV2THWWriteCommand(ch, 0, 0x10, kData, 2, bytes, nullptr, 500); }},
      {"V2T version text", kMissingOutput, [](int32_t ch) { return dlmV2TFingerVeinVersion(ch, 0, nullptr, 500); }},
      {"V2T template", kMissingOutput, [](int32_t ch) { return dlmV2TFingerVeinGetTemplate(ch, 0, nullptr, 500); }},
  };
  run(cases, dlm_reply(0x00, Bytes(8, 0x11)));
}

// Draws the line between data that is missing and data that is absent by intent. A null pointer is
// refused only where the call would have to read from it: a write with length 2, or a parameter
// block the request is made from.
TEST(DlmNullArguments, MissingRequestDataIsRefusedAndEmptyDataSent) {
  // The refused cases pass valid outputs, so 1015 is ruled out. In the accepted ones the null
  // pointer is not needed: length 0 leaves nothing to copy, and a read leaves its data out even
  // with length 4, so the pointer is not followed.
  static const Case cases[] = {
      {"HWWriteCommand data", kMissingData,
       [](int32_t ch) { return dlmHWWriteCommand(ch, 1, 0x04, nullptr, 2, bytes, &n1, 500); }},
      {"SetReadCardParameter block", kMissingData,
       [](int32_t ch) { return dlmSetReadCardParameter(ch, 1, 1, 2, 3, 4, 5, nullptr, 500); }},
      {"SetFingerParameter block", kMissingData,
       [](int32_t ch) { return dlmSetFingerParameter(ch, 1, 1, 2, nullptr, 500); }},
      {"V2T write data", kMissingData,
       [](int32_t ch) { return dlmV2THWWriteCommand(ch, 0, 0x10, nullptr, 2, bytes, &n1, 500); }},
      // Length 0, or data a read does not carry: the request goes out.
      {"HWWriteCommand, no data", QELTA_OK,
       [](int32_t ch) { return dlmHWWriteCommand(ch, 1, 0x04, nullptr, 0, bytes, &n1, 500); }},
      {"HWReadCommand, data ignored", QELTA_OK,
       [](int32_t ch) { return dlmHWReadCommand(ch, 1, 0x04, nullptr, 4, bytes, &n1, 500); }},
      {"SetReleaseCode, no text", QELTA_OK, [](int32_t ch) { return dlmSetReleaseCode(ch, 1, nullptr, 500); }},
  };
  // A bare status 00 reply of 13 bytes is enough for the three calls that go out, as they need no
  // data back. For the refused ones it means the error cannot stem from the reader's answer.
  run(cases, dlm_reply(0x00));
}

}  // namespace
