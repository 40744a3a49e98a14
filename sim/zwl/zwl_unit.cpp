/*
 * Turns a byte stream into framed requests and answers each from in-memory state. serve reads a
 * fixed header, then the data whose length it gives, and passes both to handle, which settles
 * login and logout before handle_logged_in switches on the command code. The Reply that comes back
 * is framed by send. Users, memory, parameters, device data and BLX words are shared by the
 * connections and touched under lock_, whereas the logged-in flag is a local of serve passed by
 * reference. The handlers take no lock themselves, since serve already holds it, while the
 * accessors used from outside lock for themselves.
 */
#include "sim/zwl/zwl_unit.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "qelta/codecs.h"

namespace qelta::sim::zwl {
namespace {

// Four fixed bytes, four length bytes with the low byte first, one byte sent as 0x00, the command
// with its high byte first, and the status. In a request, serve looks at neither byte 8 nor byte
// 11.
constexpr size_t kHeader = 12;
// Checked before the data buffer is sized, so a length field cannot make the unit allocate more
// than 65540 bytes for a request.
constexpr uint32_t kLargestData = 0x10004;
constexpr size_t kMemorySize = 0xB5EA;
constexpr size_t kParameterSize = 64;
constexpr size_t kPollingIdLimit = 32;
// A query reply carries at most this many bytes of a record, although the stored record may be
// longer.
constexpr size_t kQueryLimit = 115;
constexpr int kIdleReadMs = 100;
constexpr int kFrameReadMs = 2000;

constexpr uint8_t kOk = 0x00, kError = 0x01, kNotLoggedIn = 0x02, kBadRequest = 0x03, kFull = 0x04;
// Error values of status 0x01.
constexpr uint16_t kWrongPassword = 0x0001, kNoSuchUser = 0x0002, kUserExists = 0x0003,
                   kNoSuchDevice = 0x0004;

// Devices on the unit's field bus: number and type (the BLX unit's number comes from the
// configuration).
constexpr uint8_t kBlxType = 0x42, kDoorType = 0x10;
constexpr uint16_t kDoorUnits[] = {2, 3};

// The caller must have checked that at + 1 lies inside the data; there is no bounds check here.
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void put_le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Reads exactly n bytes; false when the link closes or a frame stalls.
bool read_exact(Stream& s, uint8_t* out, size_t n, bool idle_first) {
  size_t got = 0;
  while (got < n) {
    // The two timeouts differ because silence between frames is normal but silence inside one is
    // not. With idle_first the wait before the first byte goes on until the link fails; after that
    // byte, or from the start when reading a frame's data, one read that yields nothing within
    // 2000 ms ends the attempt.
    const int r = s.read(out + got, n - got, got == 0 && idle_first ? kIdleReadMs : kFrameReadMs);
    if (r < 0) return false;
    if (r == 0) {
      if (got == 0 && idle_first) continue;
      return false;
    }
    got += static_cast<size_t>(r);
  }
  return true;
}

// The value travels low byte first: kNoSuchUser, 0x0002, becomes the data 02 00.
Reply error(uint16_t value) {
  return {kError, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}};
}

}  // namespace

// Options that are absent keep the defaults of UnitConfig. A number that std::stoul cannot parse
// throws, so a bad option stops the set-up instead of being ignored.
UnitConfig config_from(const Options& options) {
  UnitConfig c;
  const auto number = [&](const char* key, size_t fallback) {
    const auto it = options.find(key);
    return it == options.end() ? fallback : static_cast<size_t>(std::stoul(it->second));
  };
  if (const auto it = options.find("password"); it != options.end()) c.password = it->second;
  c.id_bytes = number("id_bytes", c.id_bytes);
  // A record must hold its head byte and the whole ID, because the insert commands cut the ID out
  // of it unchecked. This relies on id_bytes being set first: id_bytes=20 with the default 16-byte
  // record gives records of 21 bytes.
  c.record_bytes = std::max(number("record_bytes", c.record_bytes), c.id_bytes + 1);
  c.user_limit = number("users", c.user_limit);
  c.blx_unit = static_cast<uint8_t>(number("blx", c.blx_unit));
  return c;
}

Unit::Unit(UnitConfig config)
    : config_(std::move(config)), memory_(kMemorySize, 0), parameters_(kParameterSize, 0) {
  // The unit's clock starts at the host's local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // timegm reads the local wall-clock fields as if they were UTC, so the difference is the zone
  // offset: a host two hours ahead of UTC gives 7200.
  clock_offset_s_ = static_cast<long long>(timegm(&local) - now);
  for (size_t i = 0; i < parameters_.size(); ++i) parameters_[i] = static_cast<uint8_t>(i);
  // Mixing in the high address byte makes the 256-byte pages differ, so a read from the wrong page
  // shows up: address 0x0002 holds 0x02, address 0x0102 holds 0x03.
  for (size_t i = 0; i < memory_.size(); ++i)
    memory_[i] = static_cast<uint8_t>(i ^ (i >> 8));  // as left by the factory
}

void Unit::serve(Stream& stream) {
  // Local to the connection, so a login on one connection gives no rights on another, and a new
  // connection starts logged out.
  bool logged_in = false;
  uint8_t header[kHeader];
  Bytes data;
  while (read_exact(stream, header, kHeader, true)) {
    // The top byte is widened to unsigned before the shift, because a value of 0x80 or more moved
    // up 24 places does not fit a signed int.
    const uint32_t n = static_cast<uint32_t>(header[4] | header[5] << 8 | header[6] << 16 |
                                             static_cast<uint32_t>(header[7]) << 24);
    // A wrong fixed byte or an oversized length ends the connection without a reply; there is no
    // search for the next frame start.
    if (header[0] != 0x02 || header[1] != 0x19 || header[2] != 0x91 || header[3] != 0x07 ||
        n > kLargestData)
      return;
    data.assign(n, 0);
    if (n > 0 && !read_exact(stream, data.data(), n, false)) return;
    const uint16_t command = static_cast<uint16_t>(header[9] << 8 | header[10]);
    // Skipped before the bookkeeping below, so last_request never reports an acknowledgement.
    if (command == 0x0504) continue;  // the host's acknowledgement of a pushed frame: no answer
    Reply reply;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Recorded before the command is judged, so requests that are refused can be looked up too.
      last_requests_[command] = data;
      reply = handle(command, data, logged_in);
    }
    // Sent after the lock is released, both because send takes the same non-recursive mutex and so
    // that a slow write does not hold up other connections.
    send(stream, command, reply);
  }
}

void Unit::send(Stream& stream, uint16_t command, const Reply& reply) {
  Bytes frame = {0x02, 0x19, 0x91, 0x07};
  const uint32_t n = static_cast<uint32_t>(reply.data.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(n >> (8 * i)));
  frame.push_back(0x00);
  frame.push_back(static_cast<uint8_t>(command >> 8));
  frame.push_back(static_cast<uint8_t>(command));
  frame.push_back(reply.status);
  frame.insert(frame.end(), reply.data.begin(), reply.data.end());
  std::vector<size_t> cuts;
  int gap = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The pushed frame goes out once, behind whichever reply is sent first on any connection. The
    // cuts, in contrast, are copied and stay in force for later replies.
    frame.insert(frame.end(), pushed_.begin(), pushed_.end());
    pushed_.clear();
    cuts = cuts_;
    gap = gap_ms_;
  }
  if (cuts.empty())
    stream.write(frame);
  else
    stream.write_in_pieces(frame, cuts, gap);
}

Reply Unit::handle(uint16_t command, const Bytes& data, bool& logged_in) {
  // Besides 0x0101, every code from 0x0501 to 0x05FF except 0x0508 is taken as a login. 0x0504
  // would match as well, but serve drops it earlier.
  const bool login =
      command == 0x0101 || (command > 0x0500 && command <= 0x05FF && command != 0x0508);
  if (login) {
    const std::string given(data.begin(), data.end());
    // A failed attempt also ends an existing login on this connection, since the flag takes the
    // result of the comparison either way.
    logged_in = given == config_.password;
    return logged_in ? Reply{} : error(kWrongPassword);
  }
  // Logout succeeds even when nobody is logged in.
  if (command == 0x0102 || command == 0x0508) {
    logged_in = false;
    return {};
  }
  if (command == 0x0100) return {};  // on-line test: answered to anyone
  if (!logged_in) return {kNotLoggedIn, {}};
  return handle_logged_in(command, data);
}

// Runs with lock_ held and the login already checked. Each case tests the size of its data before
// indexing into it, and a rejected request leaves the unit's state as it was.
Reply Unit::handle_logged_in(uint16_t command, const Bytes& data) {
  const size_t id_end = 1 + config_.id_bytes;
  switch (command) {
    case 0x0103:  // password change
      if (data.empty()) return {kBadRequest, {}};
      // Connections already logged in stay so; the new password counts from the next login on.
      config_.password.assign(data.begin(), data.end());
      return {};
    case 0x0105: {  // initialise: bit 0 users, bit 1 memory, bit 2 parameters
      if (data.size() != 1) return {kBadRequest, {}};
      if (data[0] & 1) users_.clear();
      if (data[0] & 2) std::fill(memory_.begin(), memory_.end(), 0);
      if (data[0] & 4) parameters_.assign(kParameterSize, 0);
      return {};
    }
    case 0x0106: {  // information block
      Reply r;
      // The text has 15 characters and its terminating zero fills the 16th byte, so the model
      // field has a fixed width and the whole block is 32 bytes.
      const char model[16] = "ZWL-3 simulated";
      r.data.assign(model, model + sizeof model);
      r.data.insert(r.data.end(), {0x02, 0x10});                          // firmware 2.10
      r.data.insert(r.data.end(), {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});  // MAC address
      r.data.insert(r.data.end(), {127, 0, 0, 1});                        // IP address
      put_le16(r.data, static_cast<unsigned>(users_.size()));
      put_le16(r.data, static_cast<unsigned>(config_.user_limit));
      return r;
    }
    case 0x0201:    // insert one user
    case 0x0203: {  // update one user
      if (data.size() != config_.record_bytes) return {kBadRequest, {}};
      // The ID starts at byte 1, behind the head byte, while the stored value is the whole record.
      const Bytes id(data.begin() + 1, data.begin() + static_cast<long>(id_end));
      const bool known = users_.count(id) > 0;
      if (command == 0x0201 && known) return error(kUserExists);
      if (command == 0x0203 && !known) return error(kNoSuchUser);
      // Only a new ID needs room, so an update still works on a full list.
      if (!known && users_.size() >= config_.user_limit) return {kFull, {}};
      users_[id] = data;
      return {};
    }
    case 0x0202:    // delete one user
    case 0x0204: {  // query one user
      // Delete and query send the bare ID without the head byte, so the data can serve directly as
      // the map key.
      if (data.size() != config_.id_bytes) return {kBadRequest, {}};
      const auto it = users_.find(data);
      if (it == users_.end()) return error(kNoSuchUser);
      if (command == 0x0202) {
        users_.erase(it);
        return {};
      }
      Reply r;
      r.data.assign(it->second.begin(), it->second.begin() + static_cast<long>(std::min(
                                                                 it->second.size(), kQueryLimit)));
      return r;
    }
    case 0x0205:
      return insert_users(data, 4);
    case 0x020F:
      return insert_users(data, 1);
    case 0x0206:
      users_.clear();
      return {};
    case 0x0207:  // parameters: the block's first bytes are replaced
      if (data.size() > kParameterSize) return {kBadRequest, {}};
      // Shorter data leaves the rest of the block unchanged: 3 bytes replace parameters 0 to 2 and
      // keep 3 to 63.
      std::copy(data.begin(), data.end(), parameters_.begin());
      return {};
    case 0x0208:
      return {kOk, parameters_};
    case 0x0209:    // memory write: address, count, data
    case 0x020A: {  // memory read: address, count
      if (data.size() < 4) return {kBadRequest, {}};
      const size_t address = le16(data, 0), count = le16(data, 2);
      // Both values are 16-bit numbers held in size_t, so the sum cannot wrap. A range ending
      // exactly at the memory's end is allowed.
      if (address + count > kMemorySize) return {kBadRequest, {}};
      if (command == 0x020A) {
        if (data.size() != 4) return {kBadRequest, {}};
        return {kOk, Bytes(memory_.begin() + static_cast<long>(address),
                           memory_.begin() + static_cast<long>(address + count))};
      }
      if (data.size() != 4 + count) return {kBadRequest, {}};
      std::copy(data.begin() + 4, data.end(), memory_.begin() + static_cast<long>(address));
      return {};
    }
    case 0x0301:
      if (data.size() > kPollingIdLimit) return {kBadRequest, {}};
      polling_id_ = data;
      return {};
    case 0x0302:
      return {kOk, polling_id_};
    case 0x0303:
      if (data.size() != 2) return {kBadRequest, {}};
      polling_timeout_ = le16(data, 0);
      return {};
    case 0x0304: {
      Reply r;
      put_le16(r.data, polling_timeout_);
      return r;
    }
    case 0x0305: {  // search the field bus for device numbers first..second
      if (data.size() != 2) return {kBadRequest, {}};
      Reply r;
      // Both bounds are inclusive, and a first number above the second finds nothing. With the
      // default configuration, a search from 1 to 3 answers 01 00 42 02 00 10 03 00 10.
      const auto found = [&](uint16_t number, uint8_t type) {
        if (number < data[0] || number > data[1]) return;
        put_le16(r.data, number);
        r.data.push_back(type);
      };
      // The counter is 16 bits wide so that it can pass 0xFF and end the loop; an 8-bit one would
      // wrap to 0 and run forever.
      for (uint16_t number = 0; number <= 0xFF; ++number) {
        if (number == config_.blx_unit) found(number, kBlxType);
        for (uint16_t door : kDoorUnits)
          if (door == number) found(number, kDoorType);
      }
      return r;
    }
    case 0x0306:
      return {kOk, {'Z', 'W', 'L', '3', 0x03}};
    case 0x0307:
      return write_clock(data);
    case 0x0308:
      return read_clock();
    case 0x0401:    // write to a device: number, first, 0, second, length, 0, data
    case 0x0402: {  // read from a device: number, first, 0, second
      if (data.size() < 5) return {kBadRequest, {}};
      const uint16_t number = le16(data, 0);
      const bool attached =
          number == config_.blx_unit ||
          std::find(std::begin(kDoorUnits), std::end(kDoorUnits), number) != std::end(kDoorUnits);
      if (!attached) return error(kNoSuchDevice);
      // The two selector bytes form one key, so first 0x05 and second 0x07 give 0x0507. Data is
      // kept per device number and key.
      const std::pair<uint16_t, uint16_t> key{number,
                                              static_cast<uint16_t>(data[2] << 8 | data[4])};
      // A key never written answers kOk with no data, because operator[] creates an empty entry
      // for it.
      if (command == 0x0402) return {kOk, device_data_[key]};
      if (data.size() < 7 || data.size() != 7u + data[5]) return {kBadRequest, {}};
      device_data_[key] = Bytes(data.begin() + 7, data.end());
      return {};
    }
    case 0x0403:
    case 0x0404:
    case 0x0405:
      return blx(command, data);
    default:
      return {kBadRequest, {}};
  }
}

// Shared by the two bulk commands, which differ only in the width of the leading count, low byte
// first. The batch is taken whole or not at all. With 16-byte records and a 4-byte count, two
// users need exactly 36 bytes; a count of zero is accepted and changes nothing.
Reply Unit::insert_users(const Bytes& data, size_t count_bytes) {
  if (data.size() < count_bytes) return {kBadRequest, {}};
  size_t count = 0;
  for (size_t i = 0; i < count_bytes; ++i) count |= static_cast<size_t>(data[i]) << (8 * i);
  if (data.size() != count_bytes + count * config_.record_bytes) return {kBadRequest, {}};
  // Collected in a map first, so an ID repeated within the batch counts once against the limit and
  // its last record wins.
  std::map<Bytes, Bytes> added;
  for (size_t i = 0; i < count; ++i) {
    const auto record = data.begin() + static_cast<long>(count_bytes + i * config_.record_bytes);
    added[Bytes(record + 1, record + 1 + static_cast<long>(config_.id_bytes))] =
        Bytes(record, record + static_cast<long>(config_.record_bytes));
  }
  size_t fresh = 0;
  // Users already on the list are overwritten, not refused, and take no extra room: with 1999 of
  // 2000 places used, a batch of one known and one new ID fits.
  for (const auto& [id, record] : added) fresh += users_.count(id) == 0 ? 1 : 0;
  if (users_.size() + fresh > config_.user_limit) return {kFull, {}};
  for (auto& [id, record] : added) users_[id] = std::move(record);
  return {};
}

// The clock runs on from what the host set; the day of the week is the unit's own reckoning.
Reply Unit::read_clock() {
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(clock_offset_s_);
  std::tm c{};
  // gmtime_r is right here because the offset already contains the time zone; localtime_r would
  // add it a second time.
  gmtime_r(&t, &c);
  return {kOk,
          {core::to_bcd(static_cast<unsigned>(c.tm_year % 100)),
           core::to_bcd(static_cast<unsigned>(c.tm_mon + 1)),
           core::to_bcd(static_cast<unsigned>(c.tm_mday)), static_cast<uint8_t>(c.tm_wday),
           core::to_bcd(static_cast<unsigned>(c.tm_hour)),
           core::to_bcd(static_cast<unsigned>(c.tm_min)),
           core::to_bcd(static_cast<unsigned>(c.tm_sec))}};
}

// Stores only the difference from the host's clock, so the time keeps running without a timer.
// Byte 3, the day of the week, is ignored.
Reply Unit::write_clock(const Bytes& data) {
  if (data.size() != 7) return {kBadRequest, {}};
  std::tm c{};
  // Two-digit years fall in 2000 to 2099: 25 becomes tm_year 125, which is 2025.
  c.tm_year = static_cast<int>(core::from_bcd(data[0])) + 100;
  c.tm_mon = static_cast<int>(core::from_bcd(data[1])) - 1;
  c.tm_mday = static_cast<int>(core::from_bcd(data[2]));
  c.tm_hour = static_cast<int>(core::from_bcd(data[4]));
  c.tm_min = static_cast<int>(core::from_bcd(data[5]));
  c.tm_sec = static_cast<int>(core::from_bcd(data[6]));
  // The day is checked against 31 whatever the month; timegm carries an excess over, so 31 April
  // is stored as 1 May.
  if (c.tm_mon < 0 || c.tm_mon > 11 || c.tm_mday < 1 || c.tm_mday > 31 || c.tm_hour > 23 ||
      c.tm_min > 59 || c.tm_sec > 59)
    return {kBadRequest, {}};
  clock_offset_s_ = static_cast<long long>(timegm(&c) - std::time(nullptr));
  return {};
}

// The BLX unit: release clears the alarm inputs named by the release value; on/off switches on
// the outputs of the first value, then off those of the second; the status is the unit number,
// the outputs, the alarm inputs and the number of releases.
Reply Unit::blx(uint16_t command, const Bytes& data) {
  // Release takes the unit number and one mask byte, on/off the number and two words, status the
  // number alone. The number is a 16-bit word whose high byte must be 0.
  const size_t wanted = command == 0x0403 ? 3 : command == 0x0404 ? 6 : 2;
  if (data.size() != wanted || data[1] != 0x00) return {kBadRequest, {}};
  if (data[0] != config_.blx_unit) return error(kNoSuchDevice);
  if (command == 0x0403) {
    blx_alarms_ = static_cast<uint8_t>(blx_alarms_ & ~data[2]);
    ++blx_releases_;
    return {};
  }
  if (command == 0x0404) {
    // An output named in both values ends up off. From outputs 0x0001, on 0x0006 and off 0x0002
    // give 0x0005.
    blx_outputs_ = static_cast<uint16_t>((blx_outputs_ | le16(data, 2)) & ~le16(data, 4));
    return {};
  }
  Reply r;
  r.data.push_back(data[0]);
  put_le16(r.data, blx_outputs_);
  r.data.push_back(blx_alarms_);
  // Only the low 16 bits are sent, so the reported count returns to 0 after 65536 releases.
  put_le16(r.data, blx_releases_);
  return r;
}

// Applies to every later reply on all connections until it is called again; empty cuts bring back
// whole writes.
void Unit::reply_in_pieces(std::vector<size_t> cuts, int gap_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  cuts_ = std::move(cuts);
  gap_ms_ = gap_ms;
}

void Unit::push_behind_next_reply(Bytes frame) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces a frame that is still waiting, so at most one is pending.
  pushed_ = std::move(frame);
}

void Unit::raise_blx_alarm(uint8_t inputs) {
  std::lock_guard<std::mutex> guard(lock_);
  // Adds to the inputs already raised; they stay set until a release command names them.
  blx_alarms_ |= inputs;
}

size_t Unit::user_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return users_.size();
}

std::optional<Bytes> Unit::user(const Bytes& id) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = users_.find(id);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

// Empty both for a command never received and for one that came without data.
Bytes Unit::last_request(uint16_t command) {
  std::lock_guard<std::mutex> guard(lock_);
  return last_requests_[command];
}

uint16_t Unit::blx_outputs() {
  std::lock_guard<std::mutex> guard(lock_);
  return blx_outputs_;
}

uint8_t Unit::blx_alarms() {
  std::lock_guard<std::mutex> guard(lock_);
  return blx_alarms_;
}

Bytes Unit::memory(size_t address, size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  // A range beyond the memory gives an empty result, not a shortened one.
  if (address + count > memory_.size()) return {};
  return Bytes(memory_.begin() + static_cast<long>(address),
               memory_.begin() + static_cast<long>(address + count));
}

QELTA_SIM_DEVICE(
    "zwl",
    "ZWL network control unit on TCP with a BLX alarm unit (password=, id_bytes=, record_bytes=)",
    [](const Options& options) -> Session {
      // The unit is created once per session object and captured by shared pointer, so the streams
      // served through that session see the same users and memory, and the unit lives as long as a
      // copy of the session does.
      auto unit = std::make_shared<Unit>(config_from(options));
      return [unit](Stream& stream) { unit->serve(stream); };
    });

}  // namespace qelta::sim::zwl
