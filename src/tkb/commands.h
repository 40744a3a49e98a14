// The TKB commands as a table over ksTKBSet: each command is its code and the reply capacity it
// gives the transaction; the helpers run one and unpack its reply.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::tkb {

struct Command {
  uint8_t code;
  int32_t reply_capacity;
};

namespace cmd {
constexpr Command kReadParamenter{0x01, 40};
constexpr Command kWriteParamenter{0x02, 20};
constexpr Command kInitial{0x03, 20};
constexpr Command kGetInfo{0x04, 40};
constexpr Command kInsertUsers{0x05, 20};
constexpr Command kDeleteUser{0x06, 20};
constexpr Command kQueryUser{0x07, 128};
constexpr Command kDeleteAllUsers{0x08, 20};
constexpr Command kWriteTable{0x09, 20};
constexpr Command kReadTable{0x0A, 640};
constexpr Command kMatrixWriteTable{0x0B, 20};
constexpr Command kMatrixReadTable{0x0C, 640};
constexpr Command kWriteOtherParamenter{0x0D, 20};
constexpr Command kReadOtherParamenter{0x0E, 160};
constexpr Command kWritePollingId{0x0F, 20};
constexpr Command kReadPollingId{0x10, 80};
constexpr Command kWritePollingIdTimeout{0x11, 20};
constexpr Command kReadPollingIdTimeout{0x12, 40};
constexpr Command kSearchDevice{0x13, 80};
constexpr Command kReadDeviceType{0x14, 80};
constexpr Command kWriteTime{0x15, 20};
constexpr Command kReadTime{0x16, 40};
constexpr Command kWriteAnti{0x17, 20};
constexpr Command kReadAnti{0x18, 20};
constexpr Command kWriteDevice{0x19, 20};
constexpr Command kReadDevice{0x1A, 160};
}  // namespace cmd

constexpr int32_t kLargestReplyCapacity = 640;
constexpr int32_t kUnpackSize = 255;  // most data bytes a reply's count byte announces

// Runs a command whose reply carries nothing the caller wants.
core::Status run(uint32_t channel, uint32_t address, Command command, const uint8_t* data,
                 int32_t length, int32_t* error_value, uint32_t timeout_ms);

// Runs a command and unpacks its reply: the first 4 bytes of `output` are zeroed, then the data
// bytes the reply's byte 9 counts (from offset 10, at most those received before the CRC) are
// copied and their number stored in `output_length`. `output` holds kUnpackSize bytes.
core::Status run_unpack(uint32_t channel, uint32_t address, Command command, const uint8_t* data,
                        int32_t length, uint8_t* output, int32_t* output_length,
                        int32_t* error_value, uint32_t timeout_ms);

// Runs a command and copies `size` reply bytes from offset 10 into `field`; 1103 when the reply
// ended (before its CRC) without them.
core::Status run_fetch(uint32_t channel, uint32_t address, Command command, const uint8_t* data,
                       int32_t length, uint8_t* field, int32_t size, int32_t* error_value,
                       uint32_t timeout_ms);

// Device items (also the transport of the KR I/O units): a, b, c select the item.
constexpr int32_t kDeviceWriteArea = 280;
constexpr int32_t kDeviceHeader = 7;                                  // a 00 b 00 c length 00
constexpr int32_t kMaxDeviceData = kDeviceWriteArea - kDeviceHeader;  // 273

// ksTKBWriteDevice: 1009 for more than 273 data bytes, nothing sent.
core::Status write_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c,
                          const uint8_t* data, int32_t length, int32_t* error_value,
                          uint32_t timeout_ms);
// ksTKBReadDevice: unpacks into `output` (kUnpackSize bytes).
core::Status read_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c,
                         uint8_t* output, int32_t* length, int32_t* error_value,
                         uint32_t timeout_ms);

}  // namespace qelta::tkb
