/*
 * Turns a byte stream into request frames, runs the matching command and sends back a framed
 * reply. serve sizes each candidate with frame_length, and understand checks it and restores the
 * agent bytes; answer then picks the poll, the restart count or a handler from the command table,
 * and build_reply frames the result and scrambles the agent bytes again. Handlers come from
 * installers that other files register before a controller is made; the constructor runs them in a
 * fixed sequence of stages. One recursive lock guards the state that sessions, handlers and
 * outside callers share, and it is held for the whole of answer.
 */
#include "sim/kac/controller.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "qelta/codecs.h"
#include "sim/kac/card_store.h"
#include "sim/kac/variants.h"
#include "sim/link/sample.h"
#include "sim/link/serve.h"

namespace qelta::sim::kac {

namespace {

// The controller's own view of the header scramble: the three agent bytes as one 24-bit word,
// keyed with the sequence byte and the two CRC bytes of the frame they travel in.
uint32_t word_of(uint8_t a, uint8_t b, uint8_t c) { return uint32_t{a} << 16 | uint32_t{b} << 8 | c; }
// Rotates within 24 bits, the mask dropping what spills above them: 0x123456 becomes 0x612345 here
// and 0x234561 in rotl4.
uint32_t rotr4(uint32_t v) { return ((v >> 4) | (v << 20)) & 0xFFFFFF; }
uint32_t rotl4(uint32_t v) { return ((v << 4) | (v >> 20)) & 0xFFFFFF; }

// Sequence byte and the two CRC bytes in wire order, low byte first. They are read from the frame
// itself, so the CRC must be in place before hide_agent runs.
struct Key {
  uint8_t s, c0, c1;
};
Key key_of(const std::vector<uint8_t>& frame) { return {frame[1], frame[frame.size() - 3], frame[frame.size() - 2]}; }
// The complement is cut to 24 bits: s=01, c1=02, c0=03 gives 0xFEFDFC.
uint32_t inverted(const Key& k) { return ~word_of(k.s, k.c1, k.c0) & 0xFFFFFF; }

// What the host undoes: applied by the controller to its replies.
void hide_agent(std::vector<uint8_t>& frame) {
  // The key is taken before bytes 3 to 5 change. It uses none of them, so reveal_agent finds the
  // same key in the scrambled frame.
  const Key k = key_of(frame);
  uint32_t v = word_of(frame[3] ^ k.c0, frame[4] ^ k.s, frame[5] ^ k.c1);
  v = rotr4(rotr4(v) ^ inverted(k));
  frame[3] = static_cast<uint8_t>(v >> 16) ^ k.c1;
  frame[4] = static_cast<uint8_t>(v >> 8) ^ k.c0;
  frame[5] = static_cast<uint8_t>(v) ^ k.s;
}

// What the host did to its requests, undone.
void reveal_agent(std::vector<uint8_t>& frame) {
  const Key k = key_of(frame);
  uint32_t v = word_of(frame[3] ^ k.c1, frame[4] ^ k.c0, frame[5] ^ k.s);
  // The exact inverse of hide_agent: left rotations undo the right ones, and the two byte-wise XOR
  // masks swap places. A change to one function must be mirrored in the other.
  v = rotl4(rotl4(v) ^ inverted(k));
  frame[3] = static_cast<uint8_t>(v >> 16) ^ k.c0;
  frame[4] = static_cast<uint8_t>(v >> 8) ^ k.s;
  frame[5] = static_cast<uint8_t>(v) ^ k.c1;
}

// Three zero agent bytes mean nothing was scrambled, so both directions leave such a frame as it
// is.
bool zero3(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

constexpr uint8_t kHostStart = 0x19, kHostStartAlt = 0x59;
constexpr uint8_t kEnd = 0x03, kEndAlt = 0x07;
constexpr uint8_t kRqfStart = 0x91;
constexpr uint8_t kAgentCodeCommand = 0x42;
constexpr size_t kMaxFrame = 4096;

enum class Kind { Read, Write, ReadWrite, Poll, Restart, Dump, Other };
// The kind decides three things: whether answer judges the agent code, whether the reply header
// carries it, and which start byte build_reply uses.
Kind kind_of(uint8_t frame_type) {
  switch (frame_type) {
    case 0x00:
      return Kind::Read;
    case 0x01:
      return Kind::Write;
    case 0x02:
      return Kind::ReadWrite;
    case 0x10:
    case 0x1F:
      return Kind::Poll;
    case 0x11:
      return Kind::Restart;
    case kDumpFrameType:
      return Kind::Dump;
    default:
      return Kind::Other;  // RQF kinds: answered with the 0x91 start byte
  }
}

// Frame length announced by the bytes in hand: 0 when more bytes are needed to tell, -1 when the
// first byte cannot start a frame.
long frame_length(std::span<const uint8_t> in) {
  // Needs at least one byte in hand. Byte 7 is a check on the length, so most false starts are
  // rejected without waiting for a whole frame.
  if (in[0] != kHostStart && in[0] != kHostStartAlt) return -1;
  if (in.size() < 9) return 0;
  // The 12 extra bytes are 9 of header, 2 of CRC and the end byte. With L = 8, byte 7 must be F7
  // and the frame is 20 bytes long.
  if (in[8] != 0) return static_cast<uint8_t>(~in[7]) == in[8] ? in[8] + 12L : -1;  // L counts the command byte
  if (in.size() < 11) return 0;
  // A zero in byte 8 marks the long form, with a 16-bit length, low byte first, in bytes 9 and 10.
  // For 300 these are 2C 01, byte 7 must be D2, and the frame is 314 bytes long.
  if (static_cast<uint8_t>(~(in[9] ^ in[10])) != in[7]) return -1;
  const long length = in[9] | in[10] << 8;
  return length + 14L;
}

std::vector<CommandInstaller>& installers() {
  // Created on first use, so a registrar in another file can add to it during static
  // initialisation, whichever file is initialised first. The model map follows the same pattern.
  static std::vector<CommandInstaller> list;
  return list;
}

std::map<std::string, CommandInstaller>& models() {
  static std::map<std::string, CommandInstaller> list;
  return list;
}

Reply clock_command(KacController& c, const Request& r) {
  if (r.frame_type == 0x01) {
    // The size must match exactly, because the copy below fills the fixed 7-byte clock. Frame
    // types other than 0x01 that reach this handler read the clock.
    if (r.data.size() != 7) return {0x01, {}};
    std::copy(r.data.begin(), r.data.end(), c.clock_bcd.begin());
    return {};
  }
  return {0x00, {c.clock_bcd.begin(), c.clock_bcd.end()}};
}

}  // namespace

CommandInstallerRegistrar::CommandInstallerRegistrar(CommandInstaller install) { installers().push_back(install); }

ModelRegistrar::ModelRegistrar(const char* name, CommandInstaller install) { models()[name] = install; }

// The default model has no installer of its own, so it is not in the map and is named here.
bool KacController::has_model(const std::string& model) { return model == "kac" || models().count(model) > 0; }

KacController::KacController(uint8_t address, std::array<uint8_t, 3> agent_code, const std::string& model)
    : address_(address), agent_code_(agent_code) {
  // Checked before the lookup below, where operator[] would add a null installer for an unknown
  // name and then call it.
  if (!has_model(model)) throw std::invalid_argument("unknown KAC controller model: " + model);
  // Must come before the installers: the one in config.cpp takes this handler out of the table and
  // wraps it to share the command with dump frames.
  on(0x01, clock_command);
  on(0x42, [](KacController&, const Request&) { return Reply{}; });  // the code rides in the header
  for (CommandInstaller install : installers()) install(*this);
  // Runs last, so that a model's commands replace those already in the table.
  if (model != "kac") models()[model](*this);
}

Session KacController::session() {
  // Captures a bare pointer, so the controller must outlive the session; shared_session holds a
  // share of the ownership instead.
  return [this](Stream& s) { serve(s); };
}

Session KacController::shared_session(std::shared_ptr<KacController> controller) {
  return [controller](Stream& s) { controller->serve(s); };
}

KacController::Handler KacController::on(uint8_t command, Handler handler) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  Handler& slot = handlers_[command];
  // After the swap the parameter holds the earlier handler, or an empty one if there was none.
  // Passing nullptr takes a handler out but leaves an empty entry; it must be refilled before that
  // command arrives, since calling an empty std::function throws.
  std::swap(slot, handler);
  return handler;
}

uint8_t KacController::address() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return address_;
}
std::array<uint8_t, 3> KacController::agent_code() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return agent_code_;
}
void KacController::set_agent_code(std::array<uint8_t, 3> code) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  agent_code_ = code;
}
void KacController::push_event(const Event& event) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  events.push_back(event);
}
size_t KacController::pending_events() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return events.size();
}
int KacController::restarts() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return restarts_;
}
std::array<uint8_t, 7> KacController::clock() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return clock_bcd;
}
void KacController::set_clock(const std::array<uint8_t, 7>& bcd) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  clock_bcd = bcd;
}
std::vector<Request> KacController::requests() const {
  std::vector<Request> out;
  for (const Logged& l : log_.entries()) out.push_back(l.request);
  return out;
}
std::vector<std::vector<uint8_t>> KacController::raw_requests() const {
  std::vector<std::vector<uint8_t>> out;
  for (const Logged& l : log_.entries()) out.push_back(l.raw);
  return out;
}
void KacController::add_fault(const Fault& fault) { faults_.add(fault); }

void KacController::serve(Stream& stream) {
  sim::serve(stream, {.size =
                          [](std::span<const uint8_t> in) {
                            // A long header can announce up to 65549 bytes. The size limit keeps
                            // noise that resembles one from holding up the stream while that many
                            // bytes are awaited.
                            const long length = frame_length(in);
                            // Line noise, or a start that is no frame after all: look for the next start.
                            if (length < 0 || length > static_cast<long>(kMaxFrame)) return Sizing::skip(1);
                            if (length == 0 || in.size() < static_cast<size_t>(length)) return Sizing::need();
                            Request request;
                            const std::vector<uint8_t> frame(in.begin(), in.begin() + length);
                            // Checking end byte and CRC already here means a false start costs one
                            // byte, and a real frame beginning inside it can still be found.
                            return understand(frame, request) ? Sizing::frame(frame.size()) : Sizing::skip(1);
                          },
                      .answer = [this](std::span<const uint8_t> in) -> std::optional<Answer> {
                        const std::vector<uint8_t> frame(in.begin(), in.end());
                        Request request;
                        // Parsed again because the sizing step returns only a length, not the
                        // request it read.
                        understand(frame, request);
                        Answer a;
                        if (!answer(frame, request, a.reply, a.fault)) return std::nullopt;
                        return a;
                      }});
}

bool KacController::understand(const std::vector<uint8_t>& raw, Request& r) {
  std::vector<uint8_t> frame = raw;
  // The end byte must pair with the start byte: 0x59 closes with 0x07, 0x19 with 0x03.
  const uint8_t end = frame[0] == kHostStartAlt ? kEndAlt : kEnd;
  if (frame.back() != end) return false;
  // A dump request carries the address's high byte where other frames carry the agent code,
  // and nothing scrambled.
  const bool dump = frame[6] == kDumpFrameType;
  // Must precede the CRC check, because the CRC covers the agent bytes in their plain form. The
  // work is done on a copy, so the raw frame stays as sent for the log.
  if (!dump && !zero3(&frame[3])) reveal_agent(frame);
  if (!core::crc16_arc_matches(frame.data(), frame.size() - 3)) return false;
  r.start = frame[0];
  r.sequence = frame[1];
  r.address = frame[2];
  r.address_high = dump ? frame[3] : 0;
  if (!dump) r.agent = {frame[3], frame[4], frame[5]};
  r.frame_type = frame[6];
  r.long_form = frame[8] == 0;
  const size_t command_at = r.long_form ? 11 : 9;
  r.command = frame[command_at];
  r.data.assign(frame.begin() + static_cast<long>(command_at) + 1, frame.end() - 3);
  return true;
}

bool KacController::answer(const std::vector<uint8_t>& raw, const Request& r, std::vector<uint8_t>& out, Fault& fault) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // Logged before the address check, so requests meant for other controllers on the bus appear in
  // the log too.
  log_.add({r, raw});
  if (r.address != address_ || r.address_high != 0) return false;  // another controller on the bus
  // Taken only after the address matched, so traffic for other controllers does not use up a
  // queued fault.
  fault = faults_.next();

  const Kind kind = kind_of(r.frame_type);
  Reply reply;
  // Only the frames that carry the agent code (read, write, RQF) are judged against it, and
  // only their replies carry the controller's code back. Polls, the read/write transaction,
  // restarts and dumps send 00 00 00 and are served whatever the code. The agent-code query
  // itself is answered to any code, so that a host can learn it.
  const bool carries_code = kind == Kind::Read || kind == Kind::Write || kind == Kind::Other;
  if (kind == Kind::Restart) {
    // A restart only raises the counter; events, memories and settings stay, and the reply has
    // status 0.
    ++restarts_;
  } else if (kind == Kind::Poll) {
    reply = poll(r);
  } else {
    const bool judged = carries_code && !(kind == Kind::Read && r.command == kAgentCodeCommand);
    if (judged && r.agent != agent_code_) {
      reply.status = 0x01;
    } else if (auto h = handlers_.find(r.command); h != handlers_.end()) {
      // Runs with the lock held. The lock is recursive, so a handler can call the locking
      // accessors without blocking itself.
      reply = h->second(*this, r);
    } else {
      reply.status = 0x01;
    }
  }
  // A negative value means no override. The command has already run, so its effects and reply data
  // stay; only the status changes.
  if (fault.status >= 0) reply.status = static_cast<uint8_t>(fault.status);
  out = build_reply(r, reply, carries_code);
  // Flips a bit in the high CRC byte after the frame is finished, so the CRC is not recomputed to
  // match.
  if (fault.bad_check) out[out.size() - 2] ^= 0x01;
  return true;
}

std::vector<uint8_t> KacController::build_reply(const Request& r, const Reply& reply, bool agent_in_header) const {
  std::vector<uint8_t> payload;
  if (reply.echo_command) payload.push_back(r.command);
  payload.insert(payload.end(), reply.data.begin(), reply.data.end());
  // RQF replies get their own start byte, while the end byte further down still follows the start
  // of the request.
  const uint8_t start = kind_of(r.frame_type) == Kind::Other ? kRqfStart : r.start;
  std::vector<uint8_t> f{start, r.sequence, address_, 0, 0, 0, r.frame_type, reply.status};
  if (agent_in_header) {
    f[3] = agent_code_[0];
    f[4] = agent_code_[1];
    f[5] = agent_code_[2];
  }
  const size_t length = payload.size();
  // The reply header has a status byte at 7, so check and length sit one place later than in a
  // request. A payload of 3 bytes gives FC 03. A zero length byte marks the long form, so a short
  // payload must not be empty; the command echo or the poll's count byte sees to that.
  if (length <= 255) {
    f.push_back(static_cast<uint8_t>(~length));
    f.push_back(static_cast<uint8_t>(length));
  } else {
    const auto lo = static_cast<uint8_t>(length), hi = static_cast<uint8_t>(length >> 8);
    f.push_back(static_cast<uint8_t>(~(lo ^ hi)));
    f.push_back(0);
    f.push_back(lo);
    f.push_back(hi);
  }
  f.insert(f.end(), payload.begin(), payload.end());
  // Computed while the agent bytes are still plain, then used as the key by hide_agent. Swapping
  // these steps would break both the check and the scramble.
  const uint16_t crc = core::crc16_arc(f.data(), static_cast<int32_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  f.push_back(r.start == kHostStartAlt ? kEndAlt : kEnd);
  if (!zero3(&f[3])) hide_agent(f);
  return f;
}

// Hands over as many queued events as fit one short frame; they leave the queue.
Reply KacController::poll(const Request&) {
  Reply reply;
  reply.echo_command = false;
  // Byte 0 counts the records and is raised as each one is added, so an empty queue answers with a
  // single zero.
  reply.data.push_back(0);
  while (!events.empty() && reply.data[0] < 255) {
    const Event& e = events.front();
    if (!e.record.empty()) {  // a record of the controller's model, as stored
      // A record that no longer fits stays at the front of the queue for the next poll.
      if (reply.data.size() + e.record.size() > 255) break;
      reply.data.insert(reply.data.end(), e.record.begin(), e.record.end());
      ++reply.data[0];
      events.pop_front();
      continue;
    }
    // Seven bytes surround the body: length, flag, event and four of date-time. With 10 card bytes
    // a record takes 17 and its length byte says 16, not counting itself. Fourteen such records
    // make 239 bytes with the count; a fifteenth would reach 256 and has to wait.
    const size_t record = 7 + e.body.size();
    if (reply.data.size() + record > 255) break;
    reply.data.push_back(static_cast<uint8_t>(record - 1));
    reply.data.push_back(e.flag);
    reply.data.push_back(e.event);
    for (int i = 0; i < 4; ++i) reply.data.push_back(static_cast<uint8_t>(e.date_time >> (8 * i)));
    reply.data.insert(reply.data.end(), e.body.begin(), e.body.end());
    ++reply.data[0];
    // Removed only after copying, since e refers to the front element.
    events.pop_front();
  }
  return reply;
}

namespace {

std::array<uint8_t, 3> agent_option(const Options& options) {
  std::array<uint8_t, 3> code{};
  if (auto it = options.find("agent"); it != options.end()) {
    // Read as hexadecimal, so "123456" gives 12 34 56. Text that does not start with a number
    // gives zeros, as does a missing option.
    const unsigned long v = std::strtoul(it->second.c_str(), nullptr, 16);
    code = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
  return code;
}

// A few events of each shape, for a controller served from the command line.
void queue_sample_events(KacController& c, int count) {
  for (int i = 0; i < count; ++i) {
    Event e;
    e.date_time = sample_packed_time(static_cast<uint32_t>(i));
    if (i % 2 == 0) {
      // The high digit A must equal the body's 10 bytes, and the low three bits give door 2.
      e.flag = 0xA2;  // 10 card bytes, door 2
      e.event = 0x01;
      e.body = {0, 0, 0, 0, 0, 0xBC, 0x61, static_cast<uint8_t>(0x4E + i), 0, 0};
    } else {
      e.flag = 0x08;  // no card: door state bytes shown
      e.event = 0x20;
      e.body = {0x11, 0x22};
    }
    // Added without the lock, which is fine only because no session has been started on this
    // controller yet.
    c.events.push_back(e);
  }
}

}  // namespace

QELTA_SIM_DEVICE("kac",
                 "KAC access controller (options: address=1 agent=hex6 events=N "
                 "model=kac|kac67|jxt|wvk)",
                 [](const Options& options) -> Session {
                   uint8_t address = 1;
                   if (auto it = options.find("address"); it != options.end())
                     address = static_cast<uint8_t>(std::atoi(it->second.c_str()));
                   std::string model = "kac";
                   if (auto it = options.find("model"); it != options.end()) model = it->second;
                   auto controller = std::make_shared<KacController>(address, agent_option(options), model);
                   if (auto it = options.find("events"); it != options.end()) {
                     const int count = std::atoi(it->second.c_str());
                     // Other models store poll records in their own layouts, so their samples come
                     // from a separate function.
                     if (model == "kac")
                       queue_sample_events(*controller, count);
                     else
                       queue_model_sample_events(*controller, model, count);
                   }
                   return KacController::shared_session(controller);
                 });

}  // namespace qelta::sim::kac
