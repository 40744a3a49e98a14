// The discovery side of simulated ZWL units: a UDP responder on port 4660 that answers a host's
// search with each unit's description and a network setup with the result of the unit whose MAC
// address it names. Answers go back to the sender's address and port.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qelta::sim::zwl {

struct FinderUnit {
  std::array<uint8_t, 6> mac{};
  std::array<uint8_t, 4> address{}, mask{}, gateway{};
  std::string name;          // up to 16 characters in the description
  uint8_t setup_result = 0;  // what it answers a setup (0 accepted: the settings are taken)
};

class ZwlFinder {
 public:
  explicit ZwlFinder(std::vector<FinderUnit> units);

  // The unit's description in a search answer: MAC, address, mask, gateway, the name in 16
  // zero-filled bytes.
  static std::vector<uint8_t> description(const FinderUnit& unit);

  // Serves on UDP `port` of every local address until `stop` is set; false when the port does not
  // bind.
  bool serve(uint16_t port, const std::atomic<bool>& stop);

  std::vector<FinderUnit> units();
  int requests_seen();

 private:
  std::vector<std::vector<uint8_t>> answer(const uint8_t* datagram, size_t size);

  std::mutex lock_;
  std::vector<FinderUnit> units_;
  int requests_ = 0;
};

// "0012AB34CD56" -> the six bytes; "10.1.2.3" -> the four.
std::array<uint8_t, 6> mac_from_text(const std::string& text);
std::array<uint8_t, 4> ipv4_from_text(const std::string& text);

}  // namespace qelta::sim::zwl
