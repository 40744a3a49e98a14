#include "sim/link/servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qelta::sim {
namespace {

// Polls in short slices so that a stopping server is noticed quickly.
class FdStream final : public Stream {
 public:
  FdStream(int fd, const std::atomic<bool>& stopping, bool socket) : fd_(fd), stopping_(stopping), socket_(socket) {}

  int read(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    int left = timeout_ms;
    for (;;) {
      if (stopping_.load()) return -1;
      pollfd p{fd_, POLLIN, 0};
      // A timeout of 50 ms is waited as 20, 20 and 10; a timeout of 0 polls once without waiting.
      const int slice = left < 20 ? left : 20;
      const int rc = poll(&p, 1, slice);
      if (rc < 0 && errno != EINTR) return -1;
      if (rc > 0) {
        const ssize_t n = ::read(fd_, buffer, capacity);
        if (n > 0) return static_cast<int>(n);
        if (n == 0 && socket_) return -1;
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return -1;
        // A pty whose slave side is closed reports EIO/HUP: wait for the library to reopen it.
        if (!socket_ && (p.revents & POLLHUP)) poll(nullptr, 0, slice);
      }
      // Charged in full even when poll returned early, so repeated EINTR or EIO still uses up the
      // timeout and the loop ends.
      left -= slice;
      if (left <= 0) return 0;
    }
  }

  bool write(const uint8_t* data, size_t length) override {
    size_t done = 0;
    while (done < length) {
      const ssize_t n =
          socket_ ? ::send(fd_, data + done, length - done, MSG_NOSIGNAL) : ::write(fd_, data + done, length - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 20);
        continue;
      }
      return false;
    }
    return true;
  }

  void hang_up() override {
    if (socket_) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
  bool socket_;
};

void make_raw(int fd) {
  termios tio{};
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

TcpServer::TcpServer(Session session, uint16_t port) : session_(std::move(session)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket");
  const int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  at.sin_port = htons(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(listen_fd_, 512) != 0) {
    const int error = errno;
    ::close(listen_fd_);
    throw std::runtime_error(std::strerror(error));
  }
  socklen_t len = sizeof at;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&at), &len);
  port_ = ntohs(at.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

void TcpServer::accept_loop() {
  while (!stopping_.load()) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    // Sends small writes at once; otherwise pieces written with a gap could be held back and
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    served_.fetch_add(1);
    std::lock_guard guard(lock_);
    open_fds_.push_back(fd);
    sessions_.emplace_back([this, fd] {
      FdStream stream(fd, stopping_, true);
      session_(stream);
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

TcpServer::~TcpServer() {
  stopping_.store(true);
  // With the acceptor gone nothing adds to the lists, so they are walked without lock_.
  acceptor_.join();
  for (auto& t : sessions_) t.join();
  for (int fd : open_fds_) ::close(fd);
  ::close(listen_fd_);
}

PtyLink::PtyLink(Session session) : session_(std::move(session)) {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0 || grantpt(master_fd_) != 0 || unlockpt(master_fd_) != 0)
    throw std::runtime_error("pseudo-terminal");
  char name[128] = {};
  ptsname_r(master_fd_, name, sizeof name);
  slave_path_ = name;
  // Raw before anything is written, or bytes are echoed and line endings altered.
  keep_slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  make_raw(keep_slave_fd_);
  // Non-blocking, so a read that finds nothing returns EAGAIN and FdStream goes back to checking
  // the stop flag.
  fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
  worker_ = std::thread([this] {
    FdStream stream(master_fd_, stopping_, false);
    session_(stream);
  });
}

PtyLink::~PtyLink() {
  stopping_.store(true);
  worker_.join();
  ::close(keep_slave_fd_);
  ::close(master_fd_);
}

}  // namespace qelta::sim
