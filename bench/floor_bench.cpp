// Each family's exchange through the library next to its floor: the same request bytes written
// straight on a socket with the same pauses, and the reply read until its bytes are in. The
// difference is what the library costs on top of the protocol's own pauses. Also the round time
// of 2,000 simultaneous exchanges on 2,000 channels next to the floor's, and the memory one open
// channel takes. Prints one table (scripts/bench runs it; the README shows its output).
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/dlm/rfsim_card.h"
#include "sim/dlm/v2t/reader.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "sim/tkb/controller.h"
#include "sim/zwl/unit.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Steady = std::chrono::steady_clock;
// Limits each library call and, in the floor, each wait for another piece of the reply, so both
// sides give up on the same terms.
constexpr uint32_t kTimeoutMs = 1000;
// An odd count gives the median one true middle value: with 15 sorted runs it is index 7, the
// eighth.
constexpr int kRuns = 15;
constexpr int kRoundChannels = 2000;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Adds user and system time of the calling thread only, so work done on other threads, such as a
// simulated device's, is not counted. For example 0 s + 900 us user and 0 s + 300 us system give
// 1200.
double thread_cpu_us() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Sorts its own copy, so the caller's order is kept. The vector must not be empty, since element
// size / 2 is read without a check; an even count yields the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One family: its simulated device on loopback, the exchange through the library, and the
// pauses the exchange spends before the reply is read (clear pause, write pause).
struct Family {
  const char* name;
  const char* exchange;
  // Starts the device and sets `port`. The returned pointer is all that the caller holds of device
  // and server, so it must live as long as any exchange with them.
  std::function<std::shared_ptr<void>(uint16_t& port)> serve;
  std::function<int32_t(int32_t channel)> call;
  // The two pauses are replayed by floor_exchange() and have to match what the library waits for
  // this exchange. A value too small here would make the library look slower than it is, by
  // exactly the missing milliseconds.
  uint32_t clear_pause_ms;
  uint32_t write_pause_ms;
};

// Bundles device and server behind one type-erased pointer, so that families with unrelated device
// types fit the same `serve` signature. The pair destroys its second member first: the server goes
// before the pair lets go of the device its sessions use.
template <class Device>
std::shared_ptr<void> keep(std::shared_ptr<Device> device, uint16_t& port, qelta::sim::Session session) {
  auto server = std::make_shared<qelta::sim::TcpServer>(std::move(session));
  port = server->port();
  return std::make_shared<std::pair<std::shared_ptr<Device>, decltype(server)>>(device, server);
}

// The order matters at one place: main() takes the first entry as the KAC family for its round of
// simultaneous reads.
std::vector<Family> families() {
  return {
      {"KAC", "read command 0x01 (clock)",
       [](uint16_t& port) {
         auto d = std::make_shared<qelta::sim::kac::KacController>(1);
         return keep(d, port, d->session());
       },
       [](int32_t ch) {
         uint8_t reply[281];
         int32_t length = 0;
         return kacHWReadCommand(1, 0x01, nullptr, 0, reply, &length, ch, kTimeoutMs);
       },
       10, 100},
      {"TKB", "ksTKBReadTime",
       [](uint16_t& port) {
         auto d = std::make_shared<qelta::sim::tkb::TkbController>();
         return keep(d, port, d->session());
       },
       [](int32_t ch) {
         char date[14], time[9];
         int32_t error = 0;
         return ksTKBReadTime(ch, 1, date, time, &error, kTimeoutMs);
       },
       10, 100},
      {"QV", "ksQVGetTime",
       [](uint16_t& port) {
         auto d = std::make_shared<qelta::sim::qv::QvController>(1);
         return keep(d, port, d->session());
       },
       [](int32_t ch) {
         char date[14], time[9];
         int32_t error = 0;
         return ksQVGetTime(ch, 1, date, time, &error, kTimeoutMs);
       },
       10, 200},
      {"DLM", "dlmGetStatus",
       [](uint16_t& port) {
         auto d = std::make_shared<qelta::sim::dlm::Reader>(1);
         return keep(d, port, d->session());
       },
       [](int32_t ch) {
         int32_t status = 0;
         return dlmGetStatus(ch, 1, &status, kTimeoutMs);
       },
       10, 100},
      {"ZWL", "ksIsZWLOnLine",
       [](uint16_t& port) {
         qelta::sim::zwl::UnitConfig config;
         config.password = "bench";
         auto d = std::make_shared<qelta::sim::zwl::ZwlUnit>(config);
         // The lambda holds its own reference to the unit, so the unit lives for as long as the
         // server keeps this session function.
         return keep(d, port, [d](qelta::sim::Stream& s) { d->serve(s); });
       },
       [](int32_t ch) {
         uint32_t error = 0;
         return ksIsZWLOnLine(ch, &error, kTimeoutMs);
       },
       0, 200},
      {"RF-SIM", "dlmRFSIMConnect",
       [](uint16_t& port) {
         // Reader and card share one allocation because the card is inserted into the reader;
         // holding only the reader would let the card go while it is still in use.
         struct Device {
           qelta::sim::dlm::Reader reader{1};
           qelta::sim::dlm::RfsimCard card{qelta::sim::dlm::CardKey{0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                                                    0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F}};
         };
         auto d = std::make_shared<Device>();
         d->card.insert_into(d->reader);
         return keep(d, port, d->reader.session());
       },
       [](int32_t ch) {
         uint8_t reply[QELTA_DLM_REPLY_CAPACITY + 1];
         int32_t length = 0;
         return dlmRFSIMConnect(ch, 1, 0, reply, &length, 500, kTimeoutMs);
       },
       10, 100},
      // The enciphered session is started once, before the measured beeps.
      {"V2T", "dlmV2TFingerVeinBeep (enciphered)",
       [](uint16_t& port) {
         auto d = std::make_shared<qelta::sim::v2t::Reader>();
         auto kept = keep(d, port, d->session());
         int32_t ch = 0;
         // The start runs on a channel of its own, which is closed again, while row() later beeps
         // on another channel. A failed start is only printed and the device is still returned, so
         // the table keeps its row.
         if (qeltaOpenChannel(&ch, "127.0.0.1", port) == QELTA_OK) {
           if (dlmV2TFingerVeinStartEncrypt(ch, 0, 0, kTimeoutMs) != QELTA_OK)
             std::printf("(V2T: the session did not start)\n");
           qeltaCloseChannel(ch);
         }
         return kept;
       },
       [](int32_t ch) { return dlmV2TFingerVeinBeep(ch, 0, 1, kTimeoutMs); }, 10, 200},
  };
}

// What one library exchange wrote and how many bytes came back, from the trace.
struct Captured {
  std::mutex lock;
  Bytes request;
  size_t reply_bytes = 0;
};

// Runs inside the library's call through the trace hook. A write replaces the stored request,
// while reads add up, because a reply may arrive in pieces: reads of 4 and 9 bytes leave
// reply_bytes at 13. The bytes are copied, so nothing here depends on the library's buffer after
// the return.
void QELTA_CALL capture(void* context, int32_t, int32_t direction, const uint8_t* bytes, int32_t count, uint64_t) {
  auto* c = static_cast<Captured*>(context);
  std::lock_guard<std::mutex> g(c->lock);
  if (direction == QELTA_TRACE_WRITTEN) c->request.assign(bytes, bytes + count);
  if (direction == QELTA_TRACE_READ) c->reply_bytes += static_cast<size_t>(count);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connect_raw(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  // Without this the kernel may hold back a small segment while earlier data is unacknowledged,
  // and that delay would be counted as part of the floor.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// The floor: the same bytes, the same pauses, the reply read until its bytes are in.
bool floor_exchange(int fd, const Family& f, const Bytes& request, size_t reply_bytes) {
  if (f.clear_pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.clear_pause_ms));
  // A short send counts as a failure and is not continued. MSG_NOSIGNAL turns a write to a closed
  // connection into an error return; otherwise SIGPIPE would end the whole benchmark.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(f.write_pause_ms));
  uint8_t buffer[70000];
  size_t got = 0;
  // Counts bytes without looking at them. For a 13-byte reply that comes as 4 and 9, the loop runs
  // twice; with reply_bytes 0 it does not run and the exchange counts as done right after the
  // write pause.
  while (got < reply_bytes) {
    pollfd p{fd, POLLIN, 0};
    // The time-out applies to each wait, not to the whole reply. Both an expired wait (0) and an
    // error (-1) fail the exchange.
    if (poll(&p, 1, static_cast<int>(kTimeoutMs)) <= 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct Measured {
  double wall_ms = 0, cpu_us = 0;
  bool ok = true;
};

// Repeats `run` kRuns times on the calling thread. The wall time is the median, so one slow run
// hardly moves it, but the CPU time is the mean over all runs, since getrusage is read only before
// and after the loop.
template <class Run>
Measured measure(Run run) {
  std::vector<double> walls;
  const double cpu0 = thread_cpu_us();
  Measured m;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Steady::now();
    // run() has to stand on the left: with the operands swapped, the first failure would
    // short-circuit the later runs and their times would be close to zero.
    m.ok = run() && m.ok;
    walls.push_back(ms_since(start));
  }
  m.cpu_us = (thread_cpu_us() - cpu0) / kRuns;
  m.wall_ms = median(walls);
  return m;
}

// Measures one family in a fixed order: a traced warm-up call, the library's runs, then the
// floor's runs. The floor comes last because it replays the request and the reply length that the
// warm-up captured.
void row(const Family& f) {
  uint16_t port = 0;
  const auto device = f.serve(port);
  int32_t channel = 0;
  if (qeltaOpenChannel(&channel, "127.0.0.1", port) != QELTA_OK) {
    std::printf("| %s | %s | open failed | | | | |\n", f.name, f.exchange);
    return;
  }
  Captured captured;
  qeltaSetTrace(capture, &captured);
  const int32_t warm = f.call(channel);
  // The hook is removed before the timing starts, so the callback's lock and copy are not charged
  // to the library, and before `captured` goes out of scope, since the library holds its address.
  qeltaSetTrace(nullptr, nullptr);
  const Measured lib = measure([&] { return f.call(channel) == QELTA_OK; });
  // Closed before the raw socket connects, so the two sides are measured one after the other
  // against the same device.
  qeltaCloseChannel(channel);

  const int fd = connect_raw(port);
  const Measured raw = measure([&] { return floor_exchange(fd, f, captured.request, captured.reply_bytes); });
  close(fd);
  // The sign is printed with the difference: medians of 111.20 and 110.60 give +0.60. A single
  // failed exchange in the warm-up or in either series marks the row.
  std::printf("| %s | %s | %.2f | %.2f | %+.2f | %.0f | %.0f |%s\n", f.name, f.exchange, lib.wall_ms, raw.wall_ms,
              lib.wall_ms - raw.wall_ms, lib.cpu_us, raw.cpu_us,
              warm == QELTA_OK && lib.ok && raw.ok ? "" : " (an exchange failed)");
}

// 2,000 threads, each with its own channel, start one exchange at the same moment; the round
// ends when the last one is answered. The channels are opened before the round and closed after
// it, on both sides alike (a library close holds its prescribed pause, a socket close does not).
template <class Exchange>
double round_ms(int count, Exchange exchange) {
  std::atomic<int> ready{0}, answered{0};
  std::atomic<bool> go{false}, release{false};
  std::atomic<int> failed{0};
  std::vector<Steady::time_point> done(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i)
    threads.emplace_back([&, i] {
      auto prepared = exchange.prepare(i);
      ++ready;
      while (!go.load()) std::this_thread::yield();
      if (!exchange.run(prepared)) ++failed;
      done[static_cast<size_t>(i)] = Steady::now();
      ++answered;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      exchange.finish(prepared);
    });
  while (ready.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Steady::time_point start = Steady::now();
  go.store(true);
  while (answered.load() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const double ms =
      std::chrono::duration<double, std::milli>(*std::max_element(done.begin(), done.end()) - start).count();
  release.store(true);
  for (auto& t : threads) t.join();
  if (failed.load() > 0) std::printf("(%d of %d exchanges failed)\n", failed.load(), count);
  return ms;
}

// The first two fields of statm are total and resident size in pages. With 4096-byte pages the
// factor is 4, so 500 resident pages give 2000 KiB. If the file cannot be read the result is 0.
long rss_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main() {
  // 2,000 channels and the simulator's side of each need more descriptors than the default.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // A process may raise its soft limit up to the hard one without privileges. If the hard limit is
  // itself too low, the surplus connections fail to open and are counted as failures.
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::printf(
      "| Family | Exchange | Library median (ms) | Floor median (ms) | Difference (ms) | "
      "Library CPU (us) | Floor CPU (us) |\n|---|---|---|---|---|---|---|\n");
  const auto all = families();
  for (const auto& f : all) row(f);

  // The round: KAC reads on 2,000 channels at once.
  const Family& kac = all.front();
  uint16_t port = 0;
  const auto device = kac.serve(port);
  // Filled by one traced exchange before the round. Afterwards the hook is gone and nothing writes
  // to it, so the floor's threads read it without taking its lock.
  Captured captured;
  {
    int32_t channel = 0;
    qeltaOpenChannel(&channel, "127.0.0.1", port);
    qeltaSetTrace(capture, &captured);
    kac.call(channel);
    qeltaSetTrace(nullptr, nullptr);
    qeltaCloseChannel(channel);
  }
  // Library and Floor offer round_ms() the same three steps. prepare() returns -1 when no
  // connection was made, and run() then reports a failure without attempting an exchange.
  struct Library {
    uint16_t port;
    const Family& f;
    int32_t prepare(int) const {
      int32_t channel = 0;
      return qeltaOpenChannel(&channel, "127.0.0.1", port) == QELTA_OK ? channel : -1;
    }
    bool run(int32_t channel) const { return channel >= 0 && f.call(channel) == QELTA_OK; }
    void finish(int32_t channel) const { qeltaCloseChannel(channel); }
  };
  struct Floor {
    uint16_t port;
    const Family& f;
    const Captured& c;
    int prepare(int) const { return connect_raw(port); }
    bool run(int fd) const { return fd >= 0 && floor_exchange(fd, f, c.request, c.reply_bytes); }
    void finish(int fd) const { close(fd); }
  };
  const double lib_round = round_ms(kRoundChannels, Library{port, kac});
  const double floor_round = round_ms(kRoundChannels, Floor{port, kac, captured});
  std::printf(
      "\n| %d simultaneous KAC reads on %d channels | Library | Floor |\n|---|---|---|\n"
      "| Round time (ms) | %.1f | %.1f |\n",
      kRoundChannels, kRoundChannels, lib_round, floor_round);

  // Memory per open channel: connections to a listener that never accepts (the handshake
  // completes from its backlog), so that only the library's side is counted.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in `a` is still 0, so the kernel picks a free one; getsockname() below writes it back
  // into `a`, where the opening threads read it.
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 4096);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // Opened and closed from many threads at once: each close takes its own 100 ms pause.
  std::vector<int32_t> channels(kRoundChannels, -1);
  // Runs body(i) for every channel index on 50 threads, each taking a stride: thread 3 handles 3,
  // 53, 103 and so on up to 1953, 40 indexes in all. No index is shared, so the bodies write their
  // own vector elements without a lock.
  const auto in_parallel = [](const std::function<void(int)>& body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 50; ++t)
      threads.emplace_back([&, t] {
        for (int i = t; i < kRoundChannels; i += 50) body(i);
      });
    for (auto& t : threads) t.join();
  };
  const size_t heap_before = mallinfo2().uordblks;
  const long rss_before = rss_kb();
  in_parallel([&](int i) {
    auto& c = channels[static_cast<size_t>(i)];
    // Resetting to -1 keeps a failed open out of the count and out of the closing pass, whatever
    // the call left in the variable.
    if (qeltaOpenChannel(&c, "127.0.0.1", ntohs(a.sin_port)) != QELTA_OK) c = -1;
  });
  // Taken after the opening threads are joined and before any channel is closed, so the difference
  // to the first reading covers the channels while they are open.
  const size_t heap_after = mallinfo2().uordblks;
  const long rss_after = rss_kb();
  const auto open =
      static_cast<size_t>(std::count_if(channels.begin(), channels.end(), [](int32_t c) { return c >= 0; }));
  in_parallel([&](int i) {
    if (channels[static_cast<size_t>(i)] >= 0) qeltaCloseChannel(channels[static_cast<size_t>(i)]);
  });
  close(listener);
  std::printf("\nMemory per open channel: %.0f bytes of heap, %.2f KiB resident (%zu channels open)\n",
              open == 0 ? 0.0 : static_cast<double>(heap_after - heap_before) / open,
              open == 0 ? 0.0 : static_cast<double>(rss_after - rss_before) / open, open);
  return 0;
}
