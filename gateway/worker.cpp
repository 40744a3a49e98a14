#include "worker.h"

#include <algorithm>
#include <climits>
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
  }
}

ChannelWorker::~ChannelWorker() = default;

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

void ChannelWorker::serve(ChannelCommands* commands) {
  commands_ = commands;
  if (commands_ && commands_->queue) commands_->queue->on_push([this] { stopper_.notify(); });
}

bool ChannelWorker::device_ready(const std::string& id) const {
  for (size_t i = 0; i < runs_.size(); ++i)
    if (runs_[i].device->id == id) return !schedule_.device(i).silent;
  return false;
}

void ChannelWorker::run_commands(bool open) {
  if (!commands_) return;
  serve_commands(*commands_, config_, channel_, open ? &io_ : nullptr, clock_,
                 [this](const std::string& id) { return device_ready(id); });
}

bool ChannelWorker::wait_until(Time until) {
  if (hooks_.before_wait) hooks_.before_wait(until);
  // Posted work and commands end the wait only while the channel is open (they run between polls).
  return stopper_.wait_until(until, [&] {
    return schedule_.open() &&
           (posted() || (commands_ && commands_->queue &&
                         commands_->queue->any_ready([this](const std::string& id) { return device_ready(id); })));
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
    log_warn("channel not opened", with(with(channel_fields, status_fields(status)),
                                        {{"retry_ms", std::to_string(schedule_.backoff().count())}}));
    for (auto& r : runs_) metrics_.record_unreachable(*r.state, status);
    schedule_.open_failed(now);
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
    if (!store_.append(r.origin, r.unstored, r.unstored_ms, error)) {
      metrics_.store_failures.fetch_add(1);
      log_error("store refused events", with(r.fields(), {{"error", error}}));
      schedule_.hold(index, clock_.now() + kStoreRetry);
      return;
    }
    metrics_.stored_events.fetch_add(r.unstored.size());
    r.unstored.clear();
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
  if (!events.empty()) {
    std::string error;
    step.stored = store_.append(r.origin, events, step.host_ms, error);
    if (step.stored) {
      metrics_.stored_events.fetch_add(events.size());
    } else {
      metrics_.store_failures.fetch_add(1);
      log_error("store refused events", with(r.fields(), {{"error", error}}));
    }
  }
  if (hooks_.after_commit) hooks_.after_commit(step);
  if (!events.empty() && !step.stored) {
    r.unstored = std::move(events);
    r.unstored_ms = step.host_ms;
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
  metrics_.record_poll(*r.state, status, latency_us, r.unstored.empty() ? events.size() : 0,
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

void run_channel(const Config& config, const Channel& channel, int serial_slot, Store& store, Metrics& metrics,
                 ChannelState& state, std::vector<DeviceState*> device_states, StartGate& gate, Stopper& stopper,
                 ChannelCommands* commands, CardSync* cards) {
  const auto io = library_io(channel, serial_slot);
  std::random_device seed;
  ChannelWorker worker(config, channel, *io, store, metrics, state, std::move(device_states), stopper,
                       (static_cast<uint64_t>(seed()) << 32) ^ seed());
  worker.serve(commands);
  worker.sync_cards(cards);
  worker.run(&gate);
}

}  // namespace qelta::gateway
