/*
 * Answers UDP discovery requests for a set of simulated units. serve owns the socket and hands
 * each datagram to answer, which checks the tag, picks search or setup by the operation byte and
 * builds the replies that serve sends back. An accepted setup changes units_, so later searches
 * show the new settings. lock_ guards units_ and requests_, which lets other threads call units
 * and requests_seen while serve runs.
 */
#include "sim/zwl/finder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qelta::sim::zwl {
namespace {

constexpr char kHostTag[] = "ZWL2S";
constexpr char kUnitTag[] = "ZWL2R";
constexpr uint8_t kSearch = 0x01, kSetup = 0x02;
constexpr size_t kSetupSize = 35;
constexpr size_t kNameSize = 16;

std::vector<uint8_t> prefix(uint8_t operation) {
  std::vector<uint8_t> p(kUnitTag, kUnitTag + 5);
  p.push_back(0x37);
  p.push_back(operation);
  return p;
}

}  // namespace

// Two hex digits make a byte: in "0012AB34CD56", i = 2 takes "AB" at position 4. Text that ends
// early leaves the remaining bytes zero; std::stoul throws on a pair it cannot read.
std::array<uint8_t, 6> mac_from_text(const std::string& text) {
  std::array<uint8_t, 6> mac{};
  for (size_t i = 0; i < mac.size() && 2 * i + 1 < text.size(); ++i)
    mac[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return mac;
}

std::array<uint8_t, 4> ipv4_from_text(const std::string& text) {
  std::array<uint8_t, 4> out{};
  in_addr a{};
  // inet_pton writes network byte order, so the copy puts the first number of the text first. Text
  // it rejects leaves 0.0.0.0.
  if (::inet_pton(AF_INET, text.c_str(), &a) == 1) std::memcpy(out.data(), &a, 4);
  return out;
}

ZwlFinder::ZwlFinder(std::vector<FinderUnit> units) : units_(std::move(units)) {}

std::vector<uint8_t> ZwlFinder::description(const FinderUnit& u) {
  std::vector<uint8_t> d(u.mac.begin(), u.mac.end());
  d.insert(d.end(), u.address.begin(), u.address.end());
  d.insert(d.end(), u.mask.begin(), u.mask.end());
  d.insert(d.end(), u.gateway.begin(), u.gateway.end());
  std::vector<uint8_t> name(kNameSize, 0);
  std::copy_n(u.name.begin(), std::min(u.name.size(), kNameSize), name.begin());
  d.insert(d.end(), name.begin(), name.end());
  return d;
}

std::vector<std::vector<uint8_t>> ZwlFinder::answer(const uint8_t* datagram, size_t size) {
  std::vector<std::vector<uint8_t>> answers;
  if (size < 7 || std::memcmp(datagram, kHostTag, 5) != 0 || datagram[5] != 0x37) return answers;
  std::lock_guard<std::mutex> guard(lock_);
  // A datagram with the right first six bytes is counted even if its operation or size then brings
  // no answer.
  ++requests_;
  if (datagram[6] == kSearch && size == 7) {
    for (const FinderUnit& u : units_) {
      std::vector<uint8_t> a = prefix(kSearch);
      const std::vector<uint8_t> d = description(u);
      a.insert(a.end(), d.begin(), d.end());
      answers.push_back(std::move(a));
    }
  } else if (datagram[6] == kSetup && size == kSetupSize) {
    for (FinderUnit& u : units_) {
      if (!std::equal(u.mac.begin(), u.mac.end(), datagram + 7)) continue;
      std::vector<uint8_t> a = prefix(kSetup);
      a.insert(a.end(), u.mac.begin(), u.mac.end());
      a.push_back(u.setup_result);
      // The 35 bytes of a setup hold the MAC at 7, the name at 13, the address at 23, the mask at
      // 27 and the gateway at 31. A unit that refuses keeps its settings but still answers.
      if (u.setup_result == 0) {
        std::copy_n(datagram + 23, 4, u.address.begin());
        std::copy_n(datagram + 27, 4, u.mask.begin());
        std::copy_n(datagram + 31, 4, u.gateway.begin());
        // The name may fill all 10 bytes without a closing zero, so strnlen bounds the search.
        u.name.assign(reinterpret_cast<const char*>(datagram + 13),
                      strnlen(reinterpret_cast<const char*>(datagram + 13), 10));
      }
      answers.push_back(std::move(a));
    }
  }
  return answers;
}

bool ZwlFinder::serve(uint16_t port, const std::atomic<bool>& stop) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    ::close(fd);
    return false;
  }
  uint8_t buffer[512];
  while (!stop.load()) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms limit lets the loop look at `stop` even when no datagram comes.
    if (::poll(&p, 1, 100) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n <= 0) continue;
    for (const auto& a : answer(buffer, static_cast<size_t>(n)))
      ::sendto(fd, a.data(), a.size(), 0, reinterpret_cast<const sockaddr*>(&from), from_size);
  }
  ::close(fd);
  return true;
}

std::vector<FinderUnit> ZwlFinder::units() {
  std::lock_guard<std::mutex> guard(lock_);
  return units_;
}

int ZwlFinder::requests_seen() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

}  // namespace qelta::sim::zwl
