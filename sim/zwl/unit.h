// A simulated ZWL network control unit on loopback TCP, with a BLX alarm unit and two door units
// attached. It reads request frames from its own side of the line, runs the command of each
// through its command table and answers with a reply frame. It checks its password at login and
// refuses every command but the on-line test and login before it (status 0x02). Its user list
// holds fixed-size records keyed by a fixed-size user ID (its configuration: id_bytes,
// record_bytes). Connections are served at once, one thread each; the unit's state is shared by
// them and guarded by one lock, while the login belongs to the connection.
//
// Misbehaviour comes from the shared fault vocabulary: each reply consumes the next queued
// Fault (a ZWL frame carries no check bytes: bad_check damages its four fixed bytes instead).
//
// The unit also pushes frames of its own accord to a logged-in connection that is idle: access
// logs, record batches, door status words, user dumps. Each carries the next sequence byte
// (rising from 1); the next push waits for the host's acknowledgement, whose sequence byte the
// unit checks against the one it sent. A push whose connection ends before its acknowledgement
// is pushed again (with a new sequence byte) on the next connection.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/serve.h"
#include "sim/link/stream.h"
#include "sim/registry.h"

namespace qelta::sim::zwl {

using Bytes = std::vector<uint8_t>;

struct UnitConfig {
  std::string password;      // required at login; an empty one accepts an empty password only
  size_t id_bytes = 4;       // width of the user ID inside a record (after the head byte)
  size_t record_bytes = 16;  // every user record is this long
  size_t user_limit = 2000;  // a full list answers status 0x04
  uint8_t blx_unit = 1;      // device number of the BLX alarm unit
};
UnitConfig config_from(const Options& options);

// What the unit answers: its status byte and the reply data.
struct Reply {
  uint8_t status = 0;
  Bytes data;
};

// Status bytes and the error values of status 0x01.
constexpr uint8_t kOk = 0x00, kError = 0x01, kNotLoggedIn = 0x02, kBadRequest = 0x03, kFull = 0x04;
constexpr uint16_t kWrongPassword = 0x0001, kNoSuchUser = 0x0002, kUserExists = 0x0003, kNoSuchDevice = 0x0004;
inline Reply error_reply(uint16_t value) {
  return {kError, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}};
}

// One event the unit records: its field-bus address, a packed date-time word, the event type and,
// for type 0, a 4-byte value, else the card (digits for a packed field, bytes for a raw one).
struct Event {
  uint16_t address = 0;
  uint32_t date_time = 0;
  uint8_t type = 0;
  uint32_t value = 0;
  std::string card;
};

// The data of the pushed frames, built from the unit's side. A log carries one event behind a
// flags byte; a batch a count, 0x00, the flags and the events; packed cards as hexadecimal
// digits, two to a byte, a low nibble 0xF filling an odd count.
Bytes log_data(const Event& event, bool packed, std::optional<uint8_t> extra_value = std::nullopt);
Bytes batch_data(const std::vector<Event>& events, bool packed);

// Pushed frame commands (the host does not look at them).
constexpr uint16_t kPushLog = 0x0511, kPushBatch = 0x0512, kPushDoorStatus = 0x0513, kPushUsers = 0x0514;

class ZwlUnit {
 public:
  // A handler runs with the unit's lock held and works on the members below.
  using Handler = std::function<Reply(ZwlUnit&, const Bytes& data)>;

  explicit ZwlUnit(UnitConfig config);
  ZwlUnit(const ZwlUnit&) = delete;
  ZwlUnit& operator=(const ZwlUnit&) = delete;

  void serve(Stream& stream);  // one connection, until it closes
  static Session shared_session(std::shared_ptr<ZwlUnit> unit);

  // Command table, keyed by command code: commands other than the session's own need a login.
  void on(uint16_t command, Handler handler);

  // --- misbehaviour and pushed frames ---
  void add_fault(const Fault& fault);
  // Queues a frame for the unit to push, sent as `fault` says.
  void push(uint16_t command, Bytes data, const Fault& fault = {});
  void push_log(const Event& event, bool packed);
  void push_batch(const std::vector<Event>& events, bool packed);
  void push_door_status(uint32_t status);
  void push_user_dump();  // every user record, one after the other
  size_t pending_pushes();
  // The sequence bytes pushed and those the host's acknowledgements echoed, in order; and how
  // many acknowledgements did not echo the frame they answered (or answered none).
  std::vector<uint8_t> pushed_sequences();
  std::vector<uint8_t> acknowledged_sequences();
  int wrong_acknowledgements();
  void push_behind_next_reply(Bytes frame);  // sent in the same write, right behind the next reply
  void raise_blx_alarm(uint8_t inputs);

  // --- what the unit holds, for tests to look at ---
  size_t user_count();
  std::optional<Bytes> user(const Bytes& id);
  Bytes last_request(uint16_t command);  // the data of the last request with this command
  // Every request (command and data) in order (sim/link/request_log.h); acknowledgements are not requests.
  std::vector<std::pair<uint16_t, Bytes>> requests() const { return requests_.entries(); }
  std::map<Bytes, Bytes> all_users();  // user ID -> record
  // A user stored or removed from the unit's own side (its keypad, another host).
  void store_user(const Bytes& record);
  bool remove_user(const Bytes& id);
  void set_password(const std::string& password);  // as a change of password from the unit's side
  uint16_t blx_outputs();
  uint8_t blx_alarms();
  Bytes memory(size_t address, size_t count);

  // --- members for handlers (guarded by the lock the handler runs under) ---
  UnitConfig config;
  std::map<Bytes, Bytes> users;
  Bytes memory_bytes;
  Bytes parameters;
  Bytes polling_id;
  uint16_t polling_timeout = 30;
  long long clock_offset_s = 0;  // unit time minus the host's UTC
  std::map<std::pair<uint16_t, uint16_t>, Bytes> device_data;
  uint16_t blx_outputs_word = 0;
  uint8_t blx_alarm_inputs = 0;
  unsigned blx_releases = 0;

 private:
  struct Push {
    uint16_t command;
    Bytes data;
    Fault fault;
  };
  Reply answer(uint16_t command, const Bytes& data, bool& logged_in);
  // The reply frame to a command, with the fault in force and any frames pushed meanwhile behind it.
  Answer reply_frame(uint16_t command, Reply reply);
  // Sends the next queued push when the connection waits for no acknowledgement; false when the
  // link failed.
  bool push_next(Stream& stream, std::optional<uint8_t>& awaiting, std::optional<Push>& sent);
  void acknowledged(uint8_t sequence, std::optional<uint8_t>& awaiting);

  std::mutex lock_;
  std::map<uint16_t, Handler> handlers_;
  std::map<uint16_t, Bytes> last_requests_;
  RequestLog<std::pair<uint16_t, Bytes>> requests_;
  FaultQueue faults_;
  Bytes pushed_;
  std::deque<Push> pushes_;
  uint8_t sequence_ = 0;
  std::vector<uint8_t> pushed_sequences_, acknowledged_;
  int wrong_acknowledgements_ = 0;
};

// Installs the unit's commands (users, configuration, memory, devices, BLX) in its table.
void install_commands(ZwlUnit& unit);

}  // namespace qelta::sim::zwl
