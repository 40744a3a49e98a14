// The TKB frame, which the TKB system controllers and the QV elevator controllers both speak:
// pure builders and checks, bytes in and bytes out, no I/O.
//
// Request: 19 00 addr-lo addr-hi 00 00 kind ~L L command data... crc-lo crc-hi 03, where
// L = data length + 1 (the command byte counts) modulo 256 and the CRC-16/ARC covers every byte
// before it. Reply: status at offset 7, data count at 9, error value at 10..11 (little-endian),
// command data from offset 10, CRC over bytes 0..N-4 at N-3..N-2, end byte 0x03 at N-1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/status.h"

namespace qelta::tkb_frame {

constexpr uint8_t kStartByte = 0x19;
constexpr uint8_t kEndByte = 0x03;
constexpr uint8_t kSetKind = 0x02;      // request kind of a command with data
constexpr uint8_t kPollKind = 0x10;     // request kind of a polling command
constexpr uint8_t kRestartKind = 0x11;  // request kind of the restart frame

constexpr int32_t kFrameOverhead = 13;    // request bytes besides the data
constexpr int32_t kPollRequestSize = 13;  // a request without data
constexpr int32_t kMinReply = 13;         // shortest reply a controller sends
constexpr int32_t kMaxData = 65540;       // most data bytes one request carries
// The reply capacity a caller selects with a length below 1: the controllers' receive buffer.
constexpr int32_t kDefaultReplyCapacity = 65600;
constexpr int32_t kReplyStatusOffset = 7;
constexpr int32_t kReplyCountOffset = 9;  // data count of the read commands' replies
constexpr int32_t kReplyDataOffset = 10;  // command data of a reply start here
constexpr int32_t kReplyTrailer = 3;      // CRC and end byte after the data

// Composes a request into `out` (at least length + 13 bytes) and returns its size,
// length + 13. Only the low 16 bits of `address` and the low 8 of `command` travel; `data` may
// be null when `length` is 0. The caller bounds `length` (kMaxData).
int32_t build_request(uint8_t* out, uint32_t address, uint8_t kind, uint32_t command, const uint8_t* data,
                      int32_t length);

// The 13-byte polling request (kind 0x10, no data): bytes 6..8 are 10 FE 01.
int32_t build_poll_request(uint8_t out[kPollRequestSize], uint32_t address, uint32_t command);

// The 13-byte restart frame: 19 00 addr 00 00 00 11 FE 01 00 crc-lo crc-hi 03. Only the low
// 8 bits of the address are sent; byte 3 stays 0.
int32_t build_restart_request(uint8_t out[kPollRequestSize], uint32_t address);

// Whether the reply's last-but-one pair holds the CRC of the bytes before it. Fewer than 3
// bytes never close: the completion loop then keeps reading.
bool crc_closes(const uint8_t* reply, size_t count);

// Whether the last received byte is the end byte (false for an empty reply).
bool ends_frame(const uint8_t* reply, int32_t count);

// Which column of the status table applies: the TKB commands with data, the C-named polling
// command, the bare read and the restart map 0x02 to 1106; the typed polling command and the QV
// commands map it to 1006.
enum class StatusColumn { Set, Typed };

// The status byte of a reply to a status code: 00 -> 0, 01 -> 1001, 02 -> 1106 (Set) or 1006
// (Typed), 03 -> 1007, 04 -> 1008, anything else 0.
core::Status map_status(uint8_t status_byte, StatusColumn column);

// The controller's 16-bit error value (reply bytes 10..11, little-endian); 0 when the reply is
// too short to hold it.
uint16_t error_value(const uint8_t* reply, int32_t count);

// The reply bytes before the CRC that follow offset 10 (0 for a shorter reply).
int32_t data_received(int32_t count);

// What a command's reply gives back.
enum class Unpack : uint8_t {
  Nothing,
  Counted,  // the data bytes that reply byte 9 counts, from offset 10 (at most 255)
  Field,    // a fixed number of bytes from offset 10
};

// Unpacks a reply of `count` received bytes. Counted: the first 4 bytes of `out` set to 0, then
// the data count of reply byte 9, cut to the data bytes actually received before the CRC,
// copied from offset 10, and their number stored in `out_length`. Field: `field_size` bytes from
// offset 10 into `out`, or `missing` when the reply ended (before its CRC) without them. Nothing
// leaves both alone (they may be null).
// One row of a command table over this frame: the command code, what its request carries (a
// family's own Layout), the reply capacity it gives the exchange and what it unpacks.
template <typename Layout>
struct Command {
  uint8_t code;
  Layout request;
  int32_t reply_capacity;
  Unpack reply;
  int32_t field_size = 0;  // Unpack::Field
};

// The reply capacity of a command whose reply carries no data (a 13-byte frame, with room).
constexpr int32_t kNoDataCapacity = 20;

core::Status unpack(Unpack how, int32_t field_size, core::Status missing, const uint8_t* reply, int32_t count,
                    uint8_t* out, int32_t* out_length);

// Whether the outputs that unpack() writes were given: Counted needs both, Field the output,
// Nothing neither. Checked before the exchange, so that a missing one sends nothing.
bool unpack_outputs_present(Unpack how, const uint8_t* out, const int32_t* out_length);

}  // namespace qelta::tkb_frame
