/*
 * Moves commands from the broker to the buses and their answers back. The link thread runs
 * run_command_link, whose mosquitto callbacks fire inside mosquitto_loop; on_message gives a
 * payload to the desk and puts an accepted command on its channel's queue. A channel's worker
 * calls serve_commands, which takes from that queue, has the desk mark the command started, runs
 * it on the device and has the desk finish it. Both sides leave their messages in the Outbox,
 * which only the link thread empties. The queues and the Outbox are shared between threads and
 * each carries its own mutex; LinkState stays on the link thread and needs none.
 */
#include "command_link.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "card_sync.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

bool CommandQueue::has_room() {
  std::lock_guard<std::mutex> g(lock_);
  return commands_.size() < capacity_;
}

// The capacity is checked again under the lock, since the answer of an earlier has_room() may be
// out of date by now.
bool CommandQueue::push(QueuedCommand command) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (commands_.size() >= capacity_) return false;
    commands_.push_back(std::move(command));
    // The callback is copied under the lock and called after it is released, so a wake function
    // may itself use this queue without a deadlock.
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

void CommandQueue::on_push(std::function<void()> wake) {
  std::lock_guard<std::mutex> g(lock_);
  wake_ = std::move(wake);
}

// `ready` runs with the queue's lock held, here and in take(), so it must not call back into the
// same queue: the mutex is not recursive.
bool CommandQueue::any_ready(const std::function<bool(const std::string&)>& ready) {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& c : commands_)
    if (ready(c.device)) return true;
  return false;
}

// A device that is not ready does not hold up the others. With A1, B1, A2 waiting and only B
// ready, B1 is taken and A1, A2 keep their order; nullopt means that nothing could run, not that
// the queue is empty.
std::optional<QueuedCommand> CommandQueue::take(const std::function<bool(const std::string&)>& ready) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto it = commands_.begin(); it != commands_.end(); ++it) {
    if (!ready(it->device)) continue;
    QueuedCommand c = std::move(*it);
    commands_.erase(it);
    return c;
  }
  return std::nullopt;
}

std::vector<QueuedCommand> CommandQueue::take_expired(int64_t now_ms) {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<QueuedCommand> out;
  for (auto it = commands_.begin(); it != commands_.end();) {
    // The limit itself still counts as in time: with expires_ms 1000 a command stays at 1000 and
    // is taken out at 1001.
    if (now_ms > it->expires_ms) {
      out.push_back(std::move(*it));
      it = commands_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

size_t CommandQueue::size() {
  std::lock_guard<std::mutex> g(lock_);
  return commands_.size();
}

void Outbox::push(std::vector<Outgoing> messages) {
  std::lock_guard<std::mutex> g(lock_);
  for (auto& m : messages) messages_.push_back(std::move(m));
}

// Swapping empties the box in one short step, so workers are not kept waiting on the lock while
// the link publishes what it took.
std::vector<Outgoing> Outbox::take() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Outgoing> out;
  out.swap(messages_);
  return out;
}

namespace {

// Test hook (the site tests' crash of a running command): QELTA_GATEWAY_TEST_HOLD_COMMAND=PREFIX
// holds a command whose request id starts with PREFIX once it is `running` in the store and
// before it reaches the device, until the process is killed.
void hold_for_test(const QueuedCommand& c) {
  // Read from the environment once, at the first command run; a missing or empty value turns the
  // hook off.
  static const char* prefix = std::getenv("QELTA_GATEWAY_TEST_HOLD_COMMAND");
  if (prefix == nullptr || *prefix == '\0' || c.request_id.rfind(prefix, 0) != 0) return;
  log_warn("command held for a test", {{"request_id", c.request_id}});
  for (;;) pause();
}

}  // namespace

// The order inside is what a restart relies on: start() puts `running` in the store before the
// device is touched, and finish() follows the exchange. The count returned covers commands that
// reached the device, whatever their status, and leaves out expired ones.
int serve_commands(ChannelCommands& commands, const Config& config, const Channel& channel, ChannelIo* io, Clock& clock,
                   const std::function<bool(const std::string&)>& ready) {
  if (!commands.queue) return 0;
  // Done before the check of `io`, so commands that expire while the channel is closed still get
  // their answer.
  for (const auto& c : commands.queue->take_expired(clock.wall_ms())) {
    std::vector<Outgoing> out;
    commands.desk->start(c, clock.wall_ms(), out);
    commands.outbox->push(std::move(out));
  }
  if (!io) return 0;
  int ran = 0;
  // The queue is asked afresh on each turn, so a command pushed during a run can still be served
  // in this call, and `ready` is judged again after each exchange.
  while (auto c = commands.queue->take(ready)) {
    std::vector<Outgoing> out;
    // The time may have passed since the sweep above, while earlier commands ran; start() then
    // leaves its reply in `out` and the device is not touched.
    if (!commands.desk->start(*c, clock.wall_ms(), out)) {
      commands.outbox->push(std::move(out));
      continue;
    }
    hold_for_test(*c);
    const Device* d = config.find_device(c->device);
    // The device's own timeout wins when it is above zero: 0 on the device and 500 on the channel
    // give 500.
    const uint32_t timeout = static_cast<uint32_t>(d->timeout_ms > 0 ? d->timeout_ms : channel.timeout_ms);
    nlohmann::json result = nlohmann::json::object();
    const CommandContext context{
        *d, *io, io->id(), timeout, c->args, clock.wall_ms(), config.device_clock == "utc" ? "utc" : "local"};
    const int32_t status = c->row->run(context, result);
    // A reply that comes late must not pass for the next exchange's.
    if (status != QELTA_OK) io->drain(50, timeout);
    log_info("command ran", {{"device", c->device},
                             {"request_id", c->request_id},
                             {"command", c->command},
                             {"status", std::to_string(status)}});
    commands.outbox->push(commands.desk->finish(*c, status, result, clock.wall_ms()));
    ++ran;
  }
  return ran;
}

namespace {

// Handed to the mosquitto callbacks as their user pointer, so it has to outlive the client; it is
// declared outside the reconnect loop for that.
struct LinkState {
  CommandDesk* desk;
  const std::map<std::string, CommandQueue*>* queues;
  Outbox* outbox;
  std::string prefix;  // qelta/<site>/
  bool every_device;   // subscribed to every device's commands, not only to this gateway's
  CardSync* cards;
  // -1 until the broker answers the connect, then its return code, where 0 means accepted.
  int connack = -1;
  // Set by the disconnect callback or by a failing loop call; either ends the current connection's
  // loop.
  bool failed = false;
};

void on_message(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* s = static_cast<LinkState*>(self);
  // qelta/<site>/<device>/command
  const std::string topic = msg->topic ? msg->topic : "";
  const std::string card_suffix = "/cards";
  // The length test keeps the device name from being empty and the substr length from wrapping
  // round. With prefix qelta/s1/ (9) and suffix /command (8), the topic qelta/s1/command has 16
  // characters and is dropped, though prefix and suffix both match by sharing a slash.
  if (s->cards && topic.rfind(s->prefix, 0) == 0 && topic.size() > s->prefix.size() + card_suffix.size() &&
      topic.compare(topic.size() - card_suffix.size(), card_suffix.size(), card_suffix) == 0) {
    // qelta/<site>/<device>/cards
    const std::string device = topic.substr(s->prefix.size(), topic.size() - s->prefix.size() - card_suffix.size());
    const std::string payload(static_cast<const char*>(msg->payload),
                              static_cast<size_t>(std::max(msg->payloadlen, 0)));
    if (device.find('/') == std::string::npos) s->outbox->push(s->cards->receive(device, payload, now_ms()));
    return;
  }
  const std::string suffix = "/command";
  if (topic.rfind(s->prefix, 0) != 0 || topic.size() <= s->prefix.size() + suffix.size() ||
      topic.compare(topic.size() - suffix.size(), suffix.size(), suffix) != 0)
    return;
  const std::string device = topic.substr(s->prefix.size(), topic.size() - s->prefix.size() - suffix.size());
  const std::string payload(static_cast<const char*>(msg->payload), static_cast<size_t>(std::max(msg->payloadlen, 0)));
  // A device without a queue still goes to the desk, with a `room` that says no, so that its
  // request gets an answer instead of silence.
  auto queue = s->queues->find(device);
  std::optional<QueuedCommand> accepted;
  auto out = s->desk->receive(
      device, payload, now_ms(), [&](const Device&) { return queue != s->queues->end() && queue->second->has_room(); },
      accepted);
  if (accepted) queue->second->push(std::move(*accepted));
  s->outbox->push(std::move(out));
}

}  // namespace

void run_command_link(const Config& config, CommandDesk& desk, const std::map<std::string, CommandQueue*>& queues,
                      Outbox& outbox, Stopper& stopper, bool every_device, CardSync* cards) {
  LinkState state{&desk, &queues, &outbox, "qelta/" + config.site + "/", every_device, cards};
  const auto& m = config.mqtt;
  int backoff_ms = config.reconnect_min_ms;
  while (!stopper.stopped()) {
    state.connack = -1;
    state.failed = false;
    // A session the broker keeps: requests published while the gateway is away wait for it.
    mosquitto* client = mosquitto_new((m.client_id + "-commands").c_str(), false, &state);
    if (!client) break;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Subscribing here repeats it on each new connection, so it holds even when the broker has no
    // session left for this client.
    mosquitto_connect_callback_set(client, [](mosquitto* c, void* self, int rc) {
      auto* s = static_cast<LinkState*>(self);
      s->connack = rc;
      if (rc != 0) return;
      if (s->every_device) {
        mosquitto_subscribe(c, nullptr, (s->prefix + "+/command").c_str(), 1);
        if (s->cards) mosquitto_subscribe(c, nullptr, (s->prefix + "+/cards").c_str(), 1);
        return;
      }
      for (const auto& [device, queue] : *s->queues) {
        mosquitto_subscribe(c, nullptr, (s->prefix + device + "/command").c_str(), 1);
        if (s->cards) mosquitto_subscribe(c, nullptr, (s->prefix + device + "/cards").c_str(), 1);
      }
    });
    mosquitto_disconnect_callback_set(
        client, [](mosquitto*, void* self, int) { static_cast<LinkState*>(self)->failed = true; });
    mosquitto_message_callback_set(client, on_message);
    if (!m.username.empty())
      mosquitto_username_pw_set(client, m.username.c_str(), m.password.present() ? m.password.value.c_str() : nullptr);
    bool good = true;
    if (m.tls)
      good = mosquitto_tls_set(client, m.ca_file.c_str(), nullptr, m.cert_file.empty() ? nullptr : m.cert_file.c_str(),
                               m.key_file.empty() ? nullptr : m.key_file.c_str(), nullptr) == MOSQ_ERR_SUCCESS;
    good = good && mosquitto_connect(client, m.host.c_str(), m.port, m.keepalive_s) == MOSQ_ERR_SUCCESS;
    // Waits for the broker's answer in at most 100 turns of up to 50 ms, about 5 s; a refusal, a
    // disconnect or a loop error ends the wait sooner.
    for (int i = 0; good && i < 100 && state.connack < 0 && !state.failed; ++i)
      if (mosquitto_loop(client, 50, 1) != MOSQ_ERR_SUCCESS) good = false;
    if (good && state.connack == 0) {
      log_info("command link connected", {{"host", m.host}, {"port", std::to_string(m.port)}});
      backoff_ms = config.reconnect_min_ms;
      while (!stopper.stopped() && !state.failed) {
        // The outbox is emptied only once connected, so what workers produce while the link is
        // down waits there for the next connection.
        for (const auto& o : outbox.take())
          mosquitto_publish(client, nullptr, o.topic.c_str(), static_cast<int>(o.payload.size()), o.payload.data(), 1,
                            o.retain);
        // A short wait: replies the workers put in the outbox go out within 2 ms.
        if (mosquitto_loop(client, 2, 1) != MOSQ_ERR_SUCCESS) state.failed = true;
      }
      // What is still to send goes before a clean stop.
      for (const auto& o : outbox.take())
        mosquitto_publish(client, nullptr, o.topic.c_str(), static_cast<int>(o.payload.size()), o.payload.data(), 1,
                          o.retain);
      // Publishing only hands messages to the client, so the loop runs up to 20 more turns of 10
      // ms to carry them out before the disconnect.
      for (int i = 0; i < 20 && !state.failed; ++i) mosquitto_loop(client, 10, 1);
      mosquitto_disconnect(client);
    } else {
      log_warn("command link not connected", {{"host", m.host}, {"port", std::to_string(m.port)}});
    }
    mosquitto_destroy(client);
    if (stopper.stopped() || stopper.wait_for(std::chrono::milliseconds(backoff_ms))) break;
    // The wait doubles up to the maximum: from 500 with a maximum of 3000 it goes 500, 1000, 2000,
    // 3000. An accepted connection sets it back to the minimum.
    backoff_ms = std::min(backoff_ms * 2, config.reconnect_max_ms);
  }
}

}  // namespace qelta::gateway
