#include "card_writers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "card_user_records.h"
#include "command_request.h"
#include "devices.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- KAC: bulk writes of 15 records, deletes, the stored count, the legal-card dump --------

constexpr size_t kBulkCards = 15;            // kacAddMultiCardEX takes at most 15 records
constexpr size_t kBulkElement = 88;          // one element of its input
constexpr size_t kCardPart = 14;             // card, ':' and packed PIN fit record bytes 0..13
constexpr int32_t kCardCountAddress = 0x56;  // the controller's card count in EEPROM, high byte first

std::string kac_misfit(const WantedCard& c) {
  // The card, ':' and the packed PIN share record bytes 0..13.
  if (c.card.size() / 2 + 1 + (c.pin.size() + 1) / 2 > kCardPart)
    return "card and PIN do not fit the controller's card record";
  return "";
}

int32_t kac_write(const Device& d, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t n) {
  std::vector<uint8_t> elements(n * kBulkElement, 0);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = elements.data() + i * kBulkElement;
    const auto card = hex_bytes(cards[i].card);
    put32(e + 8, static_cast<uint32_t>(card.size()));
    std::memcpy(e + 12, card.data(), card.size());
    put32(e + 32, static_cast<uint32_t>(cards[i].pin.size()));
    std::memcpy(e + 36, cards[i].pin.data(), cards[i].pin.size());
  }
  return kacAddMultiCardEX(d.address, static_cast<int32_t>(n), elements.data(), ch, timeout);
}

int32_t kac_delete(const Device& d, int32_t ch, uint32_t timeout, const std::string& card) {
  const auto bytes = hex_bytes(card);
  return kacDelCard(d.address, bytes.data(), static_cast<int32_t>(bytes.size()), ch, timeout);
}

int32_t kac_count(const Device& d, int32_t ch, uint32_t timeout, int64_t& count) {
  uint8_t bytes[2] = {};
  int32_t n = 0;
  const int32_t status = kacGetEEData(d.address, bytes, &n, kCardCountAddress, 2, ch, timeout);
  if (status == QELTA_OK && n != 2) return QELTA_ERR_NO_DATA;
  count = bytes[0] * 256 + bytes[1];
  return status;
}

constexpr size_t kRecord = 16;
constexpr int32_t kDumpReply = 1024;
constexpr size_t kDumpLeastBlock = 6;  // a shorter block ends the dump

// The block bytes of a dump reply of n bytes: after three payload bytes at 13 (short form, the
// length byte at 9 not zero) or 15 (long form), the CRC and end byte after them.
std::pair<size_t, size_t> dump_block(const uint8_t* reply, size_t n) {
  const uint8_t length = reply[9];
  const size_t offset = length != 0 ? 13 : 15;
  const size_t available = n >= offset + 3 ? n - 3 - offset : 0;
  const size_t count = length != 0 ? std::min<size_t>(length >= 3 ? length - 3u : 0u, available) : available;
  return {offset, count};
}

// The legal-card dump: a start request, then one block of records a request.
int32_t kac_read(const Device& d, int32_t ch, uint32_t timeout, const std::vector<WantedCard>&, bool first,
                 std::vector<uint8_t>& records, size_t& cards, bool& finished) {
  uint8_t reply[kDumpReply + 1] = {};
  int32_t n = 0;
  const uint8_t start[] = {0x01, 0x01}, next[] = {0x02};  // start a legal-card dump; the next block
  const int32_t status = first ? kacDump460(d.address, ch, start, 2, reply, &n, 0, timeout)
                               : kacDump460(d.address, ch, next, 1, reply, &n, 0, timeout);
  cards = 0;
  finished = false;
  if (status != QELTA_OK || first) return status;
  const auto [offset, count] = dump_block(reply, static_cast<size_t>(std::max(n, 0)));
  if (count < kDumpLeastBlock) {
    finished = true;
  } else {
    records.insert(records.end(), reply + offset, reply + offset + count);
    cards = count / kRecord;
  }
  return status;
}

// The PIN digits packed after the ':' up to the 0xFF fill (a last odd digit stored as dF).
std::string unpacked_pin(const uint8_t* from, const uint8_t* end) {
  while (end > from && *(end - 1) == 0xFF) --end;
  std::string pin = hex_text(from, static_cast<size_t>(end - from));
  if (!pin.empty() && pin.back() == 'F') pin.pop_back();
  return pin;
}

// ---- KAC67: one card an exchange, 10 card bytes, a 16-bit PIN, a delete ---------------------

constexpr size_t kKac67Card = 10;
constexpr long kKac67NoPin = 0xFFFF;  // what the record holds without a PIN

std::string kac67_misfit(const WantedCard& c) {
  const size_t bytes = c.card.size() / 2;
  if (bytes > kKac67Card) return "card longer than the controller's " + std::to_string(kKac67Card) + " bytes";
  // The record fills the card's field with FF: a last FF byte would read as the fill.
  if (c.card.compare(c.card.size() - 2, 2, "FF") == 0) return "a card may not end in FF, the controller's fill";
  // The controller keeps the PIN as a 16-bit number; FFFF stands for no PIN.
  if (!c.pin.empty() && (c.pin.size() > 5 || std::strtol(c.pin.c_str(), nullptr, 10) >= kKac67NoPin))
    return "'pin' must be at most 5 digits and " + std::to_string(kKac67NoPin - 1) + ", the controller's largest";
  return "";
}

int32_t kac67_write(const Device& d, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t) {
  const auto bytes = hex_bytes(cards[0].card);
  return kac67AddCard(d.address, bytes.data(), static_cast<int32_t>(bytes.size()), cards[0].pin.c_str(),
                      static_cast<int32_t>(cards[0].pin.size()), 0, 0, ch, timeout);
}

int32_t kac67_delete(const Device& d, int32_t ch, uint32_t timeout, const std::string& card) {
  const auto bytes = hex_bytes(card);
  return kac67DelCard(d.address, bytes.data(), static_cast<int32_t>(bytes.size()), ch, timeout);
}

// ---- JXT: one card an exchange, 11 card bytes, a kind and an end of validity, no delete ------

constexpr size_t kJxtCard = 11;
constexpr int kJxtKindMax = 247;                          // sent as kind + 8 in one byte
constexpr int kJxtFirstYear = 2000, kJxtLastYear = 2079;  // the year is kept as year + 48 in 7 bits

std::string jxt_misfit(const WantedCard& c) {
  if (c.card.size() / 2 > kJxtCard) return "card longer than the unit's " + std::to_string(kJxtCard) + " bytes";
  if (c.kind && (*c.kind < 0 || *c.kind > kJxtKindMax)) return "'kind' must be 0 to " + std::to_string(kJxtKindMax);
  if (!c.valid_until.empty()) {
    const int year = std::atoi(c.valid_until.c_str());
    if (year < kJxtFirstYear || year > kJxtLastYear)
      return "'valid_until' must lie in the years " + std::to_string(kJxtFirstYear) + " to " +
             std::to_string(kJxtLastYear);
  }
  return "";
}

int32_t jxt_write(const Device& d, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t) {
  const WantedCard& c = cards[0];
  const auto bytes = hex_bytes(c.card);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  const bool valid = !c.valid_until.empty();
  if (valid) std::sscanf(c.valid_until.c_str(), "%d-%d-%dT%d:%d", &year, &month, &day, &hour, &minute);
  return ksJXTAddCard(ch, d.address, bytes.data(), static_cast<int32_t>(bytes.size()), c.kind.value_or(0),
                      valid ? 1 : 0, valid ? year - kJxtFirstYear : 0, month, day, hour, minute, timeout);
}

const CardWriter kWriters[] = {
    {Family::Kac, true, false, false, kac_misfit, kBulkCards, kac_write, kac_delete, QELTA_ERR_DEVICE_ERROR, kac_count,
     kac_read, compare_cards},
    {Family::Kac67, true, false, false, kac67_misfit, 1, kac67_write, kac67_delete, QELTA_ERR_DEVICE_ERROR},
    {Family::Jxt, false, true, true, jxt_misfit, 1, jxt_write},
    // Looked up one card at a time: a read-back of the listed cards, no count (card_user_records.h).
    {Family::Tkb, true, false, true, tkb_misfit, kTkbBatch, tkb_write, tkb_delete, QELTA_ERR_DEVICE_ERROR, nullptr,
     tkb_read, tkb_compare},
    {Family::Qv, false, false, false, qv_misfit, kQvBatch, qv_write, qv_delete, QELTA_ERR_DEVICE_ERROR, nullptr,
     qv_read, qv_compare, true},
    {Family::Zwl, true, false, true, zwl_misfit, kZwlBatch, zwl_write, zwl_delete, QELTA_ERR_DEVICE_ERROR, nullptr,
     zwl_read, zwl_compare},
};

}  // namespace

const CardWriter* card_writer(Family family) {
  for (const auto& w : kWriters)
    if (w.family == family) return &w;
  return nullptr;
}

std::string pin_digest(const std::string& device, const WantedCard& card) {
  // A KAC card's digest covers its PIN alone (so the stores written so far stay valid); the
  // kind and the validity count where a family has them.
  std::string fields = device + "\n" + card.card + "\n" + card.pin;
  if (card.kind) fields += "\nkind " + std::to_string(*card.kind);
  if (!card.valid_until.empty()) fields += "\nvalid_until " + card.valid_until;
  if (!card.floors.empty()) {
    fields += "\nfloors";
    for (const int f : card.floors) fields += " " + std::to_string(f);
  }
  return sha256_hex(fields);
}

nlohmann::json compare_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                             const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records) {
  std::map<std::string, const WantedCard*> listed;
  for (const auto& c : wanted) listed[c.card] = &c;
  std::map<std::string, std::string> digests;  // of the cards the gateway wrote
  for (const auto& w : written)
    if (w.state == "written") digests[w.card] = w.pin_digest;
  std::set<std::string> seen;
  nlohmann::json extra = nlohmann::json::array(), differs = nlohmann::json::array();
  for (size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
    const uint8_t* r = records.data() + at;
    // The card is the bytes before a ':'; a card byte may itself be ':', so a listed card wins.
    std::string card;
    size_t colon = kCardPart;
    for (size_t i = 1; i < kCardPart; ++i) {
      if (r[i] != ':') continue;
      const std::string candidate = hex_text(r, i);
      if (colon == kCardPart || listed.count(candidate) != 0) {
        card = candidate;
        colon = i;
      }
      if (listed.count(candidate) != 0) break;
    }
    if (colon == kCardPart) continue;  // not a card record
    const auto it = listed.find(card);
    if (it == listed.end()) {
      extra.push_back(card);
      continue;
    }
    seen.insert(card);
    const WantedCard held{card, unpacked_pin(r + colon + 1, r + kCardPart)};
    const auto digest = digests.find(card);
    const bool same = it->second->pin.empty() && digest != digests.end() ? digest->second == pin_digest(device, held)
                                                                         : it->second->pin == held.pin;
    if (!same) differs.push_back(card);
  }
  nlohmann::json missing = nlohmann::json::array();
  for (const auto& c : wanted)
    if (seen.count(c.card) == 0) missing.push_back(c.card);
  return {{"matching", seen.size() - differs.size()}, {"missing", missing}, {"pin_differs", differs}, {"extra", extra}};
}

}  // namespace qelta::gateway
