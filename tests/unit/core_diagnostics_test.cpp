// The diagnostics exports: status texts, the version and the frame trace.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/trace.h"
#include "core/transfer.h"
#include "dlm_replies.h"
#include "qelta.h"
#include "support/scripted.h"

namespace qelta {
namespace {

using test::Bytes;
using test::ScriptedChannel;

// Takes the codes from the public header itself, so a code added there without a text, name or
// class fails here. The text of -1 serves as the sample of an unknown code.
TEST(StatusText, EveryCodeOfTheHeaderHasItsOwnText) {
  std::ifstream header(QELTA_PUBLIC_HEADER);
  ASSERT_TRUE(header.good());
  // Group 1 is the name and group 3 the decimal number. A define with a hexadecimal or negative
  // value, or with space before the #, is not matched as a code.
  const std::regex define(R"(^#define (QELTA_(OK|ERR_\w+)) (\d+))");
  const std::string unknown = qeltaStatusText(-1);
  int codes = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, define)) continue;
    ++codes;
    // The name must come back exactly, so two names in the header cannot share one number: the
    // lookup could return just one of them.
    const int32_t code = std::stoi(m[3]);
    const std::string text = qeltaStatusText(code);
    EXPECT_NE(text, unknown) << m[1] << " has no text";
    EXPECT_FALSE(text.empty()) << m[1];
    // The name is the header's own; the class is one of the five.
    EXPECT_EQ(std::string(qeltaStatusName(code)), m[1].str());
    EXPECT_NE(std::string(qeltaStatusClassName(qeltaStatusClass(code))), "unknown") << m[1];
    // Relies on the family constants being consecutive from QELTA_FAMILY_ANY to QELTA_FAMILY_WVK.
    // A family with no special meaning for a code must still get a usable text.
    for (int32_t family = QELTA_FAMILY_ANY; family <= QELTA_FAMILY_WVK; ++family) {
      const char* for_family = qeltaStatusTextFor(code, family);
      ASSERT_NE(for_family, nullptr) << m[1] << " family " << family;
      EXPECT_NE(std::string(for_family), unknown) << m[1] << " family " << family;
    }
  }
  // Guards against a pass with nothing checked: if the pattern stopped matching the header, the
  // loop body would never reach its expectations.
  EXPECT_GT(codes, 30);
}

TEST(StatusVocabulary, NamesClassesAndFamilyTextsOfSomeCodes) {
  struct Case {
    int32_t code;
    const char* name;
    const char* cls;
  };
  // Numbers without a name of their own fall into two groups. 9 and 1000 count as platform errors
  // of class "channel", while 1016, negative numbers and very large ones are unknown and of class
  // "line".
  const Case cases[] = {
      {0, "QELTA_OK", "ok"},
      {1001, "QELTA_ERR_DEVICE_ERROR", "device"},
      {1002, "QELTA_ERR_TRANSFER", "channel"},
      {1004, "QELTA_ERR_CHANNEL", "refused"},
      {1006, "QELTA_ERR_CRC", "line"},
      {1009, "QELTA_ERR_DATA_TOO_LONG", "refused"},
      {1015, "QELTA_ERR_MISSING_OUTPUT", "refused"},
      {1025, "QELTA_ERR_TIMEOUT", "line"},
      {1106, "QELTA_ERR_STATUS_2", "device"},
      {1110, "QELTA_ERR_V2T_NO_KEY", "refused"},
      {1202, "QELTA_ERR_PEER_CLOSED", "channel"},
      {2225, "QELTA_ERR_ZERO_TRANSFER", "channel"},
      {9, "QELTA_ERR_PLATFORM", "channel"},  // a failed serial clear (EBADF)
      {1000, "QELTA_ERR_PLATFORM", "channel"},
      {1016, "QELTA_ERR_UNKNOWN", "line"},
      {-5, "QELTA_ERR_UNKNOWN", "line"},
      {0x7FFFFFFF, "QELTA_ERR_UNKNOWN", "line"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(qeltaStatusName(c.code), c.name) << c.code;
    EXPECT_STREQ(qeltaStatusClassName(qeltaStatusClass(c.code)), c.cls) << c.code;
  }
  // Fixes both ends of the class numbers, so the 5 and -1 below are the nearest values outside the
  // range.
  EXPECT_EQ(QELTA_CLASS_OK, 0);
  EXPECT_EQ(QELTA_CLASS_CHANNEL, 4);
  EXPECT_STREQ(qeltaStatusClassName(5), "unknown");
  EXPECT_STREQ(qeltaStatusClassName(-1), "unknown");

  // One number, the meaning that fits the family; the family-less text names them all.
  struct Text {
    int32_t code;
    int32_t family;
    const char* has;
    // A word that belongs to another family's meaning and must not appear; null skips that check.
    const char* lacks;
  };
  // The same number is looked up under several families. 1006 is a CRC failure for KAC but a
  // device status for DLM (0x02) and RFSIM (0x05), so a text that mixed them would mislead the
  // caller.
  const Text texts[] = {
      {1006, QELTA_FAMILY_KAC, "CRC", "status 0x02"},
      {1006, QELTA_FAMILY_DLM, "status 0x02", "CRC"},
      {1006, QELTA_FAMILY_RFSIM, "status 0x05", "CRC"},
      {1006, QELTA_FAMILY_ANY, "DLM", nullptr},
      {1025, QELTA_FAMILY_KAC, "no device at that address", "TCP connect"},
      {1025, QELTA_FAMILY_CHANNEL, "TCP connect", nullptr},
      {1001, QELTA_FAMILY_KAC, "agent code", "COM"},
      {1001, QELTA_FAMILY_CHANNEL, "COM", "agent code"},
      {1001, QELTA_FAMILY_ZWL, "error value", "agent code"},
      {7, QELTA_FAMILY_V2T, "reader's own error number", "errno"},
      {9, QELTA_FAMILY_KAC, "not open", "V2T"},
      {1023, QELTA_FAMILY_KAC, "could not be opened", nullptr},  // the same in every family
      {1016, QELTA_FAMILY_KAC, "unknown", nullptr},
      {1006, 99, "DLM", nullptr},  // a family outside the list: every meaning
  };
  for (const auto& t : texts) {
    const std::string text = qeltaStatusTextFor(t.code, t.family);
    EXPECT_NE(text.find(t.has), std::string::npos) << t.code << "/" << t.family << ": " << text;
    if (t.lacks) {
      EXPECT_EQ(text.find(t.lacks), std::string::npos) << t.code << "/" << t.family << ": " << text;
    }
  }
}

// 255 stands for an address of one byte and 65535 for one of two bytes. The KAC dump limit is
// separate from the ordinary KAC limit because the two differ in width.
TEST(StatusVocabulary, AddressRangesAreWhatTheFramesCarry) {
  EXPECT_EQ(QELTA_KAC_ADDRESS_MAX, 255);
  EXPECT_EQ(QELTA_KAC_DUMP_ADDRESS_MAX, 65535);
  EXPECT_EQ(QELTA_TKB_ADDRESS_MAX, 65535);
  EXPECT_EQ(QELTA_KR_ADDRESS_MAX, 65535);
  EXPECT_EQ(QELTA_QV_ADDRESS_MAX, 65535);  // the TKB frame's 16-bit address
  EXPECT_EQ(QELTA_DLM_ADDRESS_MAX, 255);
  EXPECT_EQ(QELTA_VARIANT_ADDRESS_MAX, 255);
}

TEST(StatusText, SharedNumbersNameEachMeaning) {
  struct Case {
    int32_t code;
    std::vector<std::string> words;
  };
  // A caller with just the number cannot tell the meanings apart, so the text without a family has
  // to hold every word listed. The search is case-sensitive.
  const Case cases[] = {
      {QELTA_OK, {"success"}},
      {QELTA_ERR_CRC, {"CRC", "status 0x02", "DLM", "QV"}},
      {QELTA_ERR_DEVICE_ERROR, {"status 0x01", "agent code", "serial name"}},
      {QELTA_ERR_TIMEOUT, {"connect", "wrong address"}},
      {QELTA_ERR_DATA_TOO_LONG, {"nothing was sent", "status 0x05"}},
      {QELTA_ERR_LIMIT, {"limit", "channel table is full"}},
      {9, {"platform error", "not open"}},  // a failed serial clear (EBADF)
      {1000, {"platform error"}},
      {0x7FFFFFFF, {"unknown"}},
      {-5, {"unknown"}},
      {1016, {"unknown"}},
  };
  for (const auto& c : cases) {
    const std::string text = qeltaStatusText(c.code);
    for (const auto& w : c.words) EXPECT_NE(text.find(w), std::string::npos) << c.code << ": " << text;
  }
}

TEST(Version, NumbersAndTextAgreeWithTheHeader) {
  int32_t major = -1, minor = -1, patch = -1, build = -1;
  char text[128];
  ASSERT_EQ(qeltaGetVersion(&major, &minor, &patch, &build, text, sizeof text), QELTA_OK);
  EXPECT_EQ(major, QELTA_VERSION_MAJOR);
  EXPECT_EQ(minor, QELTA_VERSION_MINOR);
  EXPECT_EQ(patch, QELTA_VERSION_PATCH);
  EXPECT_EQ(build, QELTA_VERSION_BUILD);
  EXPECT_EQ(
      (std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." + std::to_string(build)),
      "2.0.0.1");
  // rfind with position 0 tests for a prefix: the text begins with the version followed by an
  // opening bracket, and the rest is left open.
  EXPECT_EQ(std::string(text).rfind(QELTA_VERSION_STRING " (", 0), 0u) << text;
  // Each output is optional, and a room of 0 is accepted as long as the text pointer is null.
  EXPECT_EQ(qeltaGetVersion(nullptr, nullptr, nullptr, nullptr, nullptr, 0), QELTA_OK);
}

// The room includes the terminator: 4 bytes hold "2.0" and a null, and 1 byte holds the null
// alone.
TEST(Version, TextIsCutToTheCallersRoom) {
  char text[8];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(qeltaGetVersion(nullptr, nullptr, nullptr, nullptr, text, 4), QELTA_OK);
  EXPECT_STREQ(text, "2.0");
  EXPECT_EQ(text[4], 'x');  // nothing past the room given
  ASSERT_EQ(qeltaGetVersion(nullptr, nullptr, nullptr, nullptr, text, 1), QELTA_OK);
  EXPECT_STREQ(text, "");
  // A text pointer with a room of 0 cannot even take the terminator, so the call is refused before
  // any output is written; text and major both keep their old values.
  text[0] = 'x';
  int32_t major = -1;
  EXPECT_EQ(qeltaGetVersion(&major, nullptr, nullptr, nullptr, text, 0), QELTA_ERR_LIMIT);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(major, -1);
}

// One call of the trace callback. The bytes are a copy, so the record stays valid after the
// callback has returned.
struct Traced {
  int32_t channel;
  int32_t direction;
  Bytes bytes;
  uint64_t time_us;
};

// The context must be the address of a std::vector<Traced>, as TraceScope passes it; the cast
// cannot check this.
void QELTA_CALL collect(void* context, int32_t channel, int32_t direction, const uint8_t* bytes, int32_t count,
                        uint64_t time_us) {
  static_cast<std::vector<Traced>*>(context)->push_back({channel, direction, Bytes(bytes, bytes + count), time_us});
}

// Installs the collecting trace for a test's scope; the trace is off again afterwards.
class TraceScope {
 public:
  // The address of the member is handed out, so the scope must stay where it is while installed.
  // The destructor turns the trace off before the vector is destroyed.
  TraceScope() { qeltaSetTrace(collect, &seen); }
  ~TraceScope() { qeltaSetTrace(nullptr, nullptr); }
  std::vector<Traced> seen;
};

// Cuts at 3 and 9 turn the reply into three receives. With the request that makes four records,
// and record i + 1 belongs to piece i.
TEST(Trace, SeesEveryFrameWrittenAndEveryChunkReadOfAnExchange) {
  ScriptedChannel ch;
  const Bytes answer = test::dlm_reply(0x00, {0x42, 0x43, 0x44, 0x45});
  // The reply comes in three pieces, and the exchange re-reads until the CRC closes.
  ch.reply_in_pieces(answer, {3, 9});
  TraceScope scope;
  Bytes reply(300);
  int32_t length = 0;
  ASSERT_EQ(dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, reply.data(), &length, 500), QELTA_OK);
  ASSERT_EQ(ch.writes().size(), 1u);
  ASSERT_EQ(scope.seen.size(), 4u);
  EXPECT_EQ(scope.seen[0].direction, QELTA_TRACE_WRITTEN);
  EXPECT_EQ(scope.seen[0].bytes, ch.writes()[0]);
  const std::vector<Bytes> pieces = {Bytes(answer.begin(), answer.begin() + 3),
                                     Bytes(answer.begin() + 3, answer.begin() + 9),
                                     Bytes(answer.begin() + 9, answer.end())};
  for (size_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(scope.seen[i + 1].direction, QELTA_TRACE_READ);
    EXPECT_EQ(scope.seen[i + 1].bytes, pieces[i]) << i;
  }
  for (size_t i = 0; i < scope.seen.size(); ++i) {
    EXPECT_EQ(scope.seen[i].channel, static_cast<int32_t>(ch.id()));
    // Equal times are accepted, since two records can fall within one clock tick; going backwards
    // is not.
    if (i > 0) {
      EXPECT_GE(scope.seen[i].time_us, scope.seen[i - 1].time_us);
    }
  }
}

// The first exchange records its request alone, because a failed read delivers no bytes. The trace
// is then reset inside the scope, and a second, successful exchange must leave the count at 1.
TEST(Trace, OffAfterResetAndSilentOnFailedTransfers) {
  ScriptedChannel ch;
  ch.fail(core::Status::Timeout);
  {
    TraceScope scope;
    Bytes reply(300);
    int32_t length = 0;
    EXPECT_EQ(dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, reply.data(), &length, 500),
              QELTA_ERR_TIMEOUT);
    ASSERT_EQ(scope.seen.size(), 1u);  // the request; the read that timed out brought nothing
    EXPECT_EQ(scope.seen[0].direction, QELTA_TRACE_WRITTEN);
    EXPECT_EQ(qeltaSetTrace(nullptr, nullptr), QELTA_OK);
    ch.reply(test::dlm_reply(0x00));
    EXPECT_EQ(dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, reply.data(), &length, 500),
              QELTA_OK);
    EXPECT_EQ(scope.seen.size(), 1u);
  }
  EXPECT_FALSE(core::trace_on());
}

TEST(Trace, SecretBytesAreMaskedInTheTraceButNotOnTheWire) {
  ScriptedChannel ch;
  const Bytes frame = test::hex_bytes("02 19 91 07 04 00 00 00 00 01 01 00 70 61 73 73");
  const Bytes reply = test::hex_bytes("AA BB CC DD EE FF");
  ch.reply_in_pieces(reply, {2});  // the secret of the reply spans both chunks
  TraceScope scope;
  {
    // The arguments are offset and length, first for writes (12, 4) and then for reads (1, 3).
    // Masked bytes appear as 2A, an asterisk, so the length of a frame stays visible.
    const core::TraceSecret secret(12, 4, 1, 3);
    ASSERT_EQ(core::channel_write(ch.id(), frame.data(), static_cast<int32_t>(frame.size())), core::Status::Ok);
    uint8_t buffer[16];
    int32_t count = 0;
    // Each call takes one scripted piece, and the read offset runs on across them. Bytes 1 to 3 of
    // the reply are BB, CC and DD: one at the end of the first chunk and two at the start of the
    // second.
    ASSERT_EQ(core::channel_read(ch.id(), buffer, 15, count, 100), core::Status::Ok);
    ASSERT_EQ(core::channel_read(ch.id(), buffer, 15, count, 100), core::Status::Ok);
  }
  // Out of the scope nothing is masked.
  ASSERT_EQ(core::channel_write(ch.id(), frame.data(), static_cast<int32_t>(frame.size())), core::Status::Ok);
  // The port received the real bytes; the masking applies to what the trace callback is given.
  EXPECT_EQ(ch.writes()[0], frame);
  ASSERT_EQ(scope.seen.size(), 4u);
  EXPECT_EQ(test::to_hex(scope.seen[0].bytes), "02 19 91 07 04 00 00 00 00 01 01 00 2A 2A 2A 2A");
  EXPECT_EQ(test::to_hex(scope.seen[1].bytes), "AA 2A");
  EXPECT_EQ(test::to_hex(scope.seen[2].bytes), "2A 2A EE FF");
  EXPECT_EQ(scope.seen[3].bytes, frame);
}

TEST(Trace, EnvironmentTurnsOnTheBuiltInHexTrace) {
  const std::string path = ::testing::TempDir() + "qelta_trace_test.txt";
  // The final match covers the whole file, so lines left from an earlier run must not be there.
  std::remove(path.c_str());
  ASSERT_EQ(setenv("QELTA_TRACE", path.c_str(), 1), 0);
  core::trace_from_environment();
  // The variable is read by the call above. Removing it at once keeps it from later code in this
  // process, while the trace itself stays on.
  unsetenv("QELTA_TRACE");
  ScriptedChannel ch;
  ch.reply(test::dlm_reply(0x00));
  Bytes reply(300);
  int32_t length = 0;
  const int32_t s = dlmHWReadCommand(static_cast<int32_t>(ch.id()), 1, 0x04, nullptr, 0, reply.data(), &length, 500);
  // Comes before the ASSERT, which would leave the test on failure with the trace still on, and
  // before the file is read.
  qeltaSetTrace(nullptr, nullptr);
  ASSERT_EQ(s, QELTA_OK);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string ch_id = std::to_string(ch.id());
  // One line for each transfer: seconds with six decimals, channel, direction arrow, byte count
  // and the bytes in hex. The request has 11 bytes and the reply 13, of which the last two may be
  // any hex pairs.
  const std::regex lines("qelta \\d+\\.\\d{6} ch " + ch_id + " -> 11: 24 01 01 00 00 FE 01 04 03 58 E4\n" +
                         "qelta \\d+\\.\\d{6} ch " + ch_id + " <- 13: 24 00 01 00 00 00 00 00 01 00 03 [0-9A-F]{2} " +
                         "[0-9A-F]{2}\n");
  EXPECT_TRUE(std::regex_match(text.str(), lines)) << text.str();
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qelta

namespace qelta {
namespace {

// The record structs lay their fields where the polling exports write them.
static_assert(sizeof(QeltaTkbPollRecord) == QELTA_TKB_POLL_RECORD_SIZE);
// The offsets also fix the field widths: 20 bytes for time (10 to 30), 20 for card (30 to 50) and
// 10 for value (50 to 60). Padding or a reordered field stops the build instead of shifting what
// callers read.
static_assert(offsetof(QeltaTkbPollRecord, time) == 10 && offsetof(QeltaTkbPollRecord, card) == 30 &&
              offsetof(QeltaTkbPollRecord, value) == 50 && offsetof(QeltaTkbPollRecord, kind) == 60);
static_assert(sizeof(QeltaQvPollRecord) == QELTA_QV_POLL_RECORD_SIZE);
// The same widths as above, moved by two bytes: time starts at 12 and kind at 62.
static_assert(offsetof(QeltaQvPollRecord, time) == 12 && offsetof(QeltaQvPollRecord, card) == 32 &&
              offsetof(QeltaQvPollRecord, record) == 52 && offsetof(QeltaQvPollRecord, kind) == 62);
// An odd size is possible only with an alignment of 1, so a wider member added without packing
// would fail here.
static_assert(sizeof(KacPollRecord) == 65);

}  // namespace
}  // namespace qelta
