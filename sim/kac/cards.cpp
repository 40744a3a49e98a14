// The simulated controller's cards: card records (one or a bulk list), Z cards, and the stored
// card count in EEPROM. Records of a size the controller does not know, and bulk lists whose
// count does not match their data, are answered with status 0x01.
#include <algorithm>

#include "sim/kac/card_store.h"

namespace qelta::sim::kac {

namespace {

constexpr size_t kRecord = 16, kNamedRecord = 32, kCardPart = 14;
constexpr size_t kZRecord = 8, kZKey = 5;
constexpr uint8_t kSeparator = ':';
constexpr uint8_t kError = 0x01;
const char kCards[] = "cards";
const char kZCards[] = "zcards";

// Stored as one byte of record size, then the record padded to 32 bytes.
constexpr size_t kSlot = 1 + kNamedRecord;

// High byte first, so 300 cards are written as 01 2C. This writes the EEPROM directly, so it does
// not trigger apply_card_count, which the EEPROM write command does.
void write_count(KacController& c, size_t count) {
  c.eeprom[kCardCountAt] = static_cast<uint8_t>(count >> 8);
  c.eeprom[kCardCountAt + 1] = static_cast<uint8_t>(count);
}

bool same_card(const Bytes& a, const Bytes& b) { return std::equal(a.begin(), a.begin() + kCardPart, b.begin()); }

Reply delete_card(KacController& c, const Request& r) { return remove_card(c, r.data) ? Reply{} : Reply{kError, {}}; }

// Count byte, then that many records of one size.
Reply add_cards(KacController& c, const Request& r) {
  if (r.data.empty()) return {kError, {}};
  const size_t k = r.data[0], body = r.data.size() - 1;
  if (k == 0) return body == 0 ? Reply{} : Reply{kError, {}};
  // The record size is derived, not sent: a count of 2 with 64 bytes gives 32, with 32 bytes gives
  // 16, and with 40 bytes gives 20, which is refused. All checks come before the loop, so a
  // refused list stores nothing.
  const size_t size = body / k;
  if (body % k != 0 || (size != kRecord && size != kNamedRecord)) return {kError, {}};
  for (size_t i = 0; i < k; ++i) {
    const auto at = r.data.begin() + static_cast<long>(1 + i * size);
    store_card(c, Bytes(at, at + static_cast<long>(size)));
  }
  return {};
}

Reply add_z_card(KacController& c, const Request& r) {
  if (r.data.size() != kZRecord) return {kError, {}};
  Bytes& list = c.extra[kZCards];
  // Records lie back to back and their first 5 bytes are the key. A known key is overwritten in
  // place, so adding it again does not lengthen the list.
  for (size_t at = 0; at < list.size(); at += kZRecord)
    if (std::equal(r.data.begin(), r.data.begin() + kZKey, list.begin() + static_cast<long>(at))) {
      std::copy(r.data.begin(), r.data.end(), list.begin() + static_cast<long>(at));
      return {};
    }
  list.insert(list.end(), r.data.begin(), r.data.end());
  return {};
}

Reply delete_z_card(KacController& c, const Request& r) {
  if (r.data.size() != kZKey) return {kError, {}};
  Bytes& list = c.extra[kZCards];
  for (size_t at = 0; at < list.size(); at += kZRecord)
    if (std::equal(r.data.begin(), r.data.end(), list.begin() + static_cast<long>(at))) {
      list.erase(list.begin() + static_cast<long>(at), list.begin() + static_cast<long>(at + kZRecord));
      return {};
    }
  return {kError, {}};
}

void install(KacController& c) {
  // The EEPROM starts filled with 0xFF, which would read as 65535 cards until a list is first
  // stored.
  write_count(c, 0);
  c.on(0x06, delete_card);
  c.on(0x07, add_z_card);
  c.on(0x08, delete_z_card);
  c.on(0x16, add_cards);
}

QELTA_KAC_SIM_COMMANDS(install);

}  // namespace

Reply add_card_record(KacController& c, const Request& r) {
  if (r.data.size() != kRecord && r.data.size() != kNamedRecord) return {kError, {}};
  store_card(c, r.data);
  return {};
}

std::vector<Bytes> card_list(const KacController& c) {
  const auto held = c.hold();
  std::vector<Bytes> records;
  const auto it = c.extra.find(kCards);
  if (it == c.extra.end()) return records;
  // Every slot takes 33 bytes; its leading size byte tells how much of the rest is record, so the
  // padding is left out.
  for (size_t at = 0; at + kSlot <= it->second.size(); at += kSlot) {
    const auto from = it->second.begin() + static_cast<long>(at + 1);
    records.emplace_back(from, from + it->second[at]);
  }
  return records;
}

void set_card_list(KacController& c, const std::vector<Bytes>& records) {
  const auto held = c.hold();
  Bytes& slots = c.extra[kCards];
  slots.clear();
  for (const Bytes& record : records) {
    slots.push_back(static_cast<uint8_t>(record.size()));
    slots.insert(slots.end(), record.begin(), record.end());
    // A 16-byte record gets 16 bytes of padding, a 32-byte one none. Records must not exceed 32
    // bytes, or the slots would lose their common size.
    slots.resize(slots.size() + kNamedRecord - record.size(), 0xFF);
  }
  write_count(c, records.size());
}

void store_card(KacController& c, const Bytes& record) {
  // Held over reading, changing and writing back, so no other session can alter the list in
  // between; the lock is recursive, so the calls below may take it again.
  const auto held = c.hold();
  std::vector<Bytes> records = card_list(c);
  const auto same = std::find_if(records.begin(), records.end(), [&](const Bytes& r) { return same_card(r, record); });
  if (same != records.end())
    *same = record;
  else
    records.push_back(record);
  set_card_list(c, records);
}

bool remove_card(KacController& c, const Bytes& card) {
  const auto held = c.hold();
  std::vector<Bytes> records = card_list(c);
  const size_t before = records.size();
  // At most 13 bytes, so the separator is looked for within the 14-byte card part.
  if (card.size() >= kCardPart) return false;
  std::erase_if(records, [&](const Bytes& r) {
    // The separator must follow at once: card 12 removes a record starting "12:" but not one
    // starting "123:".
    return std::equal(card.begin(), card.end(), r.begin()) && r[card.size()] == kSeparator;
  });
  if (records.size() == before) return false;
  set_card_list(c, records);
  return true;
}

// Lowering the count cuts cards from the end: bytes 00 02 with five records keep the first two. An
// equal or higher count leaves the list alone. The caller must hold the lock, as the EEPROM write
// handler does.
void apply_card_count(KacController& c) {
  const size_t count = size_t{c.eeprom[kCardCountAt]} << 8 | c.eeprom[kCardCountAt + 1];
  std::vector<Bytes> records = card_list(c);
  if (count >= records.size()) return;
  records.resize(count);
  set_card_list(c, records);
}

}  // namespace qelta::sim::kac
