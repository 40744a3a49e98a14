// A simulated TKB system controller: it answers TKB frames at its 16-bit bus address, keeps
// tables, user records, parameters, polling identity, anti-passback, a clock and an event queue,
// and has KR I/O units behind it reached through device items. Tests construct it directly to
// load events, inspect its state and make it misbehave.
//
// Each command (request kind 0x02) runs through the controller's command table, keyed by the
// command byte; the device-item commands 0x19 and 0x1A go on to item tables keyed by the item
// code. Polls (kind 0x10) drain the event queue; restart frames (kind 0x11) are counted.
//
// Reply frame: 19 00 addr-lo addr-hi 00 00 kind status command n data... crc-lo crc-hi 03; with
// status 0x01 the data are the 16-bit error value (little-endian).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/stream.h"
#include "sim/registry.h"

namespace qelta::sim::tkb {

using Bytes = std::vector<uint8_t>;

// A KR I/O unit: relays, door sensors, a reader, a clock.
struct KrUnit {
  uint8_t relays = 0;  // bit 0 door relay, bit 1 alarm relay
  uint8_t sensors = 0x05;
  uint16_t sensor_setting = 0;
  uint8_t reader_status = 1;
  uint16_t reader_setting = 0;
  uint16_t door_sensor_time = 0;            // hundredths of a second
  std::map<uint8_t, uint16_t> pulse_times;  // relay -> hundredths of a second
  std::array<uint8_t, 7> clock{0x24, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
  uint32_t miare = 0x12345678;
  std::array<uint8_t, 49> info{};
};

// Error values the controller answers with status 0x01.
constexpr uint16_t kErrorBadLength = 0x0002;
constexpr uint16_t kErrorNotFound = 0x0003;
constexpr uint16_t kErrorNoUnit = 0x0010;
constexpr uint16_t kErrorUnknownItem = 0x0011;

struct TkbOptions {
  uint16_t address = 1;
  bool bcd_digits = true;   // card digits of events packed BCD (else characters)
  bool extra_byte = false;  // events other than kind 0x00 carry one more byte
  int card_bytes = 5;       // bytes of the card field that keys a user record
  int record_size = 16;     // bytes of one user record
};

class TkbController {
 public:
  // What a handler answers: the status byte and the data after the count byte.
  struct Reply {
    uint8_t status = 0;
    Bytes data;
    bool raw = false;  // data is the whole payload after byte 9 (poll replies)
  };
  // Handlers run with the controller's lock held and use its members directly.
  using Handler = std::function<Reply(TkbController&, const Bytes& data)>;

  explicit TkbController(TkbOptions options = {});
  TkbController(const TkbController&) = delete;
  TkbController& operator=(const TkbController&) = delete;

  // Serves one connection until it closes; the controller must outlive it.
  Session session();

  // Command table, keyed by command byte. Replaces an earlier entry and returns it.
  Handler on(uint8_t command, Handler handler);

  // Events for the next polls. Times are (year within century, month, day, hour, minute, second).
  void add_data_event(uint16_t value, const std::array<unsigned, 6>& time, const std::array<uint8_t, 4>& data);
  void add_card_event(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind, const std::string& digits,
                      uint8_t extra = 0);

  // Misbehaviour: each queued fault is spent on one reply, first queued first (silence, the
  // status byte, a damaged CRC, a count byte of 255 over fewer data, stray bytes, pieces, a
  // hang-up, a flood). A forced status 0x01 carries the error
  // value set here (0x0001 unless set).
  void add_fault(const Fault& fault);
  void set_fault_error_value(uint16_t error_value);
  // A poll that claims more records than it carries (a faulty firmware).
  void overstate_next_poll_count(int extra_records);

  // What it saw and holds.
  std::vector<Bytes> requests() const;  // the frames addressed to it, in order (sim/link/request_log.h)
  // How many older requests the log dropped to keep its limit.
  size_t requests_dropped() const { return requests_.dropped(); }
  std::array<uint8_t, 7> clock() const;
  std::map<Bytes, Bytes> users() const;  // card key -> record
  // A user record stored or removed from the controller's own side (its keypad, another host).
  void store_user(const Bytes& record);
  bool remove_user(const Bytes& key);
  KrUnit unit(uint8_t a, uint8_t b) const;
  int restarts() const;
  size_t pending_events() const;
  Bytes table(uint16_t code) const;
  void set_table(uint16_t code, Bytes data);

  // --- members for handlers (guarded by the lock the handler runs under) ---
  TkbOptions options;
  std::map<uint16_t, Bytes> tables;
  Bytes matrix;
  std::map<Bytes, Bytes> users_by_card;
  Bytes parameters;
  std::map<uint8_t, Bytes> other_parameters;
  Bytes polling_id{0x00, 0x01};
  uint16_t polling_timeout = 30;
  uint8_t anti = 0;
  std::array<uint8_t, 7> clock_bcd{0x24, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
  std::map<std::pair<uint8_t, uint8_t>, KrUnit> units;

 private:
  void serve(Stream& stream);
  // The reply to one frame addressed to this controller, with the fault in force.
  Bytes answer(const Bytes& frame, const Fault& fault);
  Reply poll();
  Bytes compose(const Bytes& request, Reply reply, const Fault& fault) const;

  mutable std::recursive_mutex lock_;  // handlers may call the locking accessors
  std::map<uint8_t, Handler> handlers_;
  std::deque<Bytes> events_;
  int restarts_ = 0;
  RequestLog<Bytes> requests_;
  FaultQueue faults_;
  uint16_t fault_error_value_ = 0x0001;
  int overstate_ = 0;
};

}  // namespace qelta::sim::tkb
