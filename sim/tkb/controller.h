// A simulated TKB system controller: it answers TKB frames at its 16-bit bus address, keeps
// tables, user records, parameters, polling identity, anti-passback, a clock and an event queue,
// and has KR I/O units behind it reached through device items. Tests construct it directly to
// load events, inspect its state and make it misbehave.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link/stream.h"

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

struct ControllerOptions {
  uint16_t address = 1;
  bool bcd_digits = true;   // card digits of events packed BCD (else characters)
  bool extra_byte = false;  // events other than kind 0x00 carry one more byte
  int card_bytes = 5;       // bytes of the card field that keys a user record
  int record_size = 16;     // bytes of one user record
};

class Controller {
 public:
  explicit Controller(ControllerOptions options = {});

  // Serves one connection until it closes.
  void serve(Stream& stream);

  // Events for the next polls. Times are (year within century, month, day, hour, minute, second).
  void add_data_event(uint16_t value, const std::array<unsigned, 6>& time,
                      const std::array<uint8_t, 4>& data);
  void add_card_event(uint16_t value, const std::array<unsigned, 6>& time, uint8_t kind,
                      const std::string& digits, uint8_t extra = 0);
  // Controls for the next replies, each used up by one reply.
  void split_next_reply(std::vector<size_t> cuts, int gap_ms);
  void corrupt_next_crc(int replies = 1);
  void answer_error_next(uint16_t error_value, int replies = 1);  // status 0x01
  void answer_status_next(uint8_t status, int replies = 1);       // any status, no error value
  void stay_silent_next(int requests = 1);
  // A poll that claims more records than it carries (a faulty firmware).
  void overstate_next_poll_count(int extra_records);

  // What it saw and holds.
  std::vector<Bytes> requests() const;  // every frame addressed to it, in order
  std::array<uint8_t, 7> clock() const;
  std::map<Bytes, Bytes> users() const;  // card key -> record
  KrUnit unit(uint8_t a, uint8_t b) const;
  int restarts() const;
  size_t pending_events() const;
  Bytes table(uint16_t code) const;
  void set_table(uint16_t code, Bytes data);

 private:
  struct Reply {
    uint8_t status = 0;
    Bytes data;
    bool raw = false;  // data is the whole payload after byte 9 (poll replies)
  };
  Reply handle(const Bytes& frame);
  Reply handle_set(uint8_t command, const Bytes& data);
  Reply handle_poll();
  Reply handle_device_read(const Bytes& data);
  Reply handle_device_write(const Bytes& data);
  Bytes compose(const Bytes& request, const Reply& reply);

  mutable std::mutex lock_;
  ControllerOptions options_;
  std::map<uint16_t, Bytes> tables_;
  Bytes matrix_;
  std::map<Bytes, Bytes> users_;
  Bytes parameters_;
  std::map<uint8_t, Bytes> other_parameters_;
  Bytes polling_id_;
  uint16_t polling_timeout_ = 30;
  uint8_t anti_ = 0;
  std::array<uint8_t, 7> clock_{0x24, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00};
  std::map<std::pair<uint8_t, uint8_t>, KrUnit> units_;
  std::deque<Bytes> events_;
  int restarts_ = 0;
  std::vector<Bytes> requests_;
  // Misbehaviour.
  std::vector<size_t> split_cuts_;
  int split_gap_ms_ = 0;
  int corrupt_crc_ = 0;
  int error_replies_ = 0;
  uint16_t error_value_ = 0;
  int status_replies_ = 0;
  uint8_t forced_status_ = 0;
  int silent_ = 0;
  int overstate_ = 0;
};

}  // namespace qelta::sim::tkb
