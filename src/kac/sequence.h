// The KAC sequence counter: one 8-bit counter for the whole process, used by every read, write,
// read/write, RQF and polling request. Its value goes into request byte 1 and is then advanced
// (255 is followed by 0). Atomic, so that transactions on several threads never corrupt it;
// nothing depends on two requests carrying different values.
#pragma once

#include <cstdint>

namespace qelta::kac {

// Returns the value for the next request and advances the counter.
uint8_t take_sequence();

// The value the next request will carry, and setting it (tests, diagnostics).
uint8_t peek_sequence();
void set_sequence(uint8_t value);

}  // namespace qelta::kac
