#include "sim/dlm/v2t/reader.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qelta/codecs.h"
#include "sim/link/serve.h"
#include "sim/registry.h"

namespace qelta::sim::v2t {
namespace {

constexpr size_t kBlock = 16;
constexpr size_t kHeader = 3;
constexpr size_t kMaxData = 637;  // what fits the host's 640-byte work area
constexpr size_t kSeedBytes = 512;
constexpr uint8_t kStart = 0x1F, kBeep = 0x10, kLed = 0x11, kVersion = 0x14, kBank = 0x1C, kTemplate = 0x15;
constexpr uint16_t kBanks = 10;

size_t whole_blocks(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

// ---- The reader's key derivation ----

// The sixteen byte operations, by code.
uint8_t apply(unsigned code, uint8_t t, uint8_t o) {
  const unsigned T = t, O = o;
  unsigned r = 0;
  switch (code) {
    case 0x0:
      r = T ^ O;
      break;
    case 0x1:
      r = T + O;
      break;
    case 0x2:
      r = T + 256 - O;
      break;
    case 0x3:
      r = T ? 1 : 0;
      break;
    case 0x4:
      r = T ? 0x80 : 0;
      break;
    case 0x5:
      r = T * O;
      break;
    case 0x6:
      r = (0xFF - T) ^ O;
      break;
    case 0x7:
      r = T ^ (0xFF - O);
      break;
    case 0x8:
      r = 0xFF - T;
      break;
    case 0x9:
    case 0xB:
      r = (T * 16) | (O / 16);
      break;
    case 0xA:
      r = (T / 16) | (O * 16);
      break;
    case 0xC:
      r = T << (O % 4);
      break;
    case 0xD:
      r = T >> (O / 64);
      break;
    case 0xE:
      r = O << (T % 4);
      break;
    case 0xF:
      r = O >> (T / 64);
      break;
  }
  return static_cast<uint8_t>(r & 0xFF);
}

std::array<uint8_t, 16> derive(const uint8_t* seed, const BitPermutation& permutation) {
  uint8_t work[kSeedBytes] = {};
  for (unsigned byte = 0; byte < kSeedBytes; ++byte)
    for (unsigned b = 0; b < 8; ++b) {
      if (!(seed[byte] & (0x80u >> b))) continue;
      const unsigned index = byte * 8 + b;
      unsigned to = 0;
      for (unsigned j = 0; j < 12; ++j) to |= ((index >> j) & 1u) << permutation[j];
      work[to / 8] |= static_cast<uint8_t>(0x80u >> (to % 8));
    }
  for (unsigned pass = 0; pass < 10; ++pass) {
    const uint8_t* codes = work + 16 + 48 * pass;
    const uint8_t* operands = codes + 16;
    for (unsigned half = 0; half < 2; ++half)
      for (unsigned k = 0; k < 16; ++k) {
        const uint8_t pair = codes[8 * half + (k & ~1u)];
        work[k] = apply(k % 2 ? pair & 0x0F : pair >> 4, work[k], operands[16 * half + k]);
      }
  }
  std::array<uint8_t, 16> key{};
  for (unsigned k = 0; k < 16; ++k) key[k] = work[k] ^ work[kSeedBytes - 16 + k];
  return key;
}

// ---- Commands ----

Reply failure(uint8_t error) { return {{}, error}; }

Reply beep_command(Reader& r, const Request& q) {
  if (q.data.size() != 3 || q.data[0] != 0x02 || q.data[1] != 0x00) return failure(kWrongLength);
  r.beep_values.push_back(q.data[2]);
  return {};
}

Reply led_command(Reader& r, const Request& q) {
  const size_t wanted = q.data.size() >= 2 && q.data[1] == 2 ? 4 : 2;
  if (q.data.size() != wanted) return failure(kWrongLength);
  r.led_state = {q.data[0], q.data[1], wanted == 4 ? q.data[2] : uint8_t{0}};
  return {};
}

Reply version_command(Reader& r, const Request& q) {
  if (q.data.size() != 1) return failure(kWrongLength);
  return {Bytes(r.version_text.begin(), r.version_text.end())};
}

Reply bank_command(Reader& r, const Request& q) {
  if (q.data.size() != 2) return failure(kWrongLength);
  const uint16_t number = core::get_be16(q.data.data());
  if (number >= kBanks) return failure(kNoSuchBank);
  r.current_bank = number;
  return {};
}

Reply template_command(Reader& r, const Request& q) {
  if (!q.data.empty()) return failure(kWrongLength);
  Bytes data = {0x00};
  const Bytes t = r.template_of(r.current_bank);
  data.insert(data.end(), t.begin(), t.end());
  data.insert(data.end(), {0x5A, 0xA5, 0x00, 0x00});  // the reader's trailer
  return {data};
}

}  // namespace

// The reader's Camellia-128 unit, one key at a time.
class Reader::Cipher {
 public:
  explicit Cipher(const std::array<uint8_t, 16>& key) : in_(EVP_CIPHER_CTX_new()), out_(EVP_CIPHER_CTX_new()) {
    EVP_DecryptInit_ex(in_, EVP_camellia_128_ecb(), nullptr, key.data(), nullptr);
    EVP_EncryptInit_ex(out_, EVP_camellia_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(in_, 0);
    EVP_CIPHER_CTX_set_padding(out_, 0);
  }
  ~Cipher() {
    EVP_CIPHER_CTX_free(in_);
    EVP_CIPHER_CTX_free(out_);
  }
  Bytes open(const uint8_t* data, size_t n) const { return run(in_, data, n); }
  Bytes close(const Bytes& plain) const { return run(out_, plain.data(), plain.size()); }

 private:
  static Bytes run(EVP_CIPHER_CTX* context, const uint8_t* data, size_t n) {
    Bytes out(n);
    int got = 0;
    EVP_CipherUpdate(context, out.data(), &got, data, static_cast<int>(n));
    return out;
  }
  EVP_CIPHER_CTX* in_;
  EVP_CIPHER_CTX* out_;
};

Reader::Reader(const BitPermutation& permutation) : permutation_(permutation) {
  on(kBeep, beep_command);
  on(kLed, led_command);
  on(kVersion, version_command);
  on(kBank, bank_command);
  on(kTemplate, template_command);
}

Reader::~Reader() = default;

Session Reader::session() {
  return [this](Stream& s) { serve(s); };
}

Reader::Handler Reader::on(uint8_t command, Handler handler) {
  std::lock_guard g(lock_);
  std::swap(handlers_[command], handler);
  return handler;
}

void Reader::add_fault(const Fault& fault) { faults_.add(fault); }

bool Reader::take(Bytes& pending, Request& request, Bytes& raw, bool& drop) const {
  drop = false;
  if (pending.size() < kHeader) return false;
  const auto known = [&](uint8_t command) { return command == kStart || handlers_.count(command) != 0; };
  // In plain form: a command this reader knows, with a length that fits.
  const size_t plain_length = kHeader + core::get_be16(pending.data() + 1);
  const bool plain = known(pending[0]) && plain_length <= kHeader + kMaxData;
  if (plain && pending.size() >= plain_length) {
    raw.assign(pending.begin(), pending.begin() + static_cast<long>(plain_length));
    request = {raw[0], Bytes(raw.begin() + kHeader, raw.end()), false};
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(plain_length));
    return true;
  }
  // Enciphered: whole blocks, as many as the deciphered header asks for.
  if (cipher_ && pending.size() >= kBlock) {
    const Bytes first = cipher_->open(pending.data(), kBlock);
    const size_t length = kHeader + core::get_be16(first.data() + 1);
    const size_t wire = whole_blocks(length);
    if (length <= kHeader + kMaxData && (!plain || known(first[0]))) {
      if (pending.size() < wire) return false;
      raw.assign(pending.begin(), pending.begin() + static_cast<long>(wire));
      const Bytes clear = cipher_->open(raw.data(), wire);
      request = {clear[0], Bytes(clear.begin() + kHeader, clear.begin() + static_cast<long>(length)), true};
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(wire));
      return true;
    }
  }
  // A plain request still coming, or too few bytes to tell; anything else is not a request.
  drop = !plain && (pending.size() >= kBlock || pending.size() > kHeader + kMaxData);
  return false;
}

void Reader::serve(Stream& stream) {
  Request taken;  // the request the sizing found, deciphered once
  Bytes taken_raw;
  sim::serve(stream, {.size =
                          [&](std::span<const uint8_t> in) {
                            Bytes pending(in.begin(), in.end());
                            bool drop = false;
                            std::lock_guard g(lock_);
                            if (take(pending, taken, taken_raw, drop)) return Sizing::frame(taken_raw.size());
                            return drop ? Sizing::skip(in.size()) : Sizing::need();
                          },
                      .answer = [&](std::span<const uint8_t>) -> std::optional<Answer> {
                        std::lock_guard g(lock_);
                        raw_requests_.add(taken_raw);
                        requests_.add(taken);
                        Answer a;
                        a.reply = answer(taken, a.fault);
                        if (a.reply.empty()) return std::nullopt;
                        return a;
                      }});
}

// The reply on the wire: the plain reply, zero-filled to whole blocks and enciphered with the
// key in force once the request is handled (the new one after a start).
Bytes Reader::answer(const Request& request, Fault& fault) {
  fault = faults_.next();
  Reply reply;
  if (request.command == kStart) {
    if (request.data.size() == kSeedBytes)
      start(request.data);
    else
      reply = failure(kWrongLength);
  } else {
    const auto handler = handlers_.find(request.command);
    reply = handler == handlers_.end() ? failure(kUnknownCommand) : handler->second(*this, request);
  }
  if (fault.status >= 0) reply = failure(static_cast<uint8_t>(fault.status));
  Bytes plain;
  if (reply.error >= 0) {
    plain = {0x01, 0x00, 0x01, static_cast<uint8_t>(reply.error)};
  } else {
    plain.assign(kHeader + reply.data.size(), 0x00);
    // A lying length field claims far more data than the reply carries.
    core::put_be16(plain.data() + 1, fault.inflate_length ? 0xFFF0u : static_cast<uint32_t>(reply.data.size()));
    std::copy(reply.data.begin(), reply.data.end(), plain.begin() + kHeader);
  }
  if (!cipher_) return {};  // nothing to answer with before the first start
  Bytes wire = seal(plain);
  if (fault.bad_check) wire[1] ^= 0x40;
  return wire;
}

Bytes Reader::seal(const Bytes& plain) const {
  Bytes padded = plain;
  padded.resize(whole_blocks(plain.size()), 0x00);
  return cipher_->close(padded);
}

void Reader::start(const Bytes& seed_block) {
  key_ = derive(seed_block.data(), permutation_);
  cipher_ = std::make_unique<Cipher>(key_);
  ++starts_;
}

bool Reader::has_key() const {
  std::lock_guard g(lock_);
  return cipher_ != nullptr;
}
std::array<uint8_t, 16> Reader::key() const {
  std::lock_guard g(lock_);
  return key_;
}
int Reader::starts() const {
  std::lock_guard g(lock_);
  return starts_;
}
std::vector<Request> Reader::requests() const { return requests_.entries(); }
std::vector<Bytes> Reader::raw_requests() const { return raw_requests_.entries(); }
void Reader::clear_requests() {
  std::lock_guard g(lock_);
  requests_.clear();
  raw_requests_.clear();
}
std::vector<uint8_t> Reader::beeps() const {
  std::lock_guard g(lock_);
  return beep_values;
}
std::array<uint8_t, 3> Reader::led() const {
  std::lock_guard g(lock_);
  return led_state;
}
uint16_t Reader::bank() const {
  std::lock_guard g(lock_);
  return current_bank;
}
Bytes Reader::template_of(uint16_t bank) const {
  Bytes t(kTemplateBytes);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 7 + bank * 13 + 1);
  return t;
}

namespace {

// qelta-sim v2t [permutation=1,7,4,9,5,6,10,2,11,0,8,3] [version=TEXT]: a reader whose key
// derivation uses that bit-position permutation.
QELTA_SIM_DEVICE("v2t", "V2T finger-vein reader, enciphered (permutation=1,7,4,...; version=TEXT)",
                 [](const Options& options) -> Session {
                   BitPermutation permutation = kFactoryPermutation;
                   if (const auto it = options.find("permutation"); it != options.end()) {
                     const char* p = it->second.c_str();
                     for (auto& entry : permutation) {
                       entry = static_cast<uint8_t>(std::strtoul(p, const_cast<char**>(&p), 10) % 12);
                       if (*p == ',') ++p;
                     }
                   }
                   auto reader = std::make_shared<Reader>(permutation);
                   if (const auto it = options.find("version"); it != options.end())
                     reader->version_text = it->second.substr(0, 29);
                   return [reader](Stream& link) { reader->session()(link); };
                 });

}  // namespace
}  // namespace qelta::sim::v2t
