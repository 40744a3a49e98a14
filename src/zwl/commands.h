// The ZWL and BLX commands as a table over the transaction: each command is its code, the layout
// of its request data, the reply capacity it reads with and what it takes from the reply. The
// helpers run one and unpack its reply.
//
// Where the capacities come from: most commands read their reply into a 280-byte buffer, so the
// capacity is 279 (one byte stays for the channel read's terminating zero): the header and up
// to 267 data bytes. Login and logout read the header alone (12). The password change and the
// table write read into 28-byte buffers (27); the user lookup into 128 bytes (127: at most 115
// data bytes); the table read into 20480 bytes (20479: the largest table, 19200 bytes, and the
// header fit).
#pragma once

#include <cstdint>
#include <span>

#include "core/status.h"

namespace qelta::zwl {

class RequestFrame;

// What a command takes from its reply.
enum class Unpack : uint8_t {
  Status,  // the status byte alone
  Data,    // the reply data to the caller, the first 4 bytes of the output zeroed first
  Record,  // the reply data to the caller as they are
  Field,   // `field_size` data bytes at the start of the data, which must all have arrived
};

// The request data a command sends: `kCallerData` when the caller's bytes go as they are,
// else their fixed number (the export composes them).
constexpr int32_t kCallerData = -1;

struct Command {
  uint16_t code;
  int32_t request_size;  // fixed data bytes, or kCallerData
  int32_t reply_capacity;
  Unpack unpack;
  int32_t field_size = 0;  // Unpack::Field
};

constexpr int32_t kSmallReplyCapacity = 279;
constexpr int32_t kHeaderOnlyCapacity = 12;
constexpr int32_t kShortReplyCapacity = 27;
constexpr int32_t kQueryReplyCapacity = 127;
constexpr int32_t kTableReplyCapacity = 20479;
constexpr int32_t kReplyDataLimit = kSmallReplyCapacity - 12;  // 267

namespace cmd {
// Session. A login of kind k above 0 is 0x0500 + k; a logout of any kind above 0 is 0x0508.
constexpr Command kLogin{0x0101, kCallerData, kHeaderOnlyCapacity, Unpack::Status};
constexpr uint16_t kKindLoginBase = 0x0500;
constexpr Command kLogout{0x0102, 0, kHeaderOnlyCapacity, Unpack::Status};
constexpr Command kKindLogout{0x0508, 0, kHeaderOnlyCapacity, Unpack::Status};
constexpr Command kChangePassword{0x0103, kCallerData, kShortReplyCapacity, Unpack::Status};
// Network settings over the connection: address, subnet mask, gateway (4 bytes each, network
// order); the reply is the header alone.
constexpr Command kChangeAddress{0x0104, 12, kHeaderOnlyCapacity, Unpack::Status};
// Configuration.
constexpr Command kOnLine{0x0100, 0, kSmallReplyCapacity, Unpack::Status};
constexpr Command kInitial{0x0105, 1, kSmallReplyCapacity, Unpack::Status};  // what to initialise
constexpr Command kInfo{0x0106, 0, kSmallReplyCapacity, Unpack::Data};
constexpr Command kWriteParameters{0x0207, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kReadParameters{0x0208, 0, kSmallReplyCapacity, Unpack::Data};
constexpr Command kSetPollingId{0x0301, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kGetPollingId{0x0302, 0, kSmallReplyCapacity, Unpack::Data};
// The polling time-out: 16 bits, little-endian, both ways.
constexpr Command kSetPollingTimeout{0x0303, 2, kSmallReplyCapacity, Unpack::Status};
constexpr Command kGetPollingTimeout{0x0304, 0, kSmallReplyCapacity, Unpack::Field, 2};
// Device search: first and last device number.
constexpr Command kSearchDevice{0x0305, 2, kSmallReplyCapacity, Unpack::Data};
constexpr Command kDeviceType{0x0306, 0, kSmallReplyCapacity, Unpack::Data};
// The clock: 7 BCD bytes (year, month, day, day of the week, hour, minute, second), both ways.
constexpr Command kWriteClock{0x0307, 7, kSmallReplyCapacity, Unpack::Status};
constexpr Command kReadClock{0x0308, 0, kSmallReplyCapacity, Unpack::Field, 7};
// Pass-through: device number (16 bits), first, 0x00, second; the write adds the length byte,
// 0x00 and up to 255 data bytes.
constexpr Command kWriteDevice{0x0401, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kReadDevice{0x0402, 5, kSmallReplyCapacity, Unpack::Data};
// Memory tables: start address and count (16 bits each, little-endian), the write then the data.
constexpr Command kWriteTable{0x0209, kCallerData, kShortReplyCapacity, Unpack::Status};
constexpr Command kReadTable{0x020A, 4, kTableReplyCapacity, Unpack::Record};
// Users: one record; a user ID; the bulk inserts a count (4 bytes, or 1) and the records.
constexpr Command kInsertUser{0x0201, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kDeleteUser{0x0202, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kUpdateUser{0x0203, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kQueryUser{0x0204, kCallerData, kQueryReplyCapacity, Unpack::Record};
constexpr Command kInsertAllUsers{0x0205, kCallerData, kSmallReplyCapacity, Unpack::Status};
constexpr Command kDeleteAllUsers{0x0206, 0, kSmallReplyCapacity, Unpack::Status};
constexpr Command kInsertMultiUsers{0x020F, kCallerData, kSmallReplyCapacity, Unpack::Status};
// The BLX alarm unit: every request names the BLX unit, then 0x00; release adds the release
// value, on/off two 16-bit little-endian output masks.
constexpr Command kBlxRelease{0x0403, 3, kSmallReplyCapacity, Unpack::Status};
constexpr Command kBlxOnOff{0x0404, 6, kSmallReplyCapacity, Unpack::Status};
constexpr Command kBlxGetStatus{0x0405, 2, kSmallReplyCapacity, Unpack::Data};
}  // namespace cmd

// Runs a command whose reply gives its status byte alone; the reply goes to a scratch buffer.
core::Status run(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint32_t* error_value,
                 uint32_t timeout_ms);

// The same, for a long request composed in `frame` (`length` data bytes).
core::Status run(uint32_t channel, const Command& command, RequestFrame& frame, int32_t length, uint32_t* error_value,
                 uint32_t timeout_ms);

// Runs a command whose reply data (at most 267 bytes) go to the caller (Unpack::Data,
// Unpack::Record): on success the data are copied to `out` and their number stored in
// `out_length`; on failure neither is written. `out` holds 267 bytes (or at least the data the
// unit sends, and 4). A null `out` or `out_length` is refused (1015) before anything is sent.
core::Status run_data(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint8_t* out,
                      int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms);

// Runs a command whose reply carries a fixed field (Unpack::Field): its field_size bytes go to
// `field`; 1003 when the reply did not carry them all.
core::Status run_field(uint32_t channel, const Command& command, std::span<const uint8_t> data, uint8_t* field,
                       uint32_t* error_value, uint32_t timeout_ms);

}  // namespace qelta::zwl
