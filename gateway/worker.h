// One worker per channel: the devices on a bus share it and are polled in turn, channels run in
// parallel. The worker is a short loop that asks its ChannelSchedule what to do at the clock's
// time (open the channel, wait, poll a device), does that I/O through its ChannelIo and tells the
// schedule what came of it. A poll's events are in the store before that device is polled again.
//
// One poll of a device, in order:
//   session (a login, where the family has one) -> clock (at start and once a day) -> poll
//   -> hooks.after_reply -> the store's commit -> hooks.after_commit
//   -> for a device that keeps its events until it hears they are stored (DLM, ZWL): each
//      acknowledgement -> hooks.after_acknowledge -> its mark in the store -> hooks.after_mark
//   -> schedule and metrics
// Between two polls, with the channel open, the worker runs the work posted to it (post()).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "clock.h"
#include "config.h"
#include "devices.h"
#include "metrics.h"
#include "schedule.h"
#include "store.h"

namespace qelta::gateway {

// Workers open their channels before any of them polls: opening holds the library's channel
// table, and an exchange waiting behind many opens misses its reply. Waits at most `limit`.
class StartGate {
 public:
  explicit StartGate(size_t workers, Clock& clock = system_clock()) : clock_(clock), waiting_(workers) {}
  void opened_and_wait(milliseconds limit);

 private:
  Clock& clock_;
  std::mutex lock_;
  std::condition_variable cv_;
  size_t waiting_;
};

// One poll of one device, as the hooks see it.
struct PollStep {
  size_t index;  // the device's place on the channel
  const Device& device;
  DeviceState& state;
  const Origin& origin;
  ChannelIo& io;               // the channel, open
  uint32_t timeout_ms;         // the device's exchange time-out
  int32_t status;              // the poll's status (hooks may change it)
  std::vector<Event>& events;  // what the poll brought (after_reply may add to it)
  bool stored = false;         // after_commit: the events are in the store (else kept to store again)
  int64_t host_ms = 0;         // the host time the events are stamped with
};

struct WorkerHooks {
  // After the poll's reply, before its events go to the store.
  std::function<void(PollStep&)> after_reply;
  // After the store took the poll's events (or refused them); before the next exchange.
  std::function<void(PollStep&)> after_commit;
  // After each acknowledgement sent to the device, before the store marks its events.
  std::function<void(PollStep&)> after_acknowledge;
  // After the store marked the acknowledged events.
  std::function<void(PollStep&)> after_mark;
  // Before every wait of the worker (a test's hook; `until` is the wait's end).
  std::function<void(Time until)> before_wait;
};

// After a crash, which of a poll's first events are the ones already stored but not marked
// acknowledged (`unmarked`, oldest first; their identities). Where the oldest one's
// acknowledgement was being sent (`oldest_told`), the device may or may not have heard it (the
// crash came between the acknowledgement and its mark); every other one it surely still holds.
// `stored_as` maps each of the poll's first events to its place in `unmarked`; the rest are new.
// Where the events fit both readings, the one that takes fewer of them for stored wins: an
// event stored twice rather than one deleted unread.
struct Recovered {
  std::vector<size_t> stored_as;
  bool oldest_gone = false;  // the device no longer holds the oldest unmarked event
};
Recovered recover(const std::vector<std::string>& unmarked, bool oldest_told, const std::vector<Event>& events);
struct ChannelCommands;
class CardSync;

// Work for a channel's worker, run between two polls with the channel open.
using ChannelTask = std::function<void(ChannelIo& io)>;

class ChannelWorker {
 public:
  ChannelWorker(const Config& config, const Channel& channel, ChannelIo& io, Store& store, Metrics& metrics,
                ChannelState& state, std::vector<DeviceState*> device_states, Stopper& stopper, uint64_t seed);
  ~ChannelWorker();
  WorkerHooks& hooks() { return hooks_; }
  // Queues work on the channel (from any thread); it runs at the next gap between two polls
  // while the channel is open, in the order posted.
  void post(ChannelTask task);
  // The channel's command queue (see command_link.h), served between two polls; commands for a
  // silent device wait, and expire, while the others run.
  void serve(ChannelCommands* commands);
  // The card lists of the channel's devices (see card_sync.h), written between two polls: a list
  // or a check accepted for one of them ends the worker's wait once the channel's card step is due.
  void sync_cards(CardSync* cards);
  // Runs until the stopper is stopped, then closes the channel. `gate`: see StartGate.
  void run(StartGate* gate = nullptr);
  const ChannelSchedule& schedule() const { return schedule_; }

 private:
  struct Run;
  void open_step(StartGate* gate);
  void poll_step(size_t index);
  // Acknowledges `events` (the first `already` of them stored before, matched to the unmarked
  // events of the store) and marks them; false when an acknowledgement failed.
  bool acknowledge(PollStep& step, struct Run& r, const std::vector<Event>& events, const std::vector<int64_t>& seqs);
  // Whether the memory hold is full: polls pause until the store takes events again.
  bool paused();
  void run_posted();
  bool posted();
  void run_commands(bool open);
  bool device_ready(const std::string& id) const;
  bool wait_until(Time until);  // true when stopped
  void close();

  const Config& config_;
  const Channel& channel_;
  ChannelIo& io_;
  Store& store_;
  Metrics& metrics_;
  ChannelState& state_;
  Stopper& stopper_;
  Clock& clock_;
  ChannelSchedule schedule_;
  WorkerHooks hooks_;
  std::vector<Run> runs_;
  bool first_open_ = true;
  bool channel_open_ = false;
  std::mutex posted_lock_;
  std::deque<ChannelTask> posted_;
  ChannelCommands* commands_ = nullptr;
  CardSync* cards_ = nullptr;
  bool polled_since_cards_ = true;
};

// The program's worker: the library's I/O, the system clock, a random back-off seed.
// serial_slot: the COM number a serial channel is mapped to.
// `commands` (may be null): the channel's command queue; `cards` (may be null): the card lists.
void run_channel(const Config& config, const Channel& channel, int serial_slot, Store& store, Metrics& metrics,
                 ChannelState& state, std::vector<DeviceState*> device_states, StartGate& gate, Stopper& stopper,
                 ChannelCommands* commands = nullptr, CardSync* cards = nullptr);

}  // namespace qelta::gateway
