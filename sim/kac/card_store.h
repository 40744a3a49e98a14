// The simulated controller's card list, kept in its extra state: the legal-card table it
// checks presented cards against (and hands out in dump mode), with the stored card count
// mirrored in EEPROM bytes 0x56 (high) and 0x57 (low).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/kac/controller.h"

namespace qelta::sim::kac {

using Bytes = std::vector<uint8_t>;

constexpr size_t kCardCountAt = 0x56;

// Records of 16 or 32 bytes, in the order stored.
std::vector<Bytes> card_list(const KacController& c);
void set_card_list(KacController& c, const std::vector<Bytes>& records);
// Adds a record, replacing one with the same card bytes (bytes 0..13).
void store_card(KacController& c, const Bytes& record);
// Removes the records whose card bytes are `card` followed by ':'; false when none matched.
bool remove_card(KacController& c, const Bytes& card);
// After an EEPROM write: a count below the list's length cuts the list to it.
void apply_card_count(KacController& c);

// Command 0x05: a write stores a card record, a read asks for the version (config).
Reply add_card_record(KacController& c, const Request& r);

// Dump mode: the table being handed out, by kind (0x01 legal cards, 0x02 M5 records).
void start_dump(KacController& c, uint8_t kind, Reply& reply);
void next_dump_block(KacController& c, Reply& reply);
constexpr uint8_t kDumpFrameType = 0x14;

}  // namespace qelta::sim::kac
