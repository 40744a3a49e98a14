#include <winsock2.h>
#include <ws2tcpip.h>

#include "core/platform/platform.h"
#include "core/platform/win32/overlapped.h"

namespace qelta::core::platform {
namespace {

// A closed connection's socket is shut down in both directions before it is closed.
void shut(SOCKET s) {
  shutdown(s, SD_BOTH);
  closesocket(s);
}

class TcpPort final : public Port {
 public:
  explicit TcpPort(SOCKET s) : socket_(s) {}
  ~TcpPort() override { shut(socket_); }

  Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) override {
    count = 0;
    Overlapped ov;
    WSABUF piece{static_cast<ULONG>(size > 0 ? size : 0), reinterpret_cast<char*>(buffer)};
    DWORD flags = 0;
    uint32_t left = timeout_ms;
    // Winsock sets the thread's last error, WSA_IO_PENDING being ERROR_IO_PENDING.
    if (!start_transfer([&] { return WSARecv(socket_, &piece, 1, nullptr, &flags, ov.get(), nullptr) == 0; }, left)) {
      cancel(ov);
      return Status::Transfer;
    }
    const Status waited = ov.wait(left);
    if (!ok(waited)) {
      cancel(ov);
      return waited;
    }
    Sleep(kPendingPauseMs);
    DWORD got = 0;
    if (!WSAGetOverlappedResult(socket_, ov.get(), &got, FALSE, &flags)) {
      cancel(ov);
      return Status::Transfer;
    }
    // 0 bytes: the peer has closed the connection.
    count = static_cast<int32_t>(got);
    return Status::Ok;
  }

  Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) override {
    written = 0;
    Overlapped ov;
    int32_t total = 0;
    while (total < length) {
      ov.rearm();
      WSABUF piece{static_cast<ULONG>(length - total), const_cast<char*>(reinterpret_cast<const char*>(data + total))};
      // An immediate failure is left to the wait.
      WSASend(socket_, &piece, 1, nullptr, 0, ov.get(), nullptr);
      const Status waited = ov.wait(timeout_ms);
      if (!ok(waited)) {
        cancel(ov);
        return waited;
      }
      DWORD sent = 0, flags = 0;
      WSAGetOverlappedResult(socket_, ov.get(), &sent, FALSE, &flags);
      // A send that completes with nothing cannot make progress: the connection is gone.
      if (sent == 0) return Status::Transfer;
      total += static_cast<int32_t>(sent);
    }
    written = total;
    return Status::Ok;
  }

  int32_t purge() override { return 0; }

 private:
  // Withdraws the pending transfer and waits until the socket lets go of the caller's buffer.
  void cancel(Overlapped& ov) {
    DWORD ignored = 0, flags = 0;
    if (CancelIoEx(reinterpret_cast<HANDLE>(socket_), ov.get()) || GetLastError() != ERROR_NOT_FOUND)
      WSAGetOverlappedResult(socket_, ov.get(), &ignored, TRUE, &flags);
  }

  SOCKET socket_;
};

// The network events reported on `s` into `event`; false when they cannot be read.
bool network_events(SOCKET s, WSAEVENT event, WSANETWORKEVENTS& out) {
  out = WSANETWORKEVENTS{};
  return WSAEnumNetworkEvents(s, event, &out) == 0 || WSAGetLastError() == WSAEWOULDBLOCK;
}

}  // namespace

Status connect_tcp(const char* dotted_address, uint16_t port, bool confirm_peer_keeps, uint32_t timeout_ms,
                   std::unique_ptr<Port>& out) {
  const SOCKET s = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return Status::Open;
  // Received bytes go straight into the buffer of the pending receive.
  int no_buffer = 0;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&no_buffer), sizeof no_buffer);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // Dotted-decimal only, no host-name lookup: anything else cannot connect.
  const bool address_ok = inet_pton(AF_INET, dotted_address, &to.sin_addr) == 1;

  WSAEVENT event = WSACreateEvent();
  auto fail = [&](Status status) {
    if (event != WSA_INVALID_EVENT) {
      WSAEventSelect(s, nullptr, 0);
      WSAResetEvent(event);
      WSACloseEvent(event);
    }
    shut(s);
    return status;
  };
  if (event == WSA_INVALID_EVENT || WSAEventSelect(s, event, FD_CONNECT) != 0) return fail(Status::Transfer);
  if (!address_ok) return fail(Status::Transfer);
  WSAConnect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to, nullptr, nullptr, nullptr, nullptr);

  const DWORD rc = WSAWaitForMultipleEvents(1, &event, FALSE, timeout_ms, FALSE);
  if (rc == WSA_WAIT_TIMEOUT) return fail(Status::Timeout);
  if (rc != WSA_WAIT_EVENT_0) return fail(Status::Wait);
  WSANETWORKEVENTS events;
  if (!network_events(s, event, events)) return fail(Status::Transfer);
  if (events.lNetworkEvents != FD_CONNECT || events.iErrorCode[FD_CONNECT_BIT] != 0) return fail(Status::Transfer);

  if (confirm_peer_keeps) {
    if (WSAEventSelect(s, event, FD_CLOSE) != 0) return fail(Status::Transfer);
    WSAWaitForMultipleEvents(1, &event, FALSE, 1000, FALSE);
    network_events(s, event, events);
    if (events.lNetworkEvents == FD_CLOSE) return fail(Status::PeerClosed);
  }
  // The socket stays non-blocking; its transfers are overlapped.
  WSAEventSelect(s, nullptr, 0);
  WSAResetEvent(event);
  WSACloseEvent(event);
  out = std::make_unique<TcpPort>(s);
  return Status::Ok;
}

}  // namespace qelta::core::platform
