// The DLM frame, as pure functions: request composition, reply closing and validation, and the
// records of a poll reply. No I/O here.
//
// Request: 24, kind flag (01 read, else 00), address, 00, request kind, ~L, L, command, data,
// 03, CRC-16/ARC over everything before it (low byte first); L = data bytes + 1. Unlike the TKB
// and KAC frames the end-of-text byte stands before the CRC.
// Reply: status byte at offset 6, L at 8, data from 10, then 03 and the CRC.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/clock.h"
#include "core/status.h"
#include "qelta.h"

namespace qelta::dlm {

enum class Kind : uint8_t { Read = 0x00, Write = 0x01, Poll = 0x10, Restart = 0x11 };

constexpr uint8_t kStartByte = 0x24;
constexpr uint8_t kEndOfText = 0x03;
constexpr int32_t kMaxData = 254;         // L must fit in one byte
constexpr int32_t kRequestOverhead = 11;  // a request without data
constexpr int32_t kMaxRequest = kMaxData + kRequestOverhead;
constexpr int32_t kRequestDataOffset = 8;
constexpr int32_t kMinReply = 11;
constexpr int32_t kReplyStatusOffset = 6;
constexpr int32_t kReplyLengthOffset = 8;
constexpr int32_t kReplyDataOffset = 10;
constexpr int32_t kReplyTrailer = 3;  // end-of-text byte and CRC

// Composes a request into `out` (kMaxRequest bytes) and returns its length, or 0 when the data
// is longer than kMaxData (nothing composed). A data length of 0 or below carries no data.
int32_t build_request(uint8_t* out, uint32_t address, Kind kind, uint32_t command, const uint8_t* data,
                      int32_t data_length);

// Whether the first `count` bytes end with the CRC of the bytes before it. Fewer than two bytes
// never close.
bool reply_closes(const uint8_t* reply, size_t count);

// Checks a closed reply: fewer than 11 bytes 1003, no end-of-text byte before the CRC 1005, then
// the reader's status byte.
core::Status check_reply(const uint8_t* reply, int32_t count);

// Reader status byte: 00 -> 0, 01 -> 1001, 02 -> 1006, 03 -> 1007, 04 -> 1008, 05 -> 1009,
// anything else 0.
core::Status map_status(uint8_t status);

// Whether a closed reply of `count` bytes carries `size` bytes at `offset` ahead of its end
// byte, so that a command can take its fields from there.
constexpr bool holds_field(int32_t count, int32_t offset, int32_t size) {
  return offset >= 0 && size >= 0 && offset + size <= count - kReplyTrailer;
}

// ---- Poll replies ----
// L at offset 8 (at least 6 when the reply counts), record count K at 9, records from 10. A
// record: three bytes not examined, then the type: 00 event (a 16-bit little-endian value; 6
// bytes), 05 card (a subtype; subtypes 01, 02, 05 carry a length n and min(n, 20) card bytes,
// 6 + min(n, 20) bytes in all; other subtypes 7 bytes).
constexpr int32_t kPollMinLength = 6;
constexpr int32_t kPollCountOffset = 9;
constexpr int32_t kPollRecordsOffset = 10;
constexpr int32_t kCardDataLimit = 20;

struct PollEntry {
  uint16_t key = 0;               // the event value, or the card subtype
  const uint8_t* card = nullptr;  // card bytes inside the reply (card_length of them)
  int32_t card_length = 0;
  int32_t length = 0;  // bytes the record takes in the reply
};

// Decodes the record at reply[pos], which must lie whole before `end` (the first byte after the
// records: the end-of-text byte). False for a record of an unknown type, which has no known
// length, or one cut off by `end`.
bool decode_poll_entry(const uint8_t* reply, int32_t pos, int32_t end, PollEntry& entry);

// The host's record of one poll entry: the time stamp, the card bytes, the reader address and
// the key, as DlmPollRecord lays them out.
void fill_poll_record(const PollEntry& entry, uint32_t address, const core::LocalTime& time, DlmPollRecord& out);

// Acknowledgements: the key selects the delete command that makes the reader drop a record.
constexpr uint8_t kDeleteEvent = 0x00;
constexpr uint8_t kDeleteCard = 0x05;
constexpr uint8_t acknowledgement_for(uint16_t key) { return key < 10 ? kDeleteCard : kDeleteEvent; }

}  // namespace qelta::dlm
