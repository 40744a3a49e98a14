#include "dlm/v2t/frame.h"

#include <cstring>

#include "qelta/codecs.h"

namespace qelta::dlm::v2t {

using core::Status;

int32_t build_request(uint8_t* out, uint8_t command, const uint8_t* data, int32_t data_length) {
  const int32_t n = data_length > 0 ? data_length : 0;
  if (n > kMaxData || (n > 0 && data == nullptr)) return 0;
  out[0] = command;
  core::put_be16(out + 1, static_cast<uint32_t>(n));
  if (n > 0) std::memcpy(out + kHeaderSize, data, static_cast<size_t>(n));
  return n + kHeaderSize;
}

Status reply_result(const uint8_t* reply) {
  switch (reply[kResultOffset]) {
    case kResultOk:
      return Status::Ok;
    case kResultErrorNumber:
      // The reader's own number is the status; callers tell it from the library's codes, which
      // all lie at 1001 and above, by its range.
      return reply[kErrorNumberOffset] == 0 ? Status::DeviceError : static_cast<Status>(reply[kErrorNumberOffset]);
    default:
      return Status::Transfer;
  }
}

uint16_t announced_length(const uint8_t* reply) { return core::get_be16(reply + kLengthOffset); }

}  // namespace qelta::dlm::v2t
