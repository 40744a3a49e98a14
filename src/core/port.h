// An open serial port or TCP connection. The channel table holds ports and the transfer
// operations dispatch to them; a test can place a scripted port in a channel slot.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::core {

class Port {
 public:
  virtual ~Port() = default;

  // One receive of at most `size` bytes into `buffer`.
  // Serial: Ok with count > 0; ZeroTransfer when the attempt ended with nothing received (the
  // port's own time-outs); Timeout when `timeout_ms` ran out first. Socket: Ok (count 0 means the
  // peer closed); Timeout; Wait; Transfer when the receive failed.
  virtual Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) = 0;

  // Sends all `length` bytes within `timeout_ms`; `written` is what the device accepted.
  virtual Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) = 0;

  // Discards pending input and output. 0, or the platform's error number.
  virtual int32_t purge() = 0;
};

}  // namespace qelta::core
