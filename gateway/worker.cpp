#include "worker.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <random>

#include "card_sync.h"
#include "command_link.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

constexpr milliseconds kStartGateLimit{10000};
constexpr milliseconds kStoreRetry{1000};  // a store that refused events is tried again after this
constexpr uint32_t kDrainQuietMs = 50;

std::tm device_now(int64_t wall_ms, const std::string& zone) {
  const std::time_t t = static_cast<std::time_t>(wall_ms / 1000);
  std::tm tm{};
  if (zone == "utc")
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
  return tm;
}

Fields with(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

void StartGate::opened_and_wait(milliseconds limit) {
  std::unique_lock<std::mutex> g(lock_);
  if (waiting_ > 0 && --waiting_ == 0) cv_.notify_all();
  clock_.wait_for(g, cv_, limit, [&] { return waiting_ == 0; });
}

struct ChannelWorker::Run {
  const Device* device = nullptr;
  DeviceState* state = nullptr;
  Origin origin;
  bool session = false;
  bool answered = false;        // has answered a poll since the start
  std::vector<Event> unstored;  // taken from the device, not yet in the store
  int64_t unstored_ms = 0;
  // Stored events the device may still hold (after a crash, or an acknowledgement that failed):
  // the next poll tells which of its events they are.
  std::vector<Store::Unacknowledged> unmarked;
  Fields fields() const { return {{"device", device->id}, {"family", origin.family}, {"channel", origin.channel}}; }
};

ChannelWorker::ChannelWorker(const Config& config, const Channel& channel, ChannelIo& io, Store& store,
                             Metrics& metrics, ChannelState& state, std::vector<DeviceState*> device_states,
                             Stopper& stopper, uint64_t seed)
    : config_(config),
      channel_(channel),
      io_(io),
      store_(store),
      metrics_(metrics),
      state_(state),
      stopper_(stopper),
      clock_(stopper.clock()),
      schedule_(config, channel, seed),
      runs_(channel.devices.size()) {
  for (size_t i = 0; i < runs_.size(); ++i) {
    Run& r = runs_[i];
    r.device = &channel.devices[i];
    r.state = device_states[i];
    r.origin = {config.gateway_id, config.site,      r.device->id, family_name(r.device->family),
                channel.name,      r.device->address};
    if (family_row(r.device->family).acknowledge != nullptr) r.unmarked = store.unacknowledged(r.device->id);
  }
}

Recovered recover(const std::vector<std::string>& unmarked, bool oldest_told, const std::vector<Event>& events) {
  Recovered out;
  if (unmarked.empty()) return out;
  // Reading `from`: the device's first events are the unmarked ones from that place on.
  const auto fits = [&](size_t from) {
    for (size_t i = 0; i < events.size() && from + i < unmarked.size(); ++i)
      if (Store::identity(events[i]) != unmarked[from + i]) return false;
    return true;
  };
  const bool oldest_held = fits(0), oldest_gone = oldest_told && fits(1);
  if (!oldest_held && !oldest_gone) {
    out.oldest_gone = true;  // none of them is there any more
    return out;
  }
  out.oldest_gone = oldest_gone;
  const size_t from = oldest_gone ? 1 : 0;
  for (size_t i = 0; i < events.size() && from + i < unmarked.size(); ++i) out.stored_as.push_back(from + i);
  return out;
}

ChannelWorker::~ChannelWorker() {
  if (cards_) cards_->on_accept(channel_, nullptr);
}

void ChannelWorker::post(ChannelTask task) {
  {
    std::lock_guard<std::mutex> g(posted_lock_);
    posted_.push_back(std::move(task));
  }
  stopper_.notify();
}

bool ChannelWorker::posted() {
  std::lock_guard<std::mutex> g(posted_lock_);
  return !posted_.empty();
}

void ChannelWorker::run_posted() {
  for (;;) {
    ChannelTask task;
    {
      std::lock_guard<std::mutex> g(posted_lock_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    task(io_);
  }
}

// The wakes hold the stopper, not the worker: the stopper outlives the command link's thread,
// which may take a command or a list after the worker has ended.
void ChannelWorker::serve(ChannelCommands* commands) {
  commands_ = commands;
  if (commands_ && commands_->queue) commands_->queue->on_push([&stopper = stopper_] { stopper.notify(); });
}

void ChannelWorker::sync_cards(CardSync* cards) {
  if (cards_) cards_->on_accept(channel_, nullptr);
  cards_ = cards;
  if (cards_) cards_->on_accept(channel_, [&stopper = stopper_] { stopper.notify(); });
}

bool ChannelWorker::device_ready(const std::string& id) const {
  // A device that needs a login takes other exchanges only once a poll has logged in.
  for (size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i].device->id == id)
      return !schedule_.device(i).silent && (!family_row(runs_[i].device->family).session || runs_[i].session);
  return false;
}

void ChannelWorker::run_commands(bool open) {
  if (!commands_) return;
  serve_commands(*commands_, config_, channel_, open ? &io_ : nullptr, clock_,
                 [this](const std::string& id) { return device_ready(id); });
}

bool ChannelWorker::wait_until(Time until) {
  if (hooks_.before_wait) hooks_.before_wait(until);
  // Posted work, commands and a card step now due end the wait only while the channel is open
  // (they run between polls). A card list accepted after `until` was chosen shows here.
  const auto ready = [this](const std::string& id) { return device_ready(id); };
  return stopper_.wait_until(until, [&] {
    return schedule_.open() && (posted() || (commands_ && commands_->queue && commands_->queue->any_ready(ready)) ||
                                (cards_ && cards_->next_due(channel_, ready) <= clock_.wall_ms()));
  });
}

void ChannelWorker::run(StartGate* gate) {
  while (!stopper_.stopped()) {
    Time now = clock_.now();
    ChannelSchedule::Step step = schedule_.next(now);
    if (step.kind == ChannelSchedule::Step::Open) {
      run_commands(false);  // a command for a closed channel waits until it expires
      if (step.at > now) {
        if (wait_until(step.at)) break;
        continue;
      }
      open_step(gate);
      continue;
    }
    run_posted();  // between two polls
    run_commands(true);
    const auto ready = [this](const std::string& id) { return device_ready(id); };
    now = clock_.now();
    step = schedule_.next(now);
    // One card exchange a gap: after a poll, or while no poll is due, so that polls keep their pace.
    if (cards_ && (polled_since_cards_ || step.kind == ChannelSchedule::Step::Wait) &&
        cards_->step(channel_, io_, clock_, ready)) {
      polled_since_cards_ = false;
      continue;
    }
    if (step.kind == ChannelSchedule::Step::Wait) {
      Time until = step.at;
      if (cards_) {
        const int64_t due = cards_->next_due(channel_, ready);
        if (due != INT64_MAX) until = std::min(until, now + milliseconds(std::max<int64_t>(0, due - clock_.wall_ms())));
      }
      if (wait_until(until)) break;
      continue;
    }
    if (step.kind == ChannelSchedule::Step::Poll) {
      poll_step(step.device);
      polled_since_cards_ = true;
    }
  }
  close();
}

void ChannelWorker::open_step(StartGate* gate) {
  const Fields channel_fields = {{"channel", channel_.name}};
  const int32_t status = io_.open();
  if (first_open_) {
    first_open_ = false;
    if (gate) gate->opened_and_wait(kStartGateLimit);
  }
  const Time now = clock_.now();
  if (status != QELTA_OK) {
    state_.open_failures.fetch_add(1);
    schedule_.open_failed(now);
    const auto retry = std::chrono::duration_cast<milliseconds>(schedule_.open_due() - now);
    log_warn("channel not opened",
             with(with(channel_fields, status_fields(status)), {{"retry_ms", std::to_string(retry.count())}}));
    for (auto& r : runs_) metrics_.record_unreachable(*r.state, status);
    return;
  }
  schedule_.opened(now);
  channel_open_ = true;
  state_.connected = true;
  state_.connects.fetch_add(1);
  for (auto& r : runs_) r.session = false;
  log_info("channel open", channel_fields);
}

void ChannelWorker::close() {
  if (!channel_open_) return;
  channel_open_ = false;
  for (auto& r : runs_)
    if (r.session) io_.end_session(*r.device, static_cast<uint32_t>(channel_.timeout_ms));
  for (auto& r : runs_) r.session = false;
  io_.close();
  state_.connected = false;
}

void ChannelWorker::poll_step(size_t index) {
  Run& r = runs_[index];
  const Device& d = *r.device;
  const FamilyRow& row = family_row(d.family);
  const uint32_t timeout = static_cast<uint32_t>(d.timeout_ms > 0 ? d.timeout_ms : channel_.timeout_ms);

  // Events taken from the device that the store refused come first: the device is not polled
  // again while they are only in memory.
  if (!r.unstored.empty()) {
    std::string error;
    int64_t first = 0;
    if (!store_.append(r.origin, r.unstored, r.unstored_ms, error, &first)) {
      metrics_.store_failures.fetch_add(1);
      log_error("store refused events", with(r.fields(), {{"error", error}}));
      schedule_.hold(index, clock_.now() + kStoreRetry);
      return;
    }
    metrics_.stored_events.fetch_add(r.unstored.size());
    metrics_.held_events.fetch_sub(r.unstored.size());
    std::vector<Event> held = std::move(r.unstored);
    r.unstored.clear();
    if (metrics_.held_events < static_cast<uint64_t>(config_.hold_events) && metrics_.polls_paused.exchange(false))
      log_info("polls resumed: the store takes events again");
    if (row.acknowledge != nullptr) {
      std::vector<int64_t> seqs;
      for (size_t i = 0; i < held.size(); ++i) seqs.push_back(first + static_cast<int64_t>(i));
      PollStep step{index, d, *r.state, r.origin, io_, timeout, QELTA_OK, held, true, r.unstored_ms};
      acknowledge(step, r, held, seqs);
    }
  }
  if (paused()) {
    schedule_.hold(index, clock_.now() + kStoreRetry);
    return;
  }

  const Time started = clock_.now();
  int32_t status = QELTA_OK;
  if (row.session && !r.session) {
    status = io_.begin_session(d, timeout);
    r.session = status == QELTA_OK;
  }
  if (status == QELTA_OK && d.set_clock && row.set_clock != nullptr && config_.device_clock != "off" &&
      schedule_.clock_due(index, started)) {
    status = io_.set_clock(d, timeout, device_now(clock_.wall_ms(), config_.device_clock));
    if (status == QELTA_OK) {
      schedule_.clock_set(index, started);
      log_info("clock set", r.fields());
    } else {
      log_warn("clock not set", with(r.fields(), status_fields(status)));
    }
  }
  std::vector<Event> events;
  if (status == QELTA_OK) status = io_.poll(d, timeout, events);

  PollStep step{index, d, *r.state, r.origin, io_, timeout, status, events, false, clock_.wall_ms()};
  if (hooks_.after_reply) hooks_.after_reply(step);
  status = step.status;
  // After a crash, the device's first events may be ones stored already: acknowledged below,
  // not stored again. The unmarked events it no longer holds lose their marks.
  std::vector<Event> fresh;
  std::vector<int64_t> seqs;  // the store's numbers of the events to acknowledge, in order
  size_t already = 0;
  if (status == QELTA_OK && !r.unmarked.empty()) {
    std::vector<std::string> identities;
    for (const auto& u : r.unmarked) identities.push_back(u.identity);
    const Recovered found = recover(identities, r.unmarked.front().telling, events);
    std::vector<bool> matched(r.unmarked.size(), false);
    for (size_t k : found.stored_as) {
      matched[k] = true;
      seqs.push_back(r.unmarked[k].seq);
    }
    for (size_t k = 0; k < r.unmarked.size(); ++k)
      if (!matched[k]) store_.mark_acknowledged(r.unmarked[k].seq);
    already = found.stored_as.size();
    if (already > 0)
      log_info("events stored before a restart found again", with(r.fields(), {{"events", std::to_string(already)}}));
    r.unmarked.clear();
  }
  fresh.assign(events.begin() + static_cast<std::ptrdiff_t>(already), events.end());
  int64_t first = 0;
  if (!fresh.empty()) {
    std::string error;
    step.stored = store_.append(r.origin, fresh, step.host_ms, error, &first);
    if (step.stored) {
      metrics_.stored_events.fetch_add(fresh.size());
    } else {
      metrics_.store_failures.fetch_add(1);
      log_error("store refused events", with(r.fields(), {{"error", error}}));
    }
  }
  if (hooks_.after_commit) hooks_.after_commit(step);
  if (row.acknowledge != nullptr && status == QELTA_OK) {
    // Acknowledged oldest first: what was stored before, then what the commit took.
    std::vector<Event> told(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(already));
    if (step.stored)
      for (size_t i = 0; i < fresh.size(); ++i) {
        told.push_back(fresh[i]);
        seqs.push_back(first + static_cast<int64_t>(i));
      }
    if (!acknowledge(step, r, told, seqs)) status = step.status;
  }
  if (!fresh.empty() && !step.stored) {
    // A DLM reader reports the events again at the next poll; the others' are held in memory.
    if (!row.repeats) {
      metrics_.held_events.fetch_add(fresh.size());
      paused();  // says so at once when this filled the hold
      r.unstored = std::move(fresh);
      r.unstored_ms = step.host_ms;
    }
    schedule_.hold(index, clock_.now() + kStoreRetry);
  }
  const Time finished = clock_.now();
  const int64_t latency_us = std::chrono::duration_cast<std::chrono::microseconds>(finished - started).count();

  // A reply that comes late must not pass for the next device's; a peer that closed shows here.
  ChannelIo::Drained drained;
  if (status != QELTA_OK && !reopens_channel(status)) {
    drained = io_.drain(kDrainQuietMs, timeout);
    if (drained.bytes > 0) log_warn("late reply dropped", with(r.fields(), {{"bytes", std::to_string(drained.bytes)}}));
  }
  // The session (a login) is made again after a failure.
  if (status != QELTA_OK && row.session) r.session = false;

  const auto outcome = schedule_.polled(index, status, drained.peer_closed, started, finished);
  switch (outcome.verdict) {
    case Verdict::AnswersAgain:
      log_info("device answers again", r.fields());
      break;
    case Verdict::BecameSilent:
      log_warn("device silent",
               with(with(r.fields(), status_fields(status)), {{"retry_ms", std::to_string(config_.silent_retry_ms)}}));
      break;
    case Verdict::Failed:
      log_warn("poll failed", with(r.fields(), status_fields(status)));
      break;
    case Verdict::Answered:
    case Verdict::StillSilent:
      break;
  }
  // Online: it has answered, and not failed often enough since to count as silent.
  r.answered |= status == QELTA_OK;
  metrics_.record_poll(*r.state, status, latency_us, step.stored ? fresh.size() : 0,
                       r.answered && !schedule_.device(index).silent);
  if (outcome.round_us >= 0) {
    state_.last_round_us = outcome.round_us;
    state_.rounds.fetch_add(1);
  }
  if (outcome.reopen) {
    Fields fields = with({{"channel", channel_.name}}, status_fields(status));
    if (drained.peer_closed) fields.push_back({"peer", "closed"});
    log_warn("channel closed for reopening", fields);
    close();
  }
}

bool ChannelWorker::acknowledge(PollStep& step, Run& r, const std::vector<Event>& events,
                                const std::vector<int64_t>& seqs) {
  std::vector<int64_t> marks;
  for (size_t i = 0; i < events.size() && i < seqs.size(); ++i) {
    marks.push_back(seqs[i]);
    if (events[i].acknowledgement == kAcknowledgedWithFrame) continue;  // told with its frame's last
    store_.telling(marks.front());
    const int32_t status = io_.acknowledge(step.device, step.timeout_ms, events[i].acknowledgement);
    if (status != QELTA_OK) {
      // Whether the device heard it is not known: the next poll tells.
      log_warn("acknowledgement failed", with(r.fields(), status_fields(status)));
      step.status = status;
      r.unmarked = store_.unacknowledged(step.device.id);
      return false;
    }
    if (hooks_.after_acknowledge) hooks_.after_acknowledge(step);
    for (int64_t seq : marks)
      if (!store_.mark_acknowledged(seq))
        log_error("acknowledgement not marked", with(r.fields(), {{"seq", std::to_string(seq)}}));
    marks.clear();
    if (hooks_.after_mark) hooks_.after_mark(step);
  }
  return true;
}

bool ChannelWorker::paused() {
  if (metrics_.held_events < static_cast<uint64_t>(config_.hold_events)) return false;
  if (!metrics_.polls_paused.exchange(true))
    log_warn(
        "polls paused: the store refuses events and the memory hold is full",
        {{"held", std::to_string(metrics_.held_events.load())}, {"hold_events", std::to_string(config_.hold_events)}});
  return true;
}

namespace {

// A test's hook: QELTA_GATEWAY_TEST_KILL_AT=<point>:<n> kills the gateway (SIGKILL, nothing
// cleaned up) the n-th time, counted over all channels, that a poll with events passes the
// point: after_reply, after_commit, after_acknowledge (before the mark) or after_mark.
void install_kill_hook(WorkerHooks& hooks) {
  const char* text = std::getenv("QELTA_GATEWAY_TEST_KILL_AT");
  if (text == nullptr) return;
  const std::string spec = text;
  const auto colon = spec.find(':');
  if (colon == std::string::npos) return;
  const std::string point = spec.substr(0, colon);
  const long n = std::strtol(spec.c_str() + colon + 1, nullptr, 10);
  static std::atomic<long> passed{0};
  const auto kill = [n](PollStep& step) {
    if (!step.events.empty() && ++passed == n) ::raise(SIGKILL);
  };
  if (point == "after_reply") hooks.after_reply = kill;
  if (point == "after_commit") hooks.after_commit = kill;
  if (point == "after_acknowledge") hooks.after_acknowledge = kill;
  if (point == "after_mark") hooks.after_mark = kill;
}

}  // namespace

void run_channel(const Config& config, const Channel& channel, int serial_slot, Store& store, Metrics& metrics,
                 ChannelState& state, std::vector<DeviceState*> device_states, StartGate& gate, Stopper& stopper,
                 ChannelCommands* commands, CardSync* cards) {
  const auto io = library_io(channel, serial_slot);
  std::random_device seed;
  ChannelWorker worker(config, channel, *io, store, metrics, state, std::move(device_states), stopper,
                       (static_cast<uint64_t>(seed()) << 32) ^ seed());
  install_kill_hook(worker.hooks());
  worker.serve(commands);
  worker.sync_cards(cards);
  worker.run(&gate);
}

}  // namespace qelta::gateway
