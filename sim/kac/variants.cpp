#include "sim/kac/variants.h"

#include <algorithm>

#include "qelta/codecs.h"
#include "sim/link/sample.h"

namespace qelta::sim::kac {

namespace {

constexpr uint8_t kReadFrame = 0x00;
constexpr uint8_t kError = 0x01;

Reply ok(Bytes data = {}) { return {0x00, std::move(data)}; }
Reply error() { return {kError, {}}; }

// The initial bytes count only when the entry does not exist yet; later calls return what was
// written since. The reference points into the map, so writing through it changes the controller.
Bytes& state(KacController& c, const char* name, const Bytes& initial) {
  auto [it, added] = c.extra.try_emplace(name, initial);
  return it->second;
}

// Records of a fixed size kept back to back in one extra entry.
std::vector<Bytes> records_of(const KacController& c, const char* name, size_t size) {
  std::vector<Bytes> list;
  const auto held = c.hold();
  const auto it = c.extra.find(name);
  if (it == c.extra.end()) return list;
  for (size_t at = 0; at + size <= it->second.size(); at += size)
    list.emplace_back(it->second.begin() + static_cast<long>(at), it->second.begin() + static_cast<long>(at + size));
  return list;
}
void set_records(KacController& c, const char* name, const std::vector<Bytes>& list) {
  Bytes all;
  for (const Bytes& r : list) all.insert(all.end(), r.begin(), r.end());
  c.extra[name] = all;
}

// ---- KAC67 --------------------------------------------------------------------------------

const char kKac67Cards[] = "kac67_cards";
constexpr size_t kKac67CardRecord = 13, kKac67CardKey = 10;
constexpr size_t kAreaSize = 0x10000;
constexpr uint8_t kAreas = 4;
constexpr uint8_t kReadCountLimit = 64, kWriteCountLimit = 32;  // larger counts travel as 0

// Memory area `area` (1..3): model code 7, version 01.2A at 0, card-reading parameters at 0x2D.
Bytes& area_bytes(KacController& c, uint8_t area) {
  // The area indexes this table unchecked; both callers refuse values from kAreas up first.
  static const char* kNames[kAreas] = {"kac67_area0", "kac67_area1", "kac67_area2", "kac67_area3"};
  Bytes& bytes = state(c, kNames[area], Bytes(kAreaSize, 0xFF));
  // A first byte of 0xFF marks a fresh area 1. The defaults go in before the caller's own access,
  // so a first write lands on top of them.
  if (area == 1 && bytes[0] == 0xFF) {
    const uint8_t version[] = {0x07, 0x01, 0x2A};
    const uint8_t read_card[] = {0x11, 0xA7, 0x33, 0x44};
    std::copy(std::begin(version), std::end(version), bytes.begin());
    std::copy(std::begin(read_card), std::end(read_card), bytes.begin() + 0x2D);
  }
  return bytes;
}

// Area, count, address low and high: the controller answers the count it got and, when it
// is a count it serves, that many bytes.
Reply kac67_read_memory(KacController& c, const Request& r) {
  if (r.data.size() != 4 || r.data[0] >= kAreas) return error();
  const uint8_t count = r.data[1];
  const size_t at = core::get_le16(r.data.data() + 2);
  // The sum is computed in size_t and cannot wrap at 16 bits: 0x10 bytes at 0xFFF0 end exactly at
  // 0x10000 and pass, at 0xFFF1 they are refused. A count of 0 passes and is answered by that one
  // byte.
  if (count > kReadCountLimit || at + count > kAreaSize) return error();
  const Bytes& bytes = area_bytes(c, r.data[0]);
  Bytes reply{count};
  reply.insert(reply.end(), bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count));
  return ok(reply);
}

// The same header, then the bytes: a count of 0 takes all that follow.
Reply kac67_write_memory(KacController& c, const Request& r) {
  if (r.data.size() < 4 || r.data[0] >= kAreas) return error();
  const size_t count = r.data.size() - 4;
  const size_t at = core::get_le16(r.data.data() + 2);
  // The real length comes from the frame, and a nonzero count byte must agree with it. Forty bytes
  // are therefore taken with a count byte of 0 but refused with 40, which is above the limit of
  // 32.
  if (r.data[1] > kWriteCountLimit || (r.data[1] != 0 && r.data[1] != count)) return error();
  if (at + count > kAreaSize) return error();
  std::copy(r.data.begin() + 4, r.data.end(), area_bytes(c, r.data[0]).begin() + static_cast<long>(at));
  return ok();
}

// A card record (0xFF, card bytes 1..10, PIN 11..12) replaces one with the same card bytes.
Reply kac67_add_card(KacController& c, const Request& r) {
  if (r.data.size() != kKac67CardRecord || r.data[0] != 0xFF) return error();
  std::vector<Bytes> list = kac67_cards(c);
  // Dropping the old record first keeps one record per card; a card written again moves to the end
  // of the list with its new PIN.
  std::erase_if(list, [&](const Bytes& x) { return std::equal(x.begin() + 1, x.begin() + 11, r.data.begin() + 1); });
  list.push_back(r.data);
  set_records(c, kKac67Cards, list);
  return ok();
}

Reply kac67_del_card(KacController& c, const Request& r) {
  if (r.data.size() != kKac67CardKey) return error();
  std::vector<Bytes> list = kac67_cards(c);
  const size_t before = list.size();
  // The request holds the 10 card bytes without the leading 0xFF, so its byte 0 is compared with
  // byte 1 of the stored record.
  std::erase_if(list, [&](const Bytes& x) { return std::equal(x.begin() + 1, x.begin() + 11, r.data.begin()); });
  set_records(c, kKac67Cards, list);
  // A shorter list is the sign that the card was found; an unknown card is answered with the error
  // status.
  return list.size() < before ? ok() : error();
}

// Runs after the KAC commands are in place, so a code set here replaces the KAC handler and codes
// not set here keep theirs.
void install_kac67(KacController& c) {
  c.on(0x0C, [](KacController& k, const Request&) { return ok({k.clock_bcd.begin(), k.clock_bcd.end()}); });
  c.on(0x0D, [](KacController& k, const Request& r) {
    if (r.data.size() != 7) return error();
    std::copy(r.data.begin(), r.data.end(), k.clock_bcd.begin());
    return ok();
  });
  c.on(0x28, kac67_write_memory);
  c.on(0x29, kac67_read_memory);
  c.on(0x2A, kac67_add_card);
  c.on(0x2B, kac67_del_card);
  c.on(0x2E, [](KacController& k, const Request& r) {
    if (r.data != Bytes{0x00}) return error();
    // The entry stays but is empty, which records_of reads as no cards.
    k.extra[kKac67Cards] = {};
    return ok();
  });
  // 0x02: a read answers the 16-bit sensor word, a write sets the two door relay mode bytes,
  // which the sensor read of the KAC controllers (0x04) hands back.
  c.on(0x02, [](KacController& k, const Request& r) {
    if (r.frame_type == kReadFrame) return ok(state(k, "kac67_sensor", {0x34, 0x12}));
    if (r.data.size() != 2) return error();
    k.extra["kac67_door_relay"] = r.data;
    return ok();
  });
  // Answers the first byte of the entry that a 0x02 write fills, or 0x01 before such a write.
  c.on(0x04, [](KacController& k, const Request&) { return ok({state(k, "kac67_door_relay", {0x01, 0x00})[0]}); });
  // Makes a handler for one payload size, captured by value because the handler outlives this
  // call. The three relay commands share one entry, so the latest wins: 0x15 with 0x02 0x05 leaves
  // 0x15 0x02 0x05.
  const auto relay = [](size_t size) {
    return [size](KacController& k, const Request& r) {
      if (r.data.size() != size) return error();
      Bytes last{r.command};
      last.insert(last.end(), r.data.begin(), r.data.end());
      k.extra["kac67_relay"] = last;
      return ok();
    };
  };
  c.on(0x14, relay(1));
  c.on(0x15, relay(2));
  c.on(0x17, relay(1));
}

QELTA_KAC_SIM_MODEL("kac67", install_kac67);

// ---- JXT ----------------------------------------------------------------------------------

const char kJxtCards[] = "jxt_cards";
constexpr size_t kJxtCardRecord = 16;

void install_jxt(KacController& c) {
  c.on(0x04, [](KacController& k, const Request&) { return ok(state(k, "jxt_io", {0xA1, 0xB2})); });
  c.on(0x12, [](KacController& k, const Request&) {
    return ok(state(k, "jxt_parameters", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  });
  c.on(0x15, [](KacController& k, const Request&) {
    return ok(state(k, "jxt_power", {0x07, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}));
  });
  c.on(0x02, [](KacController& k, const Request& r) {
    if (r.data.size() != 2) return error();
    k.extra["jxt_relay"] = r.data;
    return ok();
  });
  // Unlike the KAC67 add, this compares no card bytes: a record sent twice is held twice.
  c.on(0x05, [](KacController& k, const Request& r) {
    if (r.data.size() != kJxtCardRecord) return error();
    std::vector<Bytes> list = jxt_cards(k);
    list.push_back(r.data);
    set_records(k, kJxtCards, list);
    return ok();
  });
}

QELTA_KAC_SIM_MODEL("jxt", install_jxt);

// WVK units answer the KAC commands and polls with records of their own.
void install_wvk(KacController&) {}

QELTA_KAC_SIM_MODEL("wvk", install_wvk);

}  // namespace

Event kac67_short_event(uint16_t value) {
  Event e;
  e.record = {0x00, 0x00, 0x00};
  // The value goes low byte first: 0x1234 gives the record 0x00 0x34 0x12.
  core::put_le16(e.record.data() + 1, value);
  return e;
}

Event kac67_card_event(uint8_t event_bits, const std::array<uint8_t, 6>& bcd, const Bytes& card) {
  Event e;
  // The card length sits in the high four bits, hence the cap at 15: a 3-byte card gives 0x30,
  // while 16 would shift out of the byte and read as 0. The copy below uses the same cap, so
  // length and bytes agree.
  e.record = {0x01, static_cast<uint8_t>(std::min<size_t>(card.size(), 15) << 4),
              static_cast<uint8_t>(event_bits & 0x07)};
  e.record.insert(e.record.end(), bcd.begin(), bcd.end());
  e.record.insert(e.record.end(), card.begin(), card.begin() + static_cast<long>(std::min<size_t>(card.size(), 15)));
  return e;
}

Event jxt_event(uint8_t event, uint32_t date_time, const std::array<uint8_t, 10>& data) {
  Event e;
  // Byte 1 stays 0; the date-time takes bytes 2 to 5 and the data bytes 6 to 15, filling the
  // record exactly.
  e.record.assign(16, 0);
  e.record[0] = event;
  core::put_le32(e.record.data() + 2, date_time);
  std::copy(data.begin(), data.end(), e.record.begin() + 6);
  return e;
}

namespace {
Event wvk_event(uint8_t flags, uint8_t event, uint32_t date_time, const Bytes& body) {
  Event e;
  // The first byte counts what follows it: flags, event, four date-time bytes and the body. A
  // two-byte body gives 8. The four zeros make room for the date-time written next.
  e.record = {static_cast<uint8_t>(6 + body.size()), flags, event, 0, 0, 0, 0};
  core::put_le32(e.record.data() + 3, date_time);
  e.record.insert(e.record.end(), body.begin(), body.end());
  return e;
}
// Puts door 1..4 into bits 1 and 2 as 0..3, so door 3 gives 0x04. Other numbers wrap round, door 5
// becoming door 1.
uint8_t door_bits(uint8_t door) { return static_cast<uint8_t>(((door - 1) & 0x03) << 1); }
}  // namespace

Event wvk_card_event(uint8_t door, uint8_t event, uint32_t date_time, const Bytes& card,
                     const std::array<uint8_t, 6>& pairs) {
  const size_t n = std::min<size_t>(card.size(), 15);
  Bytes body(card.begin(), card.begin() + static_cast<long>(n));
  body.insert(body.end(), pairs.begin(), pairs.end());
  // Bit 3 stays clear for a card record. A 3-byte card at door 2 gives flags 0x32, and with the
  // six pair bytes a length byte of 15.
  return wvk_event(static_cast<uint8_t>(n << 4 | door_bits(door)), event, date_time, body);
}

Event wvk_code_event(uint8_t door, uint32_t date_time, uint8_t first, uint8_t second) {
  // Bit 3 set and a card count of 0 tell this from a card record; door 1 gives 0x08.
  return wvk_event(static_cast<uint8_t>(0x08 | door_bits(door)), 0x00, date_time, {first, second});
}

std::vector<Bytes> kac67_cards(const KacController& c) { return records_of(c, kKac67Cards, kKac67CardRecord); }
std::vector<Bytes> jxt_cards(const KacController& c) { return records_of(c, kJxtCards, kJxtCardRecord); }

// KAC67 and WVK alternate card records at even i with short or code records at odd i. The index
// goes into most records so that they differ. An unknown model or a count of 0 queues nothing.
void queue_model_sample_events(KacController& c, const std::string& model, int count) {
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<uint8_t>(i);
    const uint32_t when = sample_packed_time(static_cast<uint32_t>(i));
    if (model == "kac67") {
      c.events.push_back(i % 2 == 0 ? kac67_card_event(n, {0x13, 0x05, 0x17, 0x08, 0x30, 0x59},
                                                       {0xBC, 0x61, static_cast<uint8_t>(0x4E + i)})
                                    : kac67_short_event(static_cast<uint16_t>(0x1234 + i)));
    } else if (model == "jxt") {
      c.events.push_back(jxt_event(static_cast<uint8_t>(0xA0 + n), when, {1, 2, 3, 4, 5, 6, 7, 8, 9, n}));
    } else if (model == "wvk") {
      c.events.push_back(i % 2 == 0 ? wvk_card_event(2, 0x01, when, {0x12, 0x34, static_cast<uint8_t>(0x5F)},
                                                     {0x01, 0x02, 0x03, 0x04, 0x05, n})
                                    : wvk_code_event(1, when, 0xAB, 0xCD));
    }
  }
}

}  // namespace qelta::sim::kac
