// The RF-SIM frame, as pure functions: the request a card reader takes (connect, disconnect or
// one APDU for the card), the reply's closing test and its validation, and the card's APDU
// templates. No I/O here.
//
// Request: 02 00 P payload XOR(payload) 03, P = payload bytes (at most 255).
// Reply: 02 00 Q result status data XOR 03; Q counts the bytes from the result byte to the last
// data byte, and the XOR byte covers those Q bytes.
#pragma once

#include <cstdint>
#include <span>

#include "core/status.h"

namespace qelta::dlm::rfsim {

constexpr uint8_t kFrameStart = 0x02;
constexpr uint8_t kEndOfText = 0x03;
constexpr int32_t kFrameOverhead = 5;
constexpr size_t kFrameHeader = 3;    // 02 00 P
constexpr int32_t kMaxPayload = 255;  // P fits in one byte
// Tunnelled through the reader's pass-through, the frame is the data of one DLM write request.
constexpr int32_t kMaxTunnelledPayload = 249;
constexpr int32_t kWorkBuffer = 280;  // requests and the library's own replies
constexpr int32_t kDefaultCapacity = 276;
constexpr int32_t kMinReply = 7;
constexpr int32_t kReplyLengthOffset = 2;  // Q
constexpr int32_t kReplyResultOffset = 3;
constexpr int32_t kReplyStatusOffset = 4;
constexpr int32_t kReplyDataOffset = 5;  // an APDU's response
constexpr int32_t kReplyTrailer = 2;     // XOR byte and end byte

// Composes the frame for `length` payload bytes (none when 0 or below) into `out` (kWorkBuffer
// bytes) and returns its length; 0 when the payload is longer than kMaxPayload.
int32_t build_frame(uint8_t* out, const uint8_t* payload, int32_t length);

// Whether reply[count - 2] is the XOR of the Q bytes from offset 3, those bytes lying before it.
// Fewer than five bytes never match.
bool checksum_matches(const uint8_t* reply, int32_t count);
// The re-reads stop once the checksum matches and the end byte has arrived.
bool reply_closes(const uint8_t* reply, int32_t count);

// Checks a reply: XOR byte wrong 1106; fewer than 7 bytes 1003; no end byte 1005; then the
// reader's status byte.
core::Status check_reply(const uint8_t* reply, int32_t count);

// Reader status byte: 00 -> 0, 01 -> 1010, 05 -> 1006, 06 -> 1007, 07 -> 1008, anything else 0.
core::Status map_status(uint8_t status);

// A payload as it is built, in a zeroed work area of its own.
struct Payload {
  uint8_t bytes[kWorkBuffer] = {};
  int32_t size = 0;
  // Appends as far as the work area allows; the card operations check their lengths first.
  Payload& add(std::span<const uint8_t> more);
  Payload& add(uint8_t byte) { return add(std::span<const uint8_t>(&byte, 1)); }
};

// The reader's requests: activate the card (the wait value high byte first), deactivate it, or
// pass one APDU to it.
Payload connect_payload(uint16_t wait);
Payload disconnect_payload(uint16_t value);
Payload apdu_payload();  // A2 33; the APDU bytes follow

// The card's fixed commands and key-record headers, held as hexadecimal text and converted once.
enum class Apdu {
  SelectMain,       // SELECT of the main application
  SelectSecond,     // SELECT of the second application
  SelectNm,         // SELECT of the NM application
  ReadNumberFile,   // READ BINARY of file 1A from offset 0, Le 00
  UpdateNumber,     // UPDATE BINARY of file 1A at 0x19 (Lc and data follow)
  ReadSecondFile,   // READ BINARY of file 15, 10 bytes from offset 0x0A
  GetChallenge,     // GET CHALLENGE, 4 bytes
  SecuredRead,      // secured READ BINARY of file 1A, Lc 04 (the MAC follows)
  SecuredUpdate14,  // secured UPDATE BINARY of file 1A at 0x14
  SecuredUpdate18,  // ... at 0x18
  SecuredUpdate,    // ... the offset byte follows
  NmUpdate1,        // secured UPDATE BINARY at 0x0A of the NM files 16, 17, 18
  NmUpdate2,
  NmUpdate3,
  WriteKey,      // secured WRITE KEY, Lc 1C
  KeyRecord,     // header of the main application's key record (the key follows)
  NmKeyRecord1,  // headers of the NM key records, keys 1, 2, 3
  NmKeyRecord2,
  NmKeyRecord3,
};
std::span<const uint8_t> apdu(Apdu which);

}  // namespace qelta::dlm::rfsim
