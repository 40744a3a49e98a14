// qelta-gateway-site: a site of simulated devices on loopback for trying and testing the gateway.
// Devices of each family share buses (one loopback TCP port per bus, several addresses on it, as
// behind a serial-to-TCP server); it writes a gateway configuration for them and can make every
// device record events over time.
//   qelta-gateway-site --dir DIR [--kac N] [--tkb N] [--qv N] [--dlm N] [--kac67 N] [--jxt N]
//                      [--wvk N] [--zwl N] [--bus K]
//                      [--dead N] [--events N] [--every MS] [--interval MS] [--timeout MS]
//                      [--mqtt PORT] [--http PORT] [--stdout]
// DIR/site.toml is the configuration; once every device has recorded its events DIR/produced.txt
// lists "device count" per device and DIR/created.txt "device n unix_ms" per event; each SIGUSR1
// makes every device record another --events.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/dlm/reader.h"
#include "sim/kac/controller.h"
#include "sim/kac/variants.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "sim/tkb/controller.h"
#include "sim/zwl/unit.h"

namespace {

using namespace std::chrono;

// One device's side of a shared bus: what the host sent reaches every device, what a device
// answers goes straight back to the host (one device writes at a time), so that the bus's
// thread only waits for the host and wakes when it sends.
class PipeStream : public qelta::sim::Stream {
 public:
  // Both references must outlive the pipe; bus_session keeps them alive by joining the device
  // threads before it returns.
  PipeStream(qelta::sim::Stream& link, std::mutex& write_lock) : link_(link), write_lock_(write_lock) {}
  // Gives what is buffered, up to capacity, 0 when the time passes without data, and -1 only once
  // the pipe is closed and drained, so bytes fed before close() still reach the device.
  int read(uint8_t* buffer, size_t capacity, int timeout_ms) override {
    std::unique_lock<std::mutex> g(lock_);
    cv_.wait_for(g, milliseconds(timeout_ms), [&] { return closed_ || !in_.empty(); });
    if (in_.empty()) return closed_ ? -1 : 0;
    const size_t n = std::min(capacity, in_.size());
    std::copy(in_.begin(), in_.begin() + static_cast<long>(n), buffer);
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(n));
    return static_cast<int>(n);
  }
  // lock_ is released before write_lock_ is taken, so a device waiting its turn to write does not
  // hold up feed(). The shared write lock covers the whole call, which keeps one device's answer
  // from mixing with another's.
  bool write(const uint8_t* data, size_t length) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (closed_) return false;
    }
    std::lock_guard<std::mutex> w(write_lock_);
    return link_.write(data, length);
  }
  // Called from the bus's thread with the same bytes for each pipe. The buffer has no limit, so a
  // slow device delays neither the bus nor its neighbours.
  void feed(const uint8_t* data, size_t length) {
    {
      std::lock_guard<std::mutex> g(lock_);
      in_.insert(in_.end(), data, data + length);
    }
    cv_.notify_all();
  }
  void close() {
    {
      std::lock_guard<std::mutex> g(lock_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  qelta::sim::Stream& link_;
  std::mutex& write_lock_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<uint8_t> in_;
  bool closed_ = false;
};

// The session returned runs once per host connection, with pipes, threads and write lock of its
// own. It holds copies of the device sessions, so the caller's vector may go once this returns.
qelta::sim::Session bus_session(std::vector<qelta::sim::Session> devices) {
  return [devices](qelta::sim::Stream& link) {
    std::mutex write_lock;
    std::vector<std::unique_ptr<PipeStream>> pipes;
    std::vector<std::thread> threads;
    for (const auto& d : devices) {
      pipes.push_back(std::make_unique<PipeStream>(link, write_lock));
      // The thread gets the pipe's heap address, which stays put when the vector grows, and a
      // reference into the captured device list, which does not change during the call.
      threads.emplace_back([&d, p = pipes.back().get()] { d(*p); });
    }
    uint8_t buffer[4096];
    for (;;) {
      // A timeout gives 0 and just goes round again; only a negative result ends the connection.
      const int n = link.read(buffer, sizeof buffer, 1000);
      if (n < 0) break;
      if (n > 0)
        for (auto& p : pipes) p->feed(buffer, static_cast<size_t>(n));
    }
    // Close comes before join: a device waiting in read() is woken and gets -1 once its buffer is
    // empty. Without it the joins could wait for threads that nobody told of the end. The joins
    // must come before the return, because the threads use the pipes, the lock and the link.
    for (auto& p : pipes) p->close();
    for (auto& t : threads) t.join();
  };
}

// The handlers do no more than write these flags, which a signal handler may do; the loop at the
// end of main acts on them.
volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t bursts_requested = 0;
void on_signal(int) { stop_requested = 1; }
// A count rather than a flag, so that a request that comes in during a burst is kept until that
// burst is done.
void on_burst(int) { bursts_requested = bursts_requested + 1; }

struct Options {
  std::string dir;
  // bus is the number of devices that share a port, not the number of buses.
  int kac = 0, tkb = 0, qv = 0, dlm = 0, zwl = 0, kac67 = 0, jxt = 0, wvk = 0, bus = 1, dead = 0, events = 0,
      every_ms = 100;
  int interval_ms = 100, timeout_ms = 200, mqtt = 0, http = 0, inflight = 100;
  bool stdout_sink = false;
};

// A simulated device and how to make it record its n-th event.
struct SimDevice {
  std::string id, family;
  int address = 1;
  qelta::sim::Session session;
  // Runs on the main thread while the device's session may be serving the gateway on another. Its
  // argument counts from 0.
  std::function<void(int)> record;  // empty: records no events
  // Also the number of the next event, so numbering runs on from one burst to the next.
  int produced = 0;
  std::vector<int64_t> created_ms;
};

// The packed date-time of a device's n-th event: 2013/05/17 08:30:59 and n seconds later, the
// clock running over the day (seconds, minutes and hours stay in range).
uint32_t packed_time(unsigned n) {
  // In seconds of the day: n = 0 gives 30659, which is 08:30:59, and n = 1 gives 08:31:00. At n =
  // 55741 the sum is 86400 and the time wraps to 00:00:00 while the date stays the same.
  const unsigned t = (8 * 3600 + 30 * 60 + 59 + n) % 86400;
  // From the top: year less 2000, month (4 bits), day (5), hour (5), minute (6) and second (6). A
  // field out of range would spill into the one above it.
  return 13u << 26 | 5u << 22 | 17u << 17 | (t / 3600) << 12 | (t / 60 % 60) << 6 | t % 60;
}

int64_t unix_ms() { return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(); }

// session and record share one simulated controller through a shared_ptr, so an event recorded
// here is there for whichever connection asks next, and the controller lives as long as either
// function does. Cards carry the device's index and the event's number, so an event can be traced
// to its origin. Any family not named in a branch becomes a zwl unit.
SimDevice make_device(const std::string& family, int index, int address) {
  SimDevice d;
  d.family = family;
  d.id = family + "-" + std::to_string(index);
  d.address = address;
  const auto i = static_cast<unsigned>(index);
  if (family == "kac") {
    auto c = std::make_shared<qelta::sim::kac::KacController>(static_cast<uint8_t>(address));
    d.session = qelta::sim::kac::KacController::shared_session(c);
    d.record = [c, i](int n) {
      qelta::sim::kac::Event e;
      e.flag = 0xA1;  // 10 card bytes, door 1
      e.event = 0x01;
      e.date_time = packed_time(static_cast<unsigned>(n));
      const auto u = static_cast<unsigned>(n);
      // The index fills bytes 2 and 3 and the event number bytes 4 to 7, high byte first: device
      // 3, event 258 gives 0 0 0 3 0 0 1 2 0 0.
      e.body = {0,
                0,
                static_cast<uint8_t>(i >> 8),
                static_cast<uint8_t>(i),
                static_cast<uint8_t>(u >> 24),
                static_cast<uint8_t>(u >> 16),
                static_cast<uint8_t>(u >> 8),
                static_cast<uint8_t>(u),
                0,
                0};
      c->push_event(e);
    };
  } else if (family == "kac67" || family == "jxt" || family == "wvk") {
    auto c = std::make_shared<qelta::sim::kac::KacController>(static_cast<uint8_t>(address),
                                                              std::array<uint8_t, 3>{0, 0, 0}, family);
    d.session = qelta::sim::kac::KacController::shared_session(c);
    d.record = [c, i, family](int n) {
      const auto u = static_cast<unsigned>(n);
      // Only the low 16 bits of the event number fit, so a device's cards repeat after 65536
      // events. Device 3, event 258 gives 10 03 01 02 in hex.
      const std::vector<uint8_t> card = {static_cast<uint8_t>(0x10 + (i >> 8)), static_cast<uint8_t>(i),
                                         static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
      // Two decimal digits, one per half byte: 59 becomes 0x59. Values must be below 100; the
      // higher digits are dropped.
      const auto bcd = [](unsigned v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); };
      // Here the date is fixed and the event number is the time of day in seconds from midnight:
      // event 3661 is stamped 01:01:01. The other two variants use packed_time.
      if (family == "kac67")
        c->push_event(qelta::sim::kac::kac67_card_event(
            1, {0x26, 0x12, 0x25, bcd(u / 3600 % 24), bcd(u / 60 % 60), bcd(u % 60)}, card));
      else if (family == "jxt")
        c->push_event(qelta::sim::kac::jxt_event(0x01, packed_time(u), {card[0], card[1], card[2], card[3]}));
      else
        c->push_event(qelta::sim::kac::wvk_card_event(1, 0x01, packed_time(u), card, {1, 2, 3, 4, 5, 6}));
    };
  } else if (family == "tkb") {
    qelta::sim::tkb::TkbOptions o;
    o.address = static_cast<uint16_t>(address);
    auto c = std::make_shared<qelta::sim::tkb::TkbController>(o);
    d.session = [c](qelta::sim::Stream& s) { c->session()(s); };
    d.record = [c, i](int n) {
      char digits[16];
      // Ten digits, four for the device and six for the event: device 3, event 258 gives
      // 0003000258. The remainders keep the length fixed, so the text and its end fit the buffer.
      std::snprintf(digits, sizeof digits, "%04u%06d", i % 10000, n % 1000000);
      const auto s = static_cast<unsigned>(n);
      c->add_card_event(0x0001, {26, 12, 25, (s / 3600) % 24, (s / 60) % 60, s % 60}, 0x01, digits);
    };
  } else if (family == "qv") {
    auto c = std::make_shared<qelta::sim::qv::QvController>(static_cast<uint16_t>(address));
    d.session = [c](qelta::sim::Stream& s) { c->session()(s); };
    d.record = [c, i](int n) {
      char card[16];
      std::snprintf(card, sizeof card, "Q%04u%06d", i % 10000, n % 1000000);
      c->record_card_event(0x01, packed_time(static_cast<unsigned>(n)), 0x05, card);
    };
  } else if (family == "dlm") {
    auto r = std::make_shared<qelta::sim::dlm::Reader>(static_cast<uint8_t>(address));
    d.session = [r](qelta::sim::Stream& s) { r->session()(s); };
    d.record = [r, i](int n) {
      const auto u = static_cast<unsigned>(n);
      r->add_card(0x02, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), static_cast<uint8_t>(u >> 8),
                         static_cast<uint8_t>(u)});
    };
  } else {
    qelta::sim::zwl::UnitConfig config;
    // Must match what main writes to zwl.pw, the password file the configuration names for each
    // zwl device.
    config.password = "site-demo";
    auto u = std::make_shared<qelta::sim::zwl::ZwlUnit>(config);
    d.session = [u](qelta::sim::Stream& s) { u->serve(s); };
    // Each event in a batch frame of its own (count, a byte, flags, records), pushed once the
    // gateway acknowledged the one before.
    d.record = [u, i](int n) {
      char card[16];
      std::snprintf(card, sizeof card, "Z%04u%06d", i % 10000, n % 1000000);
      u->push_batch({{static_cast<uint16_t>(i), packed_time(static_cast<unsigned>(n)), 0x01, 0, card}}, false);
    };
  }
  return d;
}

int usage() {
  std::fprintf(stderr,
               "usage: qelta-gateway-site --dir DIR [--kac N] [--tkb N] [--qv N] [--dlm N] [--kac67 N] [--jxt N]\n"
               "         [--wvk N] [--zwl N] [--bus K]\n"
               "         [--dead N] [--events N] [--every MS] [--interval MS] [--timeout MS] [--mqtt PORT]\n"
               "         [--inflight N] [--http PORT] [--stdout]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read the value
    // as an option. False when there is none; text that is not a number counts as 0.
    auto number = [&](int& out) {
      if (i + 1 >= argc) return false;
      out = std::atoi(argv[++i]);
      return true;
    };
    bool good = true;
    // Without a value, --dir matches no later branch either and ends in the usage text.
    if (a == "--dir" && i + 1 < argc)
      o.dir = argv[++i];
    else if (a == "--kac")
      good = number(o.kac);
    else if (a == "--tkb")
      good = number(o.tkb);
    else if (a == "--qv")
      good = number(o.qv);
    else if (a == "--dlm")
      good = number(o.dlm);
    else if (a == "--kac67")
      good = number(o.kac67);
    else if (a == "--jxt")
      good = number(o.jxt);
    else if (a == "--wvk")
      good = number(o.wvk);
    else if (a == "--zwl")
      good = number(o.zwl);
    else if (a == "--bus")
      good = number(o.bus);
    else if (a == "--dead")
      good = number(o.dead);
    else if (a == "--events")
      good = number(o.events);
    else if (a == "--every")
      good = number(o.every_ms);
    else if (a == "--interval")
      good = number(o.interval_ms);
    else if (a == "--timeout")
      good = number(o.timeout_ms);
    else if (a == "--mqtt")
      good = number(o.mqtt);
    else if (a == "--inflight")
      good = number(o.inflight);
    else if (a == "--http")
      good = number(o.http);
    else if (a == "--stdout")
      o.stdout_sink = true;
    else
      good = false;
    if (!good) return usage();
  }
  // bus is a divisor below, so it must not be 0, and the upper bound keeps the addresses 1 to bus
  // within the single byte that several families take.
  if (o.dir.empty() || o.bus < 1 || o.bus > 250) return usage();
  // Installed before the set-up, so that an early SIGUSR1 is counted instead of ending the
  // process, which is its default action.
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGUSR1, on_burst);

  std::vector<SimDevice> devices;
  struct Bus {
    std::string name, family;
    // Indexes into devices rather than pointers, since that vector still grows while buses are
    // filled.
    std::vector<size_t> members;
    // Ids that exist only in the configuration; no simulated device stands behind them.
    std::vector<std::string> dead;
    std::unique_ptr<qelta::sim::TcpServer> server;
  };
  std::vector<Bus> buses;
  const std::pair<const char*, int> families[] = {{"kac", o.kac},     {"tkb", o.tkb}, {"qv", o.qv},   {"dlm", o.dlm},
                                                  {"kac67", o.kac67}, {"jxt", o.jxt}, {"wvk", o.wvk}, {"zwl", o.zwl}};
  for (const auto& [family, count] : families) {
    // A zwl unit gets a port to itself: its configuration entry has no address that could tell it
    // from others on a bus.
    const int per_bus = std::string(family) == "zwl" ? 1 : o.bus;
    for (int n = 0; n < count; ++n) {
      // With --bus 3, devices 0 to 2 get addresses 1 to 3 on bus 0, and device 3 opens bus 1 at
      // address 1 again.
      if (n % per_bus == 0)
        buses.push_back({std::string(family) + "-bus-" + std::to_string(n / per_bus), family, {}, {}, {}});
      devices.push_back(make_device(family, n, n % per_bus + 1));
      buses.back().members.push_back(devices.size() - 1);
    }
  }
  if (o.dead > 0) {
    // A bus with one live controller and dead addresses behind it.
    buses.push_back({"dead-bus", "kac", {}, {}, {}});
    devices.push_back(make_device("kac", 9000, 1));
    // Only the id is replaced; the index 9000 still goes into its cards and sets them apart from
    // those of the low-numbered kac devices.
    devices.back().id = "live-on-dead-bus";
    buses.back().members.push_back(devices.size() - 1);
    for (int n = 0; n < o.dead; ++n) buses.back().dead.push_back("dead-" + std::to_string(n));
  }
  for (auto& b : buses) {
    std::vector<qelta::sim::Session> sessions;
    for (size_t m : b.members) sessions.push_back(devices[m].session);
    // A lone device is served directly, without pipes or an extra thread. The servers must exist
    // before the configuration is written, because it names their ports.
    b.server = std::make_unique<qelta::sim::TcpServer>(sessions.size() == 1 ? sessions[0] : bus_session(sessions));
  }

  std::ofstream(o.dir + "/zwl.pw") << "site-demo\n";
  std::ofstream toml(o.dir + "/site.toml");
  toml << "# Written by qelta-gateway-site: simulated devices on loopback.\n"
       << "[gateway]\nid = \"site-gw\"\nsite = \"sim\"\nstore = \"" << o.dir << "/gateway.db\"\n"
       << "reconnect_min_ms = 100\nreconnect_max_ms = 2000\nsilent_after = 2\nsilent_retry_ms = 5000\n\n";
  // With no broker given, standard output is enabled even unasked, so the configuration has at
  // least one sink.
  if (o.stdout_sink || o.mqtt == 0) toml << "[stdout]\nenabled = true\n\n";
  if (o.mqtt > 0) toml << "[mqtt]\nhost = \"127.0.0.1\"\nport = " << o.mqtt << "\ninflight = " << o.inflight << "\n\n";
  if (o.http > 0) toml << "[http]\nport = " << o.http << "\n\n";
  for (const auto& b : buses) {
    toml << "[[channel]]\nname = \"" << b.name << "\"\ntcp = \"127.0.0.1:" << b.server->port()
         << "\"\ntimeout_ms = " << o.timeout_ms << "\n";
    for (size_t m : b.members) {
      const auto& d = devices[m];
      toml << "  [[channel.device]]\n  id = \"" << d.id << "\"\n  family = \"" << d.family << "\"\n";
      if (d.family == "zwl")
        toml << "  password_file = \"" << o.dir << "/zwl.pw\"\n";
      else
        toml << "  address = " << d.address << "\n";
      toml << "  interval_ms = " << o.interval_ms << "\n";
    }
    // Dead addresses follow the live ones: with one live controller at 1, the first dead device is
    // at 2, where nothing answers.
    int address = static_cast<int>(b.members.size()) + 1;
    for (const auto& id : b.dead)
      toml << "  [[channel.device]]\n  id = \"" << id << "\"\n  family = \"kac\"\n  address = " << address++
           << "\n  interval_ms = " << o.interval_ms << "\n";
    toml << "\n";
  }
  // Closed before the ready line is printed, so whoever waits for that line finds the whole file.
  // The flush matters when standard output is a pipe, where the line would otherwise stay in the
  // buffer.
  toml.close();
  std::printf("site ready: %zu devices on %zu channels, configuration %s/site.toml\n", devices.size(), buses.size(),
              o.dir.c_str());
  std::fflush(stdout);

  // Every device records its events one `every_ms` apart, the devices spread over that time;
  // each SIGUSR1 asks for one more such burst.
  auto start = steady_clock::now();
  // bursts counts the bursts started, the one from --events included; bursts_seen counts the
  // signals already served.
  int bursts = o.events > 0 ? 1 : 0, bursts_seen = 0;
  bool finished = bursts == 0;
  while (!stop_requested) {
    // One request is taken at a time, and only after the burst before is complete, so further ones
    // wait their turn.
    if (bursts_requested != bursts_seen && finished) {
      ++bursts_seen;
      ++bursts;
      finished = false;
      start = steady_clock::now();
    }
    if (!finished) {
      const double elapsed =
          static_cast<double>(duration_cast<microseconds>(steady_clock::now() - start).count()) / 1000.0;
      finished = true;
      for (size_t k = 0; k < devices.size(); ++k) {
        auto& d = devices[k];
        if (!d.record) continue;
        // With four devices and 100 ms between events, the offsets are 0, 25, 50 and 75 ms.
        const double offset = o.every_ms * static_cast<double>(k) / static_cast<double>(devices.size());
        const int target = o.events * bursts;
        // The total the device should have reached by now, earlier bursts included and capped at
        // the target. With 5 events a burst, in the second burst, 130 ms in, at 100 ms spacing and
        // offset 25: 5 + 1 + 1 = 7 of 10.
        const int due =
            std::min(target, o.events * (bursts - 1) + static_cast<int>((elapsed - offset) / o.every_ms) + 1);
        // Catches up when the loop woke late, recording several events in a row if need be.
        while (d.produced < due) {
          d.record(d.produced);
          // Pushed once per event and in order, so created_ms[n] belongs to event n.
          d.created_ms.push_back(unix_ms());
          ++d.produced;
        }
        // Stays true only if every device that records has reached its target in this pass.
        finished &= d.produced >= target;
      }
      if (finished) {
        // Both files are written anew with the totals of all bursts so far, not just the last one.
        std::ofstream produced(o.dir + "/produced.tmp"), created(o.dir + "/created.txt");
        for (const auto& d : devices) {
          if (!d.record) continue;
          produced << d.id << " " << d.produced << "\n";
          for (size_t n = 0; n < d.created_ms.size(); ++n)
            created << d.id << " " << n << " " << d.created_ms[n] << "\n";
        }
        // Both files are closed before the rename, which puts produced.txt in place in one step. A
        // reader that waits for it never sees it half written, and finds created.txt complete for
        // the same burst.
        produced.close();
        created.close();
        std::rename((o.dir + "/produced.tmp").c_str(), (o.dir + "/produced.txt").c_str());
      }
    }
    // Short naps during a burst keep events close to their due times; between bursts the loop only
    // watches for signals.
    usleep(finished ? 20000 : 2000);
  }
  return 0;
}
