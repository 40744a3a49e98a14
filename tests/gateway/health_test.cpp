// /health: "ok" only while every device answers, the broker is reached, no sink lags behind its
// limit and polls run; each fault gives its own reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "http.h"
#include "metrics.h"
#include "store.h"

namespace qelta::gateway {
namespace {

// Checks the JSON that health_document makes from the metrics, the store and a list of sinks. The
// fixture sets up a healthy gateway: an open store, two devices polled with success and a
// connected broker. Each case then applies one fault to a fixture of its own and compares status,
// reasons and online count. The store's path is the same for every fixture in a process, so its
// files are removed before opening and again at the end.
struct HealthFixture {
  std::string path = ::testing::TempDir() + "/qelta-gateway-health-" + std::to_string(getpid()) + ".db";
  std::unique_ptr<Store> store;
  Metrics metrics;
  DeviceState* door;
  DeviceState* reader;

  HealthFixture() {
    remove();
    std::string error;
    store = Store::open(path, true, error);
    door = &metrics.add_device("door-1", "kac", "bus1");
    reader = &metrics.add_device("reader-1", "dlm", "bus1");
    metrics.record_poll(*door, 0, 1000, 0, true);
    metrics.record_poll(*reader, 0, 1000, 0, true);
    metrics.broker_connected = true;
  }
  ~HealthFixture() { remove(); }
  void remove() {
    // The database and the two side files SQLite keeps in WAL mode. Unlinking a file that does not
    // exist fails, and the result is ignored.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
  void store_events(int n) {
    std::string error;
    // Nothing here acknowledges events for a sink, so all n count as backlog for each sink listed.
    ASSERT_TRUE(store->append({"gw", "site", "door-1", "kac", "bus1", 1}, std::vector<Event>(n), 1000, error)) << error;
  }
};

TEST(GatewayHealth, EachFaultGivesItsReasonAndTheCountsStay) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas can capture nothing and reach everything through the
    // fixture.
    void (*fault)(HealthFixture&);
    std::vector<std::string> sinks;
    // Decides the expected status too: an empty list stands for "ok", any entry for "degraded".
    std::vector<std::string> reasons;
  };
  const Case cases[] = {
      {"all well", [](HealthFixture&) {}, {"mqtt"}, {}},
      {"device offline",
       [](HealthFixture& f) { f.metrics.record_poll(*f.reader, 1014, 0, 0, false); },
       {"mqtt"},
       {"device reader-1 offline"}},
      {"never polled is not offline",
       [](HealthFixture& f) { f.metrics.add_device("new-1", "qv", "bus2"); },
       {"mqtt"},
       {}},
      {"broker unreachable",
       [](HealthFixture& f) { f.metrics.broker_connected = false; },
       {"mqtt"},
       {"broker unreachable"}},
      {"no broker to reach", [](HealthFixture& f) { f.metrics.broker_connected = false; }, {"stdout"}, {}},
      {"backlog at the limit", [](HealthFixture& f) { f.store_events(3); }, {"mqtt"}, {}},
      {"backlog above the limit",
       [](HealthFixture& f) { f.store_events(4); },
       {"mqtt", "stdout"},
       {"sink mqtt backlog 4 above 3", "sink stdout backlog 4 above 3"}},
      {"polls paused",
       [](HealthFixture& f) { f.metrics.polls_paused = true; },
       {"mqtt"},
       {"store refusing events: polls paused"}},
  };
  for (const auto& c : cases) {
    // Built anew in each round, so no fault carries over into the next case.
    HealthFixture f;
    c.fault(f);
    // The 3 is the backlog limit: three stored events still pass, four are reported.
    const auto j = nlohmann::json::parse(health_document(f.metrics, *f.store, c.sinks, 3));
    EXPECT_EQ(j["status"], c.reasons.empty() ? "ok" : "degraded") << c.what;
    EXPECT_EQ(j["reasons"].get<std::vector<std::string>>(), c.reasons) << c.what;
    // Tied to the label of the offline case, so renaming that case breaks this check. The device
    // never polled is not counted as online, hence 2 there as well.
    EXPECT_EQ(j["online"], std::string(c.what) == "device offline" ? 1 : 2) << c.what;
  }
}

}  // namespace
}  // namespace qelta::gateway
