/*
 * Takes a command request from its payload to a final state, producing the reply and audit
 * messages for the caller to send and recording them in the store. A request is parsed,
 * authenticated, checked against earlier requests and the configuration, then stored and handed
 * back for queueing. Before the device is used, start() must return true; afterwards finish()
 * records the result. After a restart, recover() settles or requeues what the store still holds as
 * running or received. The stored state is what ties these steps together, so each change is
 * written under the request id.
 */
#include "command_desk.h"

#include "command_rules.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

// The device is part of the digest, so the same signed text sent to two devices gives two digests.
// With one request id, the second is then refused as a reuse and not answered as a retry.
std::string request_digest(const std::string& device, const std::string& canonical) {
  return sha256_hex(device + "\n" + canonical);
}

namespace {

// The library's family constant, whose texts for a status code fit the family's exports.
int32_t library_family(Family family) {
  switch (family) {
    case Family::Kac:
      return QELTA_FAMILY_KAC;
    case Family::Tkb:
      return QELTA_FAMILY_TKB;
    case Family::Qv:
      return QELTA_FAMILY_QV;
    case Family::Dlm:
      return QELTA_FAMILY_DLM;
    case Family::Zwl:
      return QELTA_FAMILY_ZWL;
    case Family::Kac67:
      return QELTA_FAMILY_KAC67;
    case Family::Jxt:
      return QELTA_FAMILY_JXT;
    case Family::Wvk:
      return QELTA_FAMILY_WVK;
  }
  return QELTA_FAMILY_ANY;
}

}  // namespace

nlohmann::json status_json(int32_t status, Family family) {
  return {{"status", status},
          {"status_name", qeltaStatusName(status)},
          {"status_text", qeltaStatusTextFor(status, library_family(family))}};
}

std::string CommandDesk::reply_topic(const std::string& device, const std::string& request_id) const {
  return "qelta/" + config_.site + "/" + device + "/reply/" + request_id;
}

std::string CommandDesk::audit_topic() const { return "qelta/" + config_.site + "/audit"; }

// The ordered JSON keeps the fields in the order they are set here, with `extra` before the time.
// A key in `extra` that is already present replaces that value. Invalid UTF-8 is replaced during
// the dump, where the default handler would throw.
Outgoing CommandDesk::reply(const std::string& device, const std::string& request_id, const std::string& state,
                            const nlohmann::json& extra, int64_t now_ms) {
  nlohmann::ordered_json j;
  j["request_id"] = request_id;
  j["device"] = device;
  j["state"] = state;
  for (const auto& [key, value] : extra.items()) j[key] = value;
  j["time"] = utc_text(now_ms);
  return {reply_topic(device, request_id), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

Outgoing CommandDesk::audit(const std::string& device, const std::string& request_id, const std::string& op,
                            const std::string& command, const nlohmann::json& args, const std::string& outcome,
                            const nlohmann::json& extra, int64_t now_ms) {
  nlohmann::ordered_json j;
  j["time"] = utc_text(now_ms);
  j["gateway"] = config_.gateway_id;
  j["site"] = config_.site;
  j["request_id"] = request_id;
  j["operator"] = op;
  j["device"] = device;
  j["command"] = command;
  // Arguments go through masked_args() before they enter the entry, so pass the original ones and
  // let this be the one place that masks them.
  j["args"] = masked_args(command, args);
  j["outcome"] = outcome;
  for (const auto& [key, value] : extra.items()) j[key] = value;
  return {audit_topic(), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// A failed write is only logged: callers still send the messages they built, so the store may then
// lag behind what was published.
void CommandDesk::save_state(const std::string& request_id, const std::string& state, const Outgoing& reply,
                             const Outgoing& audit, int64_t now_ms) {
  std::string error;
  if (!store_.set_command_state(request_id, state, reply.payload, audit.payload, now_ms, error))
    log_error("command state not stored", {{"request_id", request_id}, {"state", state}, {"error", error}});
}

// The audit entry is always last in the result, and the reply, when there is an id to address it
// to, is first; the record below relies on that order. With `record` false only the audit entry is
// stored and the id stays free for a later request.
std::vector<Outgoing> CommandDesk::refuse(const std::string& device, const CommandRequest* request,
                                          const std::string& reason, int64_t now_ms, bool record) {
  std::vector<Outgoing> out;
  const std::string id = request ? request->request_id : "";
  const nlohmann::json why = {{"reason", reason}};
  if (!id.empty()) out.push_back(reply(device, id, "refused", why, now_ms));
  out.push_back(audit(device, id, request ? request->op : "", request ? request->command : "",
                      request ? request->args : nlohmann::json::object(), "refused", why, now_ms));
  std::string error;
  if (record && request) {
    // The id is taken: the same request again gets the same answer.
    CommandRecord r{id,
                    request_digest(device, request->canonical),
                    request->op,
                    device,
                    request->command,
                    "refused",
                    now_ms,
                    request->timestamp_ms + static_cast<int64_t>(config_.commands.window_s) * 1000,
                    "",
                    out.front().payload};
    if (!store_.add_command(r, out.back().payload, error))
      log_error("command record not stored", {{"request_id", id}, {"error", error}});
  } else if (!store_.add_audit(out.back().payload, now_ms, error)) {
    log_error("audit entry not stored", {{"error", error}});
  }
  log_warn("command refused", {{"device", device}, {"request_id", id}, {"reason", reason}});
  return out;
}

std::vector<Outgoing> CommandDesk::receive(const std::string& device, const std::string& payload, int64_t now_ms,
                                           const std::function<bool(const Device&)>& room,
                                           std::optional<QueuedCommand>& accepted) {
  accepted.reset();
  CommandRequest request;
  std::string reason;
  if (!parse_request(payload, request, reason)) {
    // The reply goes to the request id when it is one (it names the topic); the audit always.
    CommandRequest partial;
    // Only the signed fields are filled in, so the refusal is audited with whatever could be read
    // from a payload that did not parse.
    static_cast<SignedFields&>(partial) = reply_fields(payload);
    return refuse(device, &partial, reason, now_ms, false);
  }
  // Nothing of the request is believed before its signature is: an unsigned request takes no id.
  const Operator* op = config_.find_operator(request.op);
  if (!op) return refuse(device, &request, "unknown operator '" + request.op + "'", now_ms, false);
  if (!signature_valid(op->keys, request.canonical, request.signature))
    return refuse(device, &request, "signature does not match the operator's key", now_ms, false);

  const std::string digest = request_digest(device, request.canonical);
  CommandRecord earlier;
  // The lookup comes before the window and permission checks, so a retry that arrives late, or
  // after a configuration change, still gets the recorded answer. It must stay after the signature
  // check, or an unsigned request could fetch that answer.
  if (store_.find_command(request.request_id, earlier)) {
    if (earlier.digest != digest)
      return refuse(device, &request, "request_id already used for another request", now_ms, false);
    // A redelivery or a retry: the outcome as recorded, nothing sent again.
    log_info("command answered from its record", {{"device", device}, {"request_id", request.request_id}});
    // `accepted` stays empty here, which keeps the caller from queueing the command a second time.
    return {{reply_topic(device, request.request_id), earlier.reply}};
  }

  // From here on the signature has matched and the id is unused, so refusals are recorded and take
  // the id.
  const Device* d = config_.find_device(device);
  if (!d) return refuse(device, &request, "unknown device '" + device + "'", now_ms, true);
  if (!command_known(request.command))
    return refuse(device, &request, "unknown command '" + request.command + "'", now_ms, true);
  const CommandRow* row = find_command(request.command, d->family);
  if (!row)
    return refuse(device, &request,
                  "command '" + request.command + "' is not available for family " + family_name(d->family), now_ms,
                  true);
  if (!command_allowed(config_, request.op, request.command, *d))
    return refuse(device, &request,
                  "operator '" + request.op + "' may not send '" + request.command + "' to '" + device + "'", now_ms,
                  true);
  const int64_t window_ms = static_cast<int64_t>(config_.commands.window_s) * 1000;
  // Both ends are inclusive. With a window of 30 s, a timestamp of 100000 ms passes while now_ms
  // is from 70000 to 130000. The upper end, 130000, is also the expiry kept with the command, so
  // time spent in the queue counts against the same window.
  if (request.timestamp_ms < now_ms - window_ms || request.timestamp_ms > now_ms + window_ms)
    return refuse(device, &request,
                  "timestamp outside the window of " + std::to_string(config_.commands.window_s) + " s", now_ms, true);
  if (!check_args(*row, request.args, reason)) return refuse(device, &request, reason, now_ms, true);
  // Asked last, so only a request that passes every other check is measured against the queue.
  // This refusal takes the id too: sending the same request again returns the recorded "busy"
  // answer, and a new attempt needs a new id.
  if (!room(*d)) return refuse(device, &request, "busy: the channel's queue is full", now_ms, true);

  std::vector<Outgoing> out;
  out.push_back(reply(device, request.request_id, "accepted", nlohmann::json::object(), now_ms));
  out.push_back(audit(device, request.request_id, request.op, request.command, request.args, "accepted",
                      nlohmann::json::object(), now_ms));
  CommandRecord r{request.request_id,
                  digest,
                  request.op,
                  device,
                  request.command,
                  "received",
                  now_ms,
                  request.timestamp_ms + window_ms,
                  payload,
                  out.front().payload};
  std::string error;
  // The record must be stored before `accepted` is set, since recover() can only find commands
  // that are in the store. On failure the "accepted" messages built above are dropped and a
  // refusal is returned in their place.
  if (!store_.add_command(r, out.back().payload, error)) {
    log_error("command record not stored", {{"request_id", request.request_id}, {"error", error}});
    return refuse(device, &request, "the gateway's store refused the record", now_ms, false);
  }
  accepted = QueuedCommand{request.request_id, request.op, request.command, device, request.args, r.expires_ms, row};
  return out;
}

// Returns true only when the device may be used. Messages are appended to `out` on the false paths
// alone: the "running" reply goes to the store, where a retry of the request will find it, and is
// not sent from here.
bool CommandDesk::start(const QueuedCommand& c, int64_t now_ms, std::vector<Outgoing>& out) {
  if (now_ms > c.expires_ms) {
    out.push_back(reply(c.device, c.request_id, "expired", nlohmann::json::object(), now_ms));
    out.push_back(audit(c.device, c.request_id, c.op, c.command, c.args, "expired", nlohmann::json::object(), now_ms));
    // `out` may already hold the caller's messages, so the pair just added is addressed from the
    // end.
    save_state(c.request_id, "expired", out[out.size() - 2], out.back(), now_ms);
    return false;
  }
  // Written and flushed before the device is touched: after a crash this command is `unknown`.
  const Outgoing running = reply(c.device, c.request_id, "running", nlohmann::json::object(), now_ms);
  std::string error;
  if (!store_.set_command_state(c.request_id, "running", running.payload, "", now_ms, error)) {
    log_error("command state not stored", {{"request_id", c.request_id}, {"error", error}});
    out.push_back(
        reply(c.device, c.request_id, "failed", {{"reason", "the gateway's store refused the state"}}, now_ms));
    return false;
  }
  return true;
}

std::vector<Outgoing> CommandDesk::finish(const QueuedCommand& c, int32_t status, const nlohmann::json& result,
                                          int64_t now_ms) {
  // The family only selects the status text here; a command without a row gets the Kac wording.
  const Family family = c.row ? c.row->family : Family::Kac;
  const nlohmann::json codes = status_json(status, family);
  // The reply carries the status codes and the result, while the audit entry gets the codes alone.
  nlohmann::json extra = codes;
  extra["result"] = result;
  const std::string state = status == QELTA_OK ? "done" : "failed";
  std::vector<Outgoing> out;
  out.push_back(reply(c.device, c.request_id, state, extra, now_ms));
  out.push_back(audit(c.device, c.request_id, c.op, c.command, c.args, state, codes, now_ms));
  save_state(c.request_id, state, out[0], out[1], now_ms);
  return out;
}

// Meant for startup, before new commands run: a record in state "running" is taken to be left over
// from a stopped gateway. Whether its device acted cannot be told, so it is closed as "unknown"
// and not run again. Commands still in "received" never reached a device and can be queued.
std::vector<Outgoing> CommandDesk::recover(int64_t now_ms, std::vector<QueuedCommand>& queued) {
  std::vector<Outgoing> out;
  for (const auto& r : store_.commands_in_state("running")) {
    const nlohmann::json why = {{"reason", "the gateway stopped while the command was running"}};
    out.push_back(reply(r.device, r.request_id, "unknown", why, now_ms));
    out.push_back(audit(r.device, r.request_id, r.op, r.command, nlohmann::json::object(), "unknown", why, now_ms));
    save_state(r.request_id, "unknown", out[out.size() - 2], out.back(), now_ms);
  }
  for (const auto& r : store_.commands_in_state("received")) {
    CommandRequest request;
    std::string reason;
    const Device* d = config_.find_device(r.device);
    const CommandRow* row = nullptr;
    // The arguments and the row are not columns of the record, so they are rebuilt from the stored
    // payload. The row stays null if the payload no longer parses, the device is not configured,
    // or its family lacks the command.
    if (parse_request(r.request, request, reason) && d) row = find_command(request.command, d->family);
    QueuedCommand c{r.request_id, r.op, r.command, r.device, request.args, r.expires_ms, row};
    if (!row) {
      // The configuration changed under it: it cannot run.
      const nlohmann::json why = {{"reason", "the device or command is gone"}};
      out.push_back(reply(r.device, r.request_id, "refused", why, now_ms));
      out.push_back(audit(r.device, r.request_id, r.op, r.command, nlohmann::json::object(), "refused", why, now_ms));
      save_state(r.request_id, "refused", out[out.size() - 2], out.back(), now_ms);
      continue;
    }
    if (now_ms > r.expires_ms) {
      std::vector<Outgoing> expired;
      // Called for its expiry branch alone: `c` carries the record's expiry and the same now_ms,
      // so the test just made holds there again and no command is started.
      start(c, now_ms, expired);
      out.insert(out.end(), expired.begin(), expired.end());
      continue;
    }
    // Appended in the order the store returned the records; the caller has to queue them, as
    // nothing is run from here.
    queued.push_back(std::move(c));
  }
  return out;
}

}  // namespace qelta::gateway
