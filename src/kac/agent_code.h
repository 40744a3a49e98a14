// The KAC agent code store: 5 bytes for the whole process, all 0 when the library is loaded.
// Bytes 0..2 go into the header of read, write and RQF requests (scrambled); bytes 3 and 4 are
// kept but never sent. The store is read and written as one atomic word, so a request never
// sees half of a change.
#pragma once

#include <array>
#include <cstdint>

namespace qelta::kac {

constexpr int32_t kAgentCodeSize = 5;

// Clears the store and copies `count` bytes into it: a count above 5 stores 5 bytes, a count
// below 1 (or a null pointer) stores none.
void set_agent_code(const uint8_t* bytes, int32_t count);

std::array<uint8_t, kAgentCodeSize> agent_code();

// The three bytes that go into a request header.
std::array<uint8_t, 3> agent_header_bytes();

}  // namespace qelta::kac
