#include "dlm/rfsim/card.h"

#include <cstring>

#include "core/c_args.h"
#include "core/trace.h"
#include "dlm/frame.h"
#include "dlm/rfsim/des.h"
#include "dlm/rfsim/frame.h"
#include "dlm/rfsim/keys.h"
#include "dlm/rfsim/transaction.h"
#include "dlm/transaction.h"
#include "qelta/codecs.h"

namespace qelta::dlm::rfsim {
namespace {

using core::Status;

// Reply capacities of the steps: what each answer needs, with room to spare.
constexpr int32_t kConnectCapacity = 40;
constexpr int32_t kSelectCapacity = 80;
constexpr int32_t kChallengeCapacity = 40;
// The largest capacity of the steps, so it sets the size of the reply buffer callers must provide.
constexpr int32_t kFileCapacity = 120;
constexpr int32_t kSecondFileCapacity = 40;

// 93 in decimal. It is appended after the MAC, so the MAC does not cover it.
constexpr uint8_t kSecuredReadLe = 0x5D;
constexpr uint8_t kParameterCommand = 0x41;
constexpr int32_t kParameterBlock = 32;

// The steps of one card operation on the caller's reply buffer.
class Steps {
 public:
  // The copied CardCall holds pointers, so it shares the caller's buffers. Clearing four bytes at
  // once keeps the start of an older reply from being taken for a new one when the first step
  // fails.
  explicit Steps(const CardCall& call) : call_(call) { std::memset(call.reply, 0, 4); }

  // Sends one request and leaves the answer's length in both *reply_length and previous_. Data
  // needed from an earlier answer must be copied out before the next call, because that call
  // clears it.
  Status send(const Payload& payload, int32_t capacity) {
    if (previous_ > 0) std::memset(call_.reply, 0, static_cast<size_t>(previous_));
    *call_.reply_length = capacity;
    const Status s =
        write_command(call_.channel, payload.bytes, payload.size, call_.reply, call_.reply_length, call_.timeout_ms);
    // Taken on failure too, whatever length write_command left; the operations return at that
    // point, so no later step relies on it.
    previous_ = *call_.reply_length;
    return s;
  }
  Status connect() { return send(connect_payload(wait()), kConnectCapacity); }
  Status select(Apdu application) { return send(apdu_payload().add(apdu(application)), kSelectCapacity); }
  // GET CHALLENGE; the challenge is the first four bytes of the card's answer.
  Status challenge(uint8_t out[kChallenge]) {
    const Status s = send(apdu_payload().add(apdu(Apdu::GetChallenge)), kChallengeCapacity);
    if (!ok(s)) return s;
    // The length must cover the data offset, the four challenge bytes and the trailer. Without
    // this test the copy could take trailer or cleared bytes for the challenge.
    if (*call_.reply_length < kReplyDataOffset + static_cast<int32_t>(kChallenge) + kReplyTrailer)
      return Status::NoData;
    std::memcpy(out, call_.reply + kReplyDataOffset, kChallenge);
    return Status::Ok;
  }

 private:
  // A time-out of 70000 ms becomes 4464 here (70000 - 65536), while write_command still gets the
  // full value.
  uint16_t wait() const { return core::low16(static_cast<int32_t>(call_.timeout_ms)); }

  CardCall call_;
  // Length of the answer now in the buffer. It starts at 0, so the first send clears nothing
  // beyond the constructor's four bytes.
  int32_t previous_ = 0;
};

// The initial value of the update MACs: the challenge, then four zero bytes.
void chained_iv(const uint8_t challenge[kChallenge], uint8_t iv[kBlock]) {
  // The zeros go in first, because the copy fills just the leading half: 01 02 03 04 gives 01 02
  // 03 04 00 00 00 00.
  std::memset(iv, 0, kBlock);
  std::memcpy(iv, challenge, kChallenge);
}

// The key a caller's cryptogram holds, deciphered with the key-encryption key.
bool decipher_key(const uint8_t cryptogram[kKey], Key& out) {
  Key kek;
  fixed_key(FixedKey::KeyEncryption, kek);
  // triple_des_ecb pads even when deciphering, so 16 bytes become 24. The output needs that room,
  // and the first 16 bytes are the key.
  Wiped<padded_size(kKey)> plain;
  const bool done = triple_des_ecb(kek.bytes, cryptogram, kKey, plain.bytes, Direction::Decipher);
  std::memcpy(out.bytes, plain.bytes, kKey);
  // The copy above runs on failure as well, so `out` counts as a key only when this is true.
  return done;
}

// A secured UPDATE BINARY: header, Lc = data + 4, the data, then the retail MAC over all that.
Status secured_update(Steps& steps, std::span<const uint8_t> header, const uint8_t* data, int32_t length,
                      const uint8_t key[kKey], const uint8_t iv[kBlock]) {
  Payload command;
  // Lc includes the MAC: 6 data bytes give 10. The maximum of 242 gives 246, which fits the byte,
  // and a 4-byte header, Lc and 242 data bytes make 247, the longest input retail_mac takes.
  command.add(header).add(static_cast<uint8_t>(length + kMac));
  command.add(std::span<const uint8_t>(data, static_cast<size_t>(length)));
  Wiped<kMac> mac;
  if (!retail_mac(key, iv, command.bytes, static_cast<size_t>(command.size), mac.bytes)) return Status::Transfer;
  // The prefix from apdu_payload() joins after the MAC is computed and is not covered by it;
  // putting it into `command` would change the MAC.
  Payload payload = apdu_payload();
  payload.add(std::span<const uint8_t>(command.bytes, static_cast<size_t>(command.size)));
  payload.add(mac.bytes);
  return steps.send(payload, kFileCapacity);
}

// Which MAC a WRITE KEY carries.
enum class KeyMac { Algorithm1, Retail };

// WRITE KEY: the key record (header and key) enciphered with DES under the first 8 bytes of
// `session` and MACed with a zero initial value.
Status write_key(Steps& steps, std::span<const uint8_t> record_header, const uint8_t new_key[kKey],
                 const uint8_t* session, KeyMac kind) {
  Wiped<kBlock + kKey> record;  // the longest header is 5 bytes
  std::memcpy(record.bytes, record_header.data(), record_header.size());
  std::memcpy(record.bytes + record_header.size(), new_key, kKey);
  const size_t record_size = record_header.size() + kKey;
  Wiped<5 + padded_size(kBlock + kKey)> command;
  const std::span<const uint8_t> header = apdu(Apdu::WriteKey);
  std::memcpy(command.bytes, header.data(), header.size());
  const size_t size = header.size() + padded_size(record_size);
  const uint8_t zero_iv[kBlock] = {};
  Wiped<kMac> mac;
  const bool done = des_ecb(session, record.bytes, record_size, command.bytes + header.size(), Direction::Encipher) &&
                    (kind == KeyMac::Algorithm1 ? mac_algorithm1(session, zero_iv, command.bytes, size, mac.bytes)
                                                : retail_mac(session, zero_iv, command.bytes, size, mac.bytes));
  if (!done) return Status::Transfer;
  Payload payload = apdu_payload();
  payload.add(std::span<const uint8_t>(command.bytes, size)).add(mac.bytes);
  // The enciphered record never shows in the trace: the frame header, A2 33 and the APDU header
  // stand before it. The frame's XOR byte (before the end byte) is masked with it.
  const core::TraceSecret secret(kFrameHeader + 2 + header.size(), padded_size(record_size), 0, 0,
                                 {.from_end = 2, .size = 1});
  const Status s = steps.send(payload, kFileCapacity);
  OPENSSL_cleanse(payload.bytes, sizeof payload.bytes);
  return s;
}

// The main application's key loading: a short session key from `authentication` and the
// challenge, under which the new key travels.
Status load_key(Steps& steps, const uint8_t authentication[kKey], const uint8_t new_key[kKey]) {
  Wiped<kChallenge> challenge;
  // The caller has already selected the application. The session key depends on this challenge, so
  // WRITE KEY follows with no other request in between.
  Status s = steps.challenge(challenge.bytes);
  if (!ok(s)) return s;
  Wiped<kBlock> session;
  if (!short_session_key(authentication, challenge.bytes, session.bytes)) return Status::Transfer;
  return write_key(steps, apdu(Apdu::KeyRecord), new_key, session.bytes, KeyMac::Algorithm1);
}

// nm_entry does no check of its own, so callers test the selector here first. They do so before
// creating Steps, which leaves the reply buffer untouched on a refusal.
bool nm_selector(int32_t selector) { return selector >= 1 && selector <= 3; }

// Relies on three consecutive Apdu enumerators: selector 1 gives `first`, selector 3 gives `first`
// + 2. Reordering them would pick another command without a compile error.
Apdu nm_entry(Apdu first, int32_t selector) { return static_cast<Apdu>(static_cast<int>(first) + selector - 1); }

// The long session key of the NM application.
Status nm_session(Steps& steps, const uint8_t key[kKey], Key& session) {
  // Starts at SELECT and sends no connect, unlike read_card.
  Status s = steps.select(Apdu::SelectNm);
  if (!ok(s)) return s;
  Wiped<kChallenge> challenge;
  s = steps.challenge(challenge.bytes);
  if (!ok(s)) return s;
  return long_session_key(key, challenge.bytes, session.bytes) ? Status::Ok : Status::Transfer;
}

}  // namespace

Status connect_card(const CardCall& call, uint16_t wait) {
  Steps steps(call);
  // The wait value is the caller's here, whereas Steps::connect derives it from the time-out.
  return steps.send(connect_payload(wait), kConnectCapacity);
}

Status disconnect_card(const CardCall& call, uint16_t value) {
  Steps steps(call);
  return steps.send(disconnect_payload(value), kConnectCapacity);
}

Status read_card(const CardCall& call) {
  Steps steps(call);
  Status s;
  // The || chain stops at the first failure, and the assignments inside it leave that step's code
  // in `s`.
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectMain))) return s;
  return steps.send(apdu_payload().add(apdu(Apdu::ReadNumberFile)), kFileCapacity);
}

Status write_card(const CardCall& call, const uint8_t* data, int32_t length) {
  const int32_t n = length > 0 ? length : 0;
  // Tested before Steps exists, so a refused length leaves the reply and its length as they were.
  // A negative length has become 0 by now and is still sent, as an update with Lc 0.
  if (n > kMaxWriteData) return Status::DataTooLong;
  Steps steps(call);
  Status s;
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectMain))) return s;
  Payload payload = apdu_payload();
  payload.add(apdu(Apdu::UpdateNumber)).add(static_cast<uint8_t>(n));
  payload.add(std::span<const uint8_t>(data, static_cast<size_t>(n)));
  return steps.send(payload, kFileCapacity);
}

Status read_card_second(const CardCall& call) {
  Steps steps(call);
  Status s;
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectSecond))) return s;
  return steps.send(apdu_payload().add(apdu(Apdu::ReadSecondFile)), kSecondFileCapacity);
}

Status read_card_secured(const CardCall& call, const uint8_t key[kKey]) {
  Steps steps(call);
  Wiped<kChallenge> challenge;
  Status s;
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectMain)) || !ok(s = steps.challenge(challenge.bytes)))
    return s;
  const std::span<const uint8_t> header = apdu(Apdu::SecuredRead);
  Wiped<kBlock> iv;
  chained_iv(challenge.bytes, iv.bytes);
  Wiped<kMac> mac;
  // The MAC input is the command header alone, since a read carries no data; the Le byte is added
  // behind the MAC.
  if (!retail_mac(key, iv.bytes, header.data(), header.size(), mac.bytes)) return Status::Transfer;
  Payload payload = apdu_payload();
  payload.add(header).add(mac.bytes).add(kSecuredReadLe);
  return steps.send(payload, kFileCapacity);
}

Status write_card_number_secured(const CardCall& call, const uint8_t cryptogram[kKey], const uint8_t* data,
                                 int32_t length, int32_t selector) {
  if (selector != 9 && selector != 12) return Status::Range;
  const int32_t n = length > 0 ? length : 0;
  if (n > kMaxSecuredWriteData) return Status::DataTooLong;
  Steps steps(call);
  Wiped<kChallenge> challenge;
  Status s;
  if (!ok(s = steps.select(Apdu::SelectMain)) || !ok(s = steps.challenge(challenge.bytes))) return s;
  Key key;
  // SELECT and GET CHALLENGE have been sent by now, so on a failure here the reply buffer still
  // holds the challenge answer.
  if (!decipher_key(cryptogram, key)) return Status::Transfer;
  Wiped<kBlock> iv;
  chained_iv(challenge.bytes, iv.bytes);
  return secured_update(steps, apdu(selector == 9 ? Apdu::SecuredUpdate14 : Apdu::SecuredUpdate18), data, n, key.bytes,
                        iv.bytes);
}

Status write_card_secured(const CardCall& call, const uint8_t* data, uint8_t offset, int32_t length) {
  const int32_t n = length > 0 ? length : 0;
  if (n > kMaxSecuredWriteData) return Status::DataTooLong;
  Steps steps(call);
  Wiped<kChallenge> challenge;
  Status s;
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectMain)) || !ok(s = steps.challenge(challenge.bytes)))
    return s;
  Key key;
  // The caller supplies no key, so the MAC matches only on a card that holds this default key.
  fixed_key(FixedKey::DefaultCard, key);
  Wiped<kBlock> iv;
  chained_iv(challenge.bytes, iv.bytes);
  uint8_t header[4];
  // Three bytes come from the table and `offset` becomes the fourth, so the MAC covers the offset
  // as well.
  std::memcpy(header, apdu(Apdu::SecuredUpdate).data(), 3);
  header[3] = offset;
  return secured_update(steps, header, data, n, key.bytes, iv.bytes);
}

Status write_key_default(const CardCall& call) {
  Steps steps(call);
  Status s;
  if (!ok(s = steps.connect()) || !ok(s = steps.select(Apdu::SelectMain))) return s;
  Key transport, card_key;
  fixed_key(FixedKey::Transport, transport);
  fixed_key(FixedKey::DefaultCard, card_key);
  // The transport key authenticates and the default card key is the one loaded; swapping the
  // arguments would load the transport key instead.
  return load_key(steps, transport.bytes, card_key.bytes);
}

Status write_key_secured(const CardCall& call, const uint8_t current_key[kKey], const uint8_t cryptogram[kKey]) {
  Steps steps(call);
  const Status s = steps.select(Apdu::SelectMain);
  if (!ok(s)) return s;
  Key new_key;
  // Deciphered before load_key asks for a challenge, so a cipher failure ends the operation after
  // SELECT alone.
  if (!decipher_key(cryptogram, new_key)) return Status::Transfer;
  return load_key(steps, current_key, new_key.bytes);
}

Status write_card_number_nm(const CardCall& call, const uint8_t key[kKey], const char* text, int32_t text_length,
                            int32_t selector) {
  if (!nm_selector(selector)) return Status::Range;
  // Short text leaves the tail in place: "12345" becomes 12345fffffff, sent as 12 34 5F FF FF FF.
  char digits[kCardNumberDigits + 1] = "ffffffffffff";
  const int32_t wanted = text_length < kCardNumberDigits ? text_length : kCardNumberDigits;
  // `wanted` caps the scan at 12 characters and strnlen ends it at a NUL, so the text needs no
  // terminator within its given length.
  const size_t given = text == nullptr || wanted <= 0 ? 0 : strnlen(text, static_cast<size_t>(wanted));
  if (!core::all_hex_digits(text, given)) return Status::Range;
  if (given > 0) std::memcpy(digits, text, given);
  uint8_t number[kCardNumberDigits / 2];
  core::hex_pairs_to_bytes(digits, number, sizeof number);
  Steps steps(call);
  Key session;
  const Status s = nm_session(steps, key, session);
  if (!ok(s)) return s;
  // The MAC can start from zero because the session key already depends on the challenge.
  const uint8_t zero_iv[kBlock] = {};
  Payload command;
  // Lc is 6 number bytes + 4 MAC bytes = 10.
  command.add(apdu(nm_entry(Apdu::NmUpdate1, selector))).add(static_cast<uint8_t>(sizeof number + kMac)).add(number);
  Wiped<kMac> mac;
  if (!retail_mac(session.bytes, zero_iv, command.bytes, static_cast<size_t>(command.size), mac.bytes))
    return Status::Transfer;
  Payload payload = apdu_payload();
  payload.add(std::span<const uint8_t>(command.bytes, static_cast<size_t>(command.size)));
  payload.add(mac.bytes);
  return steps.send(payload, kFileCapacity);
}

Status write_key_nm(const CardCall& call, const uint8_t key[kKey], const uint8_t new_key[kKey], int32_t selector) {
  if (!nm_selector(selector)) return Status::Range;
  Steps steps(call);
  Key session;
  const Status s = nm_session(steps, key, session);
  if (!ok(s)) return s;
  // The 16-byte session key allows the retail MAC; the key record itself is still enciphered under
  // its first 8 bytes.
  return write_key(steps, apdu(nm_entry(Apdu::NmKeyRecord1, selector)), new_key, session.bytes, KeyMac::Retail);
}

Status set_parameter(uint32_t channel, uint32_t address, uint8_t mode, const uint8_t block[kParameterBlock],
                     uint32_t timeout_ms) {
  Key kek;
  fixed_key(FixedKey::KeyEncryption, kek);
  Wiped<padded_size(kParameterBlock)> plain;
  if (!triple_des_ecb(kek.bytes, block, kParameterBlock, plain.bytes, Direction::Decipher)) return Status::Transfer;
  Wiped<1 + kParameterBlock> data;
  data.bytes[0] = mode;
  std::memcpy(data.bytes + 1, plain.bytes, kParameterBlock);
  uint8_t reply[dlm::kWriteReplyCapacity + 1];
  int32_t reply_length = dlm::kWriteReplyCapacity;
  // The deciphered block never shows in the trace; it follows the DLM header and the mode byte.
  // The frame's CRC (its last two bytes) is masked with it.
  const core::TraceFamily family(QELTA_FAMILY_RFSIM);
  const core::TraceSecret secret(static_cast<size_t>(dlm::kRequestDataOffset) + 1, kParameterBlock, 0, 0,
                                 {.from_end = 2, .size = 2});
  return dlm::write_command(channel, address, kParameterCommand, data.bytes, 1 + kParameterBlock, reply, &reply_length,
                            timeout_ms);
}

}  // namespace qelta::dlm::rfsim
