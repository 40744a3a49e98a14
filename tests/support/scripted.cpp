#include "support/scripted.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/channel_table.h"

namespace qelta::test {

// Clocks must be destroyed in reverse order of creation, because each puts back the one it found.
VirtualClock::VirtualClock() : previous_(core::install_clock(this)) {}
VirtualClock::~VirtualClock() { core::install_clock(previous_); }

void VirtualClock::sleep_ms(uint32_t ms) {
  sleeps_.push_back(ms);
  now_ += ms;
  if (trace_) trace_->push_back("sleep " + std::to_string(ms));
}

core::Status ScriptedPort::receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) {
  PortScript& s = *script_;
  count = 0;
  s.trace.push_back("read " + std::to_string(size) + "/" + std::to_string(timeout_ms));
  if (s.steps.empty()) {
    // The whole timeout passes in virtual time, so a caller that waits for a deadline gets there.
    if (s.clock) s.clock->advance(timeout_ms);
    return core::Status::Timeout;
  }
  Step& step = s.steps.front();
  switch (step.kind) {
    case Step::Chunk: {
      // A negative size counts as 0. With 10 bytes queued and 4 asked for, 4 are delivered and 6
      // stay at the front for the next receive.
      const size_t n = std::min(step.bytes.size(), static_cast<size_t>(std::max(size, 0)));
      if (n > 0) std::memcpy(buffer, step.bytes.data(), n);
      count = static_cast<int32_t>(n);
      step.bytes.erase(step.bytes.begin(), step.bytes.begin() + static_cast<long>(n));
      if (step.bytes.empty()) s.steps.pop_front();
      return core::Status::Ok;
    }
    case Step::Nothing:
      s.steps.pop_front();
      return s.serial ? core::Status::ZeroTransfer : core::Status::Ok;
    case Step::Fail: {
      // Copied first, because step refers into the queue and is gone after the pop.
      const core::Status st = step.status;
      s.steps.pop_front();
      if (st == core::Status::Timeout && s.clock) s.clock->advance(timeout_ms);
      return st;
    }
  }
  return core::Status::Ok;
}

core::Status ScriptedPort::send(const uint8_t* data, int32_t length, int32_t& written, uint32_t) {
  script_->trace.push_back("write " + std::to_string(length));
  // The bytes are recorded even when the script makes the write fail; a negative length leaves an
  // empty entry.
  script_->writes.emplace_back(data, data + std::max(length, 0));
  written = ok(script_->write_result) ? length : 0;
  return script_->write_result;
}

int32_t ScriptedPort::purge() {
  script_->trace.push_back("clear");
  return script_->purge_result;
}

ScriptedChannel::ScriptedChannel(Kind kind) : script_(std::make_shared<PortScript>()) {
  script_->serial = kind == Serial;
  script_->clock = &clock_;
  clock_.attach_trace(&script_->trace);
  // If no slot is free the destructor will not run, but the clock member is still destroyed and
  // restores the previous clock.
  if (!ok(core::attach_port(std::make_unique<ScriptedPort>(script_), kind == Serial, id_)))
    throw std::runtime_error("no free channel slot for the scripted port");
}

ScriptedChannel::~ScriptedChannel() {
  // The script is destroyed before the clock, so the clock must let go of its trace first. The
  // channel closes while virtual time is still installed.
  clock_.attach_trace(nullptr);
  core::close_channel(id());
}

ScriptedChannel& ScriptedChannel::reply(const Bytes& chunk) {
  script_->steps.push_back({Step::Chunk, chunk, core::Status::Ok});
  return *this;
}

ScriptedChannel& ScriptedChannel::nothing() {
  script_->steps.push_back({Step::Nothing, {}, core::Status::Ok});
  return *this;
}

ScriptedChannel& ScriptedChannel::fail(core::Status status) {
  script_->steps.push_back({Step::Fail, {}, status});
  return *this;
}

ScriptedChannel& ScriptedChannel::reply_in_pieces(const Bytes& bytes, const std::vector<size_t>& cuts) {
  size_t from = 0;
  for (size_t cut : cuts) {
    // Skips cuts that would give an empty piece or go backwards: 10 bytes with cuts 3, 3, 12, 7
    // become pieces of 3, 4 and 3.
    if (cut <= from || cut >= bytes.size()) continue;
    reply(Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(cut)));
    from = cut;
  }
  return reply(Bytes(bytes.begin() + static_cast<long>(from), bytes.end()));
}

std::string ScriptedChannel::trace() const {
  std::string out;
  for (const auto& t : script_->trace) out += (out.empty() ? "" : "; ") + t;
  return out;
}

Bytes hex_bytes(const std::string& text) {
  Bytes out;
  unsigned value = 0;
  int digits = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) continue;
    value = value * 16 + static_cast<unsigned>(d);
    if (++digits == 2) {
      out.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return out;
}

std::string to_hex(const Bytes& bytes) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char pair[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", bytes[i]);
    out += pair;
  }
  return out;
}

}  // namespace qelta::test
