#include "command_table.h"

#include <array>
#include <cstring>
#include <ctime>
#include <set>

#include "agent_code.h"
#include "command_request.h"
#include "devices.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

std::string text_arg(const CommandContext& c, const char* name, const std::string& otherwise = "") {
  return c.args.contains(name) ? c.args[name].get<std::string>() : otherwise;
}

int32_t int_arg(const CommandContext& c, const char* name, int32_t otherwise) {
  return c.args.contains(name) ? static_cast<int32_t>(c.args[name].get<int64_t>()) : otherwise;
}

int32_t kac_exchange(const CommandContext& c, const std::function<int32_t()>& exchange) {
  return with_agent_code(c.channel, c.device.agent_code, exchange);
}

// clock.set: the given time, else the gateway's, in the zone the device clocks keep.
int32_t clock_set(const CommandContext& c, nlohmann::json& result) {
  int64_t ms = c.now_ms;
  if (c.args.contains("time")) parse_utc_timestamp(c.args["time"].get<std::string>(), ms);
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  if (c.device_clock == "utc")
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  result["device_time"] = text;
  return c.io.set_clock(c.device, c.timeout_ms, tm);
}

int32_t kac_door_open(const CommandContext& c, nlohmann::json&) {
  // Door relays 1 and 2 are the relay numbers 0x10 and 0x20, which pulse by their own command.
  const int32_t relay = int_arg(c, "door", 1) << 4;
  return kac_exchange(c, [&] { return kacRelayAction(c.device.address, relay, 0, c.channel, c.timeout_ms); });
}

int32_t kac_relay_pulse(const CommandContext& c, nlohmann::json&) {
  return kac_exchange(c, [&] {
    return kacRelayAction(c.device.address, int_arg(c, "relay", 0), int_arg(c, "action", 1), c.channel, c.timeout_ms);
  });
}

int32_t kac67_door_open(const CommandContext& c, nlohmann::json&) {
  return kac_exchange(
      c, [&] { return kac67RelayAction(c.device.address, 0, int_arg(c, "door", 1), c.channel, c.timeout_ms); });
}

int32_t kac67_relay_pulse(const CommandContext& c, nlohmann::json&) {
  return kac_exchange(c, [&] {
    return kac67RelayAction(c.device.address, int_arg(c, "kind", 0), int_arg(c, "value", 1), c.channel, c.timeout_ms);
  });
}

int32_t jxt_relay_pulse(const CommandContext& c, nlohmann::json&) {
  return kac_exchange(c, [&] {
    return ksJXTSetRelay(c.channel, c.device.address, int_arg(c, "relay", 0), int_arg(c, "action", 1), c.timeout_ms);
  });
}

int32_t kac_card_add(const CommandContext& c, nlohmann::json&) {
  const auto card = hex_bytes(text_arg(c, "card"));
  const std::string pin = text_arg(c, "pin");
  return kac_exchange(c, [&] {
    return kacAddCard(c.device.address, card.data(), static_cast<int32_t>(card.size()), pin.c_str(),
                      static_cast<int32_t>(pin.size()), int_arg(c, "byte14", 0), int_arg(c, "byte15", 0), c.channel,
                      c.timeout_ms);
  });
}

int32_t kac_card_delete(const CommandContext& c, nlohmann::json&) {
  const auto card = hex_bytes(text_arg(c, "card"));
  return kac_exchange(c, [&] {
    return kacDelCard(c.device.address, card.data(), static_cast<int32_t>(card.size()), c.channel, c.timeout_ms);
  });
}

// The controller keeps its card count in EEPROM at 0x56, high byte first.
constexpr int32_t kKacCardCountAddress = 0x56;

int32_t kac_card_count(const CommandContext& c, nlohmann::json& result) {
  uint8_t bytes[2] = {};
  int32_t count = 0;
  const int32_t status = kac_exchange(c, [&] {
    return kacGetEEData(c.device.address, bytes, &count, kKacCardCountAddress, 2, c.channel, c.timeout_ms);
  });
  if (status == QELTA_OK && count == 2) result["count"] = bytes[0] * 256 + bytes[1];
  return status == QELTA_OK && count != 2 ? QELTA_ERR_SHORT_REPLY : status;
}

int32_t kac_restart(const CommandContext& c, nlohmann::json&) {
  return kacRestart(c.device.address, c.channel, c.timeout_ms);
}

int32_t kac67_card_add(const CommandContext& c, nlohmann::json&) {
  const auto card = hex_bytes(text_arg(c, "card"));
  const std::string pin = text_arg(c, "pin");
  return kac_exchange(c, [&] {
    return kac67AddCard(c.device.address, card.data(), static_cast<int32_t>(card.size()), pin.c_str(),
                        static_cast<int32_t>(pin.size()), 0, 0, c.channel, c.timeout_ms);
  });
}

int32_t kac67_card_delete(const CommandContext& c, nlohmann::json&) {
  const auto card = hex_bytes(text_arg(c, "card"));
  return kac_exchange(c, [&] {
    return kac67DelCard(c.device.address, card.data(), static_cast<int32_t>(card.size()), c.channel, c.timeout_ms);
  });
}

int32_t jxt_card_add(const CommandContext& c, nlohmann::json&) {
  const auto card = hex_bytes(text_arg(c, "card"));
  return kac_exchange(c, [&] {
    return ksJXTAddCard(c.channel, c.device.address, card.data(), static_cast<int32_t>(card.size()),
                        int_arg(c, "kind", 0), 0, 0, 0, 0, 0, 0, c.timeout_ms);
  });
}

int32_t tkb_card_delete(const CommandContext& c, nlohmann::json&) {
  const std::string card = text_arg(c, "card");
  int32_t error = 0;
  return ksTKBDeleteUserRecord(c.channel, c.device.address, int_arg(c, "format", 1), static_cast<int32_t>(card.size()),
                               card.c_str(), &error, c.timeout_ms);
}

int32_t tkb_card_query(const CommandContext& c, nlohmann::json& result) {
  const std::string card = text_arg(c, "card");
  std::array<uint8_t, 255> record{};
  int32_t length = static_cast<int32_t>(record.size()), error = 0;
  const int32_t status =
      ksTKBQueryUserRecord(c.channel, c.device.address, int_arg(c, "format", 1), static_cast<int32_t>(card.size()),
                           card.c_str(), record.data(), &length, &error, c.timeout_ms);
  if (status == QELTA_OK) result["record"] = hex_text(record.data(), static_cast<size_t>(std::clamp(length, 0, 255)));
  return status;
}

int32_t tkb_restart(const CommandContext& c, nlohmann::json&) {
  return ksTKBRestart(c.channel, c.device.address, c.timeout_ms);
}

int32_t qv_card_add(const CommandContext& c, nlohmann::json&) {
  qeltaQVAuthorization a{};
  const std::string card = text_arg(c, "card");
  std::memcpy(a.card, card.data(), std::min(card.size(), sizeof a.card));
  a.leading = int_arg(c, "leading", 0);
  a.option1 = int_arg(c, "option1", 0);
  a.option2 = int_arg(c, "option2", 0);
  int32_t error = 0;
  return ksQVAddAuthorization(c.channel, c.device.address, 1, &a, &error, c.timeout_ms);
}

// A QV card key is the record's 12-byte card field as three little-endian 32-bit numbers.
std::array<uint32_t, 3> qv_key(const std::string& card) {
  std::array<uint8_t, 12> field{};
  std::memcpy(field.data(), card.data(), std::min(card.size(), field.size()));
  std::array<uint32_t, 3> key{};
  for (size_t i = 0; i < 3; ++i)
    key[i] =
        field[4 * i] | field[4 * i + 1] << 8 | field[4 * i + 2] << 16 | static_cast<uint32_t>(field[4 * i + 3]) << 24;
  return key;
}

int32_t qv_card_delete(const CommandContext& c, nlohmann::json&) {
  const auto key = qv_key(text_arg(c, "card"));
  int32_t error = 0;
  return ksQVDeleteAuthorization(c.channel, c.device.address, key.data(), &error, c.timeout_ms);
}

int32_t qv_card_query(const CommandContext& c, nlohmann::json& result) {
  const auto key = qv_key(text_arg(c, "card"));
  std::array<uint8_t, 115> record{};
  int32_t length = static_cast<int32_t>(record.size()), error = 0;
  const int32_t status =
      ksQVQueryAuthorization(c.channel, c.device.address, key.data(), record.data(), &length, &error, c.timeout_ms);
  if (status == QELTA_OK) result["record"] = hex_text(record.data(), static_cast<size_t>(std::clamp(length, 0, 115)));
  return status;
}

int32_t dlm_restart(const CommandContext& c, nlohmann::json&) {
  return dlmRestart(c.channel, c.device.address, c.timeout_ms);
}

// Memory areas that a diagnosis may read: named, fixed places the controllers document, never
// an arbitrary address (memory also holds codes and keys).
struct MemoryArea {
  const char* name;
  Family family;
  int32_t area;  // KAC67 memory area; KAC: EEPROM
  int32_t address;
  int32_t size;
};
constexpr MemoryArea kMemoryAreas[] = {
    {"card_count", Family::Kac, 0, kKacCardCountAddress, 2},
    {"version", Family::Kac67, 1, 0x00, 3},
    {"card_reading", Family::Kac67, 1, 0x2D, 4},
};

const MemoryArea* memory_area(Family family, const std::string& name) {
  for (const auto& a : kMemoryAreas)
    if (a.family == family && name == a.name) return &a;
  return nullptr;
}

int32_t memory_read(const CommandContext& c, nlohmann::json& result) {
  const MemoryArea* a = memory_area(c.device.family, text_arg(c, "area"));
  if (!a) return QELTA_ERR_RANGE;  // check_args refused it before
  std::array<uint8_t, 276> bytes{};
  int32_t count = 0;
  int32_t status;
  if (c.device.family == Family::Kac) {
    status = kac_exchange(c, [&] {
      return kacGetEEData(c.device.address, bytes.data(), &count, a->address, a->size, c.channel, c.timeout_ms);
    });
  } else {
    count = static_cast<int32_t>(bytes.size());
    status = kac_exchange(c, [&] {
      return kac67GetEEData(c.device.address, bytes.data(), &count, a->area, a->address, a->size, c.channel,
                            c.timeout_ms);
    });
  }
  if (status == QELTA_OK) {
    result["area"] = a->name;
    result["bytes"] = hex_text(bytes.data(), static_cast<size_t>(std::clamp(count, 0, a->size)));
  }
  return status;
}

constexpr ArgSpec kTime{"time", ArgKind::Time, false, 0, 0, false};
constexpr ArgSpec kDoor{"door", ArgKind::Integer, true, 1, 2, false};
constexpr ArgSpec kPin{"pin", ArgKind::Digits, false, 1, 8, true};

const std::vector<CommandRow> kRows = {
    {"clock.set", Family::Kac, "kacSetDateTime", {kTime}, clock_set},
    {"clock.set", Family::Kac67, "kac67SetDateTime", {kTime}, clock_set},
    {"clock.set", Family::Tkb, "ksTKBWriteTime", {kTime}, clock_set},
    {"clock.set", Family::Qv, "ksQVSetTime", {kTime}, clock_set},
    {"door.open", Family::Kac, "kacRelayAction", {kDoor}, kac_door_open},
    {"door.open", Family::Kac67, "kac67RelayAction", {kDoor}, kac67_door_open},
    {"relay.pulse",
     Family::Kac,
     "kacRelayAction",
     {{"relay", ArgKind::Integer, true, 0, 255, false}, {"action", ArgKind::Integer, false, 0, 255, false}},
     kac_relay_pulse},
    {"relay.pulse",
     Family::Kac67,
     "kac67RelayAction",
     {{"kind", ArgKind::Integer, true, 0, 2, false}, {"value", ArgKind::Integer, false, 0, 255, false}},
     kac67_relay_pulse},
    {"relay.pulse",
     Family::Jxt,
     "ksJXTSetRelay",
     {{"relay", ArgKind::Integer, true, 0, 255, false}, {"action", ArgKind::Integer, false, 0, 255, false}},
     jxt_relay_pulse},
    {"card.add",
     Family::Kac,
     "kacAddCard",
     {{"card", ArgKind::Hex, true, 1, 10, false},
      kPin,
      {"byte14", ArgKind::Integer, false, 0, 255, false},
      {"byte15", ArgKind::Integer, false, 0, 255, false}},
     kac_card_add},
    {"card.add", Family::Kac67, "kac67AddCard", {{"card", ArgKind::Hex, true, 1, 10, false}, kPin}, kac67_card_add},
    {"card.add",
     Family::Jxt,
     "ksJXTAddCard",
     {{"card", ArgKind::Hex, true, 1, 11, false}, {"kind", ArgKind::Integer, false, 0, 255, false}},
     jxt_card_add},
    {"card.add",
     Family::Qv,
     "ksQVAddAuthorization",
     {{"card", ArgKind::Text, true, 1, 12, false},
      {"leading", ArgKind::Integer, false, 0, 255, false},
      {"option1", ArgKind::Integer, false, 0, 255, false},
      {"option2", ArgKind::Integer, false, 0, 255, false}},
     qv_card_add},
    {"card.delete", Family::Kac, "kacDelCard", {{"card", ArgKind::Hex, true, 1, 10, false}}, kac_card_delete},
    {"card.delete", Family::Kac67, "kac67DelCard", {{"card", ArgKind::Hex, true, 1, 10, false}}, kac67_card_delete},
    {"card.delete",
     Family::Tkb,
     "ksTKBDeleteUserRecord",
     {{"card", ArgKind::Digits, true, 1, 20, false}, {"format", ArgKind::Integer, false, 0, 255, false}},
     tkb_card_delete},
    {"card.delete",
     Family::Qv,
     "ksQVDeleteAuthorization",
     {{"card", ArgKind::Text, true, 1, 12, false}},
     qv_card_delete},
    {"card.query",
     Family::Tkb,
     "ksTKBQueryUserRecord",
     {{"card", ArgKind::Digits, true, 1, 20, false}, {"format", ArgKind::Integer, false, 0, 255, false}},
     tkb_card_query},
    {"card.query", Family::Qv, "ksQVQueryAuthorization", {{"card", ArgKind::Text, true, 1, 12, false}}, qv_card_query},
    {"card.count", Family::Kac, "kacGetEEData", {}, kac_card_count},
    {"restart", Family::Kac, "kacRestart", {}, kac_restart},
    {"restart", Family::Tkb, "ksTKBRestart", {}, tkb_restart},
    {"restart", Family::Dlm, "dlmRestart", {}, dlm_restart},
    {"memory.read", Family::Kac, "kacGetEEData", {{"area", ArgKind::Text, true, 1, 32, false}}, memory_read},
    {"memory.read", Family::Kac67, "kac67GetEEData", {{"area", ArgKind::Text, true, 1, 32, false}}, memory_read},
};

bool kind_fits(const ArgSpec& spec, const nlohmann::json& v, std::string& reason) {
  const std::string name = std::string("argument '") + spec.name + "' ";
  if (spec.kind == ArgKind::Integer) {
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) {
      reason = name + "must be an integer";
      return false;
    }
    const int64_t x = v.get<int64_t>();
    if (x < spec.low || x > spec.high) {
      reason = name + "must be within " + std::to_string(spec.low) + ".." + std::to_string(spec.high);
      return false;
    }
    return true;
  }
  if (!v.is_string()) {
    reason = name + "must be a string";
    return false;
  }
  const std::string s = v.get<std::string>();
  if (spec.kind == ArgKind::Time) {
    int64_t ms = 0;
    if (!parse_utc_timestamp(s, ms)) reason = name + "must be RFC 3339 in UTC";
    return reason.empty();
  }
  bool good = true;
  for (char ch : s) {
    if (spec.kind == ArgKind::Hex) good &= std::isxdigit(static_cast<unsigned char>(ch)) != 0;
    if (spec.kind == ArgKind::Digits) good &= ch >= '0' && ch <= '9';
    if (spec.kind == ArgKind::Text) good &= ch >= 0x20 && ch < 0x7F;
  }
  const int64_t size = spec.kind == ArgKind::Hex ? static_cast<int64_t>(s.size() / 2) : static_cast<int64_t>(s.size());
  if (!good || (spec.kind == ArgKind::Hex && s.size() % 2 != 0)) {
    reason = name + (spec.kind == ArgKind::Hex      ? "must be pairs of hexadecimal digits"
                     : spec.kind == ArgKind::Digits ? "must be decimal digits"
                                                    : "must be printable ASCII");
    return false;
  }
  if (size < spec.low || size > spec.high) {
    reason = name + "must hold " + std::to_string(spec.low) + " to " + std::to_string(spec.high) +
             (spec.kind == ArgKind::Hex ? " bytes" : " characters");
    return false;
  }
  return true;
}

}  // namespace

const std::vector<CommandRow>& command_rows() { return kRows; }

bool command_known(const std::string& command) {
  for (const auto& r : kRows)
    if (command == r.command) return true;
  return false;
}

const CommandRow* find_command(const std::string& command, Family family) {
  for (const auto& r : kRows)
    if (command == r.command && r.family == family) return &r;
  return nullptr;
}

bool check_args(const CommandRow& row, const nlohmann::json& args, std::string& reason) {
  for (const auto& [key, value] : args.items()) {
    const ArgSpec* spec = nullptr;
    for (const auto& s : row.args)
      if (key == s.name) spec = &s;
    if (!spec) {
      reason = "argument '" + key + "' is not one of " + row.command + "'s";
      return false;
    }
    if (!kind_fits(*spec, value, reason)) return false;
  }
  for (const auto& s : row.args)
    if (s.required && !args.contains(s.name)) {
      reason = std::string("argument '") + s.name + "' is missing";
      return false;
    }
  if (std::string(row.command) == "memory.read" && !memory_area(row.family, args["area"].get<std::string>())) {
    std::string names;
    for (const auto& a : kMemoryAreas)
      if (a.family == row.family) names += std::string(names.empty() ? "" : ", ") + a.name;
    reason = "area '" + args["area"].get<std::string>() + "' is not one of " + names;
    return false;
  }
  return true;
}

nlohmann::json masked_args(const std::string& command, const nlohmann::json& args) {
  static const std::set<std::string> kAlwaysSecret = {"pin", "password", "key"};
  nlohmann::json out = args;
  if (!out.is_object()) return nlohmann::json::object();
  for (auto& [key, value] : out.items()) {
    bool secret = kAlwaysSecret.count(key) != 0;
    for (const auto& r : kRows)
      if (command == r.command)
        for (const auto& s : r.args) secret |= s.secret && key == s.name;
    if (secret) value = "***";
  }
  return out;
}

}  // namespace qelta::gateway
