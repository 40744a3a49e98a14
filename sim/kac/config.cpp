// The simulated controller's configuration: clock, version and model code, sensor, EEPROM, RAM
// and flash (addressed by byte; a read is announced by a write of address and count), parameter
// blocks, relays, readers, Mifare reading parameters and the initialisation commands. Dump
// frames (type 0x14) share the command bytes 0x01 and 0x02 with the clock and the relays, and
// a card record is written with the version's command 0x05.
#include <algorithm>

#include "sim/kac/card_store.h"

namespace qelta::sim::kac {

namespace {

constexpr uint8_t kError = 0x01;
constexpr uint8_t kReadFrame = 0x00, kWriteFrame = 0x01;
constexpr size_t kParaLimit = 280;
constexpr size_t kMifareBytes = 10, kMifareReturned = 4;

Reply ok(Bytes data = {}) { return {0x00, std::move(data)}; }
Reply error() { return {kError, {}}; }

const Bytes& setting(KacController& c, const char* name, const Bytes& initial) {
  auto [it, added] = c.extra.try_emplace(name, initial);
  return it->second;
}

Reply dump_start(KacController& c, const Request& r) {
  Reply reply;
  if (r.data.size() != 1) return error();
  start_dump(c, r.data[0], reply);
  return reply;
}

Reply relay_or_dump_next(KacController& c, const Request& r) {
  if (r.frame_type == kDumpFrameType) {
    Reply reply;
    next_dump_block(c, reply);
    return reply;
  }
  if (r.data.size() != 2) return error();
  c.extra["relay"] = r.data;
  return ok();
}

Reply relay_pair(KacController& c, const Request& r) {
  if (r.data.size() != 2 || (r.data[0] != 1 && r.data[0] != 2) || r.data[1] != 0x01) return error();
  c.extra["relay_pair"] = r.data;
  return ok();
}

// One memory of the controller: its bytes and how many address bytes a request carries.
struct MemoryMap {
  std::vector<uint8_t> KacController::*bytes;
  size_t address_bytes;
  const char* pending;  // the read announced by the last write of the read command
};
constexpr MemoryMap kEeprom{&KacController::eeprom, 2, "pending_ee"};
constexpr MemoryMap kRam{&KacController::ram, 3, "pending_ram"};
constexpr MemoryMap kFlash{&KacController::flash, 3, "pending_flash"};

// Address (low byte first) and count (0 means 256) at the start of `data`; false when the range
// lies outside the memory.
bool decode_range(const MemoryMap& m, const KacController& c, const Bytes& data, size_t& at, size_t& count) {
  if (data.size() < m.address_bytes + 1) return false;
  at = 0;
  for (size_t i = 0; i < m.address_bytes; ++i) at |= size_t{data[i]} << (8 * i);
  count = data[m.address_bytes] == 0 ? 256 : data[m.address_bytes];
  return at + count <= (c.*m.bytes).size();
}

Reply memory_read(const MemoryMap& m, KacController& c, const Request& r) {
  size_t at = 0, count = 0;
  if (r.frame_type == kWriteFrame) {
    if (r.data.size() != m.address_bytes + 1 || !decode_range(m, c, r.data, at, count)) return error();
    c.extra[m.pending] = r.data;
    return ok();
  }
  const auto pending = c.extra.find(m.pending);
  if (pending == c.extra.end() || !decode_range(m, c, pending->second, at, count)) return error();
  const auto& bytes = c.*m.bytes;
  return ok(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + count)));
}

Reply memory_write(const MemoryMap& m, KacController& c, const Request& r) {
  size_t at = 0, count = 0;
  if (!decode_range(m, c, r.data, at, count) || r.data.size() != m.address_bytes + 1 + count) return error();
  std::copy(r.data.begin() + static_cast<long>(m.address_bytes + 1), r.data.end(),
            (c.*m.bytes).begin() + static_cast<long>(at));
  if (m.bytes == &KacController::eeprom) apply_card_count(c);
  return ok();
}

// A parameter block: written whole, read back as written.
Reply block(KacController& c, const Request& r, const char* name) {
  const Bytes initial{0x01, 0x00, 0x10, 0x20, 0x03, 0x00, 0x00, 0x05, 0x0A, 0x00, 0x01, 0x02};
  if (r.frame_type == kReadFrame) return ok(setting(c, name, initial));
  if (r.data.empty() || r.data.size() > kParaLimit) return error();
  c.extra[name] = r.data;
  return ok();
}

Reply mifare(KacController& c, const Request& r) {
  if (r.frame_type == kReadFrame) {
    const Bytes& p = setting(c, "mifare", Bytes(kMifareBytes, 0));
    return ok(Bytes(p.begin(), p.begin() + kMifareReturned));  // the key stays in the controller
  }
  if (r.data.size() != kMifareBytes) return error();
  c.extra["mifare"] = r.data;
  return ok();
}

Reply reader(KacController& c, const Request& r, size_t leading, const char* name) {
  if (r.data.size() < leading) return error();
  c.extra[name] = r.data;
  return ok();
}

Reply initial(KacController& c, const Request& r) {
  if (r.data.size() != 1) return error();
  c.extra["initial"] = {r.command, r.data[0]};
  return ok();
}

void install(KacController& c) {
  // Dump frames share command 0x01 with the clock.
  c.on(0x01, [clock = c.on(0x01, nullptr)](KacController& k, const Request& r) {
    return r.frame_type == kDumpFrameType ? dump_start(k, r) : clock(k, r);
  });
  c.on(0x02, relay_or_dump_next);
  c.on(0x15, relay_pair);
  c.on(0x03, initial);
  c.on(0x09, initial);
  c.on(0x04, [](KacController& k, const Request&) { return ok(setting(k, "sensor", {0x01})); });
  c.on(0x05, [](KacController& k, const Request& r) {
    if (r.frame_type == kWriteFrame) return add_card_record(k, r);
    return ok(setting(k, "version", {'1', ' ', 0x01, 0x05, 0x13, 0x05, 0x17}));
  });
  c.on(0x0B, [](KacController& k, const Request& r) { return memory_read(kEeprom, k, r); });
  c.on(0x0C, [](KacController& k, const Request& r) { return memory_write(kEeprom, k, r); });
  c.on(0x0D, [](KacController& k, const Request& r) { return memory_read(kFlash, k, r); });
  c.on(0x0E, [](KacController& k, const Request& r) { return memory_write(kFlash, k, r); });
  c.on(0x0F, [](KacController& k, const Request& r) { return memory_read(kRam, k, r); });
  c.on(0x10, [](KacController& k, const Request& r) { return memory_write(kRam, k, r); });
  c.on(0x11, [](KacController& k, const Request& r) { return reader(k, r, 2, "reader"); });
  c.on(0x19, [](KacController& k, const Request& r) { return reader(k, r, 3, "reader_rw"); });
  c.on(0x12, [](KacController& k, const Request& r) { return block(k, r, "para"); });
  c.on(0x14, [](KacController& k, const Request& r) { return block(k, r, "sys_para"); });
  c.on(0x36, mifare);
}

QELTA_KAC_SIM_COMMANDS(install);

}  // namespace
}  // namespace qelta::sim::kac
