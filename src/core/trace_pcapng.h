// The trace as a pcapng capture: one section, one interface on link type 147 (user 0), one
// enhanced packet block per frame written, chunk read or datagram. Each packet starts with a
// small header that says where the bytes went, followed by the bytes as the trace shows them
// (secrets masked):
//
//   offset size  field
//   0      1     header version, 1
//   1      1     direction: 1 written, 2 read, 3 datagram sent, 4 datagram received,
//                0 a note (no bytes; the packet's comment says what happened)
//   2      1     transport: 1 serial, 2 TCP, 3 UDP
//   3      1     family of the export that moved the bytes (QELTA_FAMILY_ numbering, 0 unknown)
//   4      4     channel id, little-endian (0 for datagrams)
//   8      4     exchange number, little-endian: the frame written and the chunks read after it
//                on the same channel share it, so a reader can put a reply back together
//   12     1     P, length of the peer name
//   13     3     0
//   16     P     peer: "COM3", "127.0.0.1:4001", ... (ASCII, not terminated)
//   16+P   ...   the bytes
//
// The time of a packet is its block's time stamp (microseconds since 1970, UTC).
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

namespace qelta::core {

constexpr uint16_t kPcapngLinkType = 147;
constexpr size_t kPacketHeaderSize = 16;
constexpr uint64_t kDefaultCaptureLimit = 64ull * 1024 * 1024;

enum class Transport : uint8_t { Serial = 1, Tcp = 2, Udp = 3 };

struct TracePacket {
  uint8_t direction = 0;
  Transport transport = Transport::Tcp;
  uint8_t family = 0;
  uint32_t channel = 0;
  uint32_t exchange = 0;
  std::string_view peer;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  uint64_t time_us = 0;  // since 1970, UTC
};

// The blocks as bytes (pure). The section header and the interface description open a file.
std::vector<uint8_t> pcapng_file_header();
std::vector<uint8_t> pcapng_packet(const TracePacket& packet, std::string_view comment = {});

// A capture file being written. Every packet goes out with one write and is flushed, so a file
// cut short by a crash holds every packet before the last one whole. Once the next packet would
// take the file beyond `limit` bytes, a note saying so is the last packet and nothing more is
// written.
class PcapngFile {
 public:
  // Creates (or empties) the file and writes its header; nullptr when it cannot. A limit of 0
  // means the default.
  static PcapngFile* open(const char* path, uint64_t limit);
  ~PcapngFile() { close(); }
  PcapngFile(const PcapngFile&) = delete;
  PcapngFile& operator=(const PcapngFile&) = delete;
  void write(const TracePacket& packet);
  void close();

 private:
  PcapngFile(std::FILE* out, uint64_t limit, uint64_t size) : out_(out), limit_(limit), size_(size) {}
  std::mutex lock_;
  std::FILE* out_;
  uint64_t limit_;
  uint64_t size_;
  bool full_ = false;
};

}  // namespace qelta::core
