#include "sim/dlm/reader.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "qelta/codecs.h"
#include "sim/link/serve.h"
#include "sim/registry.h"

namespace qelta::sim::dlm {
namespace {

constexpr uint8_t kStart = 0x24, kEndOfText = 0x03, kRfsimStart = 0x02;
constexpr uint8_t kOk = 0x00, kRefused = 0x01, kBadLength = 0x05;
constexpr size_t kHeader = 8;         // up to and with the command byte
// A poll reply has 10 bytes before the data and 3 after it, so 243 data bytes make exactly 256.
constexpr size_t kMaxPollData = 243;  // the host reads at most 256 bytes of a poll reply
constexpr size_t kTemplateSize = 386;
constexpr uint8_t kPassThrough = 0x3A;

std::vector<uint8_t> frame(uint8_t address, uint8_t kind, uint8_t command, const Reader::Reply& reply,
                           const Fault& fault) {
  const uint8_t status = fault.status >= 0 ? static_cast<uint8_t>(fault.status) : reply.status;
  // A lying length byte claims the most a frame can hold, whatever it carries.
  const uint8_t length = fault.inflate_length ? uint8_t{0xFF} : static_cast<uint8_t>(reply.data.size() + 1);
  std::vector<uint8_t> f = {kStart, 0x00, address, 0x00, kind, command, status, 0x00, length, reply.aux};
  f.insert(f.end(), reply.data.begin(), reply.data.end());
  f.push_back(kEndOfText);
  // The CRC covers the frame from 24 up to and with 03 and goes out low byte first, so the fault
  // below damages its high byte.
  const uint16_t crc = core::crc16_arc(f.data(), static_cast<int32_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  if (fault.bad_check) f.back() ^= 0x5A;
  return f;
}

// Kind in the high byte, command in the low one: write 3A becomes 013A.
uint16_t key_of(uint8_t kind, uint8_t command) { return static_cast<uint16_t>(kind << 8 | command); }

// A write that takes exactly `n` data bytes answers status 05 to any other count.
bool wants(const Reader::Request& r, size_t n, Reader::Reply& reply) {
  if (r.data.size() == n) return true;
  reply.status = kBadLength;
  return false;
}

// What an RF-SIM request frame on the line needs: 0 when more bytes are needed to tell, -1 when
// the bytes cannot start one.
long rfsim_length(std::span<const uint8_t> in) {
  if (in.size() < 3) return 0;
  if (in[1] != 0x00) return -1;
  return in[2] + 5L;
}

}  // namespace

Reader::Reader(uint8_t address) : address_(address), card_parameters_(10, 0), finger_parameters_(8, 0) {
  const char code[] = "DLM-0001";
  std::copy(code, code + 8, release_code_);
  install_commands();
}

Reader::Handler Reader::on(uint8_t kind, uint8_t command, Handler handler) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  Handler& slot = handlers_[key_of(kind, command)];
  // After the swap `handler` holds the earlier entry, or an empty function when the slot was new,
  // so a caller can wrap or restore it.
  std::swap(slot, handler);
  return handler;
}

void Reader::attach_rfsim(RfsimModule module) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  rfsim_ = std::move(module);
}

// The reader's own commands; each handler reads or changes the reader's state.
void Reader::install_commands() {
  const auto read = [this](uint8_t command, std::function<std::vector<uint8_t>()> value) {
    on(kReadRequest, command, [value](Reader&, const Request&) { return Reply{kOk, value()}; });
  };
  read(0x04, [this] { return std::vector<uint8_t>{status_[0], status_[1]}; });
  read(0x64, [this] { return parameter_block(); });
  read(0x36, [this] { return card_parameters_; });
  read(0x37, [this] { return finger_parameters_; });
  on(kReadRequest, 0x4A, [](Reader& me, const Request&) {
    if (me.scans_ < 2) return Reply{kRefused, {}};
    // The data is 5 + 386 = 391 bytes, so the one-byte length in frame() keeps the low byte of
    // 392, 88 hex. The fifth byte here is the high byte of the template size, 01.
    Reply reply{kOk, {0x57, 0x4D, 0x46, 0x01, static_cast<uint8_t>(kTemplateSize >> 8)}};
    reply.data.insert(reply.data.end(), me.template_.begin(), me.template_.end());
    return reply;
  });
  on(kReadRequest, kPassThrough, [](Reader& me, const Request&) {
    if (me.rfsim_answer_.empty()) return Reply{kRefused, {}};
    return Reply{kOk, me.rfsim_answer_};
  });

  // Writes of a fixed number of bytes into one setting.
  const auto set = [this](uint8_t command, size_t n, std::function<void(const Request&)> store) {
    on(kWriteRequest, command, [n, store](Reader&, const Request& r) {
      Reply reply;
      // `store` runs after the length check, so the setters below may index the data without
      // checks of their own.
      if (wants(r, n, reply)) store(r);
      return reply;
    });
  };
  set(0x04, 2, [this](const Request& r) { std::copy(r.data.begin(), r.data.end(), status_); });
  set(0x17, 4, [this](const Request& r) {
    led_ = r.data[2];
    buzzer_ = r.data[3];
  });
  set(0x18, 1, [this](const Request& r) { duplex_time_ = r.data[0]; });
  set(0x36, 10, [this](const Request& r) { card_parameters_ = r.data; });
  set(0x37, 8, [this](const Request& r) { finger_parameters_ = r.data; });
  set(0x38, 1, [this](const Request& r) { security_ = r.data[0]; });
  set(0x5A, 1, [this](const Request& r) { address_ = r.data[0]; });
  set(0x3F, 1, [this](const Request& r) { rfsim_mode_ = r.data[0]; });
  set(0x41, 33, [this](const Request& r) { rfsim_parameters_ = r.data; });
  on(kWriteRequest, 0x16, [](Reader& me, const Request& r) {
    // Unlike the fixed-length settings this takes any length: a shorter code is filled up with
    // zeros and a longer one is cut at ten bytes.
    std::fill(me.release_code_, me.release_code_ + 10, 0);
    std::copy(r.data.begin(), r.data.begin() + static_cast<long>(std::min<size_t>(r.data.size(), 10)),
              me.release_code_);
    return Reply{};
  });
  // Drops the oldest event or card the last poll reported.
  const Handler drop = [](Reader& me, const Request& r) {
    Reply reply;
    if (!wants(r, 1, reply)) return reply;
    // `reported_` never exceeds the queue's size, because poll() counts records from the front and
    // new ones join at the back. Refusing at zero therefore also keeps pop_front() off an empty
    // queue.
    if (me.reported_ == 0) return Reply{kRefused, {}};
    me.records_.pop_front();
    --me.reported_;
    return reply;
  };
  on(kWriteRequest, 0x00, drop);
  on(kWriteRequest, 0x05, drop);
  on(kWriteRequest, kPassThrough, [](Reader& me, const Request& r) { return me.pass_through_write(r); });
  on(kWriteRequest, 0x4A, [](Reader& me, const Request&) {
    me.scans_ = 0;
    me.template_.clear();
    return Reply{};
  });
  on(kWriteRequest, 0x4B, [](Reader& me, const Request&) {
    // A new first scan also puts a finished template out of reach: read 4A is refused until 4C has
    // run again.
    me.scans_ = 1;
    return Reply{};
  });
  on(kWriteRequest, 0x4C, [](Reader& me, const Request&) {
    if (me.scans_ != 1) return Reply{kRefused, {}};
    me.scans_ = 2;
    me.template_.resize(kTemplateSize);
    // A fixed pattern modulo 256, the same at each enrolment: 03, 0A, 11 and so on, with FF at
    // index 36 and 06 at index 37.
    for (size_t i = 0; i < kTemplateSize; ++i) me.template_[i] = static_cast<uint8_t>(i * 7 + 3);
    return Reply{};
  });

  on(kPollRequest, 0x00, [](Reader& me, const Request&) { return me.poll(); });
  on(kRestartRequest, 0x00, [](Reader& me, const Request&) {
    ++me.restarts_;
    // The records stay queued; with the count cleared they cannot be dropped until a poll reports
    // them again.
    me.reported_ = 0;
    me.led_ = me.buzzer_ = 0;
    return Reply{};
  });
}

Session Reader::session() {
  return [this](Stream& link) {
    sim::serve(link, {.size = [this](std::span<const uint8_t> in) { return size_request(in); },
                      .answer = [this](std::span<const uint8_t> request) -> std::optional<Answer> {
                        const bool rf = request[0] == kRfsimStart;
                        Answer a;
                        a.fault = faults_.next();
                        a.reply = rf ? answer_rfsim({request.begin(), request.end()}, a.fault)
                                     : answer(request.data(), request.size(), a.fault);
                        if (a.reply.empty()) return std::nullopt;  // for another reader on the bus
                        return a;
                      }});
  };
}

// A whole request at the front of `in`; bytes that cannot start one, and damaged requests, are
// skipped.
Sizing Reader::size_request(std::span<const uint8_t> in) const {
  const auto can_start = [this](uint8_t b) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return b == kStart || (rfsim_ && b == kRfsimStart);
  };
  if (!can_start(in[0]))
    return Sizing::skip(static_cast<size_t>(std::find_if(in.begin(), in.end(), can_start) - in.begin()));
  long total = 0;
  if (in[0] == kRfsimStart) {
    total = rfsim_length(in);
  } else if (in.size() >= 7) {
    const bool framed = in[6] != 0 && in[5] == static_cast<uint8_t>(~in[6]);
    total = framed ? in[6] + 10L : -1;
  }
  if (total < 0) return Sizing::skip(1);
  if (total == 0 || in.size() < static_cast<size_t>(total)) return Sizing::need();
  const auto size = static_cast<size_t>(total);
  const bool whole = in[0] == kRfsimStart ? in[size - 1] == kEndOfText
                                          : in[size - 3] == kEndOfText && core::crc16_arc_matches(in.data(), size - 2);
  return whole ? Sizing::frame(size) : Sizing::skip(1);
}

std::vector<uint8_t> Reader::answer(const uint8_t* request, size_t length, const Fault& fault) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (request[2] != address_) return {};
  Request r{request[4], request[7], std::vector<uint8_t>(request + kHeader, request + length - 3)};
  requests_.add(r);
  const uint8_t replying_address = address_;  // a new device ID takes effect after this reply
  Reply reply{kRefused, {}};
  const auto h =
      handlers_.find(key_of(r.kind, r.kind == kPollRequest || r.kind == kRestartRequest ? uint8_t{0x00} : r.command));
  if (h != handlers_.end()) reply = h->second(*this, r);
  return frame(replying_address, r.kind, r.command, reply, fault);
}

std::vector<uint8_t> Reader::answer_rfsim(const std::vector<uint8_t>& frame, const Fault& fault) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The module runs under the reader's lock, so it must not wait for another thread that needs the
  // reader.
  return rfsim_ ? rfsim_(frame, fault) : std::vector<uint8_t>{};
}

// The serial pass-through: a line for the device behind the reader. An RF-SIM frame goes to the
// RF-SIM module, whose answer waits for the read 3A.
Reader::Reply Reader::pass_through_write(const Request& r) {
  pass_through_ = r.data;
  const auto& d = r.data;
  // The length must match exactly; other lines are kept in `pass_through_` but leave the earlier
  // module answer as it was. A default fault is passed because the queued one is applied to this
  // write's own reply.
  if (rfsim_ && d.size() >= 5 && d[0] == kRfsimStart && rfsim_length(d) == static_cast<long>(d.size()) &&
      d.back() == kEndOfText)
    rfsim_answer_ = rfsim_(d, Fault{});
  return Reply{};
}

std::vector<uint8_t> Reader::parameter_block() const {
  // 31 bytes: model and firmware, the release code at 12, the duplex time at 22, the finger
  // security level at 30.
  static constexpr uint8_t kModel[] = {'D', 'L', 'M', '5', '7', 0x00, 0x02, 0x01};
  std::vector<uint8_t> block(31, 0x00);
  std::copy(kModel, kModel + sizeof kModel, block.begin());
  std::copy(release_code_, release_code_ + 10, block.begin() + 12);
  block[22] = duplex_time_;
  block[30] = security_;
  return block;
}

Reader::Reply Reader::poll() {
  Reply reply;
  size_t taken = 0;
  for (const auto& record : records_) {
    // A record that would take the data past 243 bytes ends the list, so none is split. Records
    // with 20 card bytes take 26 each: nine would fit (234), but the default limit stops at eight.
    if (taken == static_cast<size_t>(records_per_poll_) || reply.data.size() + record.size() > kMaxPollData) break;
    reply.data.insert(reply.data.end(), record.begin(), record.end());
    ++taken;
  }
  // Overwrites rather than adds, since a poll starts at the front again and repeats records not
  // yet dropped.
  reported_ = taken;
  reply.aux = static_cast<uint8_t>(taken);
  // The length byte of a poll reply is at least 6.
  if (reply.data.size() < 5) reply.data.resize(5, 0x00);
  return reply;
}

void Reader::push_record(std::vector<uint8_t> body) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ++sequence_;
  // The number starts at 1 and goes low byte first, so record 258 begins 02 01; after 65535 it
  // wraps to 0.
  std::vector<uint8_t> record = {static_cast<uint8_t>(sequence_ & 0xFF), static_cast<uint8_t>(sequence_ >> 8), 0x01};
  record.insert(record.end(), body.begin(), body.end());
  records_.push_back(std::move(record));
}

void Reader::add_event(uint16_t value) {
  push_record({0x00, static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)});
}

void Reader::add_card(uint8_t subtype, const std::vector<uint8_t>& card) {
  std::vector<uint8_t> body = {0x05, subtype};
  if (subtype == 0x01 || subtype == 0x02 || subtype == 0x05) {
    const size_t n = std::min<size_t>(card.size(), 20);
    body.push_back(static_cast<uint8_t>(n));
    body.insert(body.end(), card.begin(), card.begin() + static_cast<long>(n));
  } else {
    body.push_back(card.size() > 0 ? card[0] : 0x00);
    body.push_back(card.size() > 1 ? card[1] : 0x00);
  }
  push_record(std::move(body));
}

void Reader::add_raw_record(const std::vector<uint8_t>& body) { push_record(body); }

size_t Reader::pending() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return records_.size();
}

void Reader::set_records_per_poll(int count) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The upper bound is what the reply's one-byte record count can hold; 0 makes polls report
  // nothing.
  records_per_poll_ = std::clamp(count, 0, 255);
}

void Reader::add_fault(const Fault& fault) { faults_.add(fault); }

std::vector<Reader::Request> Reader::requests() const { return requests_.entries(); }

void Reader::clear_requests() { requests_.clear(); }

#define QELTA_SIM_DLM_GETTER(type, name, expr)          \
  type Reader::name() const {                           \
    std::lock_guard<std::recursive_mutex> guard(lock_); \
    return expr;                                        \
  }
QELTA_SIM_DLM_GETTER(uint8_t, address, address_)
QELTA_SIM_DLM_GETTER(uint8_t, led, led_)
QELTA_SIM_DLM_GETTER(uint8_t, buzzer, buzzer_)
QELTA_SIM_DLM_GETTER(int, restarts, restarts_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, card_parameters, card_parameters_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, finger_parameters, finger_parameters_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, pass_through, pass_through_)
QELTA_SIM_DLM_GETTER(uint8_t, rfsim_mode, rfsim_mode_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, rfsim_parameters, rfsim_parameters_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, release_code, std::vector<uint8_t>(release_code_, release_code_ + 10))
#undef QELTA_SIM_DLM_GETTER

namespace {

// qelta-sim dlm [address=N] [cards=N]: a reader with N card reads waiting.
QELTA_SIM_DEVICE("dlm", "DLM card and fingerprint reader (address=1, cards=0)", [](const Options& options) -> Session {
  const auto option = [&](const char* key, int fallback) {
    const auto it = options.find(key);
    return it == options.end() ? fallback : std::atoi(it->second.c_str());
  };
  auto reader = std::make_shared<Reader>(static_cast<uint8_t>(option("address", 1)));
  // The index in the last two bytes keeps the card numbers distinct: index 258 ends in 01 02.
  for (int i = 0; i < std::clamp(option("cards", 0), 0, 1000); ++i)
    reader->add_card(0x02, {0x12, 0x34, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
  // The captured pointer keeps the reader alive, as session() itself holds just a plain `this`.
  return [reader](Stream& link) { reader->session()(link); };
});

}  // namespace
}  // namespace qelta::sim::dlm
