#include "sim/qv/controller.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qelta/codecs.h"
#include "sim/link/serve.h"
#include "sim/registry.h"

namespace qelta::sim::qv {
namespace {

constexpr uint8_t kStart = 0x19, kEnd = 0x03;
constexpr uint8_t kCommandKind = 0x02, kPollKind = 0x10;
constexpr size_t kOverhead = 13;           // frame bytes besides the data
constexpr size_t kMaxFrame = 65600;        // the controller's receive buffer
constexpr size_t kPollReplyBudget = 1000;  // a poll reply stays within what a host reads at once
constexpr uint8_t kShortCardEnd = 0xFF;

enum : uint8_t {
  // Values count up from 0x01, so kAdd is 0x03 and kReleaseAlarm 0x10; a name inserted among them
  // would shift the codes on the wire. kReleaseAlarm equals kPollKind without a clash, because the
  // command is byte 9 of a frame and the kind byte 6.
  kInitialize = 0x01,
  kGetInfo,
  kAdd,
  kDelete,
  kQuery,
  kDeleteAll,
  kWriteTable,
  kReadTable,
  kMatrixWrite,
  kMatrixRead,
  kWriteParameter,
  kReadParameter,
  kDeviceInfo,
  kSetTime,
  kGetTime,
  kReleaseAlarm,
  kPublicFloor = 0x12,
  kSetReader = 0x13,
  kSubBoard = 0x20,
};

constexpr char kModel[] = "QV-16E elevator v2.1";
constexpr uint8_t kFloors = 16;

// Days since 1970-01-01 of a civil date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // The year is taken to start in March, which puts the leap day last. For 2024-01-01, y becomes
  // 2023, era 5, yoe 23, doy 306 and doe 8706, so the result is 5 * 146097 + 8706 - 719468 =
  // 19723.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, unsigned& m, unsigned& d) {
  // Undoes days_from_civil with the same March year: 19723 gives era 5, doe 8706, yoe 23, doy 306
  // and mp 10, which is January 1. The year then goes from 2023 to 2024, because January and
  // February belong to the March year before.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

bool valid_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

void append_le16(Bytes& out, uint32_t v) {
  out.resize(out.size() + 2);
  core::put_le16(out.data() + out.size() - 2, v);
}

void append_le32(Bytes& out, uint32_t v) {
  out.resize(out.size() + 4);
  core::put_le32(out.data() + out.size() - 4, v);
}

bool crc_ok(const uint8_t* frame, size_t size) { return core::crc16_arc_matches(frame, size - 3); }

// Looks for one whole request at the front of `in`. The length byte wraps for long data, so
// each data length it allows is tried until the CRC and end byte close. Returns the frame size,
// 0 when more bytes are needed, or -1 when the front byte cannot start a frame.
long frame_size(std::span<const uint8_t> in) {
  if (in.empty()) return 0;
  if (in[0] != kStart) return -1;
  if (in.size() < 9) return 0;
  if (in[1] != 0 || in[4] != 0 || in[5] != 0 || static_cast<uint8_t>(~in[8]) != in[7]) return -1;
  for (size_t n = static_cast<uint8_t>(in[8] - 1); n + kOverhead <= kMaxFrame; n += 256) {
    const size_t size = n + kOverhead;
    if (size > in.size()) return 0;
    if (in[size - 1] == kEnd && crc_ok(in.data(), size)) return static_cast<long>(size);
  }
  return -1;
}

// Whether a frame is a command or poll addressed to this controller.
bool for_this(const Bytes& frame, uint16_t address) {
  const uint16_t to = core::get_le16(frame.data() + 2);
  return to == address && (frame[6] == kCommandKind || frame[6] == kPollKind);
}

using Reply = QvController::Reply;

Reply error(uint16_t value) {
  Reply r{0x01, Bytes(2)};
  core::put_le16(r.data.data(), value);
  return r;
}
Reply done() { return {}; }

Reply initialize(QvController& c, const Bytes& d) {
  if (d.size() != 1) return error(kBadLength);
  c.initialized_with = d[0];
  c.authorizations.clear();
  // Tables are zeroed, not emptied, because table_access relies on each one holding kTableSize
  // bytes. Queued events, alarm bits and the clock are left as they were.
  for (auto& t : c.tables) t.assign(QvController::kTableSize, 0);
  c.matrix.clear();
  c.parameters.clear();
  c.readers.clear();
  c.floors.clear();
  return done();
}

Reply get_info(QvController& c, const Bytes&) {
  const auto n = static_cast<uint16_t>(c.authorizations.size());
  constexpr size_t most = QvController::kMaxAuthorizations;
  Reply r{0, {2, 1, kFloors, 0, 0, 0, 0, c.alarm_bits, c.initialized_with}};
  core::put_le16(r.data.data() + 3, n);
  core::put_le16(r.data.data() + 5, most);
  return r;
}

// A count byte, then that many 23-byte records keyed by their card field.
Reply add_authorizations(QvController& c, const Bytes& d) {
  constexpr size_t size = QvController::kRecordSize;
  if (d.empty() || d.size() != 1 + d[0] * size) return error(kBadLength);
  for (size_t i = 0; i < d[0]; ++i) {
    const auto at = d.begin() + 1 + static_cast<long>(i * size);
    Bytes key(at + 1, at + 1 + QvController::kKeySize);
    // A known card is overwritten even when the store is full; only a new key counts against the
    // limit. Records ahead of the one that fails stay stored.
    if (!c.authorizations.count(key) && c.authorizations.size() >= QvController::kMaxAuthorizations)
      return error(kFull);
    c.authorizations[key] = Bytes(at, at + size);
  }
  return done();
}

Reply find_authorization(QvController& c, const Bytes& d, bool erase) {
  if (d.size() != QvController::kKeySize) return error(kBadLength);
  const auto it = c.authorizations.find(d);
  if (it == c.authorizations.end()) return error(kNotFound);
  if (!erase) return {0, it->second};
  c.authorizations.erase(it);
  return done();
}

// [table][offset lo][offset hi] then the bytes to store, or the count to read.
Reply table_access(QvController& c, const Bytes& d, bool read) {
  if (d.size() < 3 || (read && d.size() != 4)) return error(kBadLength);
  const size_t offset = core::get_le16(d.data() + 1);
  const size_t count = read ? d[3] : d.size() - 3;
  // The table number is checked before it is used as an index. offset is at most 65535 and held in
  // a size_t, so offset + count cannot wrap.
  if (d[0] >= QvController::kTables || offset + count > QvController::kTableSize) return error(kOutOfRange);
  auto& table = c.tables[d[0]];
  if (!read) {
    std::copy(d.begin() + 3, d.end(), table.begin() + static_cast<long>(offset));
    return done();
  }
  return {0, Bytes(table.begin() + static_cast<long>(offset), table.begin() + static_cast<long>(offset + count))};
}

// A count byte, then (row, column, value) entries to write or (row, column) cells to read.
Reply matrix_access(QvController& c, const Bytes& d, bool write) {
  const size_t per = write ? 3 : 2;
  if (d.empty() || d.size() != 1 + d[0] * per) return error(kBadLength);
  Reply r;
  for (size_t i = 0; i < d[0]; ++i) {
    const auto cell = std::make_pair(d[1 + i * per], d[2 + i * per]);
    if (write) {
      c.matrix[cell] = d[3 + i * per];
    } else {
      const auto it = c.matrix.find(cell);
      // One byte per cell in request order, 0 for a cell that was never written. A write leaves
      // the reply data empty.
      r.data.push_back(it == c.matrix.end() ? 0 : it->second);
    }
  }
  return r;
}

Reply write_parameter(QvController& c, const Bytes& d) {
  if (d.empty()) return error(kBadLength);
  c.parameters[d[0]] = Bytes(d.begin() + 1, d.end());
  return done();
}

Reply read_parameter(QvController& c, const Bytes& d) {
  if (d.size() != 4) return error(kBadLength);
  const auto it = c.parameters.find(d[0]);
  if (it == c.parameters.end()) return error(kNotFound);
  return {0, it->second};
}

Reply release_alarm(QvController& c, const Bytes& d) {
  if (d.size() != 1) return error(kBadLength);
  // Bits set in the request are cleared: alarm bits 0x05 with 0x04 released leave 0x01.
  c.alarm_bits &= static_cast<uint8_t>(~d[0]);
  return done();
}

// [reader][data length + 1][mode] then the data.
Reply set_reader(QvController& c, const Bytes& d) {
  // The length byte counts the mode as well: five data bytes make d eight long and d[1] equal to
  // 6. The mode is stored in front of the data.
  if (d.size() < 3 || d[1] != static_cast<uint8_t>(d.size() - 3 + 1)) return error(kBadLength);
  c.readers[d[0]] = Bytes(d.begin() + 2, d.end());
  return done();
}

void install_commands(QvController& c) {
  c.on(kInitialize, initialize);
  c.on(kGetInfo, get_info);
  c.on(kAdd, add_authorizations);
  c.on(kDelete, [](QvController& me, const Bytes& d) { return find_authorization(me, d, true); });
  c.on(kQuery, [](QvController& me, const Bytes& d) { return find_authorization(me, d, false); });
  c.on(kDeleteAll, [](QvController& me, const Bytes&) {
    me.authorizations.clear();
    return done();
  });
  c.on(kWriteTable, [](QvController& me, const Bytes& d) { return table_access(me, d, false); });
  c.on(kReadTable, [](QvController& me, const Bytes& d) { return table_access(me, d, true); });
  c.on(kMatrixWrite, [](QvController& me, const Bytes& d) { return matrix_access(me, d, true); });
  c.on(kMatrixRead, [](QvController& me, const Bytes& d) { return matrix_access(me, d, false); });
  c.on(kWriteParameter, write_parameter);
  c.on(kReadParameter, read_parameter);
  c.on(kDeviceInfo, [](QvController&, const Bytes&) { return Reply{0, Bytes(kModel, kModel + std::strlen(kModel))}; });
  c.on(kSetTime, [](QvController& me, const Bytes& d) { return me.set_clock(d); });
  c.on(kGetTime, [](QvController& me, const Bytes&) { return Reply{0, me.clock_bytes()}; });
  c.on(kReleaseAlarm, release_alarm);
  c.on(kPublicFloor, [](QvController& me, const Bytes& d) {
    me.floors = d;
    return done();
  });
  c.on(kSetReader, set_reader);
  // The sub-board answers with what it was given.
  c.on(kSubBoard, [](QvController&, const Bytes& d) { return d.size() > 200 ? error(kBadLength) : Reply{0, d}; });
}

}  // namespace

QvController::QvController(uint16_t address)
    : address_(address), clock_{days_from_civil(2024, 1, 1) * 86400, 1, std::chrono::steady_clock::now()} {
  for (auto& t : tables) t.assign(kTableSize, 0);
  install_commands(*this);
}

Session QvController::session() {
  return [this](Stream& s) { serve(s); };
}

QvController::Handler QvController::on(uint8_t command, Handler handler) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The swap hands back the handler that was there, so a caller can wrap or restore it. For a
  // command that had none, a default-constructed Handler comes back.
  std::swap(handlers_[command], handler);
  return handler;
}

void QvController::serve(Stream& stream) {
  sim::serve(stream, {.size =
                          [](std::span<const uint8_t> in) {
                            const long size = frame_size(in);
                            if (size < 0) return Sizing::skip(1);
                            if (size > 0) return Sizing::frame(static_cast<size_t>(size));
                            return in.size() > kMaxFrame ? Sizing::skip(in.size()) : Sizing::need();
                          },
                      .answer = [this](std::span<const uint8_t> in) -> std::optional<Answer> {
                        const Bytes frame(in.begin(), in.end());
                        if (!for_this(frame, address_)) return std::nullopt;
                        Answer a;
                        a.fault = faults_.next();
                        const auto reply = answer(frame, a.fault);
                        if (!reply) return std::nullopt;
                        a.reply = *reply;
                        return a;
                      }});
}

std::optional<Bytes> QvController::answer(const Bytes& frame, const Fault& fault) {
  if (!for_this(frame, address_)) return std::nullopt;
  const uint8_t kind = frame[6];
  Request request{address_, kind, frame[9], Bytes(frame.begin() + 10, frame.end() - 3)};

  std::lock_guard<std::recursive_mutex> g(lock_);
  requests_.add(request);
  if (fault.silent) return Bytes{};  // nothing is done, nothing answered
  Reply r;
  if (fault.status >= 0) {
    r = {static_cast<uint8_t>(fault.status), {0x00, 0x00}};  // the error value 0
  } else if (kind == kPollKind) {
    r.data = poll_data();
  } else if (const auto h = handlers_.find(request.command); h != handlers_.end()) {
    r = h->second(*this, request.data);
  } else {
    r = error(kUnknownCommand);
  }
  Bytes out = {kStart, 0x00, frame[2], frame[3],        0x00,
               0x00,   kind, r.status, request.command, static_cast<uint8_t>(r.data.size())};
  out.insert(out.end(), r.data.begin(), r.data.end());
  // A count byte that claims the most a reply can carry, whatever follows; the CRC covers the lie.
  if (fault.inflate_length) out[9] = 0xFF;
  uint16_t crc = core::crc16_arc(out.data(), static_cast<int32_t>(out.size()));
  if (fault.bad_check) crc ^= 0x5A5A;
  append_le16(out, crc);
  out.push_back(kEnd);
  return out;
}

QvController::Reply QvController::set_clock(const Bytes& d) {
  if (d.size() != 7) return Reply{0x01, {kBadLength, 0}};
  for (uint8_t b : d)
    if (!valid_bcd(b)) return Reply{0x01, {kOutOfRange, 0}};
  const unsigned month = core::from_bcd(d[1]), day = core::from_bcd(d[2]), hour = core::from_bcd(d[4]),
                 minute = core::from_bcd(d[5]), second = core::from_bcd(d[6]);
  if (month < 1 || month > 12 || day < 1 || day > 31 || d[3] > 7 || hour > 23 || minute > 59 || second > 59)
    return Reply{0x01, {kOutOfRange, 0}};
  // The clock is stored as the time given plus the moment it was set; clock_bytes adds the seconds
  // passed since. The steady clock keeps changes to the host's time from moving it.
  clock_.base_seconds =
      days_from_civil(2000 + core::from_bcd(d[0]), month, day) * 86400 + hour * 3600 + minute * 60 + second;
  clock_.weekday = d[3];
  clock_.set_at = std::chrono::steady_clock::now();
  return {};
}

Bytes QvController::clock_bytes() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - clock_.set_at).count();
  const int64_t now = clock_.base_seconds + elapsed;
  const int64_t days = now / 86400, rest = now % 86400;
  int y = 0;
  unsigned m = 0, d = 0;
  civil_from_days(days, y, m, d);
  // Advances by the midnights passed since the clock was set: weekday 5 set at 23:59:59 reads as 6
  // two seconds later.
  const auto weekday = static_cast<uint8_t>((clock_.weekday + days - clock_.base_seconds / 86400) % 7);
  return {core::to_bcd(static_cast<unsigned>(y % 100)),
          core::to_bcd(m),
          core::to_bcd(d),
          weekday,
          core::to_bcd(static_cast<unsigned>(rest / 3600)),
          core::to_bcd(static_cast<unsigned>(rest / 60 % 60)),
          core::to_bcd(static_cast<unsigned>(rest % 60))};
}

// Poll data: the count (byte 10 of the frame when 14 or less; otherwise FF 00 and the count at
// byte 12), then the records. A value record is 18 bytes: record byte, time, kind 00, the
// 24-bit value high byte first, 9 reserved bytes. A card record is record byte, time, kind and
// up to 12 card characters; a shorter card ends with FF, and that FF is also the first byte of
// the record after it.
Bytes QvController::poll_data() {
  Bytes records;
  size_t count = 0;
  bool after_short_card = false;
  while (count < events_.size() && count < events_per_poll_ && count < 255) {
    const Event& e = events_[count];
    const size_t size = e.kind == 0x00 ? 18 : 6 + e.card.size();
    // The 4 extra bytes leave room for the three-byte count and a closing FF. With 18-byte records
    // 55 fit, as 54 * 18 + 18 + 4 = 994, while a 56th would need 1012.
    if (records.size() + size + 4 > kPollReplyBudget) break;
    // The two events the device queues at start show this: the card "ABC123" takes 13 bytes with
    // its FF, then the value event adds only 17, its own record byte 0x02 not being sent.
    if (!after_short_card) records.push_back(e.record_byte);  // else the card's FF opens it
    append_le32(records, e.packed_time);
    records.push_back(e.kind);
    if (e.kind == 0x00) {
      records.insert(records.end(), {static_cast<uint8_t>(e.value >> 16), static_cast<uint8_t>(e.value >> 8),
                                     static_cast<uint8_t>(e.value)});
      records.resize(records.size() + 9, 0);
      after_short_card = false;
    } else {
      records.insert(records.end(), e.card.begin(), e.card.end());
      after_short_card = e.card.size() < 12;
      if (after_short_card) records.push_back(kShortCardEnd);
    }
    ++count;
  }
  // Events leave the queue once they are placed in a reply, before it is sent, so the next poll
  // continues after them.
  events_.erase(events_.begin(), events_.begin() + static_cast<long>(count));
  Bytes data;
  if (count <= 14) {
    data.push_back(static_cast<uint8_t>(count));
  } else {
    data = {0xFF, 0x00, static_cast<uint8_t>(count)};
  }
  data.insert(data.end(), records.begin(), records.end());
  return data;
}

void QvController::record_value_event(uint8_t record_byte, uint32_t packed_time, uint32_t value) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // A record has three bytes for the value, so higher bits are dropped here.
  events_.push_back({record_byte, packed_time, 0x00, value & 0xFFFFFFu, {}});
}

void QvController::record_card_event(uint8_t record_byte, uint32_t packed_time, uint8_t kind, const std::string& card) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Card characters never include the FF that ends them; the field holds 12 at most.
  std::string c = card.substr(0, 12);
  std::replace(c.begin(), c.end(), static_cast<char>(kShortCardEnd), '?');
  // Kind 0x00 would make poll_data lay the event out as a value record, so it is stored as 0x01.
  events_.push_back({record_byte, packed_time, kind == 0x00 ? uint8_t{0x01} : kind, 0, c});
}

size_t QvController::queued_events() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return events_.size();
}

void QvController::set_events_per_poll(size_t n) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  events_per_poll_ = n;
}

void QvController::add_fault(const Fault& fault) { faults_.add(fault); }

// Returns a copy made under the lock, so later requests do not change what the caller holds.
std::optional<Bytes> QvController::authorization(const Bytes& key) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const auto it = authorizations.find(key);
  if (it == authorizations.end()) return std::nullopt;
  return it->second;
}

size_t QvController::authorization_count() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return authorizations.size();
}

std::map<Bytes, Bytes> QvController::all_authorizations() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return authorizations;
}

void QvController::store_authorization(const Bytes& record) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  authorizations[Bytes(record.begin() + 1, record.begin() + 1 + kKeySize)] = record;
}

bool QvController::remove_authorization(const Bytes& key) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return authorizations.erase(key) > 0;
}

std::vector<Request> QvController::requests() const { return requests_.entries(); }

uint8_t QvController::alarm() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return alarm_bits;
}

void QvController::raise_alarm(uint8_t bits) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  alarm_bits |= bits;
}

Bytes QvController::reader(uint8_t number) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  const auto it = readers.find(number);
  return it == readers.end() ? Bytes{} : it->second;
}

Bytes QvController::public_floors() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return floors;
}

QELTA_SIM_DEVICE("qv", "QV elevator controller (address=1); a few events are queued at start",
                 [](const Options& options) -> Session {
                   const auto it = options.find("address");
                   const auto address = static_cast<uint16_t>(it == options.end() ? 1 : std::atoi(it->second.c_str()));
                   // All connections share this one controller. The returned lambda owns it
                   // through the shared_ptr, which also keeps the pointer inside device->session()
                   // valid. The events are queued here once, not again for each connection.
                   auto device = std::make_shared<QvController>(address);
                   device->record_card_event(0x01, 0x356287BB, 0x05, "ABC123");
                   device->record_value_event(0x02, 0x356287BB, 0x010203);
                   return [device](Stream& s) { device->session()(s); };
                 });

}  // namespace qelta::sim::qv
