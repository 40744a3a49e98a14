// Biometric users of the simulated controller: fingerprint users (two 386-byte templates),
// finger-vein users (two 536-byte templates, or one with its template byte), and the two master
// fingerprints. Users are found by their card bytes: a query names the bytes before the ':' of
// the card part.
//
// Query replies (data after the command echo):
//   fingerprint (0x20): card part, byte 14, byte 15, 0, name (33 bytes), both templates
//   vein (0x20):        card part, byte 14, byte 15, 17 zero bytes, name, first template
//   vein, one (0x2A):   card part, byte 14, byte 15, 17 zero bytes, template byte, template
//   master (0x23 01):   01, 02, 00, both templates; no data when no master fingerprint is set
#include <algorithm>

#include "sim/kac/card_store.h"

namespace qelta::sim::kac {

namespace {

constexpr size_t kFingerEntry = 806, kVeinEntry = 1106, kVeinOneEntry = 571;
constexpr size_t kCardPart = 14, kName = 16, kFinger = 386, kVein = 536;
constexpr uint8_t kError = 0x01;
const char* const kFingerUsers = "finger_users";
const char* const kVeinUsers = "vein_users";
const char* const kVeinOneUsers = "vein_one_users";
const char* const kMaster = "master_fp";

// Users are kept as the entries the host sent, one after another.
void store(KacController& c, const char* list_name, size_t entry, const uint8_t* user) {
  Bytes& list = c.extra[list_name];
  for (size_t at = 0; at < list.size(); at += entry)
    if (std::equal(user, user + kCardPart, list.begin() + static_cast<long>(at))) {
      std::copy(user, user + entry, list.begin() + static_cast<long>(at));
      return;
    }
  list.insert(list.end(), user, user + entry);
}

const uint8_t* find(KacController& c, const char* list_name, size_t entry, const Bytes& card) {
  const Bytes& list = c.extra[list_name];
  if (card.empty() || card.size() >= kCardPart) return nullptr;
  for (size_t at = 0; at < list.size(); at += entry) {
    const uint8_t* user = list.data() + at;
    if (std::equal(card.begin(), card.end(), user) && user[card.size()] == ':') return user;
  }
  return nullptr;
}

// Count byte, then that many entries of one kind, told apart by their size.
Reply insert(KacController& c, const Request& r, bool one_template) {
  if (r.data.empty()) return {kError, {}};
  const size_t k = r.data[0], body = r.data.size() - 1;
  if (k == 0) return body == 0 ? Reply{} : Reply{kError, {}};
  if (body % k != 0) return {kError, {}};
  const size_t entry = body / k;
  const char* list = nullptr;
  if (one_template && entry == kVeinOneEntry) list = kVeinOneUsers;
  if (!one_template && entry == kFingerEntry) list = kFingerUsers;
  if (!one_template && entry == kVeinEntry) list = kVeinUsers;
  if (list == nullptr) return {kError, {}};
  for (size_t i = 0; i < k; ++i) store(c, list, entry, r.data.data() + 1 + i * entry);
  return {};
}

Bytes head(const uint8_t* user, size_t zeros) {
  Bytes h(user, user + kCardPart + 2);
  h.resize(h.size() + zeros, 0);
  return h;
}

Reply query(KacController& c, const Request& r) {
  if (const uint8_t* u = find(c, kFingerUsers, kFingerEntry, r.data)) {
    Bytes data = head(u, 1);
    data.insert(data.end(), u + 18, u + 18 + kName + 2 * kFinger);
    return {0x00, data};
  }
  if (const uint8_t* u = find(c, kVeinUsers, kVeinEntry, r.data)) {
    Bytes data = head(u, 17);
    data.insert(data.end(), u + 18, u + 18 + kName + kVein);
    return {0x00, data};
  }
  return {kError, {}};
}

Reply query_one(KacController& c, const Request& r) {
  const uint8_t* u = find(c, kVeinOneUsers, kVeinOneEntry, r.data);
  if (u == nullptr) return {kError, {}};
  Bytes data = head(u, 17);
  data.insert(data.end(), u + 34, u + kVeinOneEntry);  // template byte and template
  return {0x00, data};
}

Reply master(KacController& c, const Request& r) {
  if (r.data.empty()) return {kError, {}};
  switch (r.data[0]) {
    case 0x01: {
      const auto it = c.extra.find(kMaster);
      if (it == c.extra.end()) return {};
      Bytes data{0x01, 0x02, 0x00};
      data.insert(data.end(), it->second.begin(), it->second.end());
      return {0x00, data};
    }
    case 0x02:
      if (r.data.size() != 1 + 2 * kFinger) return {kError, {}};
      c.extra[kMaster] = Bytes(r.data.begin() + 1, r.data.end());
      return {};
    case 0x03:
      c.extra.erase(kMaster);
      return {};
    default:
      return {kError, {}};
  }
}

void install(KacController& c) {
  c.on(0x1F, [](KacController& k, const Request& r) { return insert(k, r, false); });
  c.on(0x29, [](KacController& k, const Request& r) { return insert(k, r, true); });
  c.on(0x20, query);
  c.on(0x2A, query_one);
  c.on(0x23, master);
}

QELTA_KAC_SIM_COMMANDS(install);

}  // namespace
}  // namespace qelta::sim::kac
