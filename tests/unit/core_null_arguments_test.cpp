// The pointer rule at the channel exports (open, raw reads and writes, protocol, date-time text),
// and what the ChannelIds that are never issued, 0 and 256, answer.
#include <gtest/gtest.h>

#include "core/platform/platform.h"
#include "null_cases.h"
#include "qelta.h"

namespace {

using namespace qelta::test;
using namespace qelta::test::nulls;

TEST(CoreNullArguments, RawTransfersRefuseMissingBuffersAndLengths) {
  static const Case cases[] = {
      {"ReadData buffer", kMissingOutput, [](int32_t ch) { return ksReadData(ch, nullptr, &n1, 100); }},
      {"ReadData length", kMissingOutput, [](int32_t ch) { return ksReadData(ch, bytes, nullptr, 100); }},
      {"TKBReadData length", kMissingOutput, [](int32_t ch) { return ksTKBReadData(ch, bytes, nullptr, 100); }},
      {"qeltaReadData buffer", kMissingOutput, [](int32_t ch) { return qeltaReadData(ch, nullptr, &n1, 100); }},
      {"kacReadData length", kMissingOutput, [](int32_t ch) { return kacReadData(bytes, nullptr, ch, 100); }},
      {"dlmReadData buffer", kMissingOutput, [](int32_t ch) { return dlmReadData(ch, nullptr, &n1, 100); }},
      {"dlmReadData length", kMissingOutput, [](int32_t ch) { return dlmReadData(ch, bytes, nullptr, 100); }},
      {"WriteData written", kMissingOutput, [](int32_t ch) { return qeltaWriteData(ch, kData, 4, nullptr, 0); }},
      {"WriteData data", kMissingData, [](int32_t ch) { return qeltaWriteData(ch, nullptr, 4, &n1, 0); }},
      {"dlmWriteData data", kMissingData, [](int32_t ch) { return dlmWriteData(ch, nullptr, 1, &n1, 0); }},
      {"kacWriteData written", kMissingOutput, [](int32_t ch) { return kacWriteData(kData, 4, nullptr, ch); }},
      {"kacWriteData data", kMissingData, [](int32_t ch) { return kacWriteData(nullptr, 4, &n1, ch); }},
      {"kacGetProtocol start byte", kMissingOutput,
       [](int32_t ch) { return kacGetProtocol(nullptr, &n2, handle(ch)); }},
      {"kacGetProtocol end byte", kMissingOutput, [](int32_t ch) { return kacGetProtocol(&n1, nullptr, handle(ch)); }},
      {"KelIntToStr packed", kMissingData, [](int32_t) { return qeltaKelIntToStr(nullptr, date_text, 0); }},
      {"KelIntToStr text", kMissingOutput,
       [](int32_t) {
         const uint32_t packed = 0x12345678;
         return qeltaKelIntToStr(&packed, nullptr, 0);
       }},
      {"WriteData", QELTA_OK, [](int32_t ch) { return qeltaWriteData(ch, kData, 4, &n1, 0); }},
  };
  run(cases, hex_bytes("01 02 03"));
}

// An open with nowhere to write the ChannelId would leave a channel nobody can close: refused
// before any device is opened or any connection made (port 1 on loopback refuses at once).
TEST(CoreNullArguments, OpenWithoutAChannelOutIsRefusedBeforeConnecting) {
  EXPECT_EQ(qeltaOpenChannel(nullptr, "127.0.0.1", 1), QELTA_ERR_MISSING_OUTPUT);
  EXPECT_EQ(ksQVOpenChannel(nullptr, "COM1", 9600), QELTA_ERR_MISSING_OUTPUT);
  EXPECT_EQ(ksTKBOpenChannelEX(nullptr, "127.0.0.1", 1, 2, 100), QELTA_ERR_MISSING_OUTPUT);
  EXPECT_EQ(kacOpenChannel("127.0.0.1", 1, nullptr), QELTA_ERR_MISSING_OUTPUT);
  EXPECT_EQ(kacOpenChannelEX("127.0.0.1", 1, 1, nullptr, 100), QELTA_ERR_MISSING_OUTPUT);
  EXPECT_EQ(ksZWLOpenSocket(nullptr, "127.0.0.1", 1, 100), QELTA_ERR_MISSING_OUTPUT);
}

// 0 is the serial slot 0 and 256 the socket slot 0, neither ever handed out: they answer as a
// serial slot that is not open and a socket slot never used, also when named through the low
// 16 bits of a larger number.
TEST(CoreChannelNumbers, ZeroAnd256AnswerAsSlotsThatWereNeverOpened) {
  const int32_t bad_handle = qelta::core::platform::invalid_handle_error();
  struct Row {
    int32_t channel;
    int32_t read, write, clear, close, protocol;
  } rows[] = {
      {0, QELTA_ERR_NO_DATA, QELTA_ERR_NO_DATA, bad_handle, QELTA_ERR_TRANSFER, QELTA_OK},
      {0x10000, QELTA_ERR_NO_DATA, QELTA_ERR_NO_DATA, bad_handle, QELTA_ERR_TRANSFER, QELTA_OK},
      {256, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_OK, QELTA_ERR_TRANSFER, QELTA_OK},
      {0x10100, QELTA_ERR_CHANNEL, QELTA_ERR_CHANNEL, QELTA_OK, QELTA_ERR_TRANSFER, QELTA_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.channel);
    reset();
    EXPECT_EQ(ksReadData(r.channel, bytes, &n1, 10), r.read);
    EXPECT_EQ(qeltaWriteData(r.channel, kData, 4, &n2, 0), r.write);
    EXPECT_EQ(qeltaClearBuffer(r.channel), r.clear);
    EXPECT_EQ(qeltaSetProtocol(r.channel, 0), r.protocol);
    EXPECT_EQ(qeltaCloseChannel(r.channel), r.close);
  }
}

}  // namespace
