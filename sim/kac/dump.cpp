// Dump mode of the simulated controller: a start command takes a snapshot of the legal-card
// table or of the M5 record memory, each next-block command hands out the following block
// (two header bytes after the command echo, then the block), and an empty block ends the dump.
// Legal-card blocks fit the short frame form; M5 blocks are long enough for the long form.
#include "qelta/codecs.h"
#include "sim/kac/card_store.h"

namespace qelta::sim::kac {

namespace {

constexpr uint8_t kLegalCards = 0x01, kM5Records = 0x02;
constexpr size_t kLegalCardBlock = 160;  // 10 plain records
constexpr size_t kM5Block = 400;         // 20 M5 records
const char kSnapshot[] = "dump";
const char kPosition[] = "dump_at";      // 4 bytes, little-endian
const char kBlockSize[] = "dump_block";  // 4 bytes, little-endian
const char kM5[] = "m5";                 // the M5 record memory, 20-byte records

void put32(Bytes& b, size_t v) {
  b.assign(4, 0);
  core::put_le32(b.data(), static_cast<uint32_t>(v));
}
size_t get32(const Bytes& b) { return b.size() < 4 ? 0 : core::get_le32(b.data()); }

// Three M5 records of a fresh controller: two numbers, the packed date-time, a third number and
// a text of up to 13 characters.
Bytes sample_m5_records() {
  Bytes m5;
  const struct {
    uint8_t first, second;
    uint32_t when;
    uint8_t third;
    const char* text;
  } samples[] = {
      {5, 3, 0x356287BB, 7, "1234"}, {6, 1, 0x356287FB, 12, "DOOR OPEN"}, {123, 2, 0x35628801, 0, "ABCDEFGHIJKLM"}};
  for (const auto& s : samples) {
    Bytes r(20, 0);
    r[0] = s.first;
    r[1] = s.second;
    core::put_le32(r.data() + 2, s.when);
    r[6] = s.third;
    for (size_t i = 0; s.text[i] != '\0' && i < 13; ++i) r[7 + i] = static_cast<uint8_t>(s.text[i]);
    m5.insert(m5.end(), r.begin(), r.end());
  }
  return m5;
}

void install(KacController& c) { c.extra[kM5] = sample_m5_records(); }

QELTA_KAC_SIM_COMMANDS(install);

}  // namespace

void start_dump(KacController& c, uint8_t kind, Reply& reply) {
  Bytes snapshot;
  if (kind == kLegalCards) {
    for (const Bytes& record : card_list(c)) snapshot.insert(snapshot.end(), record.begin(), record.end());
  } else if (kind == kM5Records) {
    snapshot = c.extra[kM5];
  } else {
    reply.status = 0x01;
    return;
  }
  c.extra[kSnapshot] = snapshot;
  put32(c.extra[kPosition], 0);
  put32(c.extra[kBlockSize], kind == kLegalCards ? kLegalCardBlock : kM5Block);
  reply.data = {kind};
}

void next_dump_block(KacController& c, Reply& reply) {
  const auto snapshot = c.extra.find(kSnapshot);
  if (snapshot == c.extra.end()) {
    reply.status = 0x01;  // no dump started
    return;
  }
  const size_t at = get32(c.extra[kPosition]);
  const size_t n = std::min(get32(c.extra[kBlockSize]), snapshot->second.size() - at);
  reply.data = {0x00, 0x00};
  reply.data.insert(reply.data.end(), snapshot->second.begin() + static_cast<long>(at),
                    snapshot->second.begin() + static_cast<long>(at + n));
  if (n == 0) {
    c.extra.erase(kSnapshot);  // the empty block ends dump mode
    return;
  }
  put32(c.extra[kPosition], at + n);
}

}  // namespace qelta::sim::kac
