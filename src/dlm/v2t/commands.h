// The V2T reader commands, each one exchange (transaction.h) and a check of its reply.
#pragma once

#include <cstdint>

#include "core/status.h"

namespace qelta::dlm::v2t {

constexpr int32_t kTemplateSize = 536;
constexpr int32_t kMaxVersionText = 255;

// Fills a seed block with the seed value, derives the session key from it and puts it in force,
// then sends the block in plain form; the reply is deciphered with the new key. A reply with
// data: 1103.
core::Status start_encrypt(uint32_t channel, uint32_t timeout_ms);
core::Status beep(uint32_t channel, int32_t selector, uint8_t value, uint32_t timeout_ms);
// Mode 2 carries two time bytes after the LED value and mode.
core::Status led(uint32_t channel, int32_t selector, uint8_t value, uint8_t mode, uint8_t time_value,
                 uint32_t timeout_ms);
// `text` receives as many bytes as reply byte 2 says, not NUL-terminated; a reply shorter than
// that: 1003, nothing copied.
core::Status version(uint32_t channel, int32_t selector, uint8_t* text, uint32_t timeout_ms);
core::Status change_bank(uint32_t channel, int32_t selector, uint16_t bank, uint32_t timeout_ms);
// `out` receives the kTemplateSize template bytes. Length field other than 0x021D or a first
// data byte other than 0: 1103; a reply that stops short of the template: 1003.
core::Status get_template(uint32_t channel, int32_t selector, uint8_t* out, uint32_t timeout_ms);

}  // namespace qelta::dlm::v2t
