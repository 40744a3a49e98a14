/*
 * Opens a bound IPv4 datagram socket and wraps it in an object that broadcasts and receives on it.
 * open_udp creates and configures the socket, then hands it to a UdpSocket, which closes it when
 * destroyed. Until that handover the function itself must close the socket on a failure.
 */
#include <winsock2.h>

#include "core/platform/platform.h"

namespace qelta::core::platform {
namespace {

class UdpSocket final : public Datagrams {
 public:
  explicit UdpSocket(SOCKET s) : socket_(s) {}
  ~UdpSocket() override { closesocket(socket_); }

  // Winsock sends the limited broadcast out of the interfaces the system chooses for it.
  bool broadcast(const uint8_t* data, size_t size, uint16_t port) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const int n = sendto(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n >= 0 && static_cast<size_t>(n) == size;
  }

  Wait receive(uint8_t* buffer, size_t capacity, size_t& size, uint32_t timeout_ms) override {
    size = 0;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(socket_, &ready);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A
    // time-out of 0 makes select a plain poll that returns at once.
    timeval wait{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
    const int rc = select(0, &ready, nullptr, nullptr, &wait);
    if (rc == SOCKET_ERROR) return Wait::Failed;
    if (rc == 0) return Wait::Nothing;
    const int n = recv(socket_, reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
    // A datagram longer than the buffer arrives cut to it.
    if (n == SOCKET_ERROR && WSAGetLastError() != WSAEMSGSIZE) return Wait::Failed;
    // An error that gets this far is WSAEMSGSIZE, so the buffer is full and its capacity is the
    // size. An empty datagram gives size 0 and still counts as Datagram.
    size = n == SOCKET_ERROR ? capacity : static_cast<size_t>(n);
    return Wait::Datagram;
  }

 private:
  SOCKET socket_;
};

}  // namespace

DatagramsOpen open_udp(uint16_t port, std::unique_ptr<Datagrams>& out) {
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return DatagramsOpen::Socket;
  // Closes the socket and passes back the step that failed; `out` is left untouched then.
  auto fail = [s](DatagramsOpen step) {
    closesocket(s);
    return step;
  };
  // Winsock refuses a send to the broadcast address unless SO_BROADCAST is set.
  const BOOL on = TRUE;
  const char* value = reinterpret_cast<const char*>(&on);
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, value, sizeof on) != 0) return fail(DatagramsOpen::BroadcastOption);
  if (setsockopt(s, SOL_SOCKET, SO_DONTROUTE, value, sizeof on) != 0) return fail(DatagramsOpen::DontRouteOption);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return fail(DatagramsOpen::Bind);
  out = std::make_unique<UdpSocket>(s);
  return DatagramsOpen::Ok;
}

}  // namespace qelta::core::platform
