// What the gateway does with one device, per family, through the library's exports: open its
// channel, start a session (ZWL login), set its clock, poll it and turn the records into events.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config.h"

namespace qelta::gateway {

// One decoded event, before the store gives it its sequence number.
struct Event {
  int code = 0;             // the event code the device reported
  std::optional<int> kind;  // record kind, where the family has one
  std::string card;         // card text (digits, characters, or hex of the card bytes)
  std::optional<int> door;  // door number, where the family reports one
  std::string device_time;  // "YYYY/MM/DD hh:mm:ss" as the device stamped it; empty if it does not
  std::string data;         // family-specific extra text
};

// Opens the channel; serial channels use COM<serial_slot>, mapped to the configured path.
int32_t open_channel(const Channel& channel, int serial_slot, int32_t& id);
void close_channel(const Channel& channel, int32_t id);

int32_t begin_session(const Device& device, int32_t channel, uint32_t timeout_ms);
void end_session(const Device& device, int32_t channel, uint32_t timeout_ms);
bool has_clock(Family family);
int32_t set_clock(const Device& device, int32_t channel, uint32_t timeout_ms, const std::tm& now);
// Polls once; "no records" is success with no events.
int32_t poll(const Device& device, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events);

// After a failed exchange: reads and drops what still arrives (a reply that came late) until the
// line stays quiet for `quiet_ms`, within `budget_ms`, so that it is not taken for the reply of
// the next exchange (clearing a TCP channel discards nothing). The bytes dropped.
int32_t drain_late_reply(int32_t channel, uint32_t quiet_ms, uint32_t budget_ms);

// Card text from a device's card field: the text itself when it is printable, else the hex
// digits of its bytes up to the last non-zero one.
std::string card_text(const uint8_t* bytes, size_t size);
std::string hex_text(const uint8_t* bytes, size_t size);

}  // namespace qelta::gateway
