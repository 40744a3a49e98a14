// Feeds one device reply, taken from arbitrary bytes, to an export that decodes replies. Used by
// the libFuzzer target (fuzz/reply_fuzzer.cpp) and by a unit test that replays many pseudo-random
// replies, so that a bad reply can never crash the library or make it read or write outside a
// buffer (run under the sanitizers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::fuzz {

// Input: [target] [flags] [cut] [arg] [reply bytes ...]. `cut` splits the reply into two chunks
// (or, with kEveryCut, into chunks of `cut` bytes). `arg` is a caller's choice some targets take:
// the reply capacity (0 the default), the count wanted, the record format. Returns the export's
// status code.
constexpr size_t kReplyOffset = 4;
// The flags byte.
constexpr uint8_t kClose = 1;       // the reply's checksum and end byte made right for the target's
                                    // frame, so that the decoders behind the checks are reached
constexpr uint8_t kSerial = 2;      // a serial channel (reads of at most 1280 bytes), not TCP
constexpr uint8_t kEmptyFirst = 4;  // the first read gets nothing
constexpr uint8_t kEveryCut = 8;    // the reply arrives in pieces of `cut` bytes
constexpr uint8_t kRepeat = 16;     // the reply is queued four times, so that every step of a
                                    // card operation (connect, select, challenge, read) gets one
int32_t run_reply(const uint8_t* input, size_t size);
// How many exports input[0] chooses from.
size_t target_count();

}  // namespace qelta::fuzz
