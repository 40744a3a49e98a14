// Personalities of the simulated KAC controller that speak the KAC frame with commands of their
// own: KAC67 controllers (clock, memory areas, cards, relays and sensor under their own codes),
// JXT units (I/O, parameters, power, a relay and a card list) and WVK units (event logs). Their
// poll records are built here and queued as Event::record.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/kac/controller.h"

namespace qelta::sim::kac {

using Bytes = std::vector<uint8_t>;

// KAC67 poll records: a short record (0x00 and a 16-bit value), or an event record with the
// event bits (0..7), six BCD date-time bytes (year, month, day, hour, minute, second) and up
// to 15 card bytes.
Event kac67_short_event(uint16_t value);
Event kac67_card_event(uint8_t event_bits, const std::array<uint8_t, 6>& bcd, const Bytes& card);

// JXT poll records, 16 bytes: the event byte, the packed date-time word, 10 data bytes.
Event jxt_event(uint8_t event, uint32_t date_time, const std::array<uint8_t, 10>& data);

// WVK poll records: a card record (door 1..4, up to 15 card bytes, three pairs of further
// bytes) or a code record (two code bytes instead of a card).
Event wvk_card_event(uint8_t door, uint8_t event, uint32_t date_time, const Bytes& card,
                     const std::array<uint8_t, 6>& pairs);
Event wvk_code_event(uint8_t door, uint32_t date_time, uint8_t first, uint8_t second);

// The cards a KAC67 controller holds (13-byte records as written) and those of a JXT unit
// (16-byte records).
std::vector<Bytes> kac67_cards(const KacController& c);
std::vector<Bytes> jxt_cards(const KacController& c);

// A few events of the model's shapes, for a controller served from the command line.
void queue_model_sample_events(KacController& c, const std::string& model, int count);

}  // namespace qelta::sim::kac
