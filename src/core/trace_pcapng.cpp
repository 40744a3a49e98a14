/*
 * Builds pcapng blocks in memory and appends them to a size-limited capture file. Opening a file
 * writes the section and interface blocks first, and each traced packet then becomes one enhanced
 * packet block. A mutex covers writing and closing, so a late write after close does nothing.
 */
#include "core/trace_pcapng.h"

#include <cstring>
#include <string>

namespace qelta::core {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterfaceDescription = 0x00000001;
constexpr uint32_t kEnhancedPacket = 0x00000006;
constexpr uint16_t kOptionEnd = 0;
constexpr uint16_t kOptionComment = 1;
constexpr uint16_t kOptionApplication = 4;     // shb_userappl
constexpr uint16_t kOptionTimeResolution = 9;  // if_tsresol
// A power of ten: timestamps count units of 10^-6 second.
constexpr uint8_t kMicroseconds = 6;
// Direction of the closing note, a value no TraceDirection uses.
constexpr uint8_t kNote = 0;

constexpr const char kFullNote[] = "capture stopped: the file reached its size limit";

// Integers go in low byte first, whatever the host's byte order.
struct Block {
  std::vector<uint8_t> bytes;

  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void raw(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
  }
  void pad() {
    while (bytes.size() % 4 != 0) u8(0);
  }
  // The length field leaves out the padding: "qelta" is recorded as 5 but takes 4 + 5 + 3 = 12
  // bytes.
  void option(uint16_t code, std::string_view value) {
    u16(code);
    u16(static_cast<uint16_t>(value.size()));
    raw(value.data(), value.size());
    pad();
  }
  // Writes the total length into the head and the tail.
  std::vector<uint8_t> finish() {
    u32(0);
    const auto total = static_cast<uint32_t>(bytes.size());
    for (int i = 0; i < 4; ++i) {
      bytes[4 + i] = static_cast<uint8_t>(total >> (8 * i));
      bytes[bytes.size() - 4 + i] = static_cast<uint8_t>(total >> (8 * i));
    }
    return std::move(bytes);
  }
};

Block start(uint32_t type) {
  Block b;
  b.u32(type);
  b.u32(0);  // total length, written by finish()
  return b;
}

}  // namespace

std::vector<uint8_t> pcapng_file_header() {
  Block section = start(kSectionHeader);
  section.u32(0x1A2B3C4D);  // byte-order magic
  section.u16(1);
  section.u16(0);
  section.u32(0xFFFFFFFF);  // section length not given
  section.u32(0xFFFFFFFF);
  section.option(kOptionApplication, "qelta");
  // One 32-bit zero serves as both the end code and its zero length.
  section.u32(kOptionEnd);
  std::vector<uint8_t> out = section.finish();

  Block interface = start(kInterfaceDescription);
  interface.u16(kPcapngLinkType);
  interface.u16(0);
  interface.u32(0);  // no snap length
  const char resolution = static_cast<char>(kMicroseconds);
  interface.option(kOptionTimeResolution, std::string_view(&resolution, 1));
  interface.u32(kOptionEnd);
  const std::vector<uint8_t> second = interface.finish();
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

std::vector<uint8_t> pcapng_packet(const TracePacket& packet, std::string_view comment) {
  // The peer's length is stored in one byte, so longer text is cut at 255.
  const size_t peer = packet.peer.size() > 255 ? 255 : packet.peer.size();
  const auto captured = static_cast<uint32_t>(kPacketHeaderSize + peer + packet.count);
  Block b = start(kEnhancedPacket);
  b.u32(0);  // interface 0
  b.u32(static_cast<uint32_t>(packet.time_us >> 32));
  b.u32(static_cast<uint32_t>(packet.time_us));
  b.u32(captured);
  b.u32(captured);
  // From here to the peer text come 16 bytes, which kPacketHeaderSize must match because the
  // captured length is computed from it. Peer "COM3" with 5 data bytes gives 25 captured, 3 of
  // padding and a 60-byte block.
  b.u8(1);
  b.u8(packet.direction);
  b.u8(static_cast<uint8_t>(packet.transport));
  b.u8(packet.family);
  b.u32(packet.channel);
  b.u32(packet.exchange);
  b.u8(static_cast<uint8_t>(peer));
  b.u8(0);
  b.u16(0);
  b.raw(packet.peer.data(), peer);
  if (packet.count > 0) b.raw(packet.bytes, packet.count);
  b.pad();
  if (!comment.empty()) {
    b.option(kOptionComment, comment);
    b.u32(kOptionEnd);
  }
  return b.finish();
}

PcapngFile* PcapngFile::open(const char* path, uint64_t limit) {
  if (path == nullptr || *path == '\0') return nullptr;
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return nullptr;
  const std::vector<uint8_t> head = pcapng_file_header();
  if (std::fwrite(head.data(), 1, head.size(), out) != head.size() || std::fflush(out) != 0) {
    std::fclose(out);
    return nullptr;
  }
  // The size starts at the header's length, so the limit covers the whole file.
  return new PcapngFile(out, limit == 0 ? kDefaultCaptureLimit : limit, head.size());
}

void PcapngFile::write(const TracePacket& packet) {
  std::lock_guard<std::mutex> hold(lock_);
  if (out_ == nullptr || full_) return;
  std::vector<uint8_t> block = pcapng_packet(packet);
  TracePacket note = packet;
  note.direction = kNote;
  note.bytes = nullptr;
  note.count = 0;
  const std::vector<uint8_t> last = pcapng_packet(note, kFullNote);
  // Room for the closing note is kept with every packet. With limit 1000, size 700, block 200 and
  // note 120, the sum is 1020, so the note is written instead and capturing ends.
  if (size_ + block.size() + last.size() > limit_) {
    full_ = true;
    // The note carries this packet's peer, so it can be longer than the room kept before.
    if (size_ + last.size() > limit_) return;
    block = last;
  }
  std::fwrite(block.data(), 1, block.size(), out_);
  // Flushed per block, so finished blocks don't wait in the stdio buffer.
  std::fflush(out_);
  size_ += block.size();
}

// Can be called again: the null pointer marks the file closed.
void PcapngFile::close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (out_ != nullptr) std::fclose(out_);
  out_ = nullptr;
}

}  // namespace qelta::core
