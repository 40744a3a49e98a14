// Test harness for exchanges: a virtual clock and a scripted port placed into a channel slot.
//
//   ScriptedChannel ch(ScriptedChannel::Socket);
//   ch.reply({0x19, ...}).timeout();
//   EXPECT_EQ(code(kac::read_command(..., ch.id(), ...)), 0);
//   EXPECT_EQ(ch.trace(), "clear; sleep 10; write 12; sleep 100; read 276/500");
//   EXPECT_EQ(ch.writes()[0], bytes({...}));
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/port.h"
#include "core/status.h"

namespace qelta::test {

using Bytes = std::vector<uint8_t>;

// Every pause returns at once and moves virtual time on; every pause is recorded.
class VirtualClock final : public core::Clock {
 public:
  VirtualClock();
  ~VirtualClock() override;
  void sleep_ms(uint32_t ms) override;
  int64_t now_ms() override { return now_; }
  core::LocalTime local_time() override { return local_; }

  void advance(int64_t ms) { now_ += ms; }
  void set_local_time(const core::LocalTime& t) { local_ = t; }
  const std::vector<uint32_t>& sleeps() const { return sleeps_; }
  void attach_trace(std::vector<std::string>* trace) { trace_ = trace; }

 private:
  core::Clock* previous_;
  int64_t now_ = 1'000'000;
  core::LocalTime local_{2024, 3, 9, 14, 5, 7, 0, 6};
  std::vector<uint32_t> sleeps_;
  std::vector<std::string>* trace_ = nullptr;
};

// What the scripted port does on each receive, in order. When the script is spent, every
// further receive times out.
struct Step {
  enum Kind { Chunk, Nothing, Fail } kind;
  Bytes bytes;          // Chunk: delivered (cut to the requested size; the rest stays queued)
  core::Status status;  // Fail: returned; Nothing: serial gives ZeroTransfer, socket Ok with 0
};

struct PortScript {
  bool serial = false;
  std::deque<Step> steps;
  std::vector<Bytes> writes;
  std::vector<std::string> trace;  // "clear", "write N", "read SIZE/TIMEOUT", "sleep MS"
  int32_t purge_result = 0;
  core::Status write_result = core::Status::Ok;
  VirtualClock* clock = nullptr;
};

class ScriptedPort final : public core::Port {
 public:
  explicit ScriptedPort(std::shared_ptr<PortScript> script) : script_(std::move(script)) {}
  core::Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) override;
  core::Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) override;
  int32_t purge() override;

 private:
  std::shared_ptr<PortScript> script_;
};

// A scripted port in a channel slot of the real channel table, with the virtual clock installed
// for the scope of the test. Closed (and the clock removed) on destruction.
class ScriptedChannel {
 public:
  enum Kind { Serial, Socket };
  explicit ScriptedChannel(Kind kind = Socket);
  ~ScriptedChannel();
  ScriptedChannel(const ScriptedChannel&) = delete;
  ScriptedChannel& operator=(const ScriptedChannel&) = delete;

  uint32_t id() const { return static_cast<uint32_t>(id_); }

  ScriptedChannel& reply(const Bytes& chunk);
  ScriptedChannel& nothing();
  ScriptedChannel& fail(core::Status status);
  // The next replies, cut into pieces at the given offsets (each piece one receive).
  ScriptedChannel& reply_in_pieces(const Bytes& bytes, const std::vector<size_t>& cuts);

  const std::vector<Bytes>& writes() const { return script_->writes; }
  std::string trace() const;  // the trace joined with "; "
  void clear_trace() { script_->trace.clear(); }
  PortScript& script() { return *script_; }
  VirtualClock& clock() { return clock_; }

 private:
  VirtualClock clock_;
  std::shared_ptr<PortScript> script_;
  int32_t id_ = 0;
};

// Byte vectors from hexadecimal text: "19 05 01 FF".
Bytes hex_bytes(const std::string& text);
std::string to_hex(const Bytes& bytes);

}  // namespace qelta::test
