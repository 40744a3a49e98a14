// The card operations: fixed sequences of RF-SIM requests (connect, SELECT, GET CHALLENGE, a read
// or an update), each sent with write_command and its reply checked; the first failing step
// ends the operation with its code. The reply buffer (at least 121 bytes) keeps the reply of the
// last step sent and `reply_length` its length; the caller's length on entry is not used. Each
// operation clears the first four bytes of the reply buffer first, and each step the bytes of
// the reply before it.
//
// The connect step sends the low 16 bits of the time-out as its wait value. Requests that would
// not fit their frame or MAC input give 1009, selectors outside the listed values and card
// numbers that are not hexadecimal 1013, all with nothing sent. A GET CHALLENGE reply too short
// to carry the challenge gives 1003.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::dlm::rfsim {

constexpr int32_t kMaxWriteData = 248;         // plain UPDATE BINARY: payload 7 + data
constexpr int32_t kMaxSecuredWriteData = 242;  // header, Lc and data form the MAC input
constexpr int32_t kCardNumberDigits = 12;

struct CardCall {
  uint32_t channel;
  uint8_t* reply;
  int32_t* reply_length;
  uint32_t timeout_ms;
};

core::Status connect_card(const CardCall& call, uint16_t wait);
core::Status disconnect_card(const CardCall& call, uint16_t value);
// Connect, SELECT of the main application, READ BINARY of file 1A.
core::Status read_card(const CardCall& call);
// Connect, SELECT of the main application, UPDATE BINARY of file 1A at 0x19 with the data.
core::Status write_card(const CardCall& call, const uint8_t* data, int32_t length);
// Connect, SELECT of the second application, READ BINARY of 10 bytes of file 15.
core::Status read_card_second(const CardCall& call);

// Connect, SELECT, GET CHALLENGE, READ BINARY of file 1A with a retail MAC under `key`.
core::Status read_card_secured(const CardCall& call, const uint8_t key[16]);
// SELECT, GET CHALLENGE, UPDATE BINARY of file 1A at 0x14 (selector 9) or 0x18 (selector 12),
// MACed under the key the cryptogram holds (deciphered with the key-encryption key).
core::Status write_card_number_secured(const CardCall& call, const uint8_t cryptogram[16], const uint8_t* data,
                                       int32_t length, int32_t selector);
// Connect, SELECT, GET CHALLENGE, UPDATE BINARY of file 1A at `offset`, MACed under the default
// card key.
core::Status write_card_secured(const CardCall& call, const uint8_t* data, uint8_t offset, int32_t length);
// Connect, SELECT, GET CHALLENGE, WRITE KEY of the default card key under the transport key.
core::Status write_key_default(const CardCall& call);
// SELECT, GET CHALLENGE, WRITE KEY of the key the cryptogram holds, under the current key.
core::Status write_key_secured(const CardCall& call, const uint8_t current_key[16], const uint8_t cryptogram[16]);
// SELECT of the NM application, GET CHALLENGE, UPDATE BINARY of NM file 16, 17 or 18 (selector
// 1, 2, 3) with the card number: the text's first characters (at most 12, up to a NUL; a
// negative length counts as 0) over "ffffffffffff", as 6 bytes.
core::Status write_card_number_nm(const CardCall& call, const uint8_t key[16], const char* text, int32_t text_length,
                                  int32_t selector);
// SELECT of the NM application, GET CHALLENGE, WRITE KEY of NM key 1, 2 or 3.
core::Status write_key_nm(const CardCall& call, const uint8_t key[16], const uint8_t new_key[16], int32_t selector);

// The reader's RF-SIM parameter block: a DLM write of command 41 with the mode byte and the 32
// bytes of the block deciphered with the key-encryption key.
core::Status set_parameter(uint32_t channel, uint32_t address, uint8_t mode, const uint8_t block[32],
                           uint32_t timeout_ms);

}  // namespace qelta::dlm::rfsim
