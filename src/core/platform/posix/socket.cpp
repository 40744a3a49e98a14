#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/platform.h"
#include "core/platform/posix/wait.h"

namespace qelta::core::platform {
namespace {

// The receive buffer keeps the system's default size. (A Win32 socket with SO_RCVBUF 0 receives
// straight into the caller's posted buffer; on POSIX that setting would shrink the kernel buffer
// to a few kilobytes and cut large replies.)
class TcpPort final : public Port {
 public:
  explicit TcpPort(int fd) : fd_(fd) {}
  ~TcpPort() override {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

  Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) override {
    count = 0;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
      short revents = 0;
      const int rc = wait_for(fd_, POLLIN, deadline - monotonic_ms(), revents);
      if (rc < 0) return Status::Wait;
      if (rc == 0) return Status::Timeout;
      const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(size > 0 ? size : 0), 0);
      if (n >= 0) {
        count = static_cast<int32_t>(n);
        return Status::Ok;
      }
      if (errno != EAGAIN && errno != EINTR) return Status::Transfer;
    }
  }

  Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) override {
    written = 0;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    while (written < length) {
      const ssize_t n = ::send(fd_, data + written, static_cast<size_t>(length - written), MSG_NOSIGNAL);
      if (n >= 0) {
        written += static_cast<int32_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Status::Transfer;
      short revents = 0;
      const int rc = wait_for(fd_, POLLOUT, deadline - monotonic_ms(), revents);
      if (rc < 0) return Status::Wait;
      if (rc == 0) return Status::Timeout;
    }
    return Status::Ok;
  }

  int32_t purge() override { return 0; }

 private:
  int fd_;
};

// True when the peer has closed: readable with nothing to read.
bool peer_closed(int fd) {
  uint8_t byte = 0;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

}  // namespace

Status connect_tcp(const char* dotted_address, uint16_t port, bool confirm_peer_keeps, uint32_t timeout_ms,
                   std::unique_ptr<Port>& out) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Status::Open;
  auto fail = [fd](Status s) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return s;
  };
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Dotted-decimal only, no host-name lookup: anything else cannot connect.
  if (inet_pton(AF_INET, dotted_address, &to.sin_addr) != 1) return fail(Status::Transfer);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)
    return fail(Status::Transfer);
  short revents = 0;
  const int rc = wait_for(fd, POLLOUT, timeout_ms, revents);
  if (rc < 0) return fail(Status::Wait);
  if (rc == 0) return fail(Status::Timeout);
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return fail(Status::Transfer);
  if (confirm_peer_keeps) {
    // Wait up to 1000 ms for the peer to close; data that arrives in time is not a close.
    const int64_t deadline = monotonic_ms() + 1000;
    while (wait_for(fd, POLLIN | POLLRDHUP, deadline - monotonic_ms(), revents) > 0) {
      if (peer_closed(fd)) return fail(Status::PeerClosed);
      if (revents & POLLIN) break;
    }
  }
  out = std::make_unique<TcpPort>(fd);
  return Status::Ok;
}

}  // namespace qelta::core::platform
