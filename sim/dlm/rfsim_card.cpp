/*
 * Acts as the card behind the reader. insert_into() hooks answer() into a reader; answer() checks
 * the frame, handles connect and disconnect, and hands command bytes to run_apdu(), which parses
 * them and calls the instruction's method from a table. The selected application decides which
 * files can be reached and which key and MAC scheme apply. A protected command therefore needs
 * this order: connect, select, get a challenge, then the command directly after it. answer() holds
 * the card's lock throughout, so the methods it calls do not take it.
 */
#include "sim/dlm/rfsim_card.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qelta/codecs.h"
#include "sim/registry.h"

namespace qelta::sim::dlm {
namespace {

constexpr uint8_t kStart = 0x02, kEnd = 0x03, kReaderClass = 0xA2;
constexpr uint8_t kConnect = 0x31, kDisconnect = 0x32, kApdu = 0x33;
// Reader status and result bytes.
constexpr uint8_t kDone = 0x00, kUnknownRequest = 0x01, kChecksumError = 0x05;
constexpr uint8_t kNoCard = 0x01;

constexpr uint16_t kOk = 0x9000, kWrongLength = 0x6700, kNoChallenge = 0x6982, kWrongMac = 0x6988, kWrongData = 0x6A80,
                   kNotFound = 0x6A82, kWrongOffset = 0x6B00, kNoInstruction = 0x6D00;
constexpr uint8_t kSecured = 0x04;  // the class bit of secure messaging

// Application identifiers: a common prefix, then the application's own eight bytes.
constexpr uint8_t kAidPrefix[] = {0xD1, 0x56, 0x00, 0x01, 0x01, 0x80, 0x03, 0x80};
constexpr uint8_t kMainAid[] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x01};
constexpr uint8_t kSecondAid[] = {0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kNmAid[] = {0x00, 0x00, 0x00, 0x01, 0x41, 0x44, 0x46, 0x32};

constexpr uint8_t kNumberFile = 0x1A, kSecondFile = 0x15, kNmFirstFile = 0x16;
constexpr size_t kNumberFileSize = 93, kSecondFileSize = 32, kNmFileSize = 16;

// The reader's reply: 02 00 Q result status data XOR 03.
std::vector<uint8_t> reply_frame(uint8_t result, uint8_t status, const std::vector<uint8_t>& data, const Fault& fault) {
  if (fault.status >= 0) status = static_cast<uint8_t>(fault.status);
  // The count covers result, status and data: the connect reply below has 8 data bytes, so the
  // count is 0A and the frame 15 bytes long. The check byte covers the same bytes, not the three
  // before them.
  std::vector<uint8_t> f = {kStart, 0x00, static_cast<uint8_t>(data.size() + 2), result, status};
  f.insert(f.end(), data.begin(), data.end());
  uint8_t x = core::xor_checksum(f.data() + 3, static_cast<int32_t>(f.size() - 3));
  if (fault.bad_check) x ^= 0x5A;
  f.push_back(x);
  f.push_back(kEnd);
  return f;
}

// The card's session keys from a 16-byte key and the challenge.
Block short_key(const CardKey& key, const std::array<uint8_t, 4>& challenge) {
  const Block b = {challenge[0], challenge[1], challenge[2], challenge[3], 0x80, 0, 0, 0};
  return triple_des(key, b, true);
}
CardKey long_key(const CardKey& key, const std::array<uint8_t, 4>& challenge) {
  Block b = {challenge[0], challenge[1], challenge[2], challenge[3], 0x80, 0, 0, 0};
  const Block left = triple_des(key, b, true);
  // The right half comes from the complement of the whole block, the 80 and zeros included.
  // Challenge 01 02 03 04 gives FE FD FC FB 7F FF FF FF as its input.
  for (auto& x : b) x = static_cast<uint8_t>(~x);
  const Block right = triple_des(key, b, true);
  CardKey out{};
  std::copy(left.begin(), left.end(), out.begin());
  std::copy(right.begin(), right.end(), out.begin() + 8);
  return out;
}

}  // namespace

// The transport key starts out as the card key and as the three NM keys, until write_key()
// replaces them one at a time.
RfsimCard::RfsimCard(const CardKey& transport_key, uint32_t serial)
    : serial_(serial), card_key_(transport_key), nm_keys_{transport_key, transport_key, transport_key} {
  instructions_ = {{0xA4, &RfsimCard::select},
                   {0xB0, &RfsimCard::read_binary},
                   {0xD6, &RfsimCard::update_binary},
                   {0x84, &RfsimCard::get_challenge},
                   {0xD4, &RfsimCard::write_key}};
  files_[kNumberFile] = std::vector<uint8_t>(kNumberFileSize, 0x00);
  std::vector<uint8_t> second(kSecondFileSize);
  for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<uint8_t>(0xB0 + i);
  files_[kSecondFile] = second;
  for (uint8_t f = kNmFirstFile; f < kNmFirstFile + 3; ++f) files_[f] = std::vector<uint8_t>(kNmFileSize, 0xFF);
}

void RfsimCard::insert_into(Reader& reader) {
  // The reader is given a plain `this`, so the card must stay alive and in place as long as the
  // reader may call it.
  reader.attach_rfsim([this](const std::vector<uint8_t>& frame, const Fault& fault) { return answer(frame, fault); });
}

std::vector<uint8_t> RfsimCard::answer(const std::vector<uint8_t>& frame, const Fault& fault) {
  std::lock_guard<std::mutex> guard(lock_);
  // The third byte counts the payload, so the frame is five bytes longer. A malformed frame gets
  // no answer, whereas a wrong check byte below gets an error status.
  if (frame.size() < 5 || frame[0] != kStart || frame.back() != kEnd ||
      static_cast<size_t>(frame[2]) + 5 != frame.size())
    return {};
  const std::vector<uint8_t> payload(frame.begin() + 3, frame.end() - 2);
  if (frame[frame.size() - 2] != core::xor_checksum(payload.data(), static_cast<int32_t>(payload.size())))
    return reply_frame(kDone, kChecksumError, {}, fault);
  if (payload.size() < 2 || payload[0] != kReaderClass) return reply_frame(kDone, kUnknownRequest, {}, fault);
  switch (payload[1]) {
    case kConnect: {
      // The absence of a card is told in the result byte; the status byte is kept for errors in
      // the request itself.
      if (!in_field_) return reply_frame(kNoCard, kDone, {}, fault);
      active_ = true;
      // Connecting acts as a card reset: the host must select and ask for a challenge again, while
      // keys and files stay as they were.
      application_ = Application::None;
      challenge_.reset();
      std::vector<uint8_t> data = {0x01, 0, 0, 0, 0, 0x20, 0x00, 0x04};
      // Low byte first: serial 12345 is 3039 hex and goes out as 39 30 00 00.
      core::put_le32(data.data() + 1, serial_);
      return reply_frame(kDone, kDone, data, fault);
    }
    case kDisconnect:
      // The selection is left alone, as commands are refused until the next connect clears it.
      active_ = false;
      return reply_frame(kDone, kDone, {}, fault);
    case kApdu:
      if (!in_field_ || !active_) return reply_frame(kNoCard, kDone, {}, fault);
      return reply_frame(kDone, kDone, run_apdu({payload.begin() + 2, payload.end()}), fault);
    default:
      return reply_frame(kDone, kUnknownRequest, {}, fault);
  }
}

// Parses the APDU (cases 1 to 4, short lengths), runs its instruction and appends the status
// words.
std::vector<uint8_t> RfsimCard::run_apdu(const std::vector<uint8_t>& bytes) {
  // Stands as the answer to fewer than four bytes or a length that does not add up; no instruction
  // runs then.
  Response r{kWrongLength, {}};
  if (bytes.size() >= 4) {
    Apdu a{bytes[0], bytes[1], bytes[2], bytes[3], {}, std::nullopt};
    bool well_formed = true;
    // The size decides the case: four bytes are the header alone, a fifth is Le. From six on, byte
    // 4 is Lc, and one byte beyond the data is Le. A protected read has Lc = 04 and Le, so 5 + 4 +
    // 1 = 10 bytes.
    if (bytes.size() == 5) {
      a.le = bytes[4];
    } else if (bytes.size() > 5) {
      const size_t lc = bytes[4];
      well_formed = bytes.size() == 5 + lc || bytes.size() == 6 + lc;
      if (well_formed) {
        a.data.assign(bytes.begin() + 5, bytes.begin() + 5 + static_cast<long>(lc));
        if (bytes.size() == 6 + lc) a.le = bytes.back();
      }
    }
    if (well_formed) {
      const auto i = instructions_.find(a.ins);
      r = i == instructions_.end() ? Response{kNoInstruction, {}} : (this->*(i->second))(a);
    }
  }
  // A challenge serves the one command after it, whatever that is.
  if (bytes.size() < 2 || bytes[1] != 0x84) challenge_.reset();
  exchanges_.push_back({bytes, r.sw});
  std::vector<uint8_t> out = r.data;
  out.push_back(static_cast<uint8_t>(r.sw >> 8));
  out.push_back(static_cast<uint8_t>(r.sw));
  return out;
}

RfsimCard::Response RfsimCard::select(const Apdu& a) {
  const auto is = [&](const uint8_t* own) {
    return a.data.size() == 16 && std::equal(kAidPrefix, kAidPrefix + 8, a.data.begin()) &&
           std::equal(own, own + 8, a.data.begin() + 8);
  };
  // P1 = 04 asks for selection by name. A failed selection leaves the earlier application
  // selected.
  if (a.p1 != 0x04) return {kWrongData, {}};
  if (is(kMainAid))
    application_ = Application::Main;
  else if (is(kSecondAid))
    application_ = Application::Second;
  else if (is(kNmAid))
    application_ = Application::Nm;
  else
    return {kNotFound, {}};
  return {};
}

std::vector<uint8_t>* RfsimCard::find_file(uint8_t short_id) {
  // The selected application must own the file; a file stored with set_file() under another number
  // stays out of reach of commands.
  const bool reachable = (application_ == Application::Main && short_id == kNumberFile) ||
                         (application_ == Application::Second && short_id == kSecondFile) ||
                         (application_ == Application::Nm && short_id >= kNmFirstFile && short_id < kNmFirstFile + 3);
  const auto f = files_.find(short_id);
  return reachable && f != files_.end() ? &f->second : nullptr;
}

uint16_t RfsimCard::check_mac(const std::vector<uint8_t>& covered, const uint8_t* mac,
                              const std::optional<std::array<uint8_t, 4>>& challenge) const {
  if (!challenge) return kNoChallenge;
  Block expected{};
  // The NM application puts the challenge into the key and starts from a zero block; the others
  // use the card key itself and put the challenge into the initial value. Either way the MAC is
  // bound to one challenge.
  if (application_ == Application::Nm) {
    expected = retail_cbc_mac(long_key(nm_keys_[0], *challenge), Block{}, covered);
  } else {
    const Block iv = {(*challenge)[0], (*challenge)[1], (*challenge)[2], (*challenge)[3], 0, 0, 0, 0};
    expected = retail_cbc_mac(card_key_, iv, covered);
  }
  // Commands carry the first four of the eight MAC bytes; `mac` must point at that many.
  return std::equal(expected.begin(), expected.begin() + 4, mac) ? kOk : kWrongMac;
}

RfsimCard::Response RfsimCard::read_binary(const Apdu& a) {
  // P1 must have its top bit set and carries the file number in its low five bits, so 9A names
  // file 1A. P2 is the offset.
  if ((a.p1 & 0x80) == 0) return {kWrongData, {}};
  const std::vector<uint8_t>* file = find_file(a.p1 & 0x1F);
  if (file == nullptr) return {kNotFound, {}};
  size_t wanted = a.le.value_or(0);
  if ((a.cla & kSecured) != 0) {
    // Lc = 04, the MAC over the header with that Lc, then Le.
    if (a.data.size() != 4 || !a.le) return {kWrongLength, {}};
    // Le is not covered: for file 1A at offset 0 the MAC runs over 04 B0 9A 00 04.
    const uint16_t sw = check_mac({a.cla, a.ins, a.p1, a.p2, 0x04}, a.data.data(), challenge_);
    if (sw != kOk) return {sw, {}};
  } else if (!a.data.empty()) {
    return {kWrongLength, {}};
  }
  // An offset equal to the size is allowed and, with Le 00, returns no data.
  if (a.p2 > file->size()) return {kWrongOffset, {}};
  const size_t rest = file->size() - a.p2;
  // Le 00 or no Le means the rest of the file. In the 93-byte file at offset 90 that is 3 bytes,
  // and Le = 04 is refused rather than cut short.
  if (wanted == 0) wanted = rest;
  if (wanted > rest) return {kWrongOffset, {}};
  return {kOk, {file->begin() + a.p2, file->begin() + static_cast<long>(a.p2 + wanted)}};
}

RfsimCard::Response RfsimCard::update_binary(const Apdu& a) {
  if ((a.p1 & 0x80) == 0) return {kWrongData, {}};
  std::vector<uint8_t>* file = find_file(a.p1 & 0x1F);
  if (file == nullptr) return {kNotFound, {}};
  std::vector<uint8_t> content = a.data;
  if ((a.cla & kSecured) != 0) {
    if (content.size() < 4) return {kWrongLength, {}};
    // The MAC covers Lc as sent, which counts the MAC too: 16 bytes of content have Lc = 14 hex,
    // and header and content make 21 bytes before padding.
    std::vector<uint8_t> covered = {a.cla, a.ins, a.p1, a.p2, static_cast<uint8_t>(a.data.size())};
    covered.insert(covered.end(), a.data.begin(), a.data.end() - 4);
    const uint16_t sw = check_mac(covered, a.data.data() + a.data.size() - 4, challenge_);
    if (sw != kOk) return {sw, {}};
    content.resize(content.size() - 4);
  }
  // Checked before the copy, so a write that does not fit changes nothing; commands never make a
  // file grow.
  if (a.p2 + content.size() > file->size()) return {kWrongOffset, {}};
  std::copy(content.begin(), content.end(), file->begin() + a.p2);
  return {};
}

RfsimCard::Response RfsimCard::get_challenge(const Apdu& a) {
  if (a.le != 4 || application_ == Application::None) return {kWrongLength, {}};
  std::array<uint8_t, 4> fresh{};
  RAND_bytes(fresh.data(), static_cast<int>(fresh.size()));
  // run_apdu() leaves the challenge standing after this instruction and clears it after the next
  // different one.
  challenge_ = fresh;
  return {kOk, {fresh.begin(), fresh.end()}};
}

// 84 D4 00 00 1C: the key record enciphered (24 bytes), then the MAC. The main application
// takes it under the short session key of its card key (MAC algorithm 1); the NM application
// under the long session key of its key 1 (retail MAC, DES under the left half).
RfsimCard::Response RfsimCard::write_key(const Apdu& a) {
  if (a.data.size() != 28) return {kWrongLength, {}};
  if (!challenge_) return {kNoChallenge, {}};
  // Five header bytes and the 24 enciphered ones: the MAC is taken over the ciphertext, so it can
  // be checked before anything is deciphered.
  std::vector<uint8_t> covered = {a.cla, a.ins, a.p1, a.p2, 0x1C};
  covered.insert(covered.end(), a.data.begin(), a.data.begin() + 24);
  const uint8_t* mac = a.data.data() + 24;
  Block expected{};
  CardKey session{};
  if (application_ == Application::Main) {
    const Block s = short_key(card_key_, *challenge_);
    std::copy(s.begin(), s.end(), session.begin());
    expected = cbc_mac(s.data(), Block{}, covered);
  } else if (application_ == Application::Nm) {
    session = long_key(nm_keys_[0], *challenge_);
    expected = retail_cbc_mac(session, Block{}, covered);
  } else {
    return {kNotFound, {}};
  }
  if (!std::equal(expected.begin(), expected.begin() + 4, mac)) return {kWrongMac, {}};
  std::vector<uint8_t> record;
  // des_ecb() reads the left half of the session key. The plain record is 20 bytes for the main
  // application or 21 for NM, and the 80 and zeros fill it to 24.
  if (!unpadded(des_ecb(session.data(), {a.data.begin(), a.data.begin() + 24}, false), record)) return {kWrongData, {}};
  CardKey key{};
  if (application_ == Application::Main) {
    if (record.size() != 20 || record[0] != 0x13 || record[1] != 0x02 || record[2] != 0x01 || record[3] != 0x82)
      return {kWrongData, {}};
    std::copy(record.begin() + 4, record.end(), key.begin());
    card_key_ = key;
  } else {
    // The range test on the key number also guards the index below, where 1 to 3 become 0 to 2.
    // Whichever key is replaced, the record was protected under key 1.
    if (record.size() != 21 || record[0] != 0x14 || record[1] != 0x72 || record[2] < 1 || record[2] > 3 ||
        record[3] != 0x01 || record[4] != 0x82)
      return {kWrongData, {}};
    std::copy(record.begin() + 5, record.end(), key.begin());
    nm_keys_[record[2] - 1] = key;
  }
  return {};
}

std::vector<RfsimCard::Exchange> RfsimCard::exchanges() const {
  std::lock_guard<std::mutex> guard(lock_);
  return exchanges_;
}
void RfsimCard::clear_exchanges() {
  std::lock_guard<std::mutex> guard(lock_);
  exchanges_.clear();
}
void RfsimCard::set_in_field(bool present) {
  std::lock_guard<std::mutex> guard(lock_);
  in_field_ = present;
  // A card put back into the field needs a new connect before it takes commands.
  if (!present) active_ = false;
}
std::vector<uint8_t> RfsimCard::file(uint8_t short_id) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto f = files_.find(short_id);
  return f == files_.end() ? std::vector<uint8_t>{} : f->second;
}
void RfsimCard::set_file(uint8_t short_id, const std::vector<uint8_t>& content) {
  std::lock_guard<std::mutex> guard(lock_);
  // Creates the file if needed and sets its size, which then bounds the reads and writes of
  // commands.
  files_[short_id] = content;
}
CardKey RfsimCard::card_key() const {
  std::lock_guard<std::mutex> guard(lock_);
  return card_key_;
}
CardKey RfsimCard::nm_key(int number) const {
  std::lock_guard<std::mutex> guard(lock_);
  // Numbers run from 1 to 3; at() throws std::out_of_range for others, as 0 turns into a very
  // large index.
  return nm_keys_.at(static_cast<size_t>(number - 1));
}

namespace {

// qelta-sim rfsim [address=N] [serial=N] [transport=32 hex digits]: a DLM reader with an RF-SIM
// card in its field.
QELTA_SIM_DEVICE("rfsim", "DLM reader with an RF-SIM card (address=1, serial=12345, transport=404142...4F)",
                 [](const Options& options) -> Session {
                   const auto option = [&](const char* key, const char* fallback) {
                     const auto it = options.find(key);
                     return it == options.end() ? std::string(fallback) : it->second;
                   };
                   CardKey transport{};
                   core::hex_pairs_to_bytes(option("transport", "404142434445464748494A4B4C4D4E4F").c_str(),
                                            transport.data(), transport.size());
                   // Reader and card live in one shared object that is never moved, so the card
                   // pointer given to the reader stays valid while a session runs.
                   struct Device {
                     Device(uint8_t address, const CardKey& key, uint32_t serial)
                         : reader(address), card(key, serial) {}
                     Reader reader;
                     RfsimCard card;
                   };
                   auto device = std::make_shared<Device>(
                       static_cast<uint8_t>(std::atoi(option("address", "1").c_str())), transport,
                       static_cast<uint32_t>(std::strtoul(option("serial", "12345").c_str(), nullptr, 10)));
                   device->card.insert_into(device->reader);
                   return [device](Stream& link) { device->reader.session()(link); };
                 });

}  // namespace
}  // namespace qelta::sim::dlm
