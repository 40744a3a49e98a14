#include "kac/agent_code.h"

#include <atomic>

namespace qelta::kac {

namespace {
std::atomic<uint64_t> g_store{0};  // byte i of the code in bits 8i..8i+7
}

void set_agent_code(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count < 0) count = 0;
  if (count > kAgentCodeSize) count = kAgentCodeSize;
  uint64_t word = 0;
  for (int32_t i = 0; i < count; ++i) word |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  g_store.store(word, std::memory_order_relaxed);
}

std::array<uint8_t, kAgentCodeSize> agent_code() {
  const uint64_t word = g_store.load(std::memory_order_relaxed);
  std::array<uint8_t, kAgentCodeSize> code{};
  for (int32_t i = 0; i < kAgentCodeSize; ++i) code[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
  return code;
}

std::array<uint8_t, 3> agent_header_bytes() {
  const auto code = agent_code();
  return {code[0], code[1], code[2]};
}

}  // namespace qelta::kac
