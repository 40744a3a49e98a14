/*
 * Composes the search and setup requests and recognises the answers to them. Both requests open
 * with the same seven bytes, which are the whole of a search; a setup adds its fields at fixed
 * offsets behind them. Dotted texts go through parse_ipv4 beforehand, because build_setup takes
 * addresses as numbers and lays them out with put_ipv4.
 */
#include "zwl/discovery.h"

#include <cstring>

#include "qelta/codecs.h"

namespace qelta::zwl {
namespace {

constexpr char kRequestTag[] = "ZWL2S";
constexpr char kAnswerTag[] = "ZWL2R";
constexpr size_t kTagSize = 5;
constexpr uint8_t kSeven = 0x37;
// The setup fields adjoin: MAC in bytes 7 to 12, text in 13 to 22, three addresses in 23 to 34,
// which fills the 35 bytes.
constexpr size_t kMacOffset = 7, kMacSize = 6, kSetupTextOffset = 13, kAddressesOffset = 23;

void put_prefix(uint8_t* out, uint8_t operation) {
  std::memcpy(out, kRequestTag, kTagSize);
  out[5] = kSeven;
  out[6] = operation;
}

}  // namespace

std::optional<uint32_t> parse_ipv4(const char* text) {
  if (text == nullptr) return std::nullopt;
  uint32_t address = 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return std::nullopt;
    if (*p < '0' || *p > '9') return std::nullopt;
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // a leading zero
    uint32_t value = 0;
    int digits = 0;
    // Stopping at a fourth digit keeps value at 999 or less, so a long run of digits cannot
    // overflow it.
    for (; *p >= '0' && *p <= '9'; ++p)
      if (++digits > 3)
        return std::nullopt;
      else
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    if (value > 255) return std::nullopt;
    address = address << 8 | value;
  }
  if (*p != '\0') return std::nullopt;
  return address;
}

void put_ipv4(uint8_t* out, uint32_t address) { core::put_be32(out, address); }

void build_search(uint8_t out[kSearchRequestSize]) { put_prefix(out, kSearch); }

void build_setup(const char* mac, const char* setup_text, uint32_t address, uint32_t mask, uint32_t gateway,
                 uint8_t out[kSetupRequestSize]) {
  // A null MAC or text, and the rest of a short text, go out as these zeros. A text of 10
  // characters or more gets no terminator.
  std::memset(out, 0, kSetupRequestSize);
  put_prefix(out, kSetup);
  if (mac != nullptr) core::hex_pairs_to_bytes(mac, out + kMacOffset, kMacSize);
  if (setup_text != nullptr) std::memcpy(out + kSetupTextOffset, setup_text, strnlen(setup_text, kSetupTextSize));
  put_ipv4(out + kAddressesOffset, address);
  put_ipv4(out + kAddressesOffset + 4, mask);
  put_ipv4(out + kAddressesOffset + 8, gateway);
}

bool is_answer(std::span<const uint8_t> datagram, uint8_t operation) {
  // The size test comes first: it makes bytes 0 to 6 readable for the comparisons behind it.
  return datagram.size() > kPrefixSize && std::memcmp(datagram.data(), kAnswerTag, kTagSize) == 0 &&
         datagram[5] == kSeven && datagram[6] == operation;
}

}  // namespace qelta::zwl
