// The device side of a link: a simulated device reads requests from and writes replies to a
// Stream, whether it is served over loopback TCP or a pseudo-terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace qelta::sim {

class Stream {
 public:
  virtual ~Stream() = default;
  // Bytes read (> 0), 0 when nothing came within `timeout_ms`, -1 when the link is closed or
  // the server is stopping.
  virtual int read(uint8_t* buffer, size_t capacity, int timeout_ms) = 0;
  virtual bool write(const uint8_t* data, size_t length) = 0;
  // Ends the link as a device that loses power mid-frame does (a TCP connection is shut down; a
  // serial line cannot be hung up, so a pseudo-terminal stays open).
  virtual void hang_up() {}

  bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
  // Writes `bytes` in pieces that end at the given offsets, pausing `gap_ms` between them, as a
  // device on a slow line or a busy TCP stack would deliver them.
  bool write_in_pieces(const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts, int gap_ms);
  // Reads until `wanted` bytes have arrived or nothing more comes within `timeout_ms`.
  std::vector<uint8_t> read_some(size_t wanted, int timeout_ms);
};

// What a device does with a connection: serve it until the stream closes.
using Session = std::function<void(Stream&)>;

}  // namespace qelta::sim
