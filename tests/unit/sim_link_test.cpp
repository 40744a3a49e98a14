// The simulated devices' shared serving: the one serve loop with its idle rule, and the bounded
// request log.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/link/request_log.h"
#include "sim/link/serve.h"

namespace {

using namespace qelta::sim;

// A stream that hands out its script one read at a time: a piece of text, or an idle read for an
// empty piece; closed once the script is done.
class ScriptedStream final : public Stream {
 public:
  explicit ScriptedStream(std::deque<std::string> reads) : reads_(std::move(reads)) {}
  int read(uint8_t* buffer, size_t capacity, int) override {
    if (reads_.empty()) return -1;
    const std::string piece = reads_.front();
    reads_.pop_front();
    const size_t n = std::min(capacity, piece.size());
    std::copy_n(piece.begin(), n, buffer);
    return static_cast<int>(n);
  }
  bool write(const uint8_t* data, size_t length) override {
    writes.emplace_back(data, data + length);
    return true;
  }
  std::vector<std::string> writes;
  size_t reads_left() const { return reads_.size(); }

 private:
  std::deque<std::string> reads_;
};

// A device whose requests run from '[' to ']' and are answered with themselves; '!' is a byte no
// such device accepts.
ServedDevice echo_device() {
  return {.size =
              [](std::span<const uint8_t> in) {
                if (in[0] == '!') return Sizing::close();
                if (in[0] != '[') return Sizing::skip(1);
                const auto end = std::find(in.begin(), in.end(), ']');
                return end == in.end() ? Sizing::need() : Sizing::frame(static_cast<size_t>(end - in.begin()) + 1);
              },
          .answer = [](std::span<const uint8_t> request) -> std::optional<Answer> {
            return Answer{{request.begin(), request.end()}, {}};
          }};
}

TEST(SimServeLoop, RequestsAreSizedAnsweredAndCutShortByAnIdleLine) {
  struct Case {
    const char* name;
    std::deque<std::string> reads;  // "" is a read that brings nothing
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {"one request", {"[ab]"}, {"[ab]"}},
      {"noise before it", {"xy[ab]"}, {"[ab]"}},
      {"two in one read", {"[a][b]"}, {"[a]", "[b]"}},
      {"one in two reads", {"[a", "b]"}, {"[ab]"}},
      // The line went idle with half a request in hand: it is dropped, its rest is noise.
      {"cut short by an idle line", {"[a", "", "b]", "[c]"}, {"[c]"}},
  };
  for (const Case& c : cases) {
    ScriptedStream stream(c.reads);
    serve(stream, echo_device());
    EXPECT_EQ(stream.writes, c.answers) << c.name;
  }
}

TEST(SimServeLoop, ADeviceEndsTheServingByClosingTheLinkOrOnAnIdleLine) {
  ScriptedStream refused({"[a]!", "[b]"});
  serve(refused, echo_device());
  EXPECT_EQ(refused.writes, std::vector<std::string>{"[a]"});
  EXPECT_EQ(refused.reads_left(), 1u);

  ServedDevice pushing = echo_device();
  int idle_reads = 0;
  pushing.idle = [&](Stream& s) {
    s.write(reinterpret_cast<const uint8_t*>("push"), 4);
    return ++idle_reads < 2;
  };
  ScriptedStream idle({"", "[a]", "", "", "[b]"});
  serve(idle, pushing);
  EXPECT_EQ(idle.writes, (std::vector<std::string>{"push", "[a]", "push"}));
  EXPECT_EQ(idle.reads_left(), 2u);
}

TEST(SimRequestLog, KeepsTheLatestAndCountsWhatItDropped) {
  set_request_log_limit(3);
  RequestLog<int> log;
  for (int i = 1; i <= 5; ++i) log.add(i);
  EXPECT_EQ(log.entries(), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(log.dropped(), 2u);
  log.clear();
  EXPECT_EQ(log.entries(), std::vector<int>{});
  EXPECT_EQ(log.dropped(), 0u);
  set_request_log_limit(kDefaultRequestLogLimit);
  EXPECT_EQ(request_log_limit(), 4096u);
}

TEST(SimRequestLog, DevicesServingSeveralConnectionsLogFromEachAtOnce) {
  RequestLog<int> log;
  std::vector<std::thread> connections;
  for (int t = 0; t < 4; ++t)
    connections.emplace_back([&log, t] {
      for (int i = 0; i < 1000; ++i) log.add(t * 1000 + i);
    });
  for (auto& c : connections) c.join();
  std::vector<int> entries = log.entries();
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(entries.size(), 4000u);
  EXPECT_EQ(entries.front(), 0);
  EXPECT_EQ(entries.back(), 3999);
  EXPECT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end());  // every one once
  EXPECT_EQ(log.dropped(), 0u);
}

}  // namespace
