#include "sim/dlm/reader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "qelta/codecs.h"
#include "sim/registry.h"

namespace qelta::sim::dlm {
namespace {

constexpr uint8_t kStart = 0x24, kEndOfText = 0x03;
constexpr uint8_t kRead = 0x00, kWrite = 0x01, kPoll = 0x10, kRestart = 0x11;
constexpr uint8_t kOk = 0x00, kRefused = 0x01, kBadLength = 0x05;
constexpr size_t kHeader = 8;         // up to and with the command byte
constexpr size_t kMaxPollData = 243;  // the host reads at most 256 bytes of a poll reply
constexpr size_t kTemplateSize = 386;

std::vector<uint8_t> frame(uint8_t address, uint8_t kind, uint8_t command, uint8_t status,
                           uint8_t aux, const std::vector<uint8_t>& data) {
  const uint8_t length = static_cast<uint8_t>(data.size() + 1);
  std::vector<uint8_t> f = {kStart, 0x00, address, 0x00, kind, command, status, 0x00, length, aux};
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(kEndOfText);
  const uint16_t crc = core::crc16_arc(f.data(), static_cast<int32_t>(f.size()));
  f.push_back(static_cast<uint8_t>(crc & 0xFF));
  f.push_back(static_cast<uint8_t>(crc >> 8));
  return f;
}

}  // namespace

Reader::Reader(uint8_t address)
    : address_(address), card_parameters_(10, 0), finger_parameters_(8, 0) {
  const char code[] = "DLM-0001";
  std::copy(code, code + 8, release_code_);
}

Session Reader::session() {
  return [this](Stream& link) {
    std::vector<uint8_t> pending;
    uint8_t chunk[512];
    for (;;) {
      const int n = link.read(chunk, sizeof chunk, 100);
      if (n < 0) return;
      pending.insert(pending.end(), chunk, chunk + n);
      // Take every whole request off the front; skip bytes that cannot start one.
      for (;;) {
        const auto start = std::find(pending.begin(), pending.end(), kStart);
        pending.erase(pending.begin(), start);
        if (pending.size() < 7) break;
        if (pending[6] == 0 || pending[5] != static_cast<uint8_t>(~pending[6])) {
          pending.erase(pending.begin());
          continue;
        }
        const size_t total = static_cast<size_t>(pending[6]) + 10;
        if (pending.size() < total) break;
        Reply reply;
        const bool whole = answer(pending.data(), total, reply);
        if (!whole) {
          pending.erase(pending.begin());  // a damaged request: look for the next one
          continue;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(total));
        if (reply.frame.empty()) continue;  // addressed to another reader on the bus
        if (reply.cuts.empty())
          link.write(reply.frame);
        else
          link.write_in_pieces(reply.frame, reply.cuts, reply.gap_ms);
      }
    }
  };
}

bool Reader::answer(const uint8_t* request, size_t length, Reply& reply) {
  if (request[length - 3] != kEndOfText || !core::crc16_arc_matches(request, length - 2)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (request[2] != address_) return true;
  Request r{request[4], request[7], std::vector<uint8_t>(request + kHeader, request + length - 3)};
  requests_.push_back(r);
  const uint8_t replying_address = address_;  // a new device ID takes effect after this reply
  uint8_t status = kOk, aux = 0;
  const auto data = handle(r, status, aux);
  if (forced_replies_ > 0) {
    --forced_replies_;
    status = forced_status_;
  }
  reply.frame = frame(replying_address, r.kind, r.command, status, aux, data);
  if (corrupt_ > 0) {
    --corrupt_;
    reply.frame.back() ^= 0x5A;
  }
  reply.cuts = cuts_;
  reply.gap_ms = gap_ms_;
  return true;
}

std::vector<uint8_t> Reader::handle(const Request& r, uint8_t& status, uint8_t& aux) {
  switch (r.kind) {
    case kRead:
      return handle_read(r.command, status);
    case kWrite:
      return handle_write(r, status);
    case kPoll:
      return poll(aux);
    case kRestart:
      ++restarts_;
      reported_ = 0;
      led_ = buzzer_ = 0;
      return {};
    default:
      status = kRefused;
      return {};
  }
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

std::vector<uint8_t> Reader::handle_read(uint8_t command, uint8_t& status) {
  switch (command) {
    case 0x04:
      return {status_[0], status_[1]};
    case 0x64:
      return parameter_block();
    case 0x36:
      return card_parameters_;
    case 0x37:
      return finger_parameters_;
    case 0x4A: {
      if (scans_ < 2) {
        status = kRefused;
        return {};
      }
      std::vector<uint8_t> data = {0x57, 0x4D, 0x46, 0x01,
                                   static_cast<uint8_t>(kTemplateSize >> 8)};
      data.insert(data.end(), template_.begin(), template_.end());
      return data;
    }
    default:
      status = kRefused;
      return {};
  }
}

std::vector<uint8_t> Reader::handle_write(const Request& r, uint8_t& status) {
  const auto& d = r.data;
  const auto wants = [&](size_t n) {
    if (d.size() == n) return true;
    status = kBadLength;
    return false;
  };
  switch (r.command) {
    case 0x00:  // drop the oldest event or card the last poll reported
    case 0x05:
      if (!wants(1)) break;
      if (reported_ == 0) {
        status = kRefused;
        break;
      }
      records_.pop_front();
      --reported_;
      break;
    case 0x04:
      if (wants(2)) std::copy(d.begin(), d.end(), status_);
      break;
    case 0x16:
      std::fill(release_code_, release_code_ + 10, 0);
      std::copy(d.begin(), d.begin() + static_cast<long>(std::min<size_t>(d.size(), 10)),
                release_code_);
      break;
    case 0x17:
      if (wants(4)) {
        led_ = d[2];
        buzzer_ = d[3];
      }
      break;
    case 0x18:
      if (wants(1)) duplex_time_ = d[0];
      break;
    case 0x36:
      if (wants(10)) card_parameters_ = d;
      break;
    case 0x37:
      if (wants(8)) finger_parameters_ = d;
      break;
    case 0x38:
      if (wants(1)) security_ = d[0];
      break;
    case 0x3A:
      pass_through_ = d;
      break;
    case 0x4A:
      scans_ = 0;
      template_.clear();
      break;
    case 0x4B:
      scans_ = 1;
      break;
    case 0x4C:
      if (scans_ != 1) {
        status = kRefused;
        break;
      }
      scans_ = 2;
      template_.resize(kTemplateSize);
      for (size_t i = 0; i < kTemplateSize; ++i) template_[i] = static_cast<uint8_t>(i * 7 + 3);
      break;
    case 0x5A:
      if (wants(1)) address_ = d[0];
      break;
    default:
      status = kRefused;
  }
  return {};
}

std::vector<uint8_t> Reader::poll(uint8_t& count) {
  std::vector<uint8_t> data;
  size_t taken = 0;
  for (const auto& record : records_) {
    if (taken == static_cast<size_t>(records_per_poll_) ||
        data.size() + record.size() > kMaxPollData)
      break;
    data.insert(data.end(), record.begin(), record.end());
    ++taken;
  }
  reported_ = taken;
  count = static_cast<uint8_t>(taken);
  if (data.size() < 5) data.resize(5, 0x00);  // the length byte of a poll reply is at least 6
  return data;
}

void Reader::push_record(std::vector<uint8_t> body) {
  std::lock_guard<std::mutex> guard(lock_);
  ++sequence_;
  std::vector<uint8_t> record = {static_cast<uint8_t>(sequence_ & 0xFF),
                                 static_cast<uint8_t>(sequence_ >> 8), 0x01};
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
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

void Reader::set_records_per_poll(int count) {
  std::lock_guard<std::mutex> guard(lock_);
  records_per_poll_ = std::clamp(count, 0, 255);
}

void Reader::split_replies(const std::vector<size_t>& cuts, int gap_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  cuts_ = cuts;
  gap_ms_ = gap_ms;
}

void Reader::corrupt_crc(int replies) {
  std::lock_guard<std::mutex> guard(lock_);
  corrupt_ = replies;
}

void Reader::answer_status(uint8_t status, int replies) {
  std::lock_guard<std::mutex> guard(lock_);
  forced_status_ = status;
  forced_replies_ = replies;
}

std::vector<Reader::Request> Reader::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void Reader::clear_requests() {
  std::lock_guard<std::mutex> guard(lock_);
  requests_.clear();
}

#define QELTA_SIM_DLM_GETTER(type, name, expr) \
  type Reader::name() const {                  \
    std::lock_guard<std::mutex> guard(lock_);  \
    return expr;                               \
  }
QELTA_SIM_DLM_GETTER(uint8_t, address, address_)
QELTA_SIM_DLM_GETTER(uint8_t, led, led_)
QELTA_SIM_DLM_GETTER(uint8_t, buzzer, buzzer_)
QELTA_SIM_DLM_GETTER(int, restarts, restarts_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, card_parameters, card_parameters_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, finger_parameters, finger_parameters_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, pass_through, pass_through_)
QELTA_SIM_DLM_GETTER(std::vector<uint8_t>, release_code,
                     std::vector<uint8_t>(release_code_, release_code_ + 10))
#undef QELTA_SIM_DLM_GETTER

namespace {

// qelta-sim dlm [address=N] [cards=N]: a reader with N card reads waiting.
QELTA_SIM_DEVICE(
    "dlm", "DLM card and fingerprint reader (address=1, cards=0)",
    [](const Options& options) -> Session {
      const auto option = [&](const char* key, int fallback) {
        const auto it = options.find(key);
        return it == options.end() ? fallback : std::atoi(it->second.c_str());
      };
      auto reader = std::make_shared<Reader>(static_cast<uint8_t>(option("address", 1)));
      for (int i = 0; i < std::clamp(option("cards", 0), 0, 1000); ++i)
        reader->add_card(0x02, {0x12, 0x34, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
      return [reader](Stream& link) { reader->session()(link); };
    });

}  // namespace
}  // namespace qelta::sim::dlm
