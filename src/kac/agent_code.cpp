#include "kac/agent_code.h"

#include <atomic>

#include "core/channel_table.h"

namespace qelta::kac {

namespace {

// Byte i of a code in bits 8i..8i+7. A channel's word holds the three bytes that are sent, the
// open generation of the channel it was set for in bits 24..55, and kOwnCode while it holds a
// code; a word of an older generation belongs to a channel that has been closed since.
constexpr uint64_t kOwnCode = uint64_t{1} << 63;
constexpr int kGenerationShift = 24;
constexpr uint64_t kSentBytes = 0xFFFFFF;

std::atomic<uint64_t> g_store{0};
std::atomic<uint64_t> g_channel_codes[core::kChannelLimit];  // zero: no code of its own

uint64_t pack(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count < 0) count = 0;
  if (count > kAgentCodeSize) count = kAgentCodeSize;
  uint64_t word = 0;
  for (int32_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return word;
}

std::array<uint8_t, kAgentCodeSize> unpack(uint64_t word) {
  std::array<uint8_t, kAgentCodeSize> code{};
  for (int32_t i = 0; i < kAgentCodeSize; ++i) code[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
  return code;
}

}  // namespace

void set_agent_code(const uint8_t* bytes, int32_t count) {
  g_store.store(pack(bytes, count), std::memory_order_relaxed);
}

std::array<uint8_t, kAgentCodeSize> agent_code() { return unpack(g_store.load(std::memory_order_relaxed)); }

bool set_channel_agent_code(uint32_t channel, const uint8_t* bytes, int32_t count) {
  const uint32_t number = core::channel_number(channel);
  if (number >= core::kChannelLimit) return false;
  const bool removed = bytes == nullptr || count < 1;
  const uint64_t generation = core::channel_generation(channel);
  const uint64_t word = (pack(bytes, count) & kSentBytes) | generation << kGenerationShift | kOwnCode;
  g_channel_codes[number].store(removed ? 0 : word, std::memory_order_relaxed);
  return true;
}

std::array<uint8_t, 3> agent_header_bytes(uint32_t channel) {
  const uint32_t number = core::channel_number(channel);
  uint64_t word = number < core::kChannelLimit ? g_channel_codes[number].load(std::memory_order_relaxed) : 0;
  if ((word & kOwnCode) != 0) {
    const auto generation = static_cast<uint32_t>(word >> kGenerationShift);
    if (generation != core::channel_generation(channel)) {
      // The code ended with the channel it was set for: wipe it, unless it was set anew meanwhile.
      g_channel_codes[number].compare_exchange_strong(word, 0, std::memory_order_relaxed);
      word = 0;
    }
  }
  if ((word & kOwnCode) == 0) word = g_store.load(std::memory_order_relaxed);
  const auto code = unpack(word);
  return {code[0], code[1], code[2]};
}

}  // namespace qelta::kac
