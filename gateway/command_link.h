// Commands between the broker and the buses. The link thread keeps its own connection to the
// broker (a session the broker keeps, so requests published while the gateway is down arrive
// when it is back), hands each request to the desk and queues what it accepts on the device's
// channel; each channel's worker runs its queue between two polls, in order of arrival, and the
// link publishes the replies and audit entries the desk and the workers produce.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "command_desk.h"
#include "config.h"
#include "devices.h"
#include "store.h"

namespace qelta::gateway {

// The commands waiting for one channel, at most `capacity` of them.
class CommandQueue {
 public:
  explicit CommandQueue(size_t capacity) : capacity_(capacity) {}
  bool has_room();
  bool push(QueuedCommand command);  // false when full
  // The first command (in order of arrival) whose device is ready; the others keep their place.
  std::optional<QueuedCommand> take(const std::function<bool(const std::string& device)>& ready);
  // Commands whose time has passed.
  std::vector<QueuedCommand> take_expired(int64_t now_ms);
  // Whether a command waits whose device is ready.
  bool any_ready(const std::function<bool(const std::string& device)>& ready);
  size_t size();
  // Called after every push (the worker's wake-up).
  void on_push(std::function<void()> wake);

 private:
  std::mutex lock_;
  std::deque<QueuedCommand> commands_;
  size_t capacity_;
  std::function<void()> wake_;
};

// Messages for the broker, from any thread.
class Outbox {
 public:
  void push(std::vector<Outgoing> messages);
  std::vector<Outgoing> take();

 private:
  std::mutex lock_;
  std::vector<Outgoing> messages_;
};

// What a channel's worker needs to serve its commands.
struct ChannelCommands {
  CommandDesk* desk = nullptr;
  CommandQueue* queue = nullptr;
  Outbox* outbox = nullptr;
};

// Run by the worker between two polls: answers expired commands, then, while the channel is
// open (`io` not null), runs every queued command whose device is ready, in order of arrival.
// Returns how many ran.
int serve_commands(ChannelCommands& commands, const Config& config, const Channel& channel, ChannelIo* io, Clock& clock,
                   const std::function<bool(const std::string& device)>& ready);

// The link: runs until `stopper` stops (mosquitto_lib_init done by the caller). `queues` maps
// each device id to its channel's queue. `every_device`: take the commands of every device of the
// site (one for a device the configuration does not know is refused); a shard takes only its own
// devices', so that a command is answered by the one gateway that owns its bus.
// `cards` (may be null) takes the card lists of qelta/<site>/<device>/cards.
class CardSync;
void run_command_link(const Config& config, CommandDesk& desk, const std::map<std::string, CommandQueue*>& queues,
                      Outbox& outbox, Stopper& stopper, bool every_device, CardSync* cards = nullptr);

}  // namespace qelta::gateway
