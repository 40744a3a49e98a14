// The KAC agent codes: one store of 5 bytes for the whole process, all 0 when the library is
// loaded, and optionally a code of a channel's own, which the channel's exchanges use instead.
// Bytes 0..2 go into the header of read, write and RQF requests (scrambled); bytes 3 and 4 are
// kept but never sent. Every code is read and written as one atomic word, so a request never
// sees half of a change, and exchanges on other threads may run while a code is set.
// The codes are secrets: nothing here logs, prints or returns them to a host.
#pragma once

#include <array>
#include <cstdint>

namespace qelta::kac {

constexpr int32_t kAgentCodeSize = 5;

// Clears the process-wide store and copies `count` bytes into it: a count above 5 stores 5
// bytes, a count below 1 (or a null pointer) stores none.
void set_agent_code(const uint8_t* bytes, int32_t count);

std::array<uint8_t, kAgentCodeSize> agent_code();

// The channel's own code, from `count` bytes as above (only bytes 0..2, the ones sent, are
// kept); a count below 1 or a null pointer removes it, so that the channel uses the
// process-wide store again. The code lasts while the channel stays open as it is: once the
// channel number is opened again (core::channel_generation moved on), it is ignored and wiped.
// False for a channel number outside the channel table (nothing changes).
bool set_channel_agent_code(uint32_t channel, const uint8_t* bytes, int32_t count);

// The three bytes that go into a request header on `channel`: its own code when it has one,
// else the process-wide store's.
std::array<uint8_t, 3> agent_header_bytes(uint32_t channel);

}  // namespace qelta::kac
