// qelta-gateway: polls a site's devices, keeps every event in its store and publishes them.
//   qelta-gateway --config site.toml [--shard i/N]
//   qelta-gateway check site.toml
//   qelta-gateway events (--config site.toml | --store FILE) --since SEQ|TIME|AGE [--limit N]
//   qelta-gateway audit (--config site.toml | --store FILE) --since SEQ|TIME|AGE [--limit N]
//   qelta-gateway acl site.toml
//   qelta-gateway send --operator NAME --key-file F ... DEVICE COMMAND [ARG=VALUE ...]
//   qelta-gateway cards (--config site.toml | --store FILE) DEVICE
//   qelta-gateway login-hash < password
#include <mosquitto.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_sync.h"
#include "command_link.h"
#include "command_rules.h"
#include "command_send.h"
#include "config.h"
#include "http.h"
#include "log.h"
#include "metrics.h"
#include "qelta.h"
#include "sinks.h"
#include "site_access.h"
#include "store.h"
#include "worker.h"

namespace qelta::gateway {
namespace {

constexpr const char* kUsage =
    "usage: qelta-gateway --config site.toml [--shard i/N]\n"
    "       qelta-gateway check site.toml\n"
    "       qelta-gateway events (--config site.toml | --store FILE) --since SEQ|TIME|AGE [--limit N]\n"
    "       qelta-gateway audit (--config site.toml | --store FILE) --since SEQ|TIME|AGE [--limit N]\n"
    "       qelta-gateway acl site.toml\n"
    "       qelta-gateway send --operator NAME --key-file F (--config site.toml | --site S ...)\n"
    "                          [--json] DEVICE COMMAND [ARG=VALUE ...]\n"
    "       qelta-gateway send ... --cards FILE.csv --version N DEVICE\n"
    "       qelta-gateway send ... --check DEVICE\n"
    "       qelta-gateway cards (--config site.toml | --store FILE) DEVICE\n"
    "       qelta-gateway login-hash < password\n"
    "       qelta-gateway --help | --version\n"
    "  TIME: 2026-12-25T09:00:00Z (UTC); AGE: 90s, 15m, 2h, 7d\n";

// Wrong arguments: the usage on stderr, exit 2.
int usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

// Looks at every argument, not just the first, and main() asks before it picks a subcommand, so
// send with --help among its arguments prints the usage and sends nothing.
bool asks_help(const std::vector<std::string>& args) {
  return std::find_if(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; }) !=
         args.end();
}

// Prints each load error on stderr, which keeps stdout for the data of acl, events and audit. An
// empty result means the file gave no config, and the callers then end with exit code 1.
std::optional<Config> load_or_report(const std::string& path) {
  auto result = load_config(path);
  for (const auto& e : result.errors) std::fprintf(stderr, "%s\n", e.c_str());
  return std::move(result.config);
}

int check(const std::string& path) {
  const auto config = load_or_report(path);
  if (!config) return 1;
  std::printf("%s: ok (%zu channels, %zu devices)\n", path.c_str(), config->channels.size(), config->device_count());
  return 0;
}

// Reads i/N with a zero-based i: 2/3 gives index 2 of 3, while 3/3, 0/0 and 1/3x are refused. The
// two results are written only once the whole text has passed, so a refusal leaves them as they
// were.
bool parse_shard(const std::string& text, int& index, int& count) {
  char* end = nullptr;
  const long i = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '/') return false;
  const char* rest = end + 1;
  const long n = std::strtol(rest, &end, 10);
  if (end == rest || *end != '\0' || n < 1 || n > 10000 || i < 0 || i >= n) return false;
  index = static_cast<int>(i);
  count = static_cast<int>(n);
  return true;
}

int acl(const std::string& path) {
  const auto config = load_or_report(path);
  if (!config) return 1;
  std::fputs(acl_text(*config).c_str(), stdout);
  return 0;
}

// events and audit: what the store holds since a point, one JSON document a line.
int listing(const std::vector<std::string>& args, bool audit) {
  std::string config_path, store_path, since_text;
  long limit = -1;
  // Arguments are taken in pairs. A last one without a value is left over by the loop and caught
  // by the odd-count test below; a repeated option keeps its later value.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--config") {
      config_path = args[i + 1];
    } else if (args[i] == "--store") {
      store_path = args[i + 1];
    } else if (args[i] == "--since") {
      since_text = args[i + 1];
    } else if (args[i] == "--limit") {
      limit = std::strtol(args[i + 1].c_str(), nullptr, 10);
    } else {
      return usage();
    }
  }
  // The two empty() results are equal when both or neither of --config and --store were given;
  // exactly one must name the store.
  if (args.size() % 2 != 0 || since_text.empty() || config_path.empty() == store_path.empty()) return usage();
  if (!config_path.empty()) {
    const auto config = load_or_report(config_path);
    if (!config) return 1;
    store_path = config->store;
  }
  Since since;
  if (!parse_since(since_text, now_ms(), since)) {
    std::fprintf(stderr, "--since %s: not a sequence number, a UTC time or an age\n", since_text.c_str());
    return 2;
  }
  std::string error;
  auto store = Store::open_read_only(store_path, error);
  if (!store) {
    std::fprintf(stderr, "%s: %s\n", store_path.c_str(), error.c_str());
    return 1;
  }
  // A sequence number is used as it stands. A time is turned into a start sequence for events,
  // while audit starts from 0 and hands the time itself to audit_after() as from_ms.
  int64_t seq = since.by_seq ? since.value : audit ? 0 : store->seq_before_time(since.value);
  const int64_t from_ms = since.by_seq ? 0 : since.value;
  long printed = 0;
  while (limit < 0 || printed < limit) {
    // Rows come in pages of at most 1000, so a long listing is not held in memory whole: --limit
    // 2500 asks for 1000, 1000 and 500. A negative limit, the default, runs until a page comes
    // back empty.
    const int batch = limit < 0 ? 1000 : static_cast<int>(std::min<long>(1000, limit - printed));
    const auto rows = audit ? store->audit_after(from_ms, seq, batch) : store->after(seq, batch);
    if (rows.empty()) break;
    for (const auto& r : rows) std::printf("%s\n", r.doc.c_str());
    printed += static_cast<long>(rows.size());
    seq = rows.back().seq;
  }
  return 0;
}

// cards: the status of a device's card list as the store holds it.
int cards_status(const std::vector<std::string>& args) {
  if (args.size() != 3 || (args[0] != "--config" && args[0] != "--store")) return usage();
  std::string store_path = args[1];
  if (args[0] == "--config") {
    const auto config = load_or_report(args[1]);
    if (!config) return 1;
    store_path = config->store;
  }
  std::string error;
  auto store = Store::open(store_path, true, error);
  if (!store) {
    std::fprintf(stderr, "%s: %s\n", store_path.c_str(), error.c_str());
    return 1;
  }
  CardListRecord record;
  if (!store->find_card_list(args[2], record)) {
    std::fprintf(stderr, "%s: no card list\n", args[2].c_str());
    return 1;
  }
  std::printf("%s\n", record.status.c_str());
  return 0;
}

// login-hash: the site page's password hash, made from the first line of standard input (asked
// for without echo on a terminal); the password never goes on the command line.
int login_hash() {
  // The prompt and messages go to stderr, so stdout carries the hash alone and can be redirected.
  // Input from a pipe or file skips the terminal settings and the prompt.
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fprintf(stderr, "password: ");
  }
  std::string password;
  for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) password += static_cast<char>(c);
  // A line ended by CR LF leaves its CR here, and it would otherwise become part of the hashed
  // password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  if (password.empty()) {
    std::fprintf(stderr, "login-hash: no password on standard input\n");
    return 1;
  }
  const std::string hash = make_password_hash(password);
  std::fill(password.begin(), password.end(), '\0');
  if (hash.empty()) {
    std::fprintf(stderr, "login-hash: the random source failed\n");
    return 1;
  }
  std::printf("%s\n", hash.c_str());
  return 0;
}

// Builds everything in order of dependence (config, signal mask, store, metrics, sinks, endpoint,
// commands), then starts the threads, waits for a signal and takes the threads down stage by
// stage. The threads hold references to this function's locals, so each must be joined before it
// returns. Returns 1 if the config, the store or the endpoint fails, 0 after a stop by signal.
int run(const std::string& path, int shard_index, int shard_count) {
  auto loaded = load_or_report(path);
  if (!loaded) return 1;
  Config config = std::move(*loaded);
  if (shard_count > 1) keep_shard(config, shard_index, shard_count);

  // Signals are taken by one thread; every other thread has them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it is set before the threads below are started; one without
  // it could take SIGTERM by its default action and end the process without the orderly stop. A
  // signal that comes during startup stays pending until sigwait() takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  mosquitto_lib_init();  // once, before the threads that use the client library
  std::string error;
  auto store = Store::open(config.store, config.store_sync_full, error);
  if (!store) {
    log_error("store not opened", {{"path", config.store}, {"error", error}});
    return 1;
  }
  Metrics metrics;
  const auto sinks = make_sinks(config, *store, metrics);
  std::vector<std::string> sink_names;
  for (const auto& s : sinks) sink_names.push_back(s->name());

  // Both vectors follow the order of config.channels, so index i means the same channel in all
  // three. They are filled before the endpoint or a worker runs, because Metrics adds to its lists
  // without a lock.
  std::vector<ChannelState*> channel_states;
  std::vector<std::vector<DeviceState*>> device_states;
  for (const auto& c : config.channels) {
    channel_states.push_back(&metrics.add_channel(c.name));
    device_states.emplace_back();
    for (const auto& d : c.devices)
      device_states.back().push_back(&metrics.add_device(d.id, family_name(d.family), c.name));
  }
  log_info("gateway starting", {{"gateway", config.gateway_id},
                                {"site", config.site},
                                {"channels", std::to_string(config.channels.size())},
                                {"devices", std::to_string(config.device_count())},
                                {"store", config.store},
                                {"store_id", store->id()},
                                {"shard", std::to_string(shard_index) + "/" + std::to_string(shard_count)}});

  HttpEndpoint http(metrics, *store, sink_names, config.health_backlog);
  if (config.http_port > 0 && !http.start(config, error)) {
    log_error("metrics endpoint not bound",
              {{"address", config.http_address}, {"port", std::to_string(config.http_port)}, {"error", error}});
    return 1;
  }

  // Commands: one queue per channel, the desk, and the link to the broker that feeds them.
  CommandDesk desk(config, *store);
  Outbox outbox;
  std::vector<std::unique_ptr<CommandQueue>> queues;
  // Sized once, since workers get the address of their element and a growing vector would move it.
  // With commands off the elements stay unused and workers get a null pointer.
  std::vector<ChannelCommands> channel_commands(config.channels.size());
  std::map<std::string, CommandQueue*> queue_of_device;
  if (config.commands.enabled) {
    for (size_t i = 0; i < config.channels.size(); ++i) {
      // Each queue has its own allocation, so the raw pointers kept in channel_commands and
      // queue_of_device hold while the vector grows.
      queues.push_back(std::make_unique<CommandQueue>(static_cast<size_t>(config.commands.queue)));
      channel_commands[i] = {&desk, queues.back().get(), &outbox};
      for (const auto& d : config.channels[i].devices) queue_of_device[d.id] = queues.back().get();
    }
    // What was running when the gateway stopped is `unknown`; what waited runs once if not expired.
    std::vector<QueuedCommand> recovered;
    outbox.push(desk.recover(now_ms(), recovered));
    for (auto& c : recovered) {
      // A recovered command can name a device that is not in this config, or its queue may refuse
      // it. Either way it is finished with QELTA_ERR_LIMIT and what finish() returns goes to the
      // outbox, so that the command is not dropped without a result.
      auto q = queue_of_device.find(c.device);
      if (q != queue_of_device.end() && q->second->push(c)) continue;
      outbox.push(desk.finish(c, QELTA_ERR_LIMIT, nlohmann::json::object(), now_ms()));
    }
    if (!recovered.empty()) log_info("commands recovered", {{"waiting", std::to_string(recovered.size())}});
  }

  // Card lists: what the store holds is carried on; their statuses published again (retained).
  std::unique_ptr<CardSync> cards;
  if (config.commands.enabled) {
    cards = std::make_unique<CardSync>(config, *store, desk, outbox);
    outbox.push(cards->statuses());
    http.show_cards(cards.get());
  }

  Stopper workers_stop, sinks_stop, signalled, link_stop;
  std::thread link;
  if (config.commands.enabled)
    link = std::thread(
        [&] { run_command_link(config, desk, queue_of_device, outbox, link_stop, shard_count <= 1, cards.get()); });
  std::vector<std::thread> sink_threads;
  for (const auto& sink : sinks) sink_threads.emplace_back([&, s = sink.get()] { s->run(sinks_stop); });
  std::vector<std::thread> workers;
  StartGate gate(config.channels.size());
  int serial_slot = 0;
  for (size_t i = 0; i < config.channels.size(); ++i) {
    // Serial channels are numbered from 1 and TCP channels all get 0: TCP, serial, serial, TCP
    // gives 0, 1, 2, 0.
    const int slot = config.channels[i].is_tcp() ? 0 : ++serial_slot;
    // i and slot are captured by value because they change or end with the loop while the thread
    // runs on; the rest is captured by reference and outlives the join.
    workers.emplace_back([&, i, slot] {
      run_channel(config, config.channels[i], slot, *store, metrics, *channel_states[i], device_states[i], gate,
                  workers_stop, config.commands.enabled ? &channel_commands[i] : nullptr, cards.get());
    });
  }

  // One thread takes the signals; the main thread prunes delivered events older than the
  // retention once a minute until one comes.
  int signal_number = -1;
  std::thread signal_thread([&] {
    // signal_number is written only here, before the stop, and read after this thread is joined,
    // so it needs no lock.
    sigwait(&signals, &signal_number);
    signalled.stop();
  });
  while (!signalled.wait_for(milliseconds(60000))) {
    // With no sinks this prune is skipped. The cast makes the product 64-bit: in 32 bits, hours
    // times 3600000 would overflow from 597 hours, about 25 days.
    if (!sink_names.empty()) store->prune(sink_names, now_ms() - static_cast<int64_t>(config.retain_hours) * 3600000);
    // Request ids are kept as long as the audit, which is far longer than the timestamp window.
    store->prune_commands(now_ms() - static_cast<int64_t>(config.commands.audit_retain_hours) * 3600000, now_ms());
  }
  signal_thread.join();
  log_info("stopping", {{"signal", std::to_string(signal_number)}});
  // Workers stop first, while the link still runs to pass on what they finish, and the sinks stop
  // last, since the workers' final events reach them through the store.
  workers_stop.stop();
  for (auto& t : workers) t.join();
  link_stop.stop();
  if (link.joinable()) link.join();
  // The sinks get a moment to hand on what the last polls stored; what they miss stays stored.
  Stopper drained;
  // Nothing stops drained, so wait_for() serves as a sleep: at most 40 waits of 50 ms, about 2
  // seconds, or less once every sink's depth is 0.
  for (int i = 0; i < 40; ++i) {
    bool done = true;
    for (const auto& s : sink_names) done &= store->depth(s) == 0;
    if (done || drained.wait_for(milliseconds(50))) break;
  }
  sinks_stop.stop();
  store->wake();
  for (auto& t : sink_threads) t.join();
  // The endpoint was given a pointer to cards, which is destroyed before http when run() returns,
  // so it is stopped while cards still exists.
  http.stop();
  log_info("stopped");
  return 0;
}

}  // namespace
}  // namespace qelta::gateway

// Help and version come first, then the subcommands. Arguments that match none of them are read as
// options of the gateway itself, so a misspelt subcommand, or check without a file, ends in
// usage() with exit code 2.
int main(int argc, char** argv) {
  using namespace qelta::gateway;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked for: the usage (of `check` too) on stdout, exit 0.
  if (asks_help(args)) {
    if (!args.empty() && args[0] == "check") {
      std::printf(
          "usage: qelta-gateway check site.toml\n"
          "  Loads the site file and reports every error with its line (device addresses within the range their "
          "family's frame carries, secrets that resolve, channels and shards); exit 0 when it is sound, 1 when "
          "not.\n");
    } else {
      std::printf("qelta-gateway: polls a site's devices and hands their events to its sinks\n%s", kUsage);
    }
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("qelta-gateway %s\n", QELTA_VERSION_STRING);
    return 0;
  }
  if (args.size() == 2 && args[0] == "check") return check(args[1]);
  if (!args.empty() && args[0] == "events") return listing({args.begin() + 1, args.end()}, false);
  if (!args.empty() && args[0] == "audit") return listing({args.begin() + 1, args.end()}, true);
  if (args.size() == 2 && args[0] == "acl") return acl(args[1]);
  if (!args.empty() && args[0] == "send") return send_command({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "cards") return cards_status({args.begin() + 1, args.end()});
  if (args.size() == 1 && args[0] == "login-hash") return login_hash();
  std::string config;
  int shard_index = 0, shard_count = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) {
      config = args[++i];
    } else if (args[i] == "--shard" && i + 1 < args.size()) {
      if (!parse_shard(args[++i], shard_index, shard_count)) {
        std::fprintf(stderr, "--shard %s: give i/N with 0 <= i < N\n", args[i].c_str());
        return 2;
      }
    } else {
      return usage();
    }
  }
  if (config.empty()) return usage();
  return run(config, shard_index, shard_count);
}
