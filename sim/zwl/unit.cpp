#include "sim/zwl/unit.h"

#include <algorithm>
#include <ctime>

#include "qelta/codecs.h"
#include "sim/link/sample.h"
#include "sim/link/serve.h"

namespace qelta::sim::zwl {
namespace {

constexpr size_t kHeader = 12;
constexpr uint8_t kFixed[4] = {0x02, 0x19, 0x91, 0x07};
constexpr uint32_t kLargestData = 0x10004;
constexpr size_t kMemorySize = 0xB5EA;
constexpr size_t kParameterSize = 64;

constexpr uint16_t kOnLine = 0x0100, kLogin = 0x0101, kLogout = 0x0102, kKindLogout = 0x0508;
constexpr uint16_t kAcknowledge = 0x0504;

// Commands 0x0501 to 0x05FF log in like 0x0101, save 0x0504 and 0x0508. answer tests this first,
// so without the exception the data of 0x0508 would be compared with the password instead of
// logging out.
bool is_login(uint16_t command) {
  return command == kLogin ||
         (command > 0x0500 && command <= 0x05FF && command != kKindLogout && command != kAcknowledge);
}

// A card as the unit stores it in a record: packed digits (two to a byte, high nibble first, an
// odd count filled with a low nibble 0xF), or its bytes; then the 0xFF that ends the field
// (a field of full length, 7 packed or 14 raw bytes, has a zero byte behind it instead).
void append_card(Bytes& out, const std::string& card, bool packed) {
  // Counts the bytes stored. Packed, "123" gives 12 3F FF; 14 digits give seven bytes and 00, and
  // digits past the 14th are dropped.
  size_t field = 0;
  if (packed) {
    for (size_t i = 0; i < card.size() && field < 7; i += 2, ++field) {
      const auto digit = [](char c) { return static_cast<uint8_t>(std::stoul(std::string(1, c), nullptr, 16)); };
      const uint8_t high = digit(card[i]);
      const uint8_t low = i + 1 < card.size() ? digit(card[i + 1]) : 0x0F;
      out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
  } else {
    for (; field < card.size() && field < 14; ++field) out.push_back(static_cast<uint8_t>(card[field]));
  }
  out.push_back(field == (packed ? 7u : 14u) ? 0x00 : 0xFF);
}

void append_event(Bytes& out, const Event& e, bool packed) {
  out.push_back(static_cast<uint8_t>(e.address));
  out.push_back(static_cast<uint8_t>(e.address >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.date_time >> (8 * i)));
  out.push_back(e.type);
  if (e.type == 0) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(e.value >> (8 * i)));
  } else {
    append_card(out, e.card, packed);
  }
}

// Bytes 0..3 are fixed, 4..7 the data length (low byte first), 8 the sequence, 9..10 the command
// (high byte first) and 11 the status; the data follows. serve takes requests apart by the same
// places.
Bytes frame_of(uint16_t command, uint8_t sequence, const Reply& reply) {
  Bytes frame(kHeader + reply.data.size());
  std::copy(kFixed, kFixed + 4, frame.begin());
  core::put_le32(frame.data() + 4, static_cast<uint32_t>(reply.data.size()));
  frame[8] = sequence;
  core::put_be16(frame.data() + 9, command);
  frame[11] = reply.status;
  std::copy(reply.data.begin(), reply.data.end(), frame.begin() + kHeader);
  return frame;
}

}  // namespace

Bytes log_data(const Event& event, bool packed, std::optional<uint8_t> extra_value) {
  // Bit 0 marks packed cards, bit 1 that one more byte follows the event; 0x03 means both.
  Bytes out = {static_cast<uint8_t>((packed ? 0x01 : 0x00) | (extra_value ? 0x02 : 0x00))};
  append_event(out, event, packed);
  if (extra_value) out.push_back(*extra_value);
  return out;
}

Bytes batch_data(const std::vector<Event>& events, bool packed) {
  Bytes out = {static_cast<uint8_t>(events.size()), 0x00, static_cast<uint8_t>(packed ? 0x01 : 0x00)};
  for (const Event& e : events) append_event(out, e, packed);
  return out;
}

UnitConfig config_from(const Options& options) {
  UnitConfig c;
  const auto number = [&](const char* key, size_t fallback) {
    const auto it = options.find(key);
    return it == options.end() ? fallback : static_cast<size_t>(std::stoul(it->second));
  };
  if (const auto it = options.find("password"); it != options.end()) c.password = it->second;
  c.id_bytes = number("id_bytes", c.id_bytes);
  // user_id takes bytes 1 to id_bytes of a record, so a record must be at least one byte longer
  // than the id: id_bytes 8 with record_bytes 4 gives records of 9 bytes.
  c.record_bytes = std::max(number("record_bytes", c.record_bytes), c.id_bytes + 1);
  c.user_limit = number("users", c.user_limit);
  c.blx_unit = static_cast<uint8_t>(number("blx", c.blx_unit));
  return c;
}

ZwlUnit::ZwlUnit(UnitConfig unit_config)
    : config(std::move(unit_config)), memory_bytes(kMemorySize, 0), parameters(kParameterSize, 0) {
  // The unit's clock starts at the host's local time.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Reading the local fields as if they were UTC gives the zone's offset: two hours ahead of UTC
  // yields 7200, which read_clock adds to the current time.
  clock_offset_s = static_cast<long long>(timegm(&local) - now);
  for (size_t i = 0; i < parameters.size(); ++i) parameters[i] = static_cast<uint8_t>(i);
  // Address 0x0123 holds 0x23 ^ 0x01 = 0x22.
  for (size_t i = 0; i < memory_bytes.size(); ++i)
    memory_bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));  // as left by the factory
  install_commands(*this);
}

// The session holds a share of the unit, so the unit lives as long as a session may still use it.
Session ZwlUnit::shared_session(std::shared_ptr<ZwlUnit> unit) {
  return [unit](Stream& s) { unit->serve(s); };
}

void ZwlUnit::on(uint16_t command, Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handlers_[command] = std::move(handler);
}

void ZwlUnit::serve(Stream& stream) {
  bool logged_in = false;
  std::optional<uint8_t> awaiting;  // the sequence byte of the push not yet acknowledged
  std::optional<Push> sent;         // that push: sent again on the next connection if this one ends first
  struct Requeue {
    ZwlUnit& unit;
    std::optional<uint8_t>& awaiting;
    std::optional<Push>& sent;
    ~Requeue() {
      if (!awaiting || !sent) return;
      std::lock_guard<std::mutex> guard(unit.lock_);
      unit.pushes_.push_front(std::move(*sent));
    }
  } requeue{*this, awaiting, sent};
  sim::serve(stream, {.size =
                          [](std::span<const uint8_t> in) {
                            if (in.size() < kHeader) return Sizing::need();
                            // Not a frame of this kind: the unit drops the connection.
                            const uint32_t n = core::get_le32(in.data() + 4);
                            if (!std::equal(kFixed, kFixed + 4, in.begin()) || n > kLargestData) return Sizing::close();
                            return in.size() < kHeader + n ? Sizing::need() : Sizing::frame(kHeader + n);
                          },
                      .answer = [&](std::span<const uint8_t> frame) -> std::optional<Answer> {
                        const uint16_t command = core::get_be16(frame.data() + 9);
                        if (command == kAcknowledge) {  // the host's acknowledgement of a pushed frame: no answer
                          acknowledged(frame[8], awaiting);
                          return std::nullopt;
                        }
                        const Bytes data(frame.begin() + kHeader, frame.end());
                        Reply reply;
                        {
                          std::lock_guard<std::mutex> guard(lock_);
                          last_requests_[command] = data;
                          requests_.add({command, data});
                          reply = answer(command, data, logged_in);
                        }
                        return reply_frame(command, std::move(reply));
                      },
                      // An idle line is when the unit pushes.
                      .idle = [&](Stream& s) { return !logged_in || push_next(s, awaiting, sent); }});
}

// The session's own commands come first; every other command needs a login and its handler.
Reply ZwlUnit::answer(uint16_t command, const Bytes& data, bool& logged_in) {
  if (is_login(command)) {
    // A wrong password also ends an earlier login.
    logged_in = std::string(data.begin(), data.end()) == config.password;
    return logged_in ? Reply{} : error_reply(kWrongPassword);
  }
  if (command == kLogout || command == kKindLogout) {
    logged_in = false;
    return {};
  }
  if (command == kOnLine) return {};  // answered to anyone
  if (!logged_in) return {kNotLoggedIn, {}};
  const auto h = handlers_.find(command);
  if (h == handlers_.end()) return {kBadRequest, {}};
  // The handler runs with lock_ held by serve, so it must use the unit's members directly; calling
  // on, push or user_count from it would lock the mutex twice.
  return h->second(*this, data);
}

Answer ZwlUnit::reply_frame(uint16_t command, Reply reply) {
  const Fault fault = faults_.next();
  if (fault.status >= 0) reply.status = static_cast<uint8_t>(fault.status);
  Bytes frame = frame_of(command, 0x00, reply);
  if (fault.bad_check) frame[0] ^= 0xFF;
  if (fault.inflate_length) core::put_le32(frame.data() + 4, 0xFFFFFFF0);
  {
    std::lock_guard<std::mutex> guard(lock_);
    frame.insert(frame.end(), pushed_.begin(), pushed_.end());
    pushed_.clear();
  }
  return {frame, fault};
}

void ZwlUnit::add_fault(const Fault& fault) { faults_.add(fault); }

bool ZwlUnit::push_next(Stream& stream, std::optional<uint8_t>& awaiting, std::optional<Push>& sent) {
  Push p;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (awaiting || pushes_.empty()) return true;
    p = std::move(pushes_.front());
    pushes_.pop_front();
    awaiting = ++sequence_;
    pushed_sequences_.push_back(*awaiting);
    sent = p;
  }
  Reply reply{kOk, std::move(p.data)};
  if (p.fault.status >= 0) reply.status = static_cast<uint8_t>(p.fault.status);
  Bytes frame = frame_of(p.command, *awaiting, reply);
  if (p.fault.bad_check) frame[0] ^= 0xFF;
  if (p.fault.inflate_length) core::put_le32(frame.data() + 4, 0xFFFFFFF0);
  return sim::send(stream, frame, p.fault);
}

void ZwlUnit::acknowledged(uint8_t sequence, std::optional<uint8_t>& awaiting) {
  std::lock_guard<std::mutex> guard(lock_);
  acknowledged_.push_back(sequence);
  // Sequence 4 while 5 is awaited counts as wrong, as does one that comes with nothing awaited.
  // The wait ends in each case, so a wrong byte does not hold up later pushes.
  if (!awaiting || *awaiting != sequence) ++wrong_acknowledgements_;
  awaiting.reset();
}

void ZwlUnit::push(uint16_t command, Bytes data, const Fault& fault) {
  std::lock_guard<std::mutex> guard(lock_);
  pushes_.push_back({command, std::move(data), fault});
}

void ZwlUnit::push_log(const Event& event, bool packed) { push(kPushLog, log_data(event, packed)); }

void ZwlUnit::push_batch(const std::vector<Event>& events, bool packed) {
  push(kPushBatch, batch_data(events, packed));
}

void ZwlUnit::push_door_status(uint32_t status) {
  Bytes data(4);
  core::put_le32(data.data(), status);
  push(kPushDoorStatus, std::move(data));
}

void ZwlUnit::push_user_dump() {
  Bytes data;
  {
    // The lock covers the copy only and must be released before push, which takes it again.
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, record] : users) data.insert(data.end(), record.begin(), record.end());
  }
  push(kPushUsers, std::move(data));
}

size_t ZwlUnit::pending_pushes() {
  std::lock_guard<std::mutex> guard(lock_);
  return pushes_.size();
}

std::vector<uint8_t> ZwlUnit::pushed_sequences() {
  std::lock_guard<std::mutex> guard(lock_);
  return pushed_sequences_;
}

std::vector<uint8_t> ZwlUnit::acknowledged_sequences() {
  std::lock_guard<std::mutex> guard(lock_);
  return acknowledged_;
}

int ZwlUnit::wrong_acknowledgements() {
  std::lock_guard<std::mutex> guard(lock_);
  return wrong_acknowledgements_;
}

void ZwlUnit::push_behind_next_reply(Bytes frame) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replaces a frame still waiting; send clears it, so it goes out once.
  pushed_ = std::move(frame);
}

void ZwlUnit::raise_blx_alarm(uint8_t inputs) {
  std::lock_guard<std::mutex> guard(lock_);
  blx_alarm_inputs |= inputs;
}

size_t ZwlUnit::user_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return users.size();
}

std::optional<Bytes> ZwlUnit::user(const Bytes& id) {
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = users.find(id);
  if (it == users.end()) return std::nullopt;
  return it->second;
}

std::map<Bytes, Bytes> ZwlUnit::all_users() {
  std::lock_guard<std::mutex> guard(lock_);
  return users;
}

void ZwlUnit::store_user(const Bytes& record) {
  std::lock_guard<std::mutex> guard(lock_);
  users[Bytes(record.begin() + 1, record.begin() + 1 + static_cast<long>(config.id_bytes))] = record;
}

bool ZwlUnit::remove_user(const Bytes& id) {
  std::lock_guard<std::mutex> guard(lock_);
  return users.erase(id) > 0;
}

void ZwlUnit::set_password(const std::string& password) {
  std::lock_guard<std::mutex> guard(lock_);
  config.password = password;
}

Bytes ZwlUnit::last_request(uint16_t command) {
  std::lock_guard<std::mutex> guard(lock_);
  // serve stores the data before answer runs, so refused requests show here too. A command not yet
  // received gives empty data, as does one that came without any.
  return last_requests_[command];
}

uint16_t ZwlUnit::blx_outputs() {
  std::lock_guard<std::mutex> guard(lock_);
  return blx_outputs_word;
}

uint8_t ZwlUnit::blx_alarms() {
  std::lock_guard<std::mutex> guard(lock_);
  return blx_alarm_inputs;
}

Bytes ZwlUnit::memory(size_t address, size_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  if (address + count > memory_bytes.size()) return {};
  return Bytes(memory_bytes.begin() + static_cast<long>(address),
               memory_bytes.begin() + static_cast<long>(address + count));
}

QELTA_SIM_DEVICE(
    "zwl",
    "ZWL network control unit on TCP with a BLX alarm unit (password=, id_bytes=, record_bytes=, events=N pushed logs)",
    [](const Options& options) -> Session {
      // The logs are queued before the session is handed out and wait until a link has logged in
      // and falls idle. The last card digit is i % 10, so log 12 ends in 2.
      auto unit = std::make_shared<ZwlUnit>(config_from(options));
      // events=N: N access logs, pushed to a logged-in connection one after the other.
      if (const auto it = options.find("events"); it != options.end())
        for (int i = 0, n = std::stoi(it->second); i < n; ++i)
          unit->push_log({static_cast<uint16_t>(0x0201 + i), sample_packed_time(static_cast<uint32_t>(i)), 1, 0,
                          "1234567" + std::to_string(i % 10)},
                         true);
      return ZwlUnit::shared_session(unit);
    });

}  // namespace qelta::sim::zwl
