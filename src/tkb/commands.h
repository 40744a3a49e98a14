// The TKB commands as a table over ksTKBSet: each command is its code, what its request carries,
// the reply capacity it gives the transaction and what it unpacks from the reply; run() runs one
// row.
#pragma once

#include <cstdint>

#include "core/status.h"
#include "tkb_frame/frame.h"

namespace qelta::tkb {

// What a command's request data are.
enum class Layout : uint8_t {
  None,
  Block,        // the caller's bytes as they are
  Byte,         // one value byte
  Word,         // a 16-bit value, little-endian
  Clock,        // the 7 clock bytes
  TableHeader,  // table code (2 bytes), length, 00, then for a write the table data
  CardKey,      // the card field of a user record
  Users,        // a count byte and the user records
  DevicePair,   // the two bytes of a device search
  DeviceItem,   // a 00 b 00 c (read) or a 00 b 00 c length 00 data (write)
};

using tkb_frame::kNoDataCapacity;
using tkb_frame::Unpack;
using Command = tkb_frame::Command<Layout>;

// The reply capacities are the controllers' reply sizes with room to spare: 20 for a reply that
// carries no data (a 13-byte frame), 40 to 160 for the parameter, identity, clock and device
// replies, 128 for one user record, 640 for a table block. The reads never ask for more than the
// capacity, so a reply that outgrows it is cut there.
namespace cmd {
constexpr Command kReadParameter{0x01, Layout::None, 40, Unpack::Counted};
constexpr Command kWriteParameter{0x02, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kInitial{0x03, Layout::Byte, kNoDataCapacity, Unpack::Nothing};
constexpr Command kGetInfo{0x04, Layout::None, 40, Unpack::Counted};
constexpr Command kInsertUsers{0x05, Layout::Users, kNoDataCapacity, Unpack::Nothing};
constexpr Command kDeleteUser{0x06, Layout::CardKey, kNoDataCapacity, Unpack::Nothing};
constexpr Command kQueryUser{0x07, Layout::CardKey, 128, Unpack::Counted};
constexpr Command kDeleteAllUsers{0x08, Layout::None, kNoDataCapacity, Unpack::Nothing};
constexpr Command kWriteTable{0x09, Layout::TableHeader, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadTable{0x0A, Layout::TableHeader, 640, Unpack::Counted};
constexpr Command kMatrixWriteTable{0x0B, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kMatrixReadTable{0x0C, Layout::Block, 640, Unpack::Counted};
constexpr Command kWriteOtherParameter{0x0D, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadOtherParameter{0x0E, Layout::Block, 160, Unpack::Counted};
constexpr Command kWritePollingId{0x0F, Layout::Block, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadPollingId{0x10, Layout::None, 80, Unpack::Counted};
constexpr Command kWritePollingIdTimeout{0x11, Layout::Word, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadPollingIdTimeout{0x12, Layout::None, 40, Unpack::Field, 2};
constexpr Command kSearchDevice{0x13, Layout::DevicePair, 80, Unpack::Counted};
constexpr Command kReadDeviceType{0x14, Layout::None, 80, Unpack::Counted};
constexpr Command kWriteTime{0x15, Layout::Clock, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadTime{0x16, Layout::None, 40, Unpack::Field, 7};
constexpr Command kWriteAnti{0x17, Layout::Byte, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadAnti{0x18, Layout::None, 20, Unpack::Field, 1};
constexpr Command kWriteDevice{0x19, Layout::DeviceItem, kNoDataCapacity, Unpack::Nothing};
constexpr Command kReadDevice{0x1A, Layout::DeviceItem, 160, Unpack::Counted};
}  // namespace cmd

constexpr int32_t kLargestReplyCapacity = 640;
constexpr int32_t kUnpackSize = 255;  // most data bytes a reply's count byte announces

// Runs a command with `length` bytes of `data` and unpacks its reply as its row says: Counted
// zeroes the first 4 bytes of `output` (kUnpackSize bytes), copies the data bytes the reply's
// byte 9 counts (from offset 10, at most those received before the CRC) and stores their number
// in `output_length`; Field copies field_size bytes from offset 10 into `output`, or gives 1103
// when the reply ended (before its CRC) without them; Nothing leaves both alone (they may be
// null).
core::Status run(uint32_t channel, uint32_t address, const Command& command, const uint8_t* data, int32_t length,
                 int32_t* error_value, uint32_t timeout_ms, uint8_t* output = nullptr,
                 int32_t* output_length = nullptr);

// Device items (also the transport of the KR I/O units): a, b, c select the item.
constexpr int32_t kDeviceWriteArea = 280;
constexpr int32_t kDeviceHeader = 7;                                  // a 00 b 00 c length 00
constexpr int32_t kMaxDeviceData = kDeviceWriteArea - kDeviceHeader;  // 273

// ksTKBWriteDevice: 1009 for more than 273 data bytes, nothing sent.
core::Status write_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c, const uint8_t* data,
                          int32_t length, int32_t* error_value, uint32_t timeout_ms);
// ksTKBReadDevice: unpacks into `output` (kUnpackSize bytes).
core::Status read_device(uint32_t channel, uint32_t address, int32_t a, int32_t b, int32_t c, uint8_t* output,
                         int32_t* length, int32_t* error_value, uint32_t timeout_ms);

}  // namespace qelta::tkb
