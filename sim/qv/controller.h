// A simulated QV elevator controller, seen from the device's side of the line: it takes
// 19-framed requests (kind 0x02 commands, kind 0x10 polls) addressed to it, keeps floor
// authorizations, tables, a floor matrix, parameters, readers, public floors, a clock, an alarm
// and an event queue, and answers each request with one reply frame. Each command runs through
// the controller's command table, keyed by the command byte.
//
// Reply frame: 19 00 addr-lo addr-hi 00 00 kind status command n data... crc-lo crc-hi 03; with
// status 0x01 the data are the 16-bit error value (little-endian).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/stream.h"

namespace qelta::sim::qv {

using Bytes = std::vector<uint8_t>;

// Error values the controller reports with status 0x01.
enum ErrorValue : uint16_t {
  kUnknownCommand = 0x0001,
  kBadLength = 0x0002,
  kNotFound = 0x0003,
  kFull = 0x0004,
  kOutOfRange = 0x0005,
};

struct Request {
  uint16_t address = 0;
  uint8_t kind = 0;
  uint8_t command = 0;
  Bytes data;
};

class QvController {
 public:
  static constexpr size_t kRecordSize = 23;
  static constexpr size_t kKeySize = 12;
  static constexpr size_t kMaxAuthorizations = 2000;
  static constexpr size_t kTables = 16;
  static constexpr size_t kTableSize = 1024;

  struct Reply {
    uint8_t status = 0;
    Bytes data;
  };
  // Handlers run with the controller's lock held and use its members directly.
  using Handler = std::function<Reply(QvController&, const Bytes& data)>;

  explicit QvController(uint16_t address = 1);
  QvController(const QvController&) = delete;
  QvController& operator=(const QvController&) = delete;

  // Command table, keyed by command byte. Replaces an earlier entry and returns it.
  Handler on(uint8_t command, Handler handler);

  // Serves one connection until the stream closes; the controller must outlive it.
  Session session();

  // The reply to one request frame (bytes 0..n+12) with a fault in force, or nothing when it is
  // not for this controller. Exposed for the device's own tests.
  std::optional<Bytes> answer(const Bytes& frame, const Fault& fault = {});

  // Events the controller has recorded, reported (and forgotten) by the next polls.
  void record_value_event(uint8_t record_byte, uint32_t packed_time, uint32_t value);
  void record_card_event(uint8_t record_byte, uint32_t packed_time, uint8_t kind, const std::string& card);
  size_t queued_events() const;
  void set_events_per_poll(size_t n);

  // Misbehaviour: each queued fault is spent on one reply, first queued first (silence, the
  // status byte, a damaged CRC, a count byte of 255 over fewer data, stray bytes, pieces, a
  // hang-up, a flood). A forced status carries the 16-bit error
  // value 0.
  void add_fault(const Fault& fault);

  // What the controller holds and what it was sent.
  std::optional<Bytes> authorization(const Bytes& key) const;
  size_t authorization_count() const;
  std::map<Bytes, Bytes> all_authorizations() const;  // card field -> record
  // An authorization stored or removed from the controller's own side (another host).
  void store_authorization(const Bytes& record);
  bool remove_authorization(const Bytes& key);
  std::vector<Request> requests() const;  // the latest, in order (sim/link/request_log.h)
  // How many older requests the log dropped to keep its limit.
  size_t requests_dropped() const { return requests_.dropped(); }
  uint8_t alarm() const;
  void raise_alarm(uint8_t bits);
  Bytes reader(uint8_t number) const;
  Bytes public_floors() const;

 private:
  struct Event {
    uint8_t record_byte;
    uint32_t packed_time;
    uint8_t kind;
    uint32_t value;
    std::string card;
  };
  struct Clock {
    int64_t base_seconds;  // calendar seconds (UTC arithmetic) when set
    uint8_t weekday;
    std::chrono::steady_clock::time_point set_at;
  };

 public:
  // --- members for handlers (guarded by the lock the handler runs under) ---
  std::map<Bytes, Bytes> authorizations;  // keyed by the 12-byte card field
  std::array<Bytes, kTables> tables;
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> matrix;  // (row, column) -> value
  std::map<uint8_t, Bytes> parameters;
  std::map<uint8_t, Bytes> readers;  // reader number -> mode byte and data
  Bytes floors;                      // the public floors
  uint8_t alarm_bits = 0;
  uint8_t initialized_with = 0;
  Bytes clock_bytes() const;
  Reply set_clock(const Bytes& data);

 private:
  Bytes poll_data();
  void serve(Stream& stream);

  const uint16_t address_;
  mutable std::recursive_mutex lock_;  // handlers may call the locking accessors
  std::map<uint8_t, Handler> handlers_;
  Clock clock_;
  std::deque<Event> events_;
  size_t events_per_poll_ = 40;
  RequestLog<Request> requests_;
  FaultQueue faults_;
};

}  // namespace qelta::sim::qv
