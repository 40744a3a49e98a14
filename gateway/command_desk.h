// Where a command request is judged, recorded and answered, apart from the bus: the desk parses
// and checks a request (signature, operator, request id, device, command, rule, timestamp window,
// arguments, room in the channel's queue), writes its record and the audit entry, and says what
// to publish. The channel's worker then takes an accepted command, marks it running in the store
// before it touches the device, and hands the outcome back here.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "command_request.h"
#include "command_table.h"
#include "config.h"
#include "store.h"

namespace qelta::gateway {

struct Outgoing {
  std::string topic, payload;
  bool retain = false;
};

// A command accepted and waiting for its turn on the channel.
struct QueuedCommand {
  std::string request_id, op, command, device;
  nlohmann::json args;
  int64_t expires_ms = 0;
  const CommandRow* row = nullptr;
};

class CommandDesk {
 public:
  CommandDesk(const Config& config, Store& store) : config_(config), store_(store) {}

  // A request arrived on qelta/<site>/<device>/command. `room(device)` says whether the device's
  // channel has room in its queue. Returns what to publish (the reply, the audit entry) and, when
  // the request was accepted, the command to queue.
  std::vector<Outgoing> receive(const std::string& device, const std::string& payload, int64_t now_ms,
                                const std::function<bool(const Device&)>& room, std::optional<QueuedCommand>& accepted);

  // The worker is about to send the command: false (and the `expired` reply and audit in `out`)
  // when its time passed while it waited; else its state is `running` in the store when this
  // returns true.
  bool start(const QueuedCommand& command, int64_t now_ms, std::vector<Outgoing>& out);
  // The command's exchange ended with `status`: done or failed, with the result.
  std::vector<Outgoing> finish(const QueuedCommand& command, int32_t status, const nlohmann::json& result,
                               int64_t now_ms);

  // At start: commands that were running when the gateway stopped become `unknown` (never sent
  // again); those still received come back to be queued, in their order of arrival (expired ones
  // are answered as such).
  std::vector<Outgoing> recover(int64_t now_ms, std::vector<QueuedCommand>& queued);

  std::string reply_topic(const std::string& device, const std::string& request_id) const;
  std::string audit_topic() const;
  Outgoing reply(const std::string& device, const std::string& request_id, const std::string& state,
                 const nlohmann::json& extra, int64_t now_ms);
  // An audit entry, to be stored with the record it goes with.
  Outgoing audit(const std::string& device, const std::string& request_id, const std::string& op,
                 const std::string& command, const nlohmann::json& args, const std::string& outcome,
                 const nlohmann::json& extra, int64_t now_ms);

 private:
  std::vector<Outgoing> refuse(const std::string& device, const CommandRequest* request, const std::string& reason,
                               int64_t now_ms, bool record);
  // The command's state, its last reply and the audit entry, in one transaction.
  void save_state(const std::string& request_id, const std::string& state, const Outgoing& reply, const Outgoing& audit,
                  int64_t now_ms);

  const Config& config_;
  Store& store_;
};

// The SHA-256 of the device and the request's canonical form: what "the same request" means.
std::string request_digest(const std::string& device, const std::string& canonical);
// The status fields of a reply or audit entry: code, name and text.
nlohmann::json status_json(int32_t status, Family family);

}  // namespace qelta::gateway
