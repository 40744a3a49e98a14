#include "sim/tkb/controller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qelta/codecs.h"
#include "sim/link/serve.h"

namespace qelta::sim::tkb {
namespace {

using Reply = TkbController::Reply;

constexpr uint8_t kStart = 0x19, kEnd = 0x03;
constexpr uint8_t kKindSet = 0x02, kKindPoll = 0x10, kKindRestart = 0x11;
// Ten bytes up to and including the command at offset 9, two CRC bytes and the end byte: a request
// without data.
constexpr size_t kShortestFrame = 13;
constexpr size_t kLongestFrame = 65600;
constexpr size_t kPollPayloadBudget = 1000;  // what fits a host's 1024-byte poll reply
constexpr size_t kMostRecordsShortForm = 14;
constexpr size_t kMostReplyData = 255;  // the count byte at offset 9
constexpr uint8_t kStatusOk = 0x00, kStatusError = 0x01, kStatusUnknownCommand = 0x02;

// Packs a time into 32 bits, from the top: year 6 bits, month 4, day 5, hour 5, minute 6, second
// 6. {24, 3, 9, 14, 5, 7} gives 0x60D2E147. The masks keep an oversized value out of its
// neighbour's bits, so a year given as 2024 would be stored as 40.
uint32_t pack_time(const std::array<unsigned, 6>& t) {
  return (t[0] & 0x3F) << 26 | (t[1] & 0x0F) << 22 | (t[2] & 0x1F) << 17 | (t[3] & 0x1F) << 12 | (t[4] & 0x3F) << 6 |
         (t[5] & 0x3F);
}

void append_le16(Bytes& b, uint16_t v) {
  // Grow first and take the pointer afterwards, because resize may move the buffer.
  b.resize(b.size() + 2);
  core::put_le16(b.data() + b.size() - 2, v);
}

// The seven bytes every event starts with: value and packed time, both low byte first, then the
// kind. Callers append the rest.
Bytes event_head(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind) {
  Bytes e;
  append_le16(e, value);
  e.resize(e.size() + 4);
  core::put_le32(e.data() + 2, pack_time(time));
  e.push_back(kind);
  return e;
}

// A character that is not a hex digit counts as 0.
uint8_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

// There is no bounds check, so callers must know that two bytes exist at this offset.
uint16_t word_of(const Bytes& d, size_t at) { return core::get_le16(d.data() + at); }

// Takes the first complete frame out of `pending`: it starts with 0x19 and ends with 0x03 right
// after a CRC over everything before it, with a length byte that agrees.
// A request: from a start byte to the first end byte behind which the CRC and the length pair
// hold. Bytes before a start byte are noise.
Sizing size_frame(std::span<const uint8_t> in) {
  if (in[0] != kStart) return Sizing::skip(static_cast<size_t>(std::find(in.begin(), in.end(), kStart) - in.begin()));
  for (size_t end = kShortestFrame - 1; end < in.size(); ++end) {
    if (in[end] != kEnd) continue;
    const size_t data = end + 1 - kShortestFrame;
    if (!core::crc16_arc_matches(in.data(), end - 2)) continue;
    if (in[8] != static_cast<uint8_t>(data + 1) || in[7] != static_cast<uint8_t>(~in[8])) continue;
    return Sizing::frame(end + 1);
  }
  return in.size() > kLongestFrame ? Sizing::skip(in.size()) : Sizing::need();
}

Reply done() { return {}; }
Reply value(Bytes data) { return {kStatusOk, std::move(data)}; }
// The value goes low byte first: 0x0010 becomes the data 10 00.
Reply error(uint16_t error_value) {
  Bytes data;
  append_le16(data, error_value);
  return {kStatusError, data};
}

Bytes default_parameters() {
  Bytes p;
  for (uint8_t i = 0; i < 16; ++i) p.push_back(i);
  return p;
}

// A handler that stores `size` bytes (any number when 0) with `store`.
template <typename Store>
TkbController::Handler storing(size_t size, Store store) {
  // The length is checked before store runs, so store may index its size bytes freely; with size 0
  // it must cope with empty data itself.
  return [size, store](TkbController& c, const Bytes& d) {
    if (size != 0 && d.size() != size) return error(kErrorBadLength);
    store(c, d);
    return done();
  };
}

// --- the KR units' device items, keyed by item code (the c of a b c) ---

using ItemRead = Bytes (*)(const KrUnit&);
// Reads and writes have separate tables, and one code can reach different fields: 50 reads
// reader_status here but sets reader_setting below.
const std::map<uint8_t, ItemRead> kItemReads = {
    {3, [](const KrUnit& k) { return Bytes{k.relays}; }},
    {4, [](const KrUnit& k) { return Bytes{k.sensors}; }},
    {12, [](const KrUnit& k) { return Bytes(k.clock.begin(), k.clock.end()); }},
    {50, [](const KrUnit& k) { return Bytes{k.reader_status}; }},
    {54,
     [](const KrUnit& k) {
       Bytes b(4);
       core::put_le32(b.data(), k.miare);
       return b;
     }},
    {100, [](const KrUnit& k) { return Bytes(k.info.begin(), k.info.end()); }},
};

struct ItemWrite {
  size_t size;
  void (*store)(KrUnit&, const Bytes&);
};
// device_write compares the value's length with size before it calls store, which is why these
// index v unchecked. Item 7 with the value 01 F4 01 sets pulse_times[1] to 0x01F4, 500 hundredths
// of a second. Items 21 and 23 change one relay bit each and keep the others.
const std::map<uint8_t, ItemWrite> kItemWrites = {
    {6, {2, [](KrUnit& k, const Bytes& v) { k.sensor_setting = word_of(v, 0); }}},
    {7, {3, [](KrUnit& k, const Bytes& v) { k.pulse_times[v[0]] = word_of(v, 1); }}},
    {13, {7, [](KrUnit& k, const Bytes& v) { std::copy(v.begin(), v.end(), k.clock.begin()); }}},
    {19, {2, [](KrUnit& k, const Bytes& v) { k.door_sensor_time = word_of(v, 0); }}},
    {21, {1, [](KrUnit& k, const Bytes& v) { k.relays = static_cast<uint8_t>((k.relays & ~1u) | (v[0] ? 1u : 0u)); }}},
    {23, {1, [](KrUnit& k, const Bytes& v) { k.relays = static_cast<uint8_t>((k.relays & ~2u) | (v[0] ? 2u : 0u)); }}},
    {50, {2, [](KrUnit& k, const Bytes& v) { k.reader_setting = word_of(v, 0); }}},
};

// Device item requests start a 00 b 00 c.
KrUnit* unit_of(TkbController& c, const Bytes& d) {
  // Reads d[0] and d[2], so callers check the length first. The pointer leads into the map and
  // holds only while the unit stays there.
  const auto u = c.units.find({d[0], d[2]});
  return u == c.units.end() ? nullptr : &u->second;
}

Reply device_read(TkbController& c, const Bytes& d) {
  if (d.size() != 5) return error(kErrorBadLength);
  const KrUnit* unit = unit_of(c, d);
  if (unit == nullptr) return error(kErrorNoUnit);
  const auto item = kItemReads.find(d[4]);
  if (item == kItemReads.end()) return error(kErrorUnknownItem);
  return value(item->second(*unit));
}

// a 00 b 00 c length 00, then the value.
Reply device_write(TkbController& c, const Bytes& d) {
  // d[5] gives the number of value bytes after the seven-byte head, so a request of ten bytes
  // needs 3 there. Testing the minimum first keeps the subtraction from wrapping.
  if (d.size() < 7 || d[5] != static_cast<uint8_t>(d.size() - 7)) return error(kErrorBadLength);
  KrUnit* unit = unit_of(c, d);
  if (unit == nullptr) return error(kErrorNoUnit);
  const auto item = kItemWrites.find(d[4]);
  if (item == kItemWrites.end()) return error(kErrorUnknownItem);
  const Bytes v(d.begin() + 7, d.end());
  // A request can agree with its own length byte and still have the wrong size for this item.
  if (v.size() != item->second.size) return error(kErrorBadLength);
  item->second.store(*unit, v);
  return done();
}

// Copies without a check, so the caller must pass a range that lies inside d.
Bytes card_key(const TkbController& c, const Bytes& d, size_t at) {
  return Bytes(d.begin() + static_cast<ptrdiff_t>(at), d.begin() + static_cast<ptrdiff_t>(at) + c.options.card_bytes);
}

// A count byte, then that many records of the controller's record size, each keyed by the card
// field after its leading byte.
Reply insert_users(TkbController& c, const Bytes& d) {
  const auto size = static_cast<size_t>(c.options.record_size);
  // The whole length is checked before the loop, so a request of the wrong size stores nothing.
  // With 16-byte records two users need 33 bytes; a lone count of 0 is accepted and changes
  // nothing.
  if (d.empty() || d.size() != 1 + d[0] * size) return error(kErrorBadLength);
  for (size_t i = 0; i < d[0]; ++i) {
    const Bytes record(d.begin() + 1 + static_cast<ptrdiff_t>(i * size),
                       d.begin() + 1 + static_cast<ptrdiff_t>((i + 1) * size));
    // A record with the same card bytes replaces the earlier one, even within one request.
    c.users_by_card[card_key(c, record, 1)] = record;
  }
  return done();
}

// Serves both the erase and the read command. The request is the bare card field, so it is the map
// key as it stands.
Reply find_user(TkbController& c, const Bytes& d, bool erase) {
  if (d.size() != static_cast<size_t>(c.options.card_bytes)) return error(kErrorBadLength);
  const auto user = c.users_by_card.find(d);
  if (user == c.users_by_card.end()) return error(kErrorNotFound);
  if (!erase) return value(user->second);
  c.users_by_card.erase(user);
  return done();
}

// Table code (high byte first), length, 00, then the table bytes.
Reply write_table(TkbController& c, const Bytes& d) {
  if (d.size() < 4 || d[2] != static_cast<uint8_t>(d.size() - 4)) return error(kErrorBadLength);
  // The code is high byte first, unlike the little-endian words in the device items. The old table
  // is replaced whole, even by a shorter one.
  c.tables[core::get_be16(d.data())] = Bytes(d.begin() + 4, d.end());
  return done();
}

Reply read_table(TkbController& c, const Bytes& d) {
  if (d.size() != 4) return error(kErrorBadLength);
  // A code that was never written gives an OK reply without data, and operator[] leaves an empty
  // entry for it in the map.
  const Bytes& t = c.tables[core::get_be16(d.data())];
  return value(Bytes(t.begin(), t.begin() + static_cast<ptrdiff_t>(std::min<size_t>(d[2], t.size()))));
}

// From, count.
Reply read_matrix(TkbController& c, const Bytes& d) {
  if (d.size() != 2) return error(kErrorBadLength);
  // Both numbers are clipped, so reading past the end shortens the answer instead of failing: from
  // 8, count 5 on a 10-byte matrix returns the last 2 bytes. Clipping from first keeps the next
  // subtraction from wrapping.
  const size_t from = std::min<size_t>(d[0], c.matrix.size());
  const size_t n = std::min<size_t>(d[1], c.matrix.size() - from);
  return value(
      Bytes(c.matrix.begin() + static_cast<ptrdiff_t>(from), c.matrix.begin() + static_cast<ptrdiff_t>(from + n)));
}

Reply write_other_parameter(TkbController& c, const Bytes& d) {
  if (d.empty()) return error(kErrorBadLength);
  c.other_parameters[d[0]] = Bytes(d.begin() + 1, d.end());
  return done();
}

// Unlike a table, a parameter that was never written is an error; one written without bytes is
// found and answers with empty data.
Reply read_other_parameter(TkbController& c, const Bytes& d) {
  if (d.empty()) return error(kErrorBadLength);
  const auto p = c.other_parameters.find(d[0]);
  return p == c.other_parameters.end() ? error(kErrorNotFound) : value(p->second);
}

// The units behind the controller on bus `a` (the second byte is not looked at).
Reply search_device(TkbController& c, const Bytes& d) {
  if (d.size() != 2) return error(kErrorBadLength);
  Bytes found;
  // The map is ordered by bus and then by unit, so the numbers come out ascending; bus 1 answers
  // 01 02 after construction. A bus without units gives an empty OK reply.
  for (const auto& [at, unit] : c.units)
    if (at.first == d[0]) found.push_back(at.second);
  return value(found);
}

Reply read_polling_timeout(TkbController& c, const Bytes&) {
  Bytes b;
  append_le16(b, c.polling_timeout);
  return value(b);
}

// Uses on() just as outside callers do, so each entry can be replaced later. Lambdas that leave
// their data argument unnamed accept a request of any length.
void install_commands(TkbController& c) {
  c.on(0x01, [](TkbController& me, const Bytes&) { return value(me.parameters); });
  c.on(0x02, storing(0, [](TkbController& me, const Bytes& d) { me.parameters = d; }));
  c.on(0x03, [](TkbController& me, const Bytes&) {
    me.parameters = default_parameters();
    return done();
  });
  c.on(0x04, [](TkbController&, const Bytes&) {
    return value({'T', 'K', 'B', '-', 'S', 'I', 'M', ' ', '3', '.', '2'});
  });
  c.on(0x05, insert_users);
  c.on(0x06, [](TkbController& me, const Bytes& d) { return find_user(me, d, true); });
  c.on(0x07, [](TkbController& me, const Bytes& d) { return find_user(me, d, false); });
  c.on(0x08, [](TkbController& me, const Bytes&) {
    me.users_by_card.clear();
    return done();
  });
  c.on(0x09, write_table);
  c.on(0x0A, read_table);
  c.on(0x0B, storing(0, [](TkbController& me, const Bytes& d) { me.matrix = d; }));
  c.on(0x0C, read_matrix);
  c.on(0x0D, write_other_parameter);
  c.on(0x0E, read_other_parameter);
  c.on(0x0F, storing(0, [](TkbController& me, const Bytes& d) { me.polling_id = d; }));
  c.on(0x10, [](TkbController& me, const Bytes&) { return value(me.polling_id); });
  c.on(0x11, storing(2, [](TkbController& me, const Bytes& d) { me.polling_timeout = word_of(d, 0); }));
  c.on(0x12, read_polling_timeout);
  c.on(0x13, search_device);
  c.on(0x14, [](TkbController&, const Bytes&) { return value({0x54, 0x4B, 0x42, 0x03, 0x02}); });
  c.on(0x15,
       storing(7, [](TkbController& me, const Bytes& d) { std::copy(d.begin(), d.end(), me.clock_bcd.begin()); }));
  c.on(0x16, [](TkbController& me, const Bytes&) { return value(Bytes(me.clock_bcd.begin(), me.clock_bcd.end())); });
  c.on(0x17, storing(1, [](TkbController& me, const Bytes& d) { me.anti = d[0]; }));
  c.on(0x18, [](TkbController& me, const Bytes&) { return value({me.anti}); });
  c.on(0x19, device_write);
  c.on(0x1A, device_read);
}

}  // namespace

TkbController::TkbController(TkbOptions o) : options(o), parameters(default_parameters()) {
  for (uint8_t b : {1, 2}) {
    KrUnit unit;
    const std::string name = "KR-SIM unit 1/" + std::to_string(b) + " firmware 2.1";
    // The cap keeps a longer name inside the 49-byte info field; these 28 characters leave the
    // rest zero.
    std::memcpy(unit.info.data(), name.data(), std::min(name.size(), unit.info.size()));
    units[{1, b}] = unit;
  }
  install_commands(*this);
}

Session TkbController::session() {
  return [this](Stream& s) { serve(s); };
}

TkbController::Handler TkbController::on(uint8_t command, Handler handler) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // After the swap the parameter holds the earlier handler, or an empty one if the command was
  // new. Do not install an empty handler: answer() only checks that an entry exists, and calling
  // it throws std::bad_function_call.
  std::swap(handlers_[command], handler);
  return handler;
}

void TkbController::serve(Stream& stream) {
  sim::serve(stream, {.size = size_frame, .answer = [this](std::span<const uint8_t> in) -> std::optional<Answer> {
                        const Bytes frame(in.begin(), in.end());
                        const bool restart = frame[6] == kKindRestart;
                        const uint16_t to = core::get_le16(frame.data() + 2);
                        if (restart ? frame[2] != (options.address & 0xFF) : to != options.address) return std::nullopt;
                        Answer a;
                        a.fault = faults_.next();
                        a.reply = answer(frame, a.fault);
                        return a;
                      }});
}

Bytes TkbController::answer(const Bytes& frame, const Fault& fault) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  requests_.add(frame);
  if (fault.silent) return {};  // nothing is done, nothing answered
  Reply reply;
  if (frame[6] == kKindPoll) {
    reply = poll();
  } else if (frame[6] == kKindRestart) {
    ++restarts_;
  } else if (const auto h = handlers_.find(frame[9]); frame[6] == kKindSet && h != handlers_.end()) {
    reply = h->second(*this, Bytes(frame.begin() + 10, frame.end() - 3));
  } else {
    reply = {kStatusUnknownCommand, {}};
  }
  return compose(frame, std::move(reply), fault);
}

TkbController::Reply TkbController::poll() {
  Bytes records;
  size_t count = 0;
  // Stops before the event that would take the records past 1000 bytes, and at 255 records so that
  // the count fits one byte. Events leave the queue as the reply is built and are not kept for a
  // repeat.
  while (!events_.empty() && records.size() + events_.front().size() <= kPollPayloadBudget && count < 255) {
    records.insert(records.end(), events_.front().begin(), events_.front().end());
    events_.pop_front();
    ++count;
  }
  // The overstatement counts for this poll only: 2 events with 20 extra claim 22, which also
  // selects the long form below.
  const size_t claimed = std::min<size_t>(255, count + static_cast<size_t>(overstate_));
  overstate_ = 0;
  Reply r{kStatusOk, {}, true};
  if (claimed <= kMostRecordsShortForm) {
    r.data.push_back(static_cast<uint8_t>(claimed));
  } else {
    // The long form starts at 15 records with 80 00 0F; 14 records are still the single byte 0E.
    r.data = {0x80, 0x00, static_cast<uint8_t>(claimed)};
  }
  r.data.insert(r.data.end(), records.begin(), records.end());
  return r;
}

Bytes TkbController::compose(const Bytes& request, Reply r, const Fault& fault) const {
  // A forced 0x01 needs an error value as its data, other forced statuses go out without data, and
  // a negative one leaves the reply alone.
  if (fault.status == kStatusError) {
    r = error(fault_error_value_);
  } else if (fault.status >= 0) {
    r = {static_cast<uint8_t>(fault.status), {}};
  }
  Bytes out = {kStart, 0x00, request[2], request[3], 0x00, 0x00, request[6], r.status, request[9]};
  // An ordinary reply is cut so that its count byte stays true. A poll reply may be longer, and
  // byte 9 then holds only the low byte of its size: 300 bytes give 0x2C.
  if (!r.raw && r.data.size() > kMostReplyData) r.data.resize(kMostReplyData);
  out.push_back(static_cast<uint8_t>(r.data.size()));
  out.insert(out.end(), r.data.begin(), r.data.end());
  // A count byte that claims the most a reply can carry, whatever follows; the CRC covers the lie.
  if (fault.inflate_length) out[9] = static_cast<uint8_t>(kMostReplyData);
  // Computed after the last change to the contents, so only bad_check makes it wrong.
  uint16_t crc = core::crc16_arc(out.data(), static_cast<int32_t>(out.size()));
  if (fault.bad_check) crc ^= 0x5A5A;
  append_le16(out, crc);
  out.push_back(kEnd);
  return out;
}

void TkbController::add_data_event(uint16_t value, const std::array<unsigned, 6>& time,
                                   const std::array<uint8_t, 4>& data) {
  Bytes e = event_head(value, time, 0x00);
  e.insert(e.end(), data.begin(), data.end());
  std::lock_guard<std::recursive_mutex> g(lock_);
  events_.push_back(std::move(e));
}

void TkbController::add_card_event(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind,
                                   const std::string& digits, uint8_t extra) {
  // Taken before encoding, because the options that choose the format are shared state.
  std::lock_guard<std::recursive_mutex> g(lock_);
  Bytes e = event_head(value, time, kind);
  if (options.bcd_digits) {
    for (size_t i = 0; i < digits.size() && i < 14; i += 2) {
      // An odd last digit is paired with F: "123" becomes 12 3F. At most 14 digits are used, which
      // makes seven bytes.
      const uint8_t low = i + 1 < digits.size() ? hex_value(digits[i + 1]) : 0x0F;
      e.push_back(static_cast<uint8_t>(hex_value(digits[i]) << 4 | low));
    }
  } else {
    for (size_t i = 0; i < digits.size() && i < 14; ++i) e.push_back(static_cast<uint8_t>(digits[i]));
  }
  // Marks the end of the card field, whose length varies with the digits.
  e.push_back(0xFF);
  if (options.extra_byte) e.push_back(extra);
  events_.push_back(std::move(e));
}

void TkbController::add_fault(const Fault& fault) { faults_.add(fault); }
void TkbController::set_fault_error_value(uint16_t error_value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  fault_error_value_ = error_value;
}
void TkbController::overstate_next_poll_count(int extra_records) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  overstate_ = extra_records;
}

std::vector<Bytes> TkbController::requests() const { return requests_.entries(); }
std::array<uint8_t, 7> TkbController::clock() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return clock_bcd;
}
std::map<Bytes, Bytes> TkbController::users() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return users_by_card;
}
void TkbController::store_user(const Bytes& record) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  users_by_card[card_key(*this, record, 1)] = record;
}
bool TkbController::remove_user(const Bytes& key) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return users_by_card.erase(key) > 0;
}
KrUnit TkbController::unit(uint8_t a, uint8_t b) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const auto u = units.find({a, b});
  return u == units.end() ? KrUnit{} : u->second;
}
int TkbController::restarts() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return restarts_;
}
size_t TkbController::pending_events() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return events_.size();
}
Bytes TkbController::table(uint16_t code) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const auto t = tables.find(code);
  return t == tables.end() ? Bytes{} : t->second;
}
void TkbController::set_table(uint16_t code, Bytes data) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  tables[code] = std::move(data);
}

namespace {

int option(const Options& o, const char* key, int fallback) {
  const auto v = o.find(key);
  // Base 0 reads 0x10 as 16 and 010 as 8. Text that is not a number gives 0, not the fallback.
  return v == o.end() ? fallback : static_cast<int>(std::strtol(v->second.c_str(), nullptr, 0));
}

QELTA_SIM_DEVICE("tkb", "TKB system controller with KR I/O units (address=1 bcd=1 extra=0 card=5 record=16)",
                 [](const Options& o) -> Session {
                   TkbOptions c;
                   c.address = static_cast<uint16_t>(option(o, "address", 1));
                   c.bcd_digits = option(o, "bcd", 1) == 1;
                   c.extra_byte = option(o, "extra", 0) == 1;
                   c.card_bytes = option(o, "card", 5);
                   c.record_size = option(o, "record", 16);
                   auto device = std::make_shared<TkbController>(c);
                   // Two events are queued at once so that the first poll has something to return;
                   // with the default options they take 13 and 11 bytes.
                   device->add_card_event(0x0001, {24, 3, 9, 14, 5, 7}, 0x01, "1234567890", 0x21);
                   device->add_data_event(0x0002, {24, 3, 9, 14, 6, 0}, {0x12, 0x34, 0xAB, 0xCD});
                   // The lambda holds the shared_ptr, which keeps the controller alive; session()
                   // itself captures only a bare pointer.
                   return [device](Stream& s) { device->session()(s); };
                 });

}  // namespace

}  // namespace qelta::sim::tkb
