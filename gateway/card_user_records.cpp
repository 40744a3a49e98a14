#include "card_user_records.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "devices.h"

namespace qelta::gateway {

namespace {

constexpr int32_t kPacked = 1;                        // card format: hex digits packed two a byte
constexpr int32_t kTkbCardField = 2 * kTkbCardBytes;  // the card field's length in characters
constexpr int32_t kTkbPinField = 4;                   // digit count and 3 bytes of packed digits
constexpr size_t kTkbPinDigits = 2 * (kTkbPinField - 1);
constexpr int kFirstYear = 2000, kLastYear = 2099;  // the record keeps the year within the century
constexpr uint16_t kFirstDay = 0x0021;              // 2000-01-01 as the record's day word
constexpr size_t kTkbPinAt = 1 + kTkbCardBytes, kTkbDaysAt = kTkbPinAt + kTkbPinField;
constexpr char kEndOfDay[] = "T23:59";

char hex_char(unsigned v) { return "0123456789ABCDEF"[v & 0x0F]; }

// A listed card looked up on the controller: appends one slot (see kLookupSlot).
int32_t look_up(const std::vector<WantedCard>& wanted, std::vector<uint8_t>& records, size_t& cards, bool& finished,
                const std::function<int32_t(const std::string& card, uint8_t* out, int32_t& length)>& query) {
  const size_t next = records.size() / kLookupSlot;
  cards = 0;
  finished = next >= wanted.size();
  if (finished) return QELTA_OK;
  uint8_t out[256] = {};  // a query unpacks up to 255 bytes
  int32_t length = 0;
  const int32_t status = query(wanted[next].card, out, length);
  // The controller refusing the lookup of one card is its answer that it holds none.
  if (status != QELTA_OK && status != QELTA_ERR_DEVICE_ERROR) return status;
  const size_t n =
      status == QELTA_OK ? std::min<size_t>(static_cast<size_t>(std::clamp(length, 0, 255)), kLookupRecord) : 0;
  const size_t at = records.size();
  records.resize(at + kLookupSlot, 0);
  records[at] = status == QELTA_OK ? 1 : 0;
  records[at + 1] = static_cast<uint8_t>(n);
  std::memcpy(records.data() + at + 2, out, n);
  cards = 1;
  finished = next + 1 >= wanted.size();
  return QELTA_OK;
}

// A digit count, then the digits two a byte, a last odd digit alone in its byte (a PIN field).
bool packed_digits(const uint8_t* field, size_t most, std::string& digits) {
  const size_t n = field[0];
  if (n > most) return false;
  for (size_t i = 0; i < n; i += 2) {
    const uint8_t b = field[1 + i / 2];
    if (i + 1 < n) {
      digits += hex_char(b >> 4);
      digits += hex_char(b);
    } else {
      if (b > 0x0F) return false;
      digits += hex_char(b);
    }
  }
  return true;
}

// The validity days: FF FF FF FF for no end, else the first day 2000-01-01 and the last day.
bool validity_days(const uint8_t* days, std::string& valid_until) {
  if (days[0] == 0xFF && days[1] == 0xFF && days[2] == 0xFF && days[3] == 0xFF) return true;
  const unsigned first = days[0] << 8 | days[1], last = days[2] << 8 | days[3];
  const unsigned year = last >> 9, month = (last >> 5) & 0x0F, day = last & 0x1F;
  if (first != kFirstDay || year > 99) return false;
  char text[20];
  std::snprintf(text, sizeof text, "20%02u-%02u-%02u%s", year, month, day, kEndOfDay);
  valid_until = text;
  return true;
}

// The days the description carries: from 2000-01-01 to the day `valid_until` ends; two empty
// texts (FF FF FF FF) without an end.
void days_of(const std::string& valid_until, char (&first)[10], char (&last)[10]) {
  if (valid_until.empty()) return;
  std::memcpy(first, "20000101", 8);
  const std::string day = valid_until.substr(0, 4) + valid_until.substr(5, 2) + valid_until.substr(8, 2);
  std::memcpy(last, day.data(), 8);
}

std::string whole_day_misfit(const std::string& valid_until) {
  if (valid_until.empty()) return "";
  const int year = std::atoi(valid_until.c_str());
  if (year < kFirstYear || year > kLastYear)
    return "'valid_until' must lie in the years " + std::to_string(kFirstYear) + " to " + std::to_string(kLastYear);
  if (valid_until.compare(10, std::string::npos, kEndOfDay) != 0)
    return "'valid_until' must end a day (hh:mm 23:59): the controller keeps whole days";
  return "";
}

}  // namespace

// ---- TKB ----

std::string tkb_misfit(const WantedCard& c) {
  if (c.card.size() / 2 > kTkbCardBytes)
    return "card longer than the controller's " + std::to_string(kTkbCardBytes) + " bytes";
  if (c.card.compare(c.card.size() - 2, 2, "FF") == 0) return "a card may not end in FF, the controller's fill";
  if (c.pin.size() > kTkbPinDigits)
    return "'pin' must be at most " + std::to_string(kTkbPinDigits) + " digits, what the controller's PIN field holds";
  return whole_day_misfit(c.valid_until);
}

QeltaTkbUser tkb_user(const WantedCard& c) {
  QeltaTkbUser u{};
  u.leading_byte = 0;
  u.card_format = kPacked;
  u.card_length = kTkbCardField;
  std::memcpy(u.card, c.card.data(), std::min(c.card.size(), sizeof u.card - 1));
  u.second_size = kTkbPinField;
  std::memcpy(u.second, c.pin.data(), std::min(c.pin.size(), sizeof u.second - 1));
  u.third_size = 0;
  // The days are always present: FF FF FF FF (two texts that are not days) stands for no end.
  u.date_flag = 1;
  days_of(c.valid_until, u.start_date, u.end_date);
  u.option_byte = 0;
  u.option_low = 0;
  u.option_high = 0;
  u.extra_length = 0;
  return u;
}

bool tkb_held(const uint8_t* r, size_t size, WantedCard& held) {
  if (size != kTkbRecord || r[0] != 0 || r[kTkbRecord - 2] != 0 || r[kTkbRecord - 1] != 0) return false;
  held = {};
  size_t card = kTkbCardBytes;
  while (card > 0 && r[card] == 0xFF) --card;  // the fill after a shorter card
  held.card = hex_text(r + 1, card);
  return packed_digits(r + kTkbPinAt, kTkbPinDigits, held.pin) && validity_days(r + kTkbDaysAt, held.valid_until);
}

int32_t tkb_write(const Device& d, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t n) {
  std::vector<QeltaTkbUser> users;
  for (size_t i = 0; i < n; ++i) users.push_back(tkb_user(cards[i]));
  int32_t error = 0;
  return ksTKBInsertMultiUserRecord(ch, d.address, static_cast<int32_t>(n), users.data(), &error, timeout);
}

int32_t tkb_delete(const Device& d, int32_t ch, uint32_t timeout, const std::string& card) {
  int32_t error = 0;
  return ksTKBDeleteUserRecord(ch, d.address, kPacked, kTkbCardField, card.c_str(), &error, timeout);
}

int32_t tkb_read(const Device& d, int32_t ch, uint32_t timeout, const std::vector<WantedCard>& wanted, bool,
                 std::vector<uint8_t>& records, size_t& cards, bool& finished) {
  return look_up(wanted, records, cards, finished, [&](const std::string& card, uint8_t* out, int32_t& length) {
    int32_t error = 0;
    return ksTKBQueryUserRecord(ch, d.address, kPacked, kTkbCardField, card.c_str(), out, &length, &error, timeout);
  });
}

nlohmann::json tkb_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                           const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records) {
  return compare_looked_up(device, wanted, written, records, tkb_held);
}

// ---- QV ----

std::string qv_misfit(const WantedCard& c) {
  if (c.card.size() > kQvCard) return "card longer than the controller's " + std::to_string(kQvCard) + " characters";
  if (!c.floors.empty() && c.floors.back() > kQvFloors)
    return "'floors' must lie in 1 to " + std::to_string(kQvFloors) + ", the floors the record holds";
  return "";
}

qeltaQVAuthorization qv_authorization(const WantedCard& c) {
  qeltaQVAuthorization a{};
  a.leading = 0;
  std::memcpy(a.card, c.card.data(), std::min(c.card.size(), sizeof a.card));
  unsigned floors = 0;
  for (const int f : c.floors) floors |= 1u << (f - 1);
  a.option1 = static_cast<int32_t>(floors & 0xFF);
  a.option2 = static_cast<int32_t>(floors >> 8);
  a.extra_low = 0;
  a.extra_high = 0;
  return a;
}

std::array<uint32_t, 3> qv_key(const std::string& card) {
  uint8_t field[kQvCard] = {};
  std::memcpy(field, card.data(), std::min(card.size(), kQvCard));
  std::array<uint32_t, 3> key{};
  for (size_t i = 0; i < key.size(); ++i)
    key[i] =
        field[4 * i] | field[4 * i + 1] << 8 | field[4 * i + 2] << 16 | static_cast<uint32_t>(field[4 * i + 3]) << 24;
  return key;
}

bool qv_held(const uint8_t* r, size_t size, WantedCard& held) {
  if (size != kQvRecord || r[0] != 0) return false;
  held = {};
  const uint8_t* card = r + 1;
  const size_t n = strnlen(reinterpret_cast<const char*>(card), kQvCard);
  if (std::any_of(card + n, card + kQvCard, [](uint8_t b) { return b != 0; })) return false;
  held.card.assign(reinterpret_cast<const char*>(card), n);
  const unsigned floors = r[1 + kQvCard] | r[2 + kQvCard] << 8;
  for (int f = 1; f <= kQvFloors; ++f)
    if (floors & (1u << (f - 1))) held.floors.push_back(f);
  return std::all_of(r + 3 + kQvCard, r + kQvRecord, [](uint8_t b) { return b == 0; });
}

int32_t qv_write(const Device& d, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t n) {
  std::vector<qeltaQVAuthorization> entries;
  for (size_t i = 0; i < n; ++i) entries.push_back(qv_authorization(cards[i]));
  int32_t error = 0;
  return ksQVAddAuthorization(ch, d.address, static_cast<int32_t>(n), entries.data(), &error, timeout);
}

int32_t qv_delete(const Device& d, int32_t ch, uint32_t timeout, const std::string& card) {
  const auto key = qv_key(card);
  int32_t error = 0;
  return ksQVDeleteAuthorization(ch, d.address, key.data(), &error, timeout);
}

int32_t qv_read(const Device& d, int32_t ch, uint32_t timeout, const std::vector<WantedCard>& wanted, bool,
                std::vector<uint8_t>& records, size_t& cards, bool& finished) {
  return look_up(wanted, records, cards, finished, [&](const std::string& card, uint8_t* out, int32_t& length) {
    const auto key = qv_key(card);
    int32_t error = 0;
    return ksQVQueryAuthorization(ch, d.address, key.data(), out, &length, &error, timeout);
  });
}

nlohmann::json qv_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                          const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records) {
  return compare_looked_up(device, wanted, written, records, qv_held);
}

// ---- ZWL ----

namespace {
constexpr int32_t kZwlIdField = 2 * kZwlIdBytes;  // the ID's length in characters
constexpr int32_t kZwlPinField = 5;               // digit count and 4 bytes of packed digits
constexpr size_t kZwlPinDigits = 2 * (kZwlPinField - 1);
constexpr size_t kZwlPinAt = 1 + kZwlIdBytes, kZwlDaysAt = kZwlPinAt + kZwlPinField;
}  // namespace

std::string zwl_misfit(const WantedCard& c) {
  // A shorter ID would be filled with zeros: it would stand for another user.
  if (c.card.size() != 2 * kZwlIdBytes)
    return "a card must be the unit's " + std::to_string(kZwlIdBytes) + "-byte user ID (" +
           std::to_string(2 * kZwlIdBytes) + " hex digits)";
  if (c.pin.size() > kZwlPinDigits)
    return "'pin' must be at most " + std::to_string(kZwlPinDigits) + " digits, what the unit's PIN field holds";
  return whole_day_misfit(c.valid_until);
}

QeltaZwlUser zwl_user(const WantedCard& c) {
  QeltaZwlUser u{};
  u.head = 0;
  u.id_format = kPacked;
  u.id_length = kZwlIdField;
  std::memcpy(u.id_text, c.card.data(), std::min(c.card.size(), sizeof u.id_text - 1));
  u.digit_width = kZwlPinField;
  std::memcpy(u.digit_text, c.pin.data(), std::min(c.pin.size(), sizeof u.digit_text - 1));
  u.option_width = 0;
  u.date_switch = 1;
  days_of(c.valid_until, u.first_date, u.second_date);
  u.byte_x = 0;
  u.byte_y_low = 0;
  u.byte_y_high = 0;
  u.tail_length = 0;
  return u;
}

bool zwl_held(const uint8_t* r, size_t size, WantedCard& held) {
  if (size != kZwlRecord || r[0] != 0 || r[kZwlRecord - 2] != 0 || r[kZwlRecord - 1] != 0) return false;
  held = {};
  held.card = hex_text(r + 1, kZwlIdBytes);
  return packed_digits(r + kZwlPinAt, kZwlPinDigits, held.pin) && validity_days(r + kZwlDaysAt, held.valid_until);
}

int32_t zwl_write(const Device&, int32_t ch, uint32_t timeout, const WantedCard* cards, size_t n) {
  std::vector<QeltaZwlUser> users;
  for (size_t i = 0; i < n; ++i) users.push_back(zwl_user(cards[i]));
  uint32_t error = 0;
  return ksInsertMultiUserRecord(ch, static_cast<int32_t>(n), users.data(), &error, timeout);
}

int32_t zwl_delete(const Device&, int32_t ch, uint32_t timeout, const std::string& card) {
  uint32_t error = 0;
  return ksDeleteUserRecord(ch, kPacked, kZwlIdField, card.c_str(), &error, timeout);
}

int32_t zwl_read(const Device&, int32_t ch, uint32_t timeout, const std::vector<WantedCard>& wanted, bool,
                 std::vector<uint8_t>& records, size_t& cards, bool& finished) {
  return look_up(wanted, records, cards, finished, [&](const std::string& card, uint8_t* out, int32_t& length) {
    uint32_t error = 0;
    return ksQueryUserRecord(ch, kPacked, kZwlIdField, card.c_str(), out, &length, &error, timeout);
  });
}

nlohmann::json zwl_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                           const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records) {
  return compare_looked_up(device, wanted, written, records, zwl_held);
}

// ---- the read-back of cards looked up one by one ----

nlohmann::json compare_looked_up(const std::string& device, const std::vector<WantedCard>& wanted,
                                 const std::vector<WrittenCard>& written, const std::vector<uint8_t>& slots,
                                 HeldCall held_of) {
  std::map<std::string, std::string> digests;  // of the cards the gateway wrote
  for (const auto& w : written)
    if (w.state == "written") digests[w.card] = w.pin_digest;
  size_t matching = 0;
  nlohmann::json missing = nlohmann::json::array(), differs = nlohmann::json::array();
  for (size_t i = 0; i < wanted.size(); ++i) {
    const WantedCard& w = wanted[i];
    const size_t at = i * kLookupSlot;
    if (at + kLookupSlot > slots.size() || slots[at] == 0) {
      missing.push_back(w.card);
      continue;
    }
    WantedCard held;
    const bool ours = held_of(slots.data() + at + 2, slots[at + 1], held);
    const auto digest = digests.find(w.card);
    // A PIN the store no longer holds is compared by the digest of what was written.
    const bool same_pin =
        w.pin.empty() && digest != digests.end() ? digest->second == pin_digest(device, held) : w.pin == held.pin;
    const bool same = ours && held.card == w.card && held.kind == w.kind && held.valid_until == w.valid_until &&
                      held.floors == w.floors && same_pin;
    if (same)
      ++matching;
    else
      differs.push_back(w.card);
  }
  return {{"matching", matching}, {"missing", missing}, {"pin_differs", differs}, {"extra", nullptr}};
}

}  // namespace qelta::gateway
