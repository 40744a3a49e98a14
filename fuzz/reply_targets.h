// Feeds one device reply, taken from arbitrary bytes, to an export that decodes replies. Used by
// the libFuzzer target (fuzz/reply_fuzzer.cpp) and by a unit test that replays many pseudo-random
// replies, so that a bad reply can never crash the library or make it read or write outside a
// buffer (run under the sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::fuzz {

// Input: [target] [flags] [cut] [arg] [reply bytes ...]. flags bit 0 makes the reply's checksum
// and end byte right for the target's frame, so that the decoders behind the checks are reached;
// bit 1 uses a serial channel instead of a TCP one; bit 2 makes the first read come back empty.
// `cut` splits the reply into two chunks, or with flags bit 3 into chunks of `cut` bytes. `arg`
// is a caller's choice some targets take: the reply capacity (0 the default), the count wanted,
// the record format. Returns the export's status code.
constexpr size_t kReplyOffset = 4;
int32_t run_reply(const uint8_t* input, size_t size);
// How many exports input[0] chooses from.
size_t target_count();

}  // namespace qelta::fuzz
