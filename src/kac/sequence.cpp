/*
 * Hands out request numbers from one atomic byte; relaxed order is enough because the counter
 * guards no other data.
 */
#include "kac/sequence.h"

#include <atomic>

namespace qelta::kac {

namespace {
std::atomic<uint8_t> g_sequence{0};  // 0 when the library is loaded
}

uint8_t take_sequence() { return g_sequence.fetch_add(1, std::memory_order_relaxed); }
uint8_t peek_sequence() { return g_sequence.load(std::memory_order_relaxed); }
void set_sequence(uint8_t value) { g_sequence.store(value, std::memory_order_relaxed); }

}  // namespace qelta::kac
