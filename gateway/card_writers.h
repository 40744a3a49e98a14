// How the gateway writes a card list to one family's controllers: one row per family, with what a
// card entry may carry (PIN, kind, validity), what fits the family's card record, and the
// exchanges (a batch write, a delete, the card count, the read-back), each of which a family may
// lack. The reconciliation in card_sync.cpp runs on these rows alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config.h"
#include "store.h"

namespace qelta::gateway {

// One card of a wanted list. Which fields beside `card` an entry may carry is its family's.
struct WantedCard {
  std::string card;                        // uppercase hex
  std::string pin;                         // decimal digits, may be empty
  std::optional<int> kind = std::nullopt;  // the card kind, where the family has one
  std::string valid_until = {};            // "YYYY-MM-DDThh:mm" in the controller's time; empty: no end
  std::vector<int> floors = {};            // the floors the card may select (ascending), where the family has them
};

// Writes cards[0..n) (n at most the row's batch) in one exchange.
using CardWriteCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, const WantedCard* cards,
                                  size_t n);
using CardDeleteCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, const std::string& card);
// The number of cards the controller holds.
using CardCountCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, int64_t& count);
// One exchange of a read-back: `first` starts it. Appends the records that came to `records` and
// sets `cards` to their number; sets `finished` when the controller has no more to give. A
// family that can only look cards up one by one asks for the cards of `wanted` in turn.
using CardReadCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms,
                                 const std::vector<WantedCard>& wanted, bool first, std::vector<uint8_t>& records,
                                 size_t& cards, bool& finished);
// The read-back compared with the list: {"matching": n, "missing": [...], "pin_differs": [...],
// "extra": [...]}. `written`: what the gateway wrote (its digests stand for PINs no longer held).
using CardCompareCall = nlohmann::json (*)(const std::string& device, const std::vector<WantedCard>& wanted,
                                           const std::vector<WrittenCard>& written,
                                           const std::vector<uint8_t>& records);

struct CardWriter {
  Family family;
  // The fields a card entry may carry beside "card"; any other is refused.
  bool pin, kind, valid_until;
  // Why a card does not fit the family's record, or empty; the fields' form is checked before.
  std::string (*misfit)(const WantedCard& card);
  size_t batch;                       // cards per write exchange
  CardWriteCall write;                //
  CardDeleteCall remove = nullptr;    // nullptr: a card dropped from the list stays (reported `kept`)
  int32_t absent = 0;                 // what `remove` answers for a card the controller lacks
  CardCountCall count = nullptr;      // nullptr: `left` stays unknown
  CardReadCall read_back = nullptr;   // nullptr: no read-back check
  CardCompareCall compare = nullptr;  // with read_back
  bool floors = false;                // an entry may carry "floors" (an elevator controller's)
};

// The row of the family, or nullptr when the gateway writes no card lists to it.
const CardWriter* card_writer(Family family);

// The digest the store keeps for a written card in place of its PIN (and of the card's other fields).
std::string pin_digest(const std::string& device, const WantedCard& card);

// The KAC read-back's comparison: `records` are the controller's 16-byte card records, in order.
nlohmann::json compare_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                             const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records);

}  // namespace qelta::gateway
