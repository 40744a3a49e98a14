// QELTA.dll as a Windows host loads it: the channel exports through the Win32 platform layer
// (Winsock event connect, overlapped send and receive, overlapped serial I/O) against loopback
// peers of the test's own and the simulated KAC controllers, and the placeholder exports as a
// Microsoft-compiled host calls them.
// Winsock must come before windows.h.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "qelta.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// A TCP listener on 127.0.0.1 that hands each accepted connection to `serve`, for at most
// 10 s. The test process starts Winsock itself: it is a host of the DLL, not the DLL.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(SOCKET)> serve) : serve_(std::move(serve)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener_, 4);
    int len = sizeof at;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    thread_.join();
    closesocket(listener_);
    WSACleanup();
  }
  int32_t port() const { return port_; }
  const std::atomic<bool>& stopping() const { return stop_; }

 private:
  void run() {
    const auto start = Clock::now();
    while (!stop_ && elapsed_ms(start) < 10000) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener_, &ready);
      timeval step{0, 50000};
      if (select(0, &ready, nullptr, nullptr, &step) != 1) continue;
      const SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) continue;
      serve_(s);
      closesocket(s);
    }
  }

  std::function<void(SOCKET)> serve_;
  SOCKET listener_ = INVALID_SOCKET;
  int32_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Waits up to 50 ms for bytes on `s`: > 0 bytes read, 0 none yet, < 0 the connection ended.
int read_some(SOCKET s, char* buf, int size) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  timeval step{0, 50000};
  if (select(0, &ready, nullptr, nullptr, &step) != 1) return 0;
  const int n = recv(s, buf, size, 0);
  return n > 0 ? n : -1;
}

// Answers each chunk with the same bytes until the connection ends or the test does.
std::function<void(SOCKET)> echo(const LoopbackPeer* const& self) {
  return [&self](SOCKET s) {
    char buf[512];
    for (int n; !self->stopping() && (n = read_some(s, buf, sizeof buf)) >= 0;)
      if (n > 0) send(s, buf, n, 0);
  };
}

// Holds the connection without a word until the connection ends or the test does.
std::function<void(SOCKET)> silent(const LoopbackPeer* const& self) {
  return [&self](SOCKET s) {
    char buf[64];
    while (!self->stopping() && read_some(s, buf, sizeof buf) >= 0) {
    }
  };
}

// A free TCP port with no listener: bound, then closed again.
int32_t refused_port() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
  int len = sizeof at;
  getsockname(s, reinterpret_cast<sockaddr*>(&at), &len);
  closesocket(s);
  WSACleanup();
  return ntohs(at.sin_port);
}

TEST(DllTcpChannel, NumbersExchangeClearAndClose) {
  const LoopbackPeer* self = nullptr;
  LoopbackPeer peer(echo(self));
  self = &peer;
  int32_t first = 0, second = 0;
  ASSERT_EQ(ksTKBOpenChannel(&first, "127.0.0.1", peer.port()), QELTA_OK);
  EXPECT_EQ(first, 257);
  ASSERT_EQ(qeltaOpenChannel(&second, "127.0.0.1", peer.port()), QELTA_OK);
  EXPECT_EQ(second, 258);
  EXPECT_EQ(qeltaCloseChannel(first), QELTA_OK);
  ASSERT_EQ(kacOpenChannel("127.0.0.1", peer.port(), &first), QELTA_OK);
  EXPECT_EQ(first, 257) << "the lowest free number is reused";
  EXPECT_EQ(dlmCloseChannel(first), QELTA_OK);

  // One overlapped send and one overlapped receive; the byte after the data is set to 0.
  const uint8_t hello[] = {'h', 'i', 0x00, 0xFF};
  int32_t written = 0;
  ASSERT_EQ(dlmWriteData(second, hello, 4, &written, 0), QELTA_OK);
  EXPECT_EQ(written, 4);
  uint8_t in[65];
  std::memset(in, 0xEE, sizeof in);
  int32_t length = 64;
  ASSERT_EQ(ksReadData(second, in, &length, 1000), QELTA_OK);
  ASSERT_EQ(length, 4);
  EXPECT_EQ(0, std::memcmp(in, hello, 4));
  EXPECT_EQ(in[4], 0);

  // A larger exchange arrives whole over one or more receives.
  uint8_t big[4000];
  for (size_t i = 0; i < sizeof big; ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(ksWriteData(second, big, sizeof big, &written, 0), QELTA_OK);
  static uint8_t back[4001];
  int32_t got = 0;
  for (int reads = 0; got < static_cast<int32_t>(sizeof big) && reads < 20; ++reads) {
    length = static_cast<int32_t>(sizeof big) - got;
    if (qeltaReadData(second, back + got, &length, 1000) != QELTA_OK) break;
    got += length;
  }
  ASSERT_EQ(got, static_cast<int32_t>(sizeof big));
  EXPECT_EQ(0, std::memcmp(back, big, sizeof big));

  EXPECT_EQ(ksWriteData(second, hello, 0, &written, 0), QELTA_ERR_NO_DATA);
  EXPECT_EQ(ksClearBuffer(second), QELTA_OK);
  EXPECT_EQ(ksZWLCloseSocket(second), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(second), QELTA_ERR_CHANNEL);
  EXPECT_EQ(ksReadData(second, in, &length, 100), QELTA_ERR_CHANNEL);
}

TEST(DllTcpChannel, PeerThatDropsTheConnection) {
  LoopbackPeer peer([](SOCKET) {});  // accepts, then closes at once
  int32_t channel = 0;
  // Connect mode 2 waits to see whether the peer keeps the connection.
  EXPECT_EQ(ksTKBOpenChannelEX(&channel, "127.0.0.1", peer.port(), 2, 3000), QELTA_ERR_PEER_CLOSED);
  ASSERT_EQ(ksTKBOpenChannelEX(&channel, "127.0.0.1", peer.port(), 1, 3000), QELTA_OK);
  // The receive completes with 0 bytes: the raw read reports nothing received.
  uint8_t in[17];
  int32_t length = 16;
  EXPECT_EQ(ksReadData(channel, in, &length, 1000), QELTA_ERR_NO_DATA);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST(DllTcpChannel, SilentPeerTimesOutTheReceive) {
  const LoopbackPeer* self = nullptr;
  LoopbackPeer peer(silent(self));
  self = &peer;
  int32_t channel = 0;
  ASSERT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", peer.port()), QELTA_OK);
  uint8_t in[17];
  int32_t length = 16;
  const auto start = Clock::now();
  EXPECT_EQ(ksReadData(channel, in, &length, 300), QELTA_ERR_TIMEOUT);
  EXPECT_GE(elapsed_ms(start), 290);
  EXPECT_EQ(length, 16) << "a failed read leaves the length alone";
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST(DllTcpChannel, ConnectionsThatAreNotMade) {
  int32_t channel = 12345;
  EXPECT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", refused_port()), QELTA_ERR_TRANSFER);
  // No host-name lookup: a name is not a dotted address.
  const int32_t name = ksTKBOpenChannelEX(&channel, "localhost", refused_port(), 1, 500);
  EXPECT_TRUE(name == QELTA_ERR_TRANSFER || name == QELTA_ERR_TIMEOUT) << name;
  EXPECT_EQ(channel, 12345) << "a failed open writes no channel";
  uint8_t in[9];
  int32_t length = 8, written = 0;
  EXPECT_EQ(ksReadData(2304, in, &length, 100), QELTA_ERR_CHANNEL);
  EXPECT_EQ(ksWriteData(2304, in, 1, &written, 0), QELTA_ERR_CHANNEL);
  EXPECT_EQ(qeltaCloseChannel(2304), QELTA_ERR_CHANNEL);
}

TEST(DllSerialChannel, PortsThatDoNotOpen) {
  int32_t channel = 12345;
  EXPECT_EQ(qeltaOpenChannel(&channel, "COMX", 9600), QELTA_ERR_DEVICE_ERROR);
  EXPECT_EQ(qeltaOpenChannel(&channel, "com200", 9600), QELTA_ERR_OPEN);
  EXPECT_EQ(channel, 12345);
}

// Calls a this-call function of no arguments as a Microsoft compiler does: the object in ECX,
// the result in EAX.
void* call_this(FARPROC fn, void* self) {
  void* result;
  asm volatile("call *%2" : "=a"(result), "+c"(self) : "r"(fn) : "edx", "memory", "cc");
  return result;
}
// The same with one argument on the stack, which the callee removes.
void* call_this(FARPROC fn, void* self, const void* arg) {
  void* result;
  asm volatile("pushl %3\n\tcall *%2" : "=a"(result), "+c"(self) : "r"(fn), "r"(arg) : "edx", "memory", "cc");
  return result;
}

TEST(DllPlaceholders, AsHostsCallThem) {
  EXPECT_EQ(fnQELTA(), 42);
  EXPECT_EQ(fnDLM(), 42);
  EXPECT_EQ(nQELTA, 0);
  CTKB3 a, b;
  EXPECT_EQ(&(a = b), &a);

  const HMODULE dll = GetModuleHandleA("QELTA.dll");
  ASSERT_NE(dll, nullptr);
  const FARPROC construct = GetProcAddress(dll, "??0CQELTA@@QAE@XZ");
  const FARPROC assign = GetProcAddress(dll, "??4CLOV7TIR@@QAEAAV0@ABV0@@Z");
  ASSERT_NE(construct, nullptr);
  ASSERT_NE(assign, nullptr);
  alignas(4) char object[4], other[4];
  EXPECT_EQ(call_this(construct, object), object) << "the constructor returns the object's address";
  EXPECT_EQ(call_this(assign, object, other), object) << "assignment returns the object assigned to";
  const auto* variable = reinterpret_cast<const int*>(GetProcAddress(dll, "?nZWL3@@3HA"));
  ASSERT_NE(variable, nullptr);
  EXPECT_EQ(*variable, 0);
  using Fn = int (*)();
  const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, "?fnLOV7000@@YAHXZ")));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
}

TEST(DllVersion, FileAndProductVersion2001) {
  char path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(GetModuleHandleA("QELTA.dll"), path, sizeof path), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::string info(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
}

// ---- Against the simulated KAC controller (address 7) of the Linux qelta-sim ----

constexpr uint32_t kTimeout = 500;

// Reads the controller's clock and polls its three events on an open channel.
void clock_and_poll(int32_t channel) {
  char date[10] = {}, time[7] = {};
  ASSERT_EQ(kacGetDateTime(7, date, time, channel, kTimeout), QELTA_OK);
  EXPECT_EQ(std::strlen(date), 9u) << date;
  EXPECT_EQ(std::strlen(time), 6u) << time;
  static KacPollRecord records[255];
  int32_t count = -1;
  ASSERT_EQ(kacPolling(7, 0x00, records, &count, channel, kTimeout, 0x01), QELTA_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(records[0].date_time[4], '/') << std::string(records[0].date_time, 19);
}

TEST(SimKac, OverTcp) {
  const char* port = std::getenv("QELTA_SIM_KAC_TCP");
  if (port == nullptr) GTEST_SKIP() << "no simulated controller (run through with_sims.sh)";
  int32_t channel = 0;
  ASSERT_EQ(kacOpenChannel("127.0.0.1", std::atoi(port), &channel), QELTA_OK);
  clock_and_poll(channel);
  EXPECT_EQ(kacCloseChannel(channel), QELTA_OK);
}

TEST(SimKac, OverSerial) {
  const char* com = std::getenv("QELTA_SIM_KAC_COM");
  if (com == nullptr) GTEST_SKIP() << "no simulated controller (run through with_sims.sh)";
  int32_t channel = 0;
  ASSERT_EQ(kacOpenChannel(com, 9600, &channel), QELTA_OK) << com << " (a wine COM port on a pseudo-terminal)";
  EXPECT_EQ(channel, 1);
  clock_and_poll(channel);
  EXPECT_EQ(kacClearBuffer(channel), QELTA_OK);
  EXPECT_EQ(kacCloseChannel(channel), QELTA_OK);
}

}  // namespace
