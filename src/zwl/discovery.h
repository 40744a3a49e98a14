// The discovery and network setup datagrams of UDP port 4660, and the dotted IPv4 texts they
// carry. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qelta::zwl {

constexpr uint16_t kDiscoveryPort = 4660;
constexpr size_t kPrefixSize = 7;  // tag, 0x37, operation
constexpr size_t kSearchRequestSize = 7;
constexpr size_t kSetupRequestSize = 35;
constexpr size_t kDatagramCapacity = 256;  // bytes received of one datagram
constexpr size_t kSetupTextSize = 10;
constexpr size_t kSetupResultOffset = 13;
constexpr uint8_t kSearch = 0x01, kSetup = 0x02;

// Strict dotted IPv4: four decimal numbers 0..255 of 1 to 3 digits, no leading zeros, nothing
// else. The four bytes in network order (the first number first).
std::optional<uint32_t> parse_ipv4(const char* text);
void put_ipv4(uint8_t* out, uint32_t address);

void build_search(uint8_t out[kSearchRequestSize]);

// MAC text: six bytes, each from two characters read as a hexadecimal number; the setup text's
// first 10 bytes, zero-filled; the three addresses in network order.
void build_setup(const char* mac, const char* setup_text, uint32_t address, uint32_t mask, uint32_t gateway,
                 uint8_t out[kSetupRequestSize]);

// Whether a datagram is a unit's answer ("ZWL2R", 0x37, the operation) with something behind the
// prefix.
bool is_answer(std::span<const uint8_t> datagram, uint8_t operation);

}  // namespace qelta::zwl
