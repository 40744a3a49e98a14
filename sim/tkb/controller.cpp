#include "sim/tkb/controller.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "qelta/codecs.h"
#include "sim/registry.h"

namespace qelta::sim::tkb {
namespace {

constexpr uint8_t kStart = 0x19, kEnd = 0x03;
constexpr uint8_t kKindSet = 0x02, kKindPoll = 0x10, kKindRestart = 0x11;
constexpr size_t kShortestFrame = 13;
constexpr size_t kLongestFrame = 65600;
constexpr size_t kPollPayloadBudget = 1000;  // what fits a host's 1024-byte poll reply
constexpr size_t kMostRecordsShortForm = 14;
constexpr size_t kMostReplyData = 255;  // the count byte at offset 9
constexpr uint8_t kStatusOk = 0x00, kStatusError = 0x01, kStatusUnknownCommand = 0x02;

uint16_t crc_of(const uint8_t* p, size_t n) { return core::crc16_arc(p, static_cast<int32_t>(n)); }

uint32_t pack_time(const std::array<unsigned, 6>& t) {
  return (t[0] & 0x3F) << 26 | (t[1] & 0x0F) << 22 | (t[2] & 0x1F) << 17 | (t[3] & 0x1F) << 12 |
         (t[4] & 0x3F) << 6 | (t[5] & 0x3F);
}

void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes event_head(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind) {
  Bytes e;
  put16(e, value);
  const uint32_t w = pack_time(time);
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(w >> (8 * i)));
  e.push_back(kind);
  return e;
}

uint8_t hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

// Takes the first complete frame out of `pending`: it starts with 0x19 and ends with 0x03 right
// after a CRC over everything before it, with a length byte that agrees.
bool take_frame(Bytes& pending, Bytes& frame) {
  const auto start = std::find(pending.begin(), pending.end(), kStart);
  pending.erase(pending.begin(), start);
  for (size_t end = kShortestFrame - 1; end < pending.size(); ++end) {
    if (pending[end] != kEnd) continue;
    const size_t data = end + 1 - kShortestFrame;
    if (!core::crc16_arc_matches(pending.data(), end - 2)) continue;
    if (pending[8] != static_cast<uint8_t>(data + 1) ||
        pending[7] != static_cast<uint8_t>(~pending[8]))
      continue;
    frame.assign(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(end) + 1);
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(end) + 1);
    return true;
  }
  if (pending.size() > kLongestFrame) pending.clear();
  return false;
}

}  // namespace

Controller::Controller(ControllerOptions options) : options_(options) {
  for (uint8_t i = 0; i < 16; ++i) parameters_.push_back(i);
  polling_id_ = {0x00, 0x01};
  for (uint8_t b : {1, 2}) {
    KrUnit unit;
    const std::string name = "KR-SIM unit 1/" + std::to_string(b) + " firmware 2.1";
    std::memcpy(unit.info.data(), name.data(), std::min(name.size(), unit.info.size()));
    units_[{1, b}] = unit;
  }
}

void Controller::serve(Stream& stream) {
  Bytes pending, frame;
  uint8_t buf[4096];
  for (;;) {
    const int n = stream.read(buf, sizeof buf, 50);
    if (n < 0) return;
    if (n == 0) {
      pending.clear();  // a line gone quiet: whatever is half there will not complete
      continue;
    }
    pending.insert(pending.end(), buf, buf + n);
    while (take_frame(pending, frame)) {
      std::vector<size_t> cuts;
      int gap = 0;
      Bytes out;
      {
        std::lock_guard<std::mutex> g(lock_);
        const uint16_t to = static_cast<uint16_t>(frame[2] | frame[3] << 8);
        const bool restart = frame[6] == kKindRestart;
        if (restart ? frame[2] != (options_.address & 0xFF) : to != options_.address) continue;
        requests_.push_back(frame);
        if (silent_ > 0) {
          --silent_;
          continue;
        }
        out = compose(frame, handle(frame));
        cuts.swap(split_cuts_);
        gap = split_gap_ms_;
      }
      if (cuts.empty() ? !stream.write(out) : !stream.write_in_pieces(out, cuts, gap)) return;
    }
  }
}

Controller::Reply Controller::handle(const Bytes& frame) {
  if (frame[6] == kKindPoll) return handle_poll();
  if (frame[6] == kKindRestart) {
    ++restarts_;
    return {};
  }
  if (frame[6] != kKindSet) return {kStatusUnknownCommand, {}};
  const Bytes data(frame.begin() + 10, frame.end() - 3);
  return handle_set(frame[9], data);
}

Controller::Reply Controller::handle_set(uint8_t command, const Bytes& data) {
  const Reply done{};
  const auto value = [](Bytes d) { return Reply{kStatusOk, std::move(d)}; };
  const auto error = [](uint16_t v) {
    return Reply{kStatusError, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}};
  };
  const auto card_key = [&](const Bytes& d, size_t at) {
    return Bytes(d.begin() + static_cast<ptrdiff_t>(at),
                 d.begin() + static_cast<ptrdiff_t>(at) + options_.card_bytes);
  };
  switch (command) {
    case 0x01:
      return value(parameters_);
    case 0x02:
      parameters_ = data;
      return done;
    case 0x03:
      parameters_.clear();
      for (uint8_t i = 0; i < 16; ++i) parameters_.push_back(i);
      return done;
    case 0x04:
      return value({'T', 'K', 'B', '-', 'S', 'I', 'M', ' ', '3', '.', '2'});
    case 0x05: {
      const size_t size = static_cast<size_t>(options_.record_size);
      if (data.empty() || data.size() != 1 + data[0] * size) return error(kErrorBadLength);
      for (size_t i = 0; i < data[0]; ++i) {
        const Bytes record(data.begin() + 1 + static_cast<ptrdiff_t>(i * size),
                           data.begin() + 1 + static_cast<ptrdiff_t>((i + 1) * size));
        users_[card_key(record, 1)] = record;
      }
      return done;
    }
    case 0x06:
    case 0x07: {
      if (data.size() != static_cast<size_t>(options_.card_bytes)) return error(kErrorBadLength);
      const auto user = users_.find(data);
      if (user == users_.end()) return error(kErrorNotFound);
      if (command == 0x07) return value(user->second);
      users_.erase(user);
      return done;
    }
    case 0x08:
      users_.clear();
      return done;
    case 0x09: {
      if (data.size() < 4 || data[2] != static_cast<uint8_t>(data.size() - 4))
        return error(kErrorBadLength);
      tables_[static_cast<uint16_t>(data[0] << 8 | data[1])] = Bytes(data.begin() + 4, data.end());
      return done;
    }
    case 0x0A: {
      if (data.size() != 4) return error(kErrorBadLength);
      const Bytes& t = tables_[static_cast<uint16_t>(data[0] << 8 | data[1])];
      return value(Bytes(t.begin(),
                         t.begin() + static_cast<ptrdiff_t>(std::min<size_t>(data[2], t.size()))));
    }
    case 0x0B:
      matrix_ = data;
      return done;
    case 0x0C: {
      if (data.size() != 2) return error(kErrorBadLength);
      const size_t from = std::min<size_t>(data[0], matrix_.size());
      const size_t n = std::min<size_t>(data[1], matrix_.size() - from);
      return value(Bytes(matrix_.begin() + static_cast<ptrdiff_t>(from),
                         matrix_.begin() + static_cast<ptrdiff_t>(from + n)));
    }
    case 0x0D:
      if (data.empty()) return error(kErrorBadLength);
      other_parameters_[data[0]] = Bytes(data.begin() + 1, data.end());
      return done;
    case 0x0E: {
      if (data.empty()) return error(kErrorBadLength);
      const auto p = other_parameters_.find(data[0]);
      return p == other_parameters_.end() ? error(kErrorNotFound) : value(p->second);
    }
    case 0x0F:
      polling_id_ = data;
      return done;
    case 0x10:
      return value(polling_id_);
    case 0x11:
      if (data.size() != 2) return error(kErrorBadLength);
      polling_timeout_ = static_cast<uint16_t>(data[0] | data[1] << 8);
      return done;
    case 0x12:
      return value(
          {static_cast<uint8_t>(polling_timeout_), static_cast<uint8_t>(polling_timeout_ >> 8)});
    case 0x13: {
      if (data.size() != 2) return error(kErrorBadLength);
      Bytes found;
      for (const auto& [at, unit] : units_)
        if (at.first == data[0]) found.push_back(at.second);
      return value(found);
    }
    case 0x14:
      return value({0x54, 0x4B, 0x42, 0x03, 0x02});
    case 0x15:
      if (data.size() != 7) return error(kErrorBadLength);
      std::copy(data.begin(), data.end(), clock_.begin());
      return done;
    case 0x16:
      return value(Bytes(clock_.begin(), clock_.end()));
    case 0x17:
      if (data.size() != 1) return error(kErrorBadLength);
      anti_ = data[0];
      return done;
    case 0x18:
      return value({anti_});
    case 0x19:
      return handle_device_write(data);
    case 0x1A:
      return handle_device_read(data);
    default:
      return {kStatusUnknownCommand, {}};
  }
}

Controller::Reply Controller::handle_device_read(const Bytes& data) {
  if (data.size() != 5) return {kStatusError, {kErrorBadLength, 0}};
  const auto u = units_.find({data[0], data[2]});
  if (u == units_.end()) return {kStatusError, {kErrorNoUnit, 0}};
  const KrUnit& k = u->second;
  switch (data[4]) {
    case 3:
      return {kStatusOk, {k.relays}};
    case 4:
      return {kStatusOk, {k.sensors}};
    case 12:
      return {kStatusOk, Bytes(k.clock.begin(), k.clock.end())};
    case 50:
      return {kStatusOk, {k.reader_status}};
    case 54:
      return {kStatusOk,
              {static_cast<uint8_t>(k.miare), static_cast<uint8_t>(k.miare >> 8),
               static_cast<uint8_t>(k.miare >> 16), static_cast<uint8_t>(k.miare >> 24)}};
    case 100:
      return {kStatusOk, Bytes(k.info.begin(), k.info.end())};
    default:
      return {kStatusError, {kErrorUnknownItem, 0}};
  }
}

Controller::Reply Controller::handle_device_write(const Bytes& data) {
  if (data.size() < 7 || data[5] != static_cast<uint8_t>(data.size() - 7))
    return {kStatusError, {kErrorBadLength, 0}};
  const auto u = units_.find({data[0], data[2]});
  if (u == units_.end()) return {kStatusError, {kErrorNoUnit, 0}};
  KrUnit& k = u->second;
  const Bytes v(data.begin() + 7, data.end());
  const auto word = [&] { return static_cast<uint16_t>(v[0] | v[1] << 8); };
  static const std::map<uint8_t, size_t> kSizes = {{6, 2},  {7, 3},  {13, 7}, {19, 2},
                                                   {21, 1}, {23, 1}, {50, 2}};
  const auto size = kSizes.find(data[4]);
  if (size == kSizes.end()) return {kStatusError, {kErrorUnknownItem, 0}};
  if (v.size() != size->second) return {kStatusError, {kErrorBadLength, 0}};
  switch (data[4]) {
    case 6:
      k.sensor_setting = word();
      break;
    case 7:
      k.pulse_times[v[0]] = static_cast<uint16_t>(v[1] | v[2] << 8);
      break;
    case 13:
      std::copy(v.begin(), v.end(), k.clock.begin());
      break;
    case 19:
      k.door_sensor_time = word();
      break;
    case 21:
      k.relays = static_cast<uint8_t>((k.relays & ~1u) | (v[0] ? 1u : 0u));
      break;
    case 23:
      k.relays = static_cast<uint8_t>((k.relays & ~2u) | (v[0] ? 2u : 0u));
      break;
    case 50:
      k.reader_setting = word();
      break;
  }
  return {};
}

Controller::Reply Controller::handle_poll() {
  Bytes records;
  size_t count = 0;
  while (!events_.empty() && records.size() + events_.front().size() <= kPollPayloadBudget &&
         count < 255) {
    records.insert(records.end(), events_.front().begin(), events_.front().end());
    events_.pop_front();
    ++count;
  }
  const size_t claimed = std::min<size_t>(255, count + static_cast<size_t>(overstate_));
  overstate_ = 0;
  Reply r{kStatusOk, {}, true};
  if (claimed <= kMostRecordsShortForm) {
    r.data.push_back(static_cast<uint8_t>(claimed));
  } else {
    r.data = {0x80, 0x00, static_cast<uint8_t>(claimed)};
  }
  r.data.insert(r.data.end(), records.begin(), records.end());
  return r;
}

Bytes Controller::compose(const Bytes& request, const Reply& reply) {
  Reply r = reply;
  if (error_replies_ > 0) {
    --error_replies_;
    r = {kStatusError,
         {static_cast<uint8_t>(error_value_), static_cast<uint8_t>(error_value_ >> 8)}};
  } else if (status_replies_ > 0) {
    --status_replies_;
    r = {forced_status_, {}};
  }
  Bytes out = {kStart, 0x00, request[2], request[3], 0x00, 0x00, request[6], r.status, request[9]};
  if (r.raw) {
    out.push_back(static_cast<uint8_t>(r.data.size()));
  } else {
    if (r.data.size() > kMostReplyData) r.data.resize(kMostReplyData);
    out.push_back(static_cast<uint8_t>(r.data.size()));
  }
  out.insert(out.end(), r.data.begin(), r.data.end());
  uint16_t crc = crc_of(out.data(), out.size());
  if (corrupt_crc_ > 0) {
    --corrupt_crc_;
    crc ^= 0x5A5A;
  }
  put16(out, crc);
  out.push_back(kEnd);
  return out;
}

void Controller::add_data_event(uint16_t value, const std::array<unsigned, 6>& time,
                                const std::array<uint8_t, 4>& data) {
  Bytes e = event_head(value, time, 0x00);
  e.insert(e.end(), data.begin(), data.end());
  std::lock_guard<std::mutex> g(lock_);
  events_.push_back(std::move(e));
}

void Controller::add_card_event(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind,
                                const std::string& digits, uint8_t extra) {
  std::lock_guard<std::mutex> g(lock_);
  Bytes e = event_head(value, time, kind);
  if (options_.bcd_digits) {
    for (size_t i = 0; i < digits.size() && i < 14; i += 2) {
      const uint8_t low = i + 1 < digits.size() ? hex_value(digits[i + 1]) : 0x0F;
      e.push_back(static_cast<uint8_t>(hex_value(digits[i]) << 4 | low));
    }
  } else {
    for (size_t i = 0; i < digits.size() && i < 14; ++i)
      e.push_back(static_cast<uint8_t>(digits[i]));
  }
  e.push_back(0xFF);
  if (options_.extra_byte) e.push_back(extra);
  events_.push_back(std::move(e));
}

void Controller::split_next_reply(std::vector<size_t> cuts, int gap_ms) {
  std::lock_guard<std::mutex> g(lock_);
  split_cuts_ = std::move(cuts);
  split_gap_ms_ = gap_ms;
}
void Controller::corrupt_next_crc(int replies) {
  std::lock_guard<std::mutex> g(lock_);
  corrupt_crc_ = replies;
}
void Controller::answer_error_next(uint16_t error_value, int replies) {
  std::lock_guard<std::mutex> g(lock_);
  error_value_ = error_value;
  error_replies_ = replies;
}
void Controller::answer_status_next(uint8_t status, int replies) {
  std::lock_guard<std::mutex> g(lock_);
  forced_status_ = status;
  status_replies_ = replies;
}
void Controller::stay_silent_next(int requests) {
  std::lock_guard<std::mutex> g(lock_);
  silent_ = requests;
}
void Controller::overstate_next_poll_count(int extra_records) {
  std::lock_guard<std::mutex> g(lock_);
  overstate_ = extra_records;
}

std::vector<Bytes> Controller::requests() const {
  std::lock_guard<std::mutex> g(lock_);
  return requests_;
}
std::array<uint8_t, 7> Controller::clock() const {
  std::lock_guard<std::mutex> g(lock_);
  return clock_;
}
std::map<Bytes, Bytes> Controller::users() const {
  std::lock_guard<std::mutex> g(lock_);
  return users_;
}
KrUnit Controller::unit(uint8_t a, uint8_t b) const {
  std::lock_guard<std::mutex> g(lock_);
  const auto u = units_.find({a, b});
  return u == units_.end() ? KrUnit{} : u->second;
}
int Controller::restarts() const {
  std::lock_guard<std::mutex> g(lock_);
  return restarts_;
}
size_t Controller::pending_events() const {
  std::lock_guard<std::mutex> g(lock_);
  return events_.size();
}
Bytes Controller::table(uint16_t code) const {
  std::lock_guard<std::mutex> g(lock_);
  const auto t = tables_.find(code);
  return t == tables_.end() ? Bytes{} : t->second;
}
void Controller::set_table(uint16_t code, Bytes data) {
  std::lock_guard<std::mutex> g(lock_);
  tables_[code] = std::move(data);
}

namespace {

int option(const Options& o, const char* key, int fallback) {
  const auto v = o.find(key);
  return v == o.end() ? fallback : static_cast<int>(std::strtol(v->second.c_str(), nullptr, 0));
}

QELTA_SIM_DEVICE(
    "tkb", "TKB system controller with KR I/O units (address=1 bcd=1 extra=0 card=5 record=16)",
    [](const Options& o) -> Session {
      ControllerOptions c;
      c.address = static_cast<uint16_t>(option(o, "address", 1));
      c.bcd_digits = option(o, "bcd", 1) == 1;
      c.extra_byte = option(o, "extra", 0) == 1;
      c.card_bytes = option(o, "card", 5);
      c.record_size = option(o, "record", 16);
      auto device = std::make_shared<Controller>(c);
      device->add_card_event(0x0001, {24, 3, 9, 14, 5, 7}, 0x01, "1234567890", 0x21);
      device->add_data_event(0x0002, {24, 3, 9, 14, 6, 0}, {0x12, 0x34, 0xAB, 0xCD});
      return [device](Stream& s) { device->serve(s); };
    });

}  // namespace

}  // namespace qelta::sim::tkb
