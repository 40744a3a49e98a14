// Serving a device over loopback TCP or a pseudo-terminal. Both run the session on their own
// threads and stop, closing every connection, when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

#include "sim/link/stream.h"

namespace qelta::sim {

// Listens on 127.0.0.1 (port 0 picks a free one) and runs the session once per connection, each
// on its own thread, so many connections are served at once.
class TcpServer {
 public:
  explicit TcpServer(Session session, uint16_t port = 0);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  uint16_t port() const { return port_; }
  int connections_served() const { return served_.load(); }

 private:
  void accept_loop();

  Session session_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::mutex lock_;
  std::list<std::thread> sessions_;
  std::list<int> open_fds_;
  std::thread acceptor_;
};

// A pseudo-terminal pair in raw mode: the library opens slave_path() as its serial port, the
// session serves the master side. Closing the library's side does not end the session; the
// link is served until destroyed.
class PtyLink {
 public:
  explicit PtyLink(Session session);
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  const std::string& slave_path() const { return slave_path_; }

 private:
  Session session_;
  int master_fd_ = -1;
  int keep_slave_fd_ = -1;  // keeps the pty alive (and raw) while the library's side is closed
  std::string slave_path_;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace qelta::sim
