// The unit's command table: users, configuration, memory, the devices on its field bus and the
// BLX alarm unit. Each handler checks its request the way the unit does and answers.
#include <algorithm>
#include <ctime>

#include "qelta/codecs.h"
#include "sim/zwl/unit.h"

namespace qelta::sim::zwl {
namespace {

constexpr size_t kParameterSize = 64;
constexpr size_t kPollingIdLimit = 32;
constexpr size_t kQueryLimit = 115;

// Devices on the unit's field bus: number and type (the BLX unit's number comes from the
// configuration).
constexpr uint8_t kBlxType = 0x42, kDoorType = 0x10;
constexpr uint16_t kDoorUnits[] = {2, 3};

constexpr Reply kRefused{kBadRequest, {}};

// Low byte first: 34 12 reads as 0x1234. It takes two bytes at `at` without a check, so each
// handler tests the size of its data before calling it.
uint16_t le16(const Bytes& b, size_t at) { return core::get_le16(b.data() + at); }
void append_le16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// The whole data is the new password, of any length but zero. Sessions already logged in stay so,
// since each keeps its own flag and the password is compared at login only.
Reply change_password(ZwlUnit& u, const Bytes& data) {
  if (data.empty()) return kRefused;
  u.config.password.assign(data.begin(), data.end());
  return {};
}

// Bit 0 the users, bit 1 the memory, bit 2 the parameters.
Reply initialise(ZwlUnit& u, const Bytes& data) {
  if (data.size() != 1) return kRefused;
  if (data[0] & 1) u.users.clear();
  // The fill keeps the size, on which the range check of memory_access rests; the bytes become
  // zero, not the pattern the constructor wrote. The three bits act independently: 0x05 clears
  // users and parameters and leaves the memory.
  if (data[0] & 2) std::fill(u.memory_bytes.begin(), u.memory_bytes.end(), 0);
  if (data[0] & 4) u.parameters.assign(kParameterSize, 0);
  return {};
}

Reply information(ZwlUnit& u, const Bytes&) {
  Reply r;
  // The 15 characters and the closing zero fill the array exactly, so the fields behind it keep
  // fixed places: 16 + 2 + 6 + 4 + 2 + 2 = 32 bytes in all.
  const char model[16] = "ZWL-3 simulated";
  r.data.assign(model, model + sizeof model);
  r.data.insert(r.data.end(), {0x02, 0x10});                          // firmware 2.10
  r.data.insert(r.data.end(), {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F});  // MAC address
  r.data.insert(r.data.end(), {127, 0, 0, 1});                        // IP address
  append_le16(r.data, static_cast<unsigned>(u.users.size()));
  append_le16(r.data, static_cast<unsigned>(u.config.user_limit));
  return r;
}

// The id starts behind the record's first byte: with id_bytes 4 it is bytes 1 to 4. The record
// must hold at least id_bytes + 1 bytes, which config_from makes sure of.
Bytes user_id(const ZwlUnit& u, Bytes::const_iterator record) {
  return Bytes(record + 1, record + 1 + static_cast<long>(u.config.id_bytes));
}

Reply store_user(ZwlUnit& u, const Bytes& data, bool update) {
  if (data.size() != u.config.record_bytes) return kRefused;
  const Bytes id = user_id(u, data.begin());
  const bool known = u.users.count(id) > 0;
  if (!update && known) return error_reply(kUserExists);
  if (update && !known) return error_reply(kNoSuchUser);
  // Only a new id is tested against the limit, so a full unit still takes updates.
  if (!known && u.users.size() >= u.config.user_limit) return {kFull, {}};
  u.users[id] = data;
  return {};
}

Reply delete_user(ZwlUnit& u, const Bytes& data) {
  if (data.size() != u.config.id_bytes) return kRefused;
  if (u.users.erase(data) == 0) return error_reply(kNoSuchUser);
  return {};
}

Reply query_user(ZwlUnit& u, const Bytes& data) {
  if (data.size() != u.config.id_bytes) return kRefused;
  const auto it = u.users.find(data);
  if (it == u.users.end()) return error_reply(kNoSuchUser);
  // A longer record is cut in the answer only: 200 stored bytes answer 115.
  const size_t n = std::min(it->second.size(), kQueryLimit);
  return {kOk, Bytes(it->second.begin(), it->second.begin() + static_cast<long>(n))};
}

// The bulk inserts: a count of `count_bytes` bytes, then the records; all or none are taken.
Reply insert_users(ZwlUnit& u, const Bytes& data, size_t count_bytes) {
  if (data.size() < count_bytes) return kRefused;
  size_t count = 0;
  for (size_t i = 0; i < count_bytes; ++i) count |= static_cast<size_t>(data[i]) << (8 * i);
  // The exact match proves that every record is there before the loop below reads them. With
  // 20-byte records and a four-byte count, 3 records need 4 + 60 = 64 bytes.
  if (data.size() != count_bytes + count * u.config.record_bytes) return kRefused;
  // Collecting by id first leaves the users untouched until the limit has been tested, and makes
  // the last of several records with one id win.
  std::map<Bytes, Bytes> added;
  for (size_t i = 0; i < count; ++i) {
    const auto record = data.begin() + static_cast<long>(count_bytes + i * u.config.record_bytes);
    added[user_id(u, record)] = Bytes(record, record + static_cast<long>(u.config.record_bytes));
  }
  // Ids already stored take no new room. With a limit of 10 and 9 users, one known and two new ids
  // make 9 + 2 = 11, and the whole batch is refused.
  size_t fresh = 0;
  for (const auto& [id, record] : added) fresh += u.users.count(id) == 0 ? 1 : 0;
  if (u.users.size() + fresh > u.config.user_limit) return {kFull, {}};
  // Unlike the single insert, this overwrites a user who exists.
  for (auto& [id, record] : added) u.users[id] = std::move(record);
  return {};
}

// The parameter block: a write replaces its first bytes.
Reply write_parameters(ZwlUnit& u, const Bytes& data) {
  if (data.size() > kParameterSize) return kRefused;
  std::copy(data.begin(), data.end(), u.parameters.begin());
  return {};
}

// Memory: address and count (16 bits each), the write then the data.
Reply memory_access(ZwlUnit& u, const Bytes& data, bool write) {
  if (data.size() < 4) return kRefused;
  const size_t address = le16(data, 0), count = le16(data, 2);
  // Both values are widened to size_t, so the sum does not wrap at 16 bits. With the unit's 0xB5EA
  // bytes, address 0xB5E8 takes a count of 2 but not of 3.
  if (address + count > u.memory_bytes.size()) return kRefused;
  const auto at = u.memory_bytes.begin() + static_cast<long>(address);
  if (!write) {
    if (data.size() != 4) return kRefused;
    return {kOk, Bytes(at, at + static_cast<long>(count))};
  }
  if (data.size() != 4 + count) return kRefused;
  std::copy(data.begin() + 4, data.end(), at);
  return {};
}

Reply set_polling_id(ZwlUnit& u, const Bytes& data) {
  if (data.size() > kPollingIdLimit) return kRefused;
  u.polling_id = data;
  return {};
}

Reply set_polling_timeout(ZwlUnit& u, const Bytes& data) {
  if (data.size() != 2) return kRefused;
  u.polling_timeout = le16(data, 0);
  return {};
}

// Searches the field bus for device numbers first..second: number (16 bits) and type of each.
Reply search_devices(ZwlUnit& u, const Bytes& data) {
  if (data.size() != 2) return kRefused;
  Reply r;
  const auto found = [&](uint16_t number, uint8_t type) {
    // A range whose first number is above its second matches nothing and gives an empty answer,
    // not a refusal.
    if (number < data[0] || number > data[1]) return;
    append_le16(r.data, number);
    r.data.push_back(type);
  };
  // The counter is 16 bits wide because an 8-bit one would wrap at 0xFF and never end the loop.
  // Counting upwards lists the devices in number order: 2..3 gives 02 00 10 03 00 10 when the BLX
  // unit has another number.
  for (uint16_t number = 0; number <= 0xFF; ++number) {
    if (number == u.config.blx_unit) found(number, kBlxType);
    for (uint16_t door : kDoorUnits)
      if (door == number) found(number, kDoorType);
  }
  return r;
}

// The clock runs on from what the host set; the day of the week is the unit's own reckoning.
Reply read_clock(ZwlUnit& u, const Bytes&) {
  // The offset already carries any time zone, so gmtime_r splits the sum without adding one again.
  // write_clock uses its counterpart timegm, so the time set is the time read back plus the
  // seconds gone by.
  const std::time_t t = std::time(nullptr) + static_cast<std::time_t>(u.clock_offset_s);
  std::tm c{};
  gmtime_r(&t, &c);
  return {kOk,
          {core::to_bcd(static_cast<unsigned>(c.tm_year % 100)), core::to_bcd(static_cast<unsigned>(c.tm_mon + 1)),
           core::to_bcd(static_cast<unsigned>(c.tm_mday)), static_cast<uint8_t>(c.tm_wday),
           core::to_bcd(static_cast<unsigned>(c.tm_hour)), core::to_bcd(static_cast<unsigned>(c.tm_min)),
           core::to_bcd(static_cast<unsigned>(c.tm_sec))}};
}

Reply write_clock(ZwlUnit& u, const Bytes& data) {
  if (data.size() != 7) return kRefused;
  std::tm c{};
  // Two digits mean 2000 to 2099: 26 gives tm_year 126. The weekday in data[3] is not read.
  c.tm_year = static_cast<int>(core::from_bcd(data[0])) + 100;
  c.tm_mon = static_cast<int>(core::from_bcd(data[1])) - 1;
  c.tm_mday = static_cast<int>(core::from_bcd(data[2]));
  c.tm_hour = static_cast<int>(core::from_bcd(data[4]));
  c.tm_min = static_cast<int>(core::from_bcd(data[5]));
  c.tm_sec = static_cast<int>(core::from_bcd(data[6]));
  if (c.tm_mon < 0 || c.tm_mon > 11 || c.tm_mday < 1 || c.tm_mday > 31 || c.tm_hour > 23 || c.tm_min > 59 ||
      c.tm_sec > 59)
    return kRefused;
  u.clock_offset_s = static_cast<long long>(timegm(&c) - std::time(nullptr));
  return {};
}

// Pass-through: number, first, 0, second; the write adds length, 0 and the data.
Reply device_access(ZwlUnit& u, const Bytes& data, bool write) {
  if (data.size() < 5) return kRefused;
  const uint16_t number = le16(data, 0);
  const bool attached = number == u.config.blx_unit ||
                        std::find(std::begin(kDoorUnits), std::end(kDoorUnits), number) != std::end(kDoorUnits);
  if (!attached) return error_reply(kNoSuchDevice);
  // First and second make one key per device: 0x12 and 0x34 give 0x1234.
  const std::pair<uint16_t, uint16_t> key{number, static_cast<uint16_t>(data[2] << 8 | data[4])};
  if (!write) return {kOk, u.device_data[key]};
  // The size is tested before data[5] is read. A write of 5 data bytes is 7 + 5 = 12 bytes long.
  if (data.size() < 7 || data.size() != 7u + data[5]) return kRefused;
  u.device_data[key] = Bytes(data.begin() + 7, data.end());
  return {};
}

// The BLX unit: release clears the alarm inputs named by the release value; on/off switches on
// the outputs of the first value, then off those of the second; the status is the unit number,
// the outputs, the alarm inputs and the number of releases.
bool blx_request(const ZwlUnit& u, const Bytes& data, size_t size, Reply& refusal) {
  // `size` is at least 2 in each call, so this test also covers the reads of data[0] and data[1].
  // On false the caller answers with `refusal`.
  if (data.size() != size || data[1] != 0x00) {
    refusal = kRefused;
    return false;
  }
  if (data[0] != u.config.blx_unit) {
    refusal = error_reply(kNoSuchDevice);
    return false;
  }
  return true;
}

Reply blx_release(ZwlUnit& u, const Bytes& data) {
  Reply r;
  if (!blx_request(u, data, 3, r)) return r;
  // Inputs 0x07 with release value 0x05 leave 0x02. The release is counted even when it clears
  // nothing.
  u.blx_alarm_inputs = static_cast<uint8_t>(u.blx_alarm_inputs & ~data[2]);
  ++u.blx_releases;
  return {};
}

Reply blx_on_off(ZwlUnit& u, const Bytes& data) {
  Reply r;
  if (!blx_request(u, data, 6, r)) return r;
  // Off is applied last and wins where both values name an output: outputs 0x0001, on 0x0006 and
  // off 0x0004 give 0x0003.
  u.blx_outputs_word = static_cast<uint16_t>((u.blx_outputs_word | le16(data, 2)) & ~le16(data, 4));
  return {};
}

Reply blx_status(ZwlUnit& u, const Bytes& data) {
  Reply r;
  if (!blx_request(u, data, 2, r)) return r;
  r.data.push_back(data[0]);
  append_le16(r.data, u.blx_outputs_word);
  r.data.push_back(u.blx_alarm_inputs);
  append_le16(r.data, u.blx_releases);
  return r;
}

struct Entry {
  uint16_t command;
  ZwlUnit::Handler handler;
};

}  // namespace

// Commands 0x0100 to 0x0102 and 0x0501 to 0x05FF have no entry because ZwlUnit::serve and answer
// deal with them before a handler is looked up. `on` takes the unit's lock for each entry, so the
// caller must not hold it.
void install_commands(ZwlUnit& unit) {
  using D = const Bytes&;
  const Entry table[] = {
      {0x0103, change_password},
      {0x0105, initialise},
      {0x0106, information},
      {0x0201, [](ZwlUnit& u, D d) { return store_user(u, d, false); }},
      {0x0202, delete_user},
      {0x0203, [](ZwlUnit& u, D d) { return store_user(u, d, true); }},
      {0x0204, query_user},
      {0x0205, [](ZwlUnit& u, D d) { return insert_users(u, d, 4); }},
      {0x0206,
       [](ZwlUnit& u, D) {
         u.users.clear();
         return Reply{};
       }},
      {0x0207, write_parameters},
      {0x0208,
       [](ZwlUnit& u, D) {
         return Reply{kOk, u.parameters};
       }},
      {0x0209, [](ZwlUnit& u, D d) { return memory_access(u, d, true); }},
      {0x020A, [](ZwlUnit& u, D d) { return memory_access(u, d, false); }},
      {0x020F, [](ZwlUnit& u, D d) { return insert_users(u, d, 1); }},
      {0x0301, set_polling_id},
      {0x0302,
       [](ZwlUnit& u, D) {
         return Reply{kOk, u.polling_id};
       }},
      {0x0303, set_polling_timeout},
      {0x0304,
       [](ZwlUnit& u, D) {
         Reply r;
         append_le16(r.data, u.polling_timeout);
         return r;
       }},
      {0x0305, search_devices},
      {0x0306,
       [](ZwlUnit&, D) {
         return Reply{kOk, {'Z', 'W', 'L', '3', 0x03}};
       }},
      {0x0307, write_clock},
      {0x0308, read_clock},
      {0x0401, [](ZwlUnit& u, D d) { return device_access(u, d, true); }},
      {0x0402, [](ZwlUnit& u, D d) { return device_access(u, d, false); }},
      {0x0403, blx_release},
      {0x0404, blx_on_off},
      {0x0405, blx_status},
  };
  for (const Entry& e : table) unit.on(e.command, e.handler);
}

}  // namespace qelta::sim::zwl
