// A UDP endpoint for the exchanges that work without a channel (finding units and setting their
// network addresses). The platform opens the real one; tests install an opener of their own, as
// they place a scripted port in a channel slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qelta::core {

class Datagrams {
 public:
  virtual ~Datagrams() = default;

  // Sends one datagram to the limited broadcast address 255.255.255.255 on `port`, out of every
  // interface that is up and broadcast-capable. False when it went out of none.
  virtual bool broadcast(const uint8_t* data, size_t size, uint16_t port) = 0;

  enum class Wait { Datagram, Nothing, Failed };
  // Waits at most `timeout_ms` for one datagram and receives at most `capacity` bytes of it.
  virtual Wait receive(uint8_t* buffer, size_t capacity, size_t& size, uint32_t timeout_ms) = 0;
};

// The step at which opening failed.
enum class DatagramsOpen { Ok, Socket, BroadcastOption, DontRouteOption, Bind };

// A UDP socket bound to `port` on every local address, with the broadcast and do-not-route
// options set.
using DatagramsOpener = DatagramsOpen (*)(uint16_t port, std::unique_ptr<Datagrams>& out);
DatagramsOpen open_datagrams(uint16_t port, std::unique_ptr<Datagrams>& out);

// Replaces the opener (nullptr: the platform's) and returns the one before. For tests.
DatagramsOpener set_datagrams_opener(DatagramsOpener opener);

}  // namespace qelta::core
