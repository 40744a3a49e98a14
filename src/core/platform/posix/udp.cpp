/*
 * Opens a bound UDP socket, broadcasts through it and waits for datagrams. The list of interfaces
 * is rebuilt for each broadcast, so one that comes up later is used without reopening the socket.
 * Sending repeats the same payload per interface, while receiving takes one datagram per call from
 * the same descriptor, which the socket object closes when destroyed.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/posix/wait.h"

namespace qelta::core::platform {
namespace {

// The interfaces a broadcast goes out of: up, broadcast-capable, not the loopback, with an IPv4
// address (each once).
std::vector<unsigned> broadcast_interfaces() {
  std::vector<unsigned> found;
  ifaddrs* list = nullptr;
  // With no list there is nothing to send through, so the broadcast reports false.
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = a->ifa_flags;
    if ((flags & IFF_UP) == 0 || (flags & IFF_BROADCAST) == 0 || (flags & IFF_LOOPBACK) != 0) continue;
    const unsigned index = ::if_nametoindex(a->ifa_name);
    // Index 0 means the name no longer resolves; counting it as seen drops it. getifaddrs gives
    // one entry per address, so an interface with two IPv4 addresses comes up twice and is kept
    // once.
    bool seen = index == 0;
    for (unsigned i : found) seen = seen || i == index;
    if (!seen) found.push_back(index);
  }
  ::freeifaddrs(list);
  return found;
}

class UdpSocket final : public Datagrams {
 public:
  explicit UdpSocket(int fd) : fd_(fd) {}
  ~UdpSocket() override { ::close(fd_); }

  bool broadcast(const uint8_t* data, size_t size, uint16_t port) override {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    bool sent = false;
    // The call stands left of || so that it runs for every interface, even after one has
    // succeeded. The result is true when at least one send went out whole.
    for (unsigned index : broadcast_interfaces()) sent = send_out_of(index, data, size, to) || sent;
    return sent;
  }

  // An empty datagram still counts as Wait::Datagram, with size 0. One longer than capacity is cut
  // to it, and the rest is discarded.
  Wait receive(uint8_t* buffer, size_t capacity, size_t& size, uint32_t timeout_ms) override {
    size = 0;
    short revents = 0;
    const int rc = wait_for(fd_, POLLIN, timeout_ms, revents);
    if (rc < 0) return Wait::Failed;
    if (rc == 0) return Wait::Nothing;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, capacity, 0);
      if (n >= 0) {
        size = static_cast<size_t>(n);
        return Wait::Datagram;
      }
      if (errno != EINTR) return Wait::Failed;
    }
  }

 private:
  // The datagram names its interface (IP_PKTINFO): the limited broadcast then leaves by it
  // without a route, as do-not-route wants.
  bool send_out_of(unsigned index, const uint8_t* data, size_t size, const sockaddr_in& to) {
    iovec io{const_cast<uint8_t*>(data), size};
    // The buffer is read through a cmsghdr pointer, hence the alignment. CMSG_SPACE includes the
    // padding that msg_controllen covers, CMSG_LEN below only header and data.
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr m{};
    m.msg_name = const_cast<sockaddr_in*>(&to);
    m.msg_namelen = sizeof to;
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    // Needs msg_control and msg_controllen set first: it yields null when the control buffer is
    // too small for a header.
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(index);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    for (;;) {
      const ssize_t n = ::sendmsg(fd_, &m, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<size_t>(n) == size;
      if (errno != EINTR) return false;
    }
  }

  int fd_;
};

}  // namespace

DatagramsOpen open_udp(uint16_t port, std::unique_ptr<Datagrams>& out) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return DatagramsOpen::Socket;
  // Until the UdpSocket takes it over, the descriptor belongs to this function, so each failed
  // step closes it and returns its own code.
  auto fail = [fd](DatagramsOpen step) {
    ::close(fd);
    return step;
  };
  const int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail(DatagramsOpen::BroadcastOption);
  if (::setsockopt(fd, SOL_SOCKET, SO_DONTROUTE, &on, sizeof on) != 0) return fail(DatagramsOpen::DontRouteOption);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) return fail(DatagramsOpen::Bind);
  out = std::make_unique<UdpSocket>(fd);
  return DatagramsOpen::Ok;
}

}  // namespace qelta::core::platform
