// Feeds arbitrary arguments, taken from arbitrary bytes, to the exports that build records from
// the caller's arguments without an exchange, and arbitrary files to the M5 dump conversion.
// Every output buffer has exactly its documented size, so that the sanitizers see a write past it.
// Used by the libFuzzer target (fuzz/builder_fuzzer.cpp) and by a unit test that replays many
// pseudo-random inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::fuzz {

// Input: [target] then the arguments: each number one byte (small signed values, with a few
// bytes standing for the limits of 32-bit numbers), each text a length byte (0xFF: a null
// pointer) and its characters, each data block a byte (0xFF: a null pointer) and as many bytes
// as its length argument promises. Returns the export's status code.
int32_t run_builder(const uint8_t* input, size_t size);
size_t builder_count();

}  // namespace qelta::fuzz
