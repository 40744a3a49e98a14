// A simulated V2T finger-vein reader behind a TCP link or on a serial line. It holds the
// session key it derived from the seed block of the last start-encryption request, deciphers
// each request with it (a request whose header reads as a whole frame in plain form is taken as
// it stands), runs the request's command through its command table and enciphers the reply.
// It can be told to misbehave with the shared Fault: `status` answers a failure with that error
// number, `bad_check` damages the ciphertext (the frame has no check bytes of its own),
// `inflate_length` makes the length field claim 0xFFF0 data bytes, the
// line parts (silence, stray bytes, pieces and gaps) as every device does.
//
// Commands: 1F start encryption (512 seed bytes), 10 beep (02 00 value), 11 LED (value, mode,
// and for mode 2 two time bytes), 14 version (00), 1C bank change (bank high byte first; banks
// 0..9), 15 template of the current bank (536 bytes). Unknown commands answer error number 0x02,
// requests of the wrong length 0x03, a bank outside 0..9 0x05.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/stream.h"

namespace qelta::sim::v2t {

using Bytes = std::vector<uint8_t>;
using BitPermutation = std::array<uint8_t, 12>;

// The readers' factory setting, which the host library's default matches.
constexpr BitPermutation kFactoryPermutation{1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8, 3};

constexpr uint8_t kUnknownCommand = 0x02;
constexpr uint8_t kWrongLength = 0x03;
constexpr uint8_t kNoSuchBank = 0x05;
constexpr size_t kTemplateBytes = 536;

struct Request {
  uint8_t command = 0;
  Bytes data;
  bool enciphered = false;
};

// What a handler answers: success with data, or a failure with an error number.
struct Reply {
  Bytes data;
  int error = -1;  // 0..255: failure with this error number
};

class Reader {
 public:
  // Runs with the reader's lock held; it may read and change the members below.
  using Handler = std::function<Reply(Reader&, const Request&)>;

  explicit Reader(const BitPermutation& permutation = kFactoryPermutation);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Serves one link until it closes; the reader must outlive the server that runs it.
  Session session();
  // Replaces the handler of a command and returns the one before.
  Handler on(uint8_t command, Handler handler);
  void add_fault(const Fault& fault);

  // --- what the reader saw and holds (each call takes the lock) ---
  bool has_key() const;
  std::array<uint8_t, 16> key() const;  // the session key (tests compare it with the host's)
  int starts() const;
  std::vector<Request> requests() const;    // as understood, in order
  std::vector<Bytes> raw_requests() const;  // as they came over the line
  // How many older requests the log dropped to keep its limit.
  size_t requests_dropped() const { return requests_.dropped(); }
  void clear_requests();
  std::vector<uint8_t> beeps() const;
  std::array<uint8_t, 3> led() const;  // value, mode, time
  uint16_t bank() const;
  Bytes template_of(uint16_t bank) const;

  // --- members for handlers (guarded by the lock the handler runs under) ---
  std::string version_text = "V2T-FV 1.02 2026";
  std::vector<uint8_t> beep_values;
  std::array<uint8_t, 3> led_state{};
  uint16_t current_bank = 0;

 private:
  class Cipher;
  void serve(Stream& stream);
  // Takes one request off the front of `pending`: false when more bytes are needed (or nothing
  // can be made of them, which `drop` then says).
  bool take(Bytes& pending, Request& request, Bytes& raw, bool& drop) const;
  Bytes answer(const Request& request, Fault& fault);
  Bytes seal(const Bytes& plain) const;
  void start(const Bytes& seed_block);

  mutable std::recursive_mutex lock_;
  BitPermutation permutation_;
  std::unique_ptr<Cipher> cipher_;
  std::array<uint8_t, 16> key_{};
  int starts_ = 0;
  std::map<uint8_t, Handler> handlers_;
  FaultQueue faults_;
  RequestLog<Request> requests_;
  RequestLog<Bytes> raw_requests_;
};

}  // namespace qelta::sim::v2t
