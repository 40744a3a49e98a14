// What the gateway does with one device, per family, through the library's exports: one
// descriptor row per family (its name, frame, address range, clock, session, poll and its own
// configuration keys), and the channel I/O a worker does, behind an interface that tests fake.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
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
  // What the device needs to hear once the event is stored, where it keeps its events until
  // then: a DLM record's delete command, or the sequence byte of the ZWL frame whose last
  // event this is (the frame's other events carry kAcknowledgedWithFrame). -1: the device handed
  // the event out once and needs nothing.
  int acknowledgement = -1;
};
constexpr int kAcknowledgedWithFrame = 1000;

// A configuration key that only one family's devices take: an integer within its bounds or a
// boolean, stored in the Device member it names.
struct FamilyKey {
  const char* name;
  int min = 0, max = 0;             // integers
  int Device::*integer = nullptr;   // set for an integer key
  bool Device::*boolean = nullptr;  // set for a boolean key
};

using ClockCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, const char* date,
                              const char* time);
using PollCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events);
// Tells the device that an event is stored (its Event::acknowledgement), so that it drops it.
using AcknowledgeCall = int32_t (*)(const Device& device, int32_t channel, uint32_t timeout_ms, int acknowledgement);

struct FamilyRow {
  Family family;
  const char* name;     // as the configuration and the event documents name it
  bool kac_frame;       // speaks the KAC frame: takes an agent_code (3 bytes)
  int address_max;      // addresses 0..address_max
  bool unit_socket;     // alone on its TCP connection (no address needed), opened and closed
                        // with the unit's own socket calls
  bool session;         // a login before the first poll and after every failed one
  ClockCall set_clock;  // nullptr: the device keeps no clock the gateway sets
  PollCall poll;        // "no records" counts as success with no events
  std::vector<FamilyKey> keys;
  // nullptr: the device hands each event out once. Else it keeps its events until this tells it
  // that they are stored; `repeats` says whether it reports an unacknowledged event again at
  // the next poll (a DLM reader) or sent it once on the connection (a ZWL unit).
  AcknowledgeCall acknowledge = nullptr;
  bool repeats = false;
};

// Every family, in the order the configuration's error text lists them.
const std::vector<FamilyRow>& family_rows();
const FamilyRow& family_row(Family family);
const FamilyRow* find_family(const std::string& name);

// The I/O of one channel's worker. The program's is the library's (library_io); worker tests
// give one of their own on virtual time.
class ChannelIo {
 public:
  struct Drained {
    int32_t bytes = 0;         // late reply bytes dropped
    bool peer_closed = false;  // the TCP peer has closed the connection
  };
  virtual ~ChannelIo() = default;
  virtual int32_t open() = 0;
  virtual void close() = 0;
  virtual int32_t begin_session(const Device& device, uint32_t timeout_ms) = 0;
  virtual void end_session(const Device& device, uint32_t timeout_ms) = 0;
  virtual int32_t set_clock(const Device& device, uint32_t timeout_ms, const std::tm& now) = 0;
  virtual int32_t poll(const Device& device, uint32_t timeout_ms, std::vector<Event>& events) = 0;
  // Tells the device that the event with this acknowledgement is stored (families with one).
  virtual int32_t acknowledge(const Device& device, uint32_t timeout_ms, int acknowledgement) = 0;
  // After a failed exchange: reads and drops what still arrives (a reply that came late) until
  // the line stays quiet for `quiet_ms`, within `budget_ms`, so that it is not taken for the
  // reply of the next exchange; finds a TCP peer that closed on the way.
  virtual Drained drain(uint32_t quiet_ms, uint32_t budget_ms) = 0;
  // The library's channel number while open (for work queued on the channel), else 0.
  virtual int32_t id() const = 0;
};

// serial_slot: the COM number a serial channel is mapped to.
std::unique_ptr<ChannelIo> library_io(const Channel& channel, int serial_slot);

// Card text from a device's card field: the text itself when it is printable, else the hex
// digits of its bytes up to the last non-zero one.
std::string card_text(const uint8_t* bytes, size_t size);
std::string hex_text(const uint8_t* bytes, size_t size);
// The bytes of a text of hexadecimal digit pairs (checked by the caller); a last odd digit is dropped.
std::vector<uint8_t> hex_bytes(const std::string& text);

}  // namespace qelta::gateway
