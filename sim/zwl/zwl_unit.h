// A simulated ZWL network control unit on loopback TCP, with a BLX alarm unit and two door units
// attached. It checks its password at login and refuses every command but the on-line test and
// login before it (status 0x02). Its user list holds fixed-size records keyed by a fixed-size
// user ID (its configuration: id_bytes, record_bytes). Connections are served at once, one
// thread each; the unit's state is shared by them and guarded by one lock, while the login
// belongs to the connection.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

class Unit {
 public:
  explicit Unit(UnitConfig config);
  void serve(Stream& stream);  // one connection, until it closes

  // Test controls.
  void reply_in_pieces(std::vector<size_t> cuts,
                       int gap_ms);          // every later reply, cut at these offsets
  void push_behind_next_reply(Bytes frame);  // sent in the same write, right behind the next reply
  void raise_blx_alarm(uint8_t inputs);

  // What the unit holds, for tests to look at.
  size_t user_count();
  std::optional<Bytes> user(const Bytes& id);
  Bytes last_request(uint16_t command);  // the data of the last request with this command
  uint16_t blx_outputs();
  uint8_t blx_alarms();
  Bytes memory(size_t address, size_t count);

 private:
  Reply handle(uint16_t command, const Bytes& data, bool& logged_in);
  Reply handle_logged_in(uint16_t command, const Bytes& data);
  Reply insert_users(const Bytes& data, size_t count_bytes);
  Reply read_clock();
  Reply write_clock(const Bytes& data);
  Reply blx(uint16_t command, const Bytes& data);
  void send(Stream& stream, uint16_t command, const Reply& reply);

  std::mutex lock_;
  UnitConfig config_;
  std::map<Bytes, Bytes> users_;
  Bytes memory_;
  Bytes parameters_;
  Bytes polling_id_;
  uint16_t polling_timeout_ = 30;
  long long clock_offset_s_ = 0;  // unit time minus the host's UTC
  std::map<std::pair<uint16_t, uint16_t>, Bytes> device_data_;
  uint16_t blx_outputs_ = 0;
  uint8_t blx_alarms_ = 0;
  unsigned blx_releases_ = 0;
  std::map<uint16_t, Bytes> last_requests_;
  std::vector<size_t> cuts_;
  int gap_ms_ = 0;
  Bytes pushed_;
};

}  // namespace qelta::sim::zwl
