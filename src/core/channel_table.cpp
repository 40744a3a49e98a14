#include "core/channel_table.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/platform/platform.h"
#include "core/settings.h"
#include "core/trace.h"

namespace qelta::core {
namespace {

constexpr size_t kNameLimit = 16;
constexpr uint32_t kPauseMs = 100;  // before every close and protocol get/set
constexpr uint32_t kLockWaitMs = 1000;

// A slot of either array. A free serial slot holds no port ("handle 0"). A socket slot is never
// used, open, or closed ("the invalid socket"), and the transfers answer those differently.
struct Slot {
  std::atomic<Port*> port{nullptr};
  std::atomic<int32_t> in_use{0};
  std::atomic<int32_t> protocol{0};
  std::atomic<bool> closed{false};      // socket slots: closed since it was last open
  std::atomic<uint32_t> generation{0};  // counts the opens of the slot
};

std::array<Slot, kSerialSlots> serial_slots;
std::array<Slot, kSocketSlots> socket_slots;

Slot* slot_for(uint32_t number) {
  if (number < kFirstSocketChannel) return &serial_slots[number];
  if (number < kChannelLimit) return &socket_slots[number - kFirstSocketChannel];
  return nullptr;
}

// The lowest free slot from 1 up; 0 when every slot is in use. Under the table lock.
template <size_t N>
uint32_t free_slot(std::array<Slot, N>& slots) {
  for (uint32_t i = 1; i < N; ++i)
    if (slots[i].in_use.load() == 0) return i;
  return 0;
}

// Protocol get/set: the protocol value is kept for every slot, open or not, except a socket slot
// that was closed.
Slot* protocol_slot(uint32_t channel) {
  const uint32_t number = channel_number(channel);
  Slot* slot = slot_for(number);
  if (slot == nullptr || (number >= kFirstSocketChannel && slot->closed.load())) return nullptr;
  return slot;
}

}  // namespace

Status attach_port(std::unique_ptr<Port> port, bool serial, int32_t& channel_out) {
  if (!platform::lock_table(kLockWaitMs)) return Status::Lock;
  const uint32_t index = serial ? free_slot(serial_slots) : free_slot(socket_slots);
  // A full table: the new port is closed (by its owner going out of scope) and nothing stored.
  if (index == 0) {
    platform::unlock_table();
    return Status::Limit;
  }
  Slot& slot = serial ? serial_slots[index] : socket_slots[index];
  slot.generation.fetch_add(1);  // before the slot shows open, so no exchange sees the old count
  slot.port.store(port.release());
  slot.closed.store(false);
  slot.in_use.store(1);
  channel_out = static_cast<int32_t>(serial ? index : index + kFirstSocketChannel);
  // A failed release leaves the channel open and recorded.
  return platform::unlock_table() ? Status::Ok : Status::Unlock;
}

Status open_channel(int32_t* channel_out, const char* name, int32_t port_or_baud, int32_t connect_mode,
                    uint32_t connect_timeout_ms) {
  // Without somewhere to write the ChannelId the caller could never use or close the channel.
  if (channel_out == nullptr) return Status::MissingOutput;
  char copy[20] = {};
  if (name != nullptr) std::strncpy(copy, name, kNameLimit);
  for (char& c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  std::unique_ptr<Port> port;
  const bool serial = std::strncmp(copy, "COM", 3) == 0;
  if (serial) {
    // Only the fourth character is tested, so COM12 is accepted.
    if (copy[3] < '0' || copy[3] > '9') return Status::DeviceError;
    const std::string path = serial_device_path(copy);
    if (!path.empty()) port = platform::open_serial(path, port_or_baud);
    if (!port) return Status::Open;
    sleep_ms(100);  // the port settles after configuration
  } else {
    const Status s = platform::connect_tcp(copy, static_cast<uint16_t>(port_or_baud), connect_mode == kConnectConfirm,
                                           connect_timeout_ms, port);
    if (!ok(s)) return s;
  }
  int32_t id = 0;
  const Status s = attach_port(std::move(port), serial, id);
  if (ok(s) || s == Status::Unlock) {
    *channel_out = id;
    trace_channel_opened(
        id, serial ? copy : (std::string(copy) + ":" + std::to_string(static_cast<uint16_t>(port_or_baud))).c_str());
  }
  return s;
}

Status close_channel(uint32_t channel) {
  sleep_ms(kPauseMs);
  const uint32_t number = channel_number(channel);
  Slot* slot = slot_for(number);
  if (slot == nullptr) return Status::Channel;
  const bool serial = number < kFirstSocketChannel;
  if (!serial && slot->closed.load()) return Status::Channel;
  // A slot that holds no port: closing "handle 0" or "socket 0" fails, and nothing is touched.
  Port* port = slot->in_use.load() ? slot->port.load() : nullptr;
  if (port == nullptr) return Status::Transfer;
  delete port;
  // The port is closed already, so the slot is released even when the lock does not come in
  // time: its fields are atomic and allocation only reads the in-use flags.
  const bool locked = platform::lock_table(kLockWaitMs);
  slot->port.store(nullptr);
  slot->in_use.store(0);
  if (!serial) slot->closed.store(true);
  if (locked) platform::unlock_table();
  return Status::Ok;
}

Status set_protocol(uint32_t channel, int32_t value) {
  sleep_ms(kPauseMs);
  Slot* slot = protocol_slot(channel);
  if (slot == nullptr) return Status::Channel;
  slot->protocol.store(value);
  return Status::Ok;
}

Status get_protocol(uint32_t channel, int32_t& value) {
  sleep_ms(kPauseMs);
  return read_protocol(channel, value);
}

Status read_protocol(uint32_t channel, int32_t& value) {
  Slot* slot = protocol_slot(channel);
  if (slot == nullptr) return Status::Channel;
  value = slot->protocol.load();
  return Status::Ok;
}

uint32_t channel_generation(uint32_t channel) {
  const Slot* slot = slot_for(channel_number(channel));
  return slot == nullptr ? 0 : slot->generation.load();
}

SlotView lookup(uint32_t channel) {
  const uint32_t number = channel_number(channel);
  Slot* slot = slot_for(number);
  const bool serial = number < kFirstSocketChannel;
  if (slot == nullptr) return {SlotState::OutOfRange, false, nullptr};
  if (slot->in_use.load()) return {SlotState::Open, serial, slot->port.load()};
  if (!serial && slot->closed.load()) return {SlotState::Closed, false, nullptr};
  return {SlotState::Free, serial, nullptr};
}

}  // namespace qelta::core
