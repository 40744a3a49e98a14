// The ZWL exchange that every ZWL and BLX command is built on, and the receive-only read of a
// frame that the unit pushes: two rows of the exchange policy table over the one exchange. Both
// assemble the reply from as many chunks as it takes: the header says how long the frame is, and
// nothing behind the frame is consumed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/status.h"
#include "zwl/frame.h"

namespace qelta::zwl {

constexpr uint32_t kReplyPauseMs = 200;

// One transaction: clear, write the request frame, wait 200 ms, read the reply frame.
// `reply` must hold capacity + 1 bytes; `reply_length` is the capacity on entry (below 1: 65600)
// and the number of bytes received on return (left alone when the clear, the write or the first
// read fails); the part of a frame beyond the capacity is read and dropped. `error_value` (may be
// null) receives the unit's error value for status 0x01. 1009 for a data length outside 0..65540
// (nothing sent); 1103 for a frame that stays short.
core::Status transact(uint32_t channel, uint16_t command, const uint8_t* data, int32_t length, uint8_t* reply,
                      int32_t& reply_length, uint32_t* error_value, uint32_t timeout_ms);

// A request frame's work area, sized to the request: inside the object for the short requests
// of most commands, on the heap for the long ones (a bulk insert, a table write), so that no
// export needs 64 KiB of the host's stack. Request data may be a password: the area is wiped
// when it goes.
class RequestFrame {
 public:
  explicit RequestFrame(size_t data_size);
  ~RequestFrame();
  RequestFrame(const RequestFrame&) = delete;
  RequestFrame& operator=(const RequestFrame&) = delete;

  bool usable() const { return frame_ != nullptr; }  // false: the heap area was not had
  uint8_t* data() { return frame_ + kHeaderSize; }   // data_size bytes behind the header
  uint8_t* frame() { return frame_; }

 private:
  static constexpr size_t kInlineData = 512;
  uint8_t inline_[kHeaderSize + kInlineData];
  std::unique_ptr<uint8_t[]> heap_;
  uint8_t* frame_;
  size_t size_;
};

// The same, for data already composed in frame.data(): `length` bytes of it are sent.
core::Status transact(uint32_t channel, uint16_t command, RequestFrame& frame, int32_t length, uint8_t* reply,
                      int32_t& reply_length, uint32_t* error_value, uint32_t timeout_ms);

// Reads one frame without sending anything (the first four bytes of `buffer` are zeroed first);
// lengths and results as in transact.
core::Status read_frame(uint32_t channel, uint8_t* buffer, int32_t& length, uint32_t* error_value, uint32_t timeout_ms);

}  // namespace qelta::zwl
