// A simulated KAC access controller on a serial bus or behind TCP. It parses request frames
// from its own side of the line (it descrambles the agent-code bytes the host scrambled and
// scrambles its own replies), runs the command of each request through its command table, and
// can be told to misbehave for tests.
//
// Command handlers live in separate files: a file defines handlers and registers an installer
// with QELTA_KAC_SIM_COMMANDS(install_fn); every controller runs all installers when it is
// made. Core commands here: 0x01 clock (read: 7 BCD bytes; write: set them), 0x42 agent code
// (read; the code travels in the reply header), restart frames (type 0x11) and polling frames
// (types 0x10, 0x1F), which drain the event queue.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/stream.h"
#include "sim/registry.h"

namespace qelta::sim::kac {

// A request as the controller understood it (agent bytes descrambled).
struct Request {
  uint8_t start = 0;  // 0x19 or 0x59; the reply closes with 0x03 or 0x07 to match
  uint8_t sequence = 0;
  uint8_t address = 0;
  uint8_t address_high = 0;  // dump requests: bits 8..15 of the address
  std::array<uint8_t, 3> agent{};
  uint8_t frame_type = 0;
  uint8_t command = 0;
  bool long_form = false;
  std::vector<uint8_t> data;  // after the command byte
};

// What a handler answers: the status byte and the reply data after the command echo. The
// frame switches to the long form by itself when the payload exceeds 255 bytes.
struct Reply {
  uint8_t status = 0;
  std::vector<uint8_t> data;
  bool echo_command = true;  // false: the payload is `data` alone (polling replies)
};

// One recorded event, as the controller stores it.
struct Event {
  uint8_t flag = 0;  // bits 7..4 card byte count, bit 3 no-card record, bits 2..0 door
  uint8_t event = 0;
  uint32_t date_time = 0;     // packed date-time word
  std::vector<uint8_t> body;  // the bytes after the date-time: card bytes (and extra bytes)
  // When not empty: the poll record exactly as stored, in a layout of the controller's model
  // (KAC67, JXT and WVK keep their own; see sim/kac/variants.h). The fields above are unused.
  std::vector<uint8_t> record = {};
};

// A misbehaviour for one reply (bad_check flips a bit of the CRC); the next request addressed
// to the controller consumes the first queued one.
using sim::Fault;

class KacController {
 public:
  // The handler runs with the controller's lock held; it may read and change its state.
  using Handler = std::function<Reply(KacController&, const Request&)>;

  // `model` names the controller's personality: "kac" (the default), or one registered with
  // QELTA_KAC_SIM_MODEL ("kac67", "jxt", "wvk"), whose commands replace or join the KAC ones.
  // An unknown model throws std::invalid_argument.
  explicit KacController(uint8_t address = 1, std::array<uint8_t, 3> agent_code = {0, 0, 0},
                         const std::string& model = "kac");
  static bool has_model(const std::string& model);
  KacController(const KacController&) = delete;
  KacController& operator=(const KacController&) = delete;

  // Serves one connection until the stream closes. Several sessions may run at once.
  Session session();
  // Same, for a device entry: the session keeps the controller alive.
  static Session shared_session(std::shared_ptr<KacController> controller);

  // Command table, keyed by command byte. Replaces an earlier entry and returns it, so that a
  // handler can pass on the frames it does not take (dump frames share command bytes).
  Handler on(uint8_t command, Handler handler);

  // --- state (each call takes the lock; handlers use the members below directly) ---
  uint8_t address() const;
  std::array<uint8_t, 3> agent_code() const;
  void set_agent_code(std::array<uint8_t, 3> code);
  void push_event(const Event& event);
  size_t pending_events() const;
  int restarts() const;
  // The clock as 7 BCD bytes: year, month, day, weekday, hour, minute, second.
  std::array<uint8_t, 7> clock() const;
  void set_clock(const std::array<uint8_t, 7>& bcd);
  // The requests understood, in order (the latest of sim/link/request_log.h), for tests.
  std::vector<Request> requests() const;
  // The same frames, raw, as the host sent them.
  std::vector<std::vector<uint8_t>> raw_requests() const;
  // How many older requests the log dropped to keep its limit.
  size_t requests_dropped() const { return log_.dropped(); }

  // --- misbehaviour ---
  void add_fault(const Fault& fault);

  // The controller's lock, for helpers that reach the members below from outside a handler
  // (a test reading the card list while a session runs); a handler may take it again.
  std::unique_lock<std::recursive_mutex> hold() const { return std::unique_lock<std::recursive_mutex>(lock_); }

  // --- members for handlers (guarded by the lock the handler runs under) ---
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(0x10000, 0xFF);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x40000, 0x00);
  std::vector<uint8_t> flash = std::vector<uint8_t>(0x80000, 0xFF);
  std::deque<Event> events;
  std::array<uint8_t, 7> clock_bcd{0x24, 0x03, 0x09, 0x06, 0x14, 0x05, 0x07};
  // Extra state of handler files, by name.
  std::map<std::string, std::vector<uint8_t>> extra;

 private:
  void serve(Stream& stream);
  // Reads a complete frame: end byte, agent code descrambled, CRC. False for anything else.
  static bool understand(const std::vector<uint8_t>& frame, Request& request);
  // Answers one request (false: not addressed to this controller); the bytes to send and the
  // fault in force.
  bool answer(const std::vector<uint8_t>& raw, const Request& request, std::vector<uint8_t>& out, Fault& fault);
  std::vector<uint8_t> build_reply(const Request& request, const Reply& reply, bool agent_in_header) const;
  Reply poll(const Request& request);

  mutable std::recursive_mutex lock_;  // handlers may call the locking accessors
  uint8_t address_;
  std::array<uint8_t, 3> agent_code_;
  int restarts_ = 0;
  std::map<uint8_t, Handler> handlers_;
  FaultQueue faults_;
  struct Logged {
    Request request;
    std::vector<uint8_t> raw;  // as the host sent it
  };
  RequestLog<Logged> log_;
};

// Files with command handlers register an installer that every new controller runs.
using CommandInstaller = void (*)(KacController&);
struct CommandInstallerRegistrar {
  explicit CommandInstallerRegistrar(CommandInstaller install);
};
// A model's installer runs after the KAC commands are in place.
struct ModelRegistrar {
  ModelRegistrar(const char* name, CommandInstaller install);
};

}  // namespace qelta::sim::kac

#define QELTA_KAC_SIM_MODEL(name, install)                                                                         \
  [[maybe_unused]] static ::qelta::sim::kac::ModelRegistrar QELTA_SIM_CONCAT(qelta_kac_sim_model_, __LINE__)(name, \
                                                                                                             install)

#define QELTA_KAC_SIM_COMMANDS(install)                                                                          \
  [[maybe_unused]] static ::qelta::sim::kac::CommandInstallerRegistrar QELTA_SIM_CONCAT(qelta_kac_sim_commands_, \
                                                                                        __LINE__)(install)
