// A simulated QV elevator controller, seen from the device's side of the line: it takes
// 19-framed requests (kind 0x02 commands, kind 0x10 polls) addressed to it, keeps floor
// authorizations, tables, a floor matrix, parameters, readers, public floors, a clock, an alarm
// and an event queue, and answers each request with one reply frame.
//
// Reply frame: 19 00 addr-lo addr-hi 00 00 kind status command n data... crc-lo crc-hi 03; with
// status 0x01 the data are the 16-bit error value (little-endian).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

class Controller {
 public:
  static constexpr size_t kRecordSize = 23;
  static constexpr size_t kKeySize = 12;
  static constexpr size_t kMaxAuthorizations = 2000;
  static constexpr size_t kTables = 16;
  static constexpr size_t kTableSize = 1024;

  explicit Controller(uint16_t address = 1);

  // Serves one connection until the stream closes; the controller must outlive it.
  Session session();

  // The reply to one request frame (bytes 0..n+12), or nothing when it is not for this
  // controller. Exposed for the device's own tests.
  std::optional<Bytes> answer(const Bytes& frame);

  // Events the controller has recorded, reported (and forgotten) by the next polls.
  void record_value_event(uint8_t record_byte, uint32_t packed_time, uint32_t value);
  void record_card_event(uint8_t record_byte, uint32_t packed_time, uint8_t kind,
                         const std::string& card);
  size_t queued_events() const;
  void set_events_per_poll(size_t n);

  // Misbehaviour for tests, each for the next reply only.
  void split_next_reply(std::vector<size_t> cuts, int gap_ms);
  void corrupt_next_crc();
  void answer_next_with_status(uint8_t status, uint16_t error_value = 0);

  // What the controller holds and what it was sent.
  std::optional<Bytes> authorization(const Bytes& key) const;
  size_t authorization_count() const;
  std::vector<Request> requests() const;  // the last 1000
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
  struct Reply {
    uint8_t status = 0;
    Bytes data;
  };
  struct Clock {
    int64_t base_seconds;  // calendar seconds (UTC arithmetic) when set
    uint8_t weekday;
    std::chrono::steady_clock::time_point set_at;
  };

  Reply command(uint8_t command, const Bytes& data);
  Bytes poll_data();
  Bytes clock_bytes() const;
  Reply set_clock(const Bytes& data);
  void serve(Stream& stream);

  const uint16_t address_;
  mutable std::mutex lock_;
  std::map<Bytes, Bytes> authorizations_;  // keyed by the 12-byte card field
  std::array<Bytes, kTables> tables_;
  std::map<std::pair<uint8_t, uint8_t>, uint8_t> matrix_;  // (row, column) -> value
  std::map<uint8_t, Bytes> parameters_;
  std::map<uint8_t, Bytes> readers_;  // reader number -> mode byte and data
  Bytes public_floors_;
  uint8_t alarm_ = 0;
  uint8_t initialized_with_ = 0;
  Clock clock_;
  std::deque<Event> events_;
  size_t events_per_poll_ = 40;
  std::vector<Request> requests_;
  std::vector<size_t> next_cuts_;
  int next_gap_ms_ = 0;
  bool corrupt_crc_ = false;
  std::optional<std::pair<uint8_t, uint16_t>> forced_status_;
};

}  // namespace qelta::sim::qv
