// The trace as a pcapng capture: the blocks byte for byte, the packet header, the size limit
// and its closing note, and a KAC exchange as the file records it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/trace.h"
#include "core/trace_pcapng.h"
#include "kac/agent_code.h"
#include "kac/transaction.h"
#include "kac_test_frames.h"
#include "qelta.h"

namespace qelta::core {
namespace {

using test::Bytes;
using test::hex_bytes;
using test::to_hex;

// Binary mode keeps the bytes exact on platforms where text mode would translate line ends. A file
// that cannot be opened gives an empty vector.
Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The cast on the top byte matters: b[at + 3] promotes to int, and 0x80 or more shifted left by 24
// would not fit a signed int. The caller makes sure that at + 3 lies inside the vector.
uint32_t le32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The enhanced packet blocks of a capture: each one's captured bytes, and its comment.
struct Packet {
  // The trace's own header, the peer name and then the frame, without the padding to four bytes.
  Bytes bytes;
  // Empty when the block's first option is not a comment.
  std::string comment;
};
// Steps from block to block by the length each one states and keeps type 6, so the section and
// interface blocks at the front are passed over. A block cut off by the end of the file ends the
// walk.
std::vector<Packet> packets_of(const Bytes& file) {
  std::vector<Packet> out;
  for (size_t at = 0; at + 12 <= file.size();) {
    const uint32_t type = le32(file, at), size = le32(file, at + 4);
    // No pcapng block is shorter than 12 bytes (type, length, length again). Without this check a
    // length of zero would keep the loop in place for ever.
    if (size < 12 || at + size > file.size()) break;
    if (type == 6) {
      const uint32_t captured = le32(file, at + 20);
      Packet p{Bytes(file.begin() + at + 28, file.begin() + at + 28 + captured), {}};
      // Options start after the padded data: 23 captured bytes occupy 24, which puts them at at +
      // 52.
      const size_t options = at + 28 + (captured + 3) / 4 * 4;
      // The block's last four bytes repeat its length, so an option header has to end before them.
      // Option code 1 is a comment.
      if (options + 4 < at + size - 4 && file[options] == 1)
        p.comment.assign(file.begin() + options + 4,
                         file.begin() + options + 4 + (file[options + 2] | file[options + 3] << 8));
      out.push_back(p);
    }
    at += size;
  }
  return out;
}

std::string temp_path(const char* name) { return ::testing::TempDir() + name; }

TEST(Capture, FileOpensWithOneSectionAndOneUser0Interface) {
  EXPECT_EQ(to_hex(pcapng_file_header()),
            // section header: byte-order magic, version 1.0, length unknown, shb_userappl "qelta"
            "0A 0D 0D 0A 2C 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF "
            "04 00 05 00 71 65 6C 74 61 00 00 00 00 00 00 00 2C 00 00 00 "
            // interface: link type 147, no snap length, if_tsresol 6 (microseconds)
            "01 00 00 00 20 00 00 00 93 00 00 00 00 00 00 00 09 00 01 00 06 00 00 00 00 00 00 00 "
            "20 00 00 00");
}

// The lengths follow from the parts: 16 fixed header bytes, 4 for "COM3" and 3 of frame make 23
// (0x17). One byte of padding, 28 bytes in front and 4 behind give the block length 56 (0x38). The
// time goes out high word first, hence 1 and then 2.
TEST(Capture, PacketCarriesItsHeaderThenTheBytes) {
  const Bytes frame = hex_bytes("19 00 01");
  TracePacket p;
  p.direction = 2;
  p.transport = Transport::Serial;
  p.family = QELTA_FAMILY_KAC;
  p.channel = 3;
  p.exchange = 0x0102;
  p.peer = "COM3";
  p.bytes = frame.data();
  p.count = frame.size();
  p.time_us = 0x0000000100000002ull;
  EXPECT_EQ(to_hex(pcapng_packet(p)),
            "06 00 00 00 38 00 00 00 00 00 00 00 01 00 00 00 02 00 00 00 17 00 00 00 17 00 00 00 "
            // version, read, serial, KAC, channel 3, exchange 0x102, 4 peer bytes
            "01 02 01 05 03 00 00 00 02 01 00 00 04 00 00 00 43 4F 4D 33 "
            "19 00 01 00 38 00 00 00");
}

TEST(Capture, StopsAtItsLimitWithANoteAsTheLastPacket) {
  const std::string path = temp_path("qelta_capture_limit.pcapng");
  const Bytes frame(100, 0x55);
  TracePacket p;
  p.bytes = frame.data();
  p.count = frame.size();
  // The sizes are measured on encoded blocks, so the limit below keeps its meaning if the encoding
  // grows or shrinks.
  const size_t header = pcapng_file_header().size();
  const size_t packet = pcapng_packet(p).size();
  // The note is a packet with direction 0 and no frame bytes. Both fields are set back afterwards,
  // because the same p is what the loop writes.
  p.direction = 0;
  p.count = 0;
  const size_t note = pcapng_packet(p, "capture stopped: the file reached its size limit").size();
  p.direction = 1;
  p.count = frame.size();
  // Room for two packets and the note, not for a third packet.
  const uint64_t limit = header + 2 * packet + note + packet / 2;
  PcapngFile* file = PcapngFile::open(path.c_str(), limit);
  ASSERT_NE(file, nullptr);
  // Two of the five writes fit. The third would leave no room for the note, so the note takes its
  // place and the later writes add nothing.
  for (int i = 0; i < 5; ++i) file->write(p);
  file->close();
  delete file;
  const Bytes bytes = file_bytes(path);
  EXPECT_LE(bytes.size(), limit);
  const std::vector<Packet> packets = packets_of(bytes);
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[1].bytes.size(), kPacketHeaderSize + frame.size());
  EXPECT_EQ(packets[2].bytes.size(), kPacketHeaderSize);
  EXPECT_EQ(packets[2].bytes[1], 0);  // a note
  EXPECT_EQ(packets[2].comment, "capture stopped: the file reached its size limit");
  std::remove(path.c_str());
}

TEST(Capture, RefusesAnUnknownFormatAndAFileThatDoesNotOpen) {
  EXPECT_EQ(qeltaSetTraceFile(temp_path("qelta_capture_x").c_str(), 3, 0), QELTA_ERR_RANGE);
  EXPECT_EQ(qeltaSetTraceFile("/nonexistent-dir/capture.pcapng", QELTA_TRACE_FORMAT_PCAPNG, 0), QELTA_ERR_FILE_OPEN);
  EXPECT_FALSE(trace_on());
}

class CaptureKac : public ::testing::Test {
 protected:
  // Runs before the members are destroyed and also after a failed ASSERT, so no trace stays
  // installed for the next test. The trace goes off before its file is removed.
  void TearDown() override {
    kac::set_agent_code(nullptr, 0);
    qeltaSetTrace(nullptr, nullptr);
    std::remove(path.c_str());
  }
  std::string path = temp_path("qelta_capture_kac.pcapng");
  test::ScriptedChannel ch{test::ScriptedChannel::Socket};
  uint8_t reply[300] = {};
  int32_t length = 0;
};

TEST_F(CaptureKac, RecordsTheExchangeWithItsHeader) {
  ASSERT_EQ(qeltaSetTraceFile(path.c_str(), QELTA_TRACE_FORMAT_PCAPNG, 0), QELTA_OK);
  const Bytes answer = test::KacReply{.payload = {0x01, 0x24}}.bytes();
  // The cut at 5 makes the exchange read twice, which gives three packets: the request and two
  // chunks.
  ch.reply_in_pieces(answer, {5});
  ASSERT_EQ(kac::read_command(ch.id(), 1, 0x01, kac::reply_of(reply, length), 500), Status::Ok);
  // The trace is switched off before the file is read back.
  ASSERT_EQ(qeltaSetTrace(nullptr, nullptr), QELTA_OK);
  const std::vector<Packet> packets = packets_of(file_bytes(path));
  ASSERT_EQ(packets.size(), 3u);
  const uint32_t exchange = le32(packets[0].bytes, 8);
  for (size_t i = 0; i < packets.size(); ++i) {
    const Bytes& b = packets[i].bytes;
    EXPECT_EQ(b[0], 1) << i;
    EXPECT_EQ(b[1], i == 0 ? QELTA_TRACE_WRITTEN : QELTA_TRACE_READ) << i;
    EXPECT_EQ(b[2], 2) << i;  // TCP: a socket channel
    EXPECT_EQ(b[3], QELTA_FAMILY_KAC) << i;
    EXPECT_EQ(le32(b, 4), ch.id()) << i;
    EXPECT_EQ(le32(b, 8), exchange) << i;  // the chunks belong to the exchange of the request
  }
  // Byte 12 is the low byte of the peer name's length. The frame follows the 16 fixed bytes and
  // that name, and the channel is the same for all packets, so one length serves both comparisons.
  const size_t peer = packets[0].bytes[12];
  EXPECT_EQ(Bytes(packets[0].bytes.begin() + 16 + peer, packets[0].bytes.end()), ch.writes()[0]);
  EXPECT_EQ(Bytes(packets[1].bytes.begin() + 16 + peer, packets[1].bytes.end()),
            Bytes(answer.begin(), answer.begin() + 5));
}

}  // namespace
}  // namespace qelta::core
