// The site's JSON API over HTTP on loopback, without a browser: every parameter's bad values
// refused with the parameter named, paging newest first at its edges, the card and device
// filters, the devices' states, the stream's resumption, and the security headers on every answer.
#include "site_api.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "card_sync.h"
#include "clock.h"
#include "command_desk.h"
#include "qelta.h"

namespace qelta::gateway {
namespace {

using json = nlohmann::json;

// Runs a SiteApi on an httplib server in a background thread and queries it with a fresh client,
// so each assertion is about an answer as a client receives it. The fixture parses this
// configuration, registers its devices with Metrics and fills a new Store with 25 events before
// the server takes requests. No channel worker is started: device states move only when a test
// calls record_poll, and events are added only by append. Tests therefore work from known sequence
// numbers, and what one test changes is gone in the next, because the fixture is built anew.
const char* kSite = R"([gateway]
id = "gw1"
site = "plant-7"

[[channel]]
name = "bus1"
tcp = "127.0.0.1:1"
  [[channel.device]]
  id = "door-1"
  name = "<img src=x onerror=alert(1)>"
  family = "kac"
  address = 1
  tags = ["lobby"]
  [[channel.device]]
  id = "lift-1"
  family = "tkb"
  address = 2
  [[channel.device]]
  id = "gate-9"
  family = "qv"
  address = 3
)";

// Compared as one whole string, so the order and spacing of the directives count; the two adjacent
// literals are joined by the language, which is why the first ends in a space.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

class SiteApiTest : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves SetUp early and gtest skips the test body but still runs TearDown,
  // which must therefore cope with members that were never set.
  void SetUp() override {
    auto r = parse_config(kSite, "site.toml");
    ASSERT_TRUE(r.config) << (r.errors.empty() ? "" : r.errors[0]);
    config = *r.config;
    // The path is the same for each test in a process. SQLite's -wal and -shm companions go with
    // the database, since events left from an earlier run would shift the sequence numbers the
    // tests rely on.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
    std::string error;
    store = Store::open(path, false, error);
    ASSERT_TRUE(store) << error;
    // The states are pushed in configuration order, and tests index them that way: states[0] is
    // door-1, states[1] lift-1, states[2] gate-9.
    for (const auto& c : config.channels)
      for (const auto& d : c.devices) states.push_back(&metrics.add_device(d.id, family_name(d.family), c.name));
    // 25 events: seq 1..25; door-1 has the odd ones, lift-1 the even ones; card "100" on
    // seq 3, 6, 9, ... (every third), the others "7".
    for (int seq = 1; seq <= 25; ++seq) {
      Event e;
      e.code = 1;
      e.card = seq % 3 == 0 ? "100" : "7";
      // One append per event, so the loop counter matches the store's numbering: seq 6 is even and
      // divisible by 3, giving lift-1 with card "100"; seq 9 gives door-1 with card "100". gate-9
      // gets none. The family stays "kac" even for lift-1, as these tests filter by device and
      // card only.
      const Origin o{"gw1", "plant-7", seq % 2 ? "door-1" : "lift-1", "kac", "bus1", 1};
      ASSERT_TRUE(store->append(o, {e}, now_ms(), error)) << error;
    }
    api = std::make_unique<SiteApi>(config, metrics, *store, std::vector<std::string>{"stdout"});
    api->install(server);
    // Binding on this thread makes the port known before any request is built; listen_after_bind
    // blocks until the server is stopped, so it needs a thread of its own.
    port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  // The order matters: the thread returns only after server.stop(), so joining earlier would hang,
  // and the store is released only once no handler can still be reading it. The database files are
  // removed last, after the store has let go of them.
  void TearDown() override {
    if (api) api->stop();
    server.stop();
    if (thread.joinable()) thread.join();
    store.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path + suffix).c_str());
  }
  // The result is empty only when no HTTP answer came; a 400 or 404 is still an answer, so callers
  // check the status separately.
  httplib::Result get(const std::string& url, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(5, 0);
    return client.Get(url.c_str(), headers);
  }
  // Returns the sequence numbers in the order of the answer, so comparing them checks ordering as
  // well as content. EXPECT is used with a return by hand because gtest's ASSERT macros need a
  // function returning void. On a failed request the caller's answer is left as it was.
  std::vector<int64_t> seqs(const std::string& url, json* answer = nullptr) {
    auto res = get(url);
    EXPECT_TRUE(res);
    if (!res) return {};
    EXPECT_EQ(res->status, 200) << url << ": " << res->body;
    const json j = json::parse(res->body);
    std::vector<int64_t> out;
    for (const auto& e : j["events"]) out.push_back(e["seq"]);
    if (answer) *answer = j;
    return out;
  }

  // The process id keeps test programs running at the same time from sharing a database.
  std::string path = ::testing::TempDir() + "/qelta-site-api-" + std::to_string(getpid()) + ".db";
  Config config;
  // Members are destroyed in reverse order, so the API and the server go before the metrics, store
  // and configuration declared above them.
  std::unique_ptr<Store> store;
  Metrics metrics;
  std::vector<DeviceState*> states;
  httplib::Server server;
  std::unique_ptr<SiteApi> api;
  std::thread thread;
  int port = 0;
};

TEST_F(SiteApiTest, BadQueryValuesAreRefusedNamingTheParameter) {
  // Some values are percent-encoded: %2B5 is "+5", refused for its sign, and door%2F1 is "door/1".
  // The twenty-digit since exceeds the 64-bit maximum, which the paging test shows is itself
  // accepted. A limit of 1001 is one past the largest accepted, and a repeated parameter is
  // refused rather than one of its values being picked.
  const struct {
    const char* url;
    const char* parameter;
  } cases[] = {
      {"/api/events?limit=abc", "limit"},
      {"/api/events?limit=-1", "limit"},
      {"/api/events?limit=0", "limit"},
      {"/api/events?limit=1001", "limit"},
      {"/api/events?limit=1.5", "limit"},
      {"/api/events?limit=", "limit"},
      {"/api/events?limit=%2B5", "limit"},
      {"/api/events?limit=10&limit=20", "limit"},
      {"/api/events?since=abc", "since"},
      {"/api/events?since=-1", "since"},
      {"/api/events?since=99999999999999999999", "since"},
      {"/api/events?before=0", "before"},
      {"/api/events?device=door%2F1", "device"},
      {"/api/events?device=", "device"},
      {"/api/events?card=", "card"},
      {"/api/events?colour=red", "colour"},
      {"/api/devices?page=2", "page"},
      {"/api/site?x=1", "x"},
      {"/api/audit?limit=0", "limit"},
      {"/api/audit?since=x", "since"},
      {"/api/stream?after=-5", "after"},
  };
  for (const auto& c : cases) {
    auto res = get(c.url);
    ASSERT_TRUE(res) << c.url;
    EXPECT_EQ(res->status, 400) << c.url;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << c.url;
    const json j = json::parse(res->body);
    EXPECT_EQ(j["parameter"], c.parameter) << c.url;
    EXPECT_EQ(j["version"], 1) << c.url;
    EXPECT_TRUE(j["error"].is_string()) << c.url;
  }
  // The resume position can also come in a header, and the refusal then names the header, not the
  // query parameter "after".
  auto res = get("/api/stream", {{"Last-Event-ID", "abc"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(json::parse(res->body)["parameter"], "Last-Event-ID");
  // A device id too long for the configuration is refused too.
  EXPECT_EQ(get("/api/events?device=" + std::string(65, 'd'))->status, 400);
}

TEST_F(SiteApiTest, EventsNewestFirstPagedBySequenceAtTheEdges) {
  json a;
  EXPECT_EQ(seqs("/api/events?limit=10", &a), (std::vector<int64_t>{25, 24, 23, 22, 21, 20, 19, 18, 17, 16}));
  EXPECT_TRUE(a["more"]);
  // The answer's before is the lowest sequence number of the page, and the bound is exclusive, so
  // passing it back gives the next page without overlap: 25 to 16, then 15 to 6, then 5 to 1.
  EXPECT_EQ(a["before"], 16);
  EXPECT_EQ(a["version"], 1);
  EXPECT_EQ(seqs("/api/events?limit=10&before=16", &a), (std::vector<int64_t>{15, 14, 13, 12, 11, 10, 9, 8, 7, 6}));
  EXPECT_EQ(seqs("/api/events?limit=10&before=6", &a), (std::vector<int64_t>{5, 4, 3, 2, 1}));
  EXPECT_FALSE(a["more"]);
  EXPECT_TRUE(a["before"].is_null());
  // Exactly as many as asked: nothing more; one fewer: one more page of one.
  EXPECT_EQ(seqs("/api/events?limit=25", &a).size(), 25u);
  EXPECT_FALSE(a["more"]);
  EXPECT_EQ(seqs("/api/events?limit=24", &a).size(), 24u);
  EXPECT_TRUE(a["more"]);
  // The page is full, yet nothing older than seq 1 exists; a full page alone must not set more.
  EXPECT_EQ(seqs("/api/events?limit=1&before=2", &a), (std::vector<int64_t>{1}));
  EXPECT_FALSE(a["more"]);
  EXPECT_EQ(seqs("/api/events?limit=1000").size(), 25u);
  EXPECT_EQ(seqs("/api/events?limit=1").size(), 1u);
  // since is exclusive; at or past the last nothing.
  EXPECT_EQ(seqs("/api/events?since=22"), (std::vector<int64_t>{25, 24, 23}));
  EXPECT_TRUE(seqs("/api/events?since=25").empty());
  // The largest 64-bit value is valid and must give an empty list, not an overflow.
  EXPECT_TRUE(seqs("/api/events?since=9223372036854775807").empty());
  // Both bounds are exclusive, so 10 and 14 themselves are left out; neighbouring bounds, as in 5
  // and 6 below, enclose nothing.
  EXPECT_EQ(seqs("/api/events?since=10&before=14"), (std::vector<int64_t>{13, 12, 11}));
  EXPECT_TRUE(seqs("/api/events?since=5&before=6").empty());
  // Filters, as the store holds device ids and cards.
  EXPECT_EQ(seqs("/api/events?card=100"), (std::vector<int64_t>{24, 21, 18, 15, 12, 9, 6, 3}));
  EXPECT_EQ(seqs("/api/events?card=100&device=door-1"), (std::vector<int64_t>{21, 15, 9, 3}));
  // The filters apply before the limit: lift-1 has card "100" on 24, 18, 12 and 6, and before=18
  // leaves 12 and 6.
  EXPECT_EQ(seqs("/api/events?card=100&device=lift-1&limit=2&before=18"), (std::vector<int64_t>{12, 6}));
  EXPECT_TRUE(seqs("/api/events?card=10").empty());  // a card is matched whole
  // A configured device without events gives an empty list with status 200, not a refusal.
  EXPECT_TRUE(seqs("/api/events?device=gate-9").empty());
  // Decodes to ' OR 1=1 --, which must be compared as a card's text; taken as part of the SQL it
  // could match events of other cards.
  EXPECT_TRUE(seqs("/api/events?card=%27%20OR%201%3D1%20--").empty());
}

TEST_F(SiteApiTest, DevicesCarryNameFamilyAndOnlineSilentOffline) {
  // Asks the server again at each call, so the states after record_poll are read through the API
  // too.
  auto devices = [&] {
    auto res = get("/api/devices");
    EXPECT_EQ(res->status, 200);
    const json j = json::parse(res->body);
    EXPECT_EQ(j["version"], 1);
    std::map<std::string, json> by_id;
    for (const auto& d : j["devices"]) by_id[d["id"]] = d;
    return by_id;
  };
  auto d = devices();
  // Checked before any lookup, because the map's operator[] would add a missing id as null and
  // change the size.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d["door-1"]["name"], "<img src=x onerror=alert(1)>");
  EXPECT_EQ(d["lift-1"]["name"], "lift-1");  // no name: the id
  EXPECT_EQ(d["lift-1"]["family"], "tkb");
  EXPECT_EQ(d["gate-9"]["address"], 3);
  EXPECT_EQ(d["door-1"]["channel"], "bus1");
  EXPECT_EQ(d["door-1"]["tags"], json::array({"lobby"}));
  EXPECT_EQ(d["door-1"]["state"], "unknown");
  EXPECT_TRUE(d["door-1"]["since"].is_null());
  EXPECT_TRUE(d["door-1"]["cards"].is_null());

  // The count of 2 gives door-1 its last_event, while 0 leaves lift-1's null although the store
  // holds events of lift-1: the field follows the polls recorded here, not the stored events.
  metrics.record_poll(*states[0], QELTA_OK, 1000, 2, true);
  metrics.record_poll(*states[1], QELTA_OK, 1000, 0, true);
  metrics.record_poll(*states[1], QELTA_ERR_TIMEOUT, 1000, 0, false);  // answered, then stopped
  metrics.record_poll(*states[2], QELTA_ERR_TIMEOUT, 1000, 0, false);  // never answered
  d = devices();
  EXPECT_EQ(d["door-1"]["state"], "online");
  EXPECT_EQ(d["door-1"]["status_name"], "QELTA_OK");
  EXPECT_EQ(d["door-1"]["status_class"], "ok");
  EXPECT_TRUE(d["door-1"]["last_event"].is_string());
  EXPECT_EQ(d["lift-1"]["state"], "silent");
  EXPECT_EQ(d["lift-1"]["status"], QELTA_ERR_TIMEOUT);
  EXPECT_EQ(d["lift-1"]["status_name"], "QELTA_ERR_TIMEOUT");
  EXPECT_EQ(d["lift-1"]["failures"], 1);
  EXPECT_TRUE(d["lift-1"]["last_event"].is_null());
  EXPECT_EQ(d["gate-9"]["state"], "offline");
  EXPECT_EQ(d["gate-9"]["status_name"], "QELTA_ERR_TIMEOUT");
  EXPECT_TRUE(d["gate-9"]["since"].is_string());
}

// A device with a card list shows its sync state as the gateway holds it; one without shows null.
TEST_F(SiteApiTest, DevicesCarryTheirCardListsSyncState) {
  CardListRecord list;
  list.device = "door-1";
  list.request_id = "list-4";
  list.version = 4;
  list.received_ms = now_ms();
  // Three entries, which is the wanted count the answer must show; written, left and failed come
  // from the stored status text below.
  list.cards = R"([{"card":"0A0B0C"},{"card":"11223344"},{"card":"55"}])";
  list.status = R"({"written":1,"deleted":0,"left":2,"done":false,)"
                R"("failed":[{"card":"55","status":1025}]})";
  std::string error;
  ASSERT_TRUE(store->put_card_list(list, "{}", error)) << error;
  CommandDesk desk(config, *store);
  Outbox outbox;
  CardSync cards(config, *store, desk, outbox);
  api->show_cards(&cards);
  auto res = get("/api/devices");
  ASSERT_EQ(res->status, 200);
  const json j = json::parse(res->body);
  // The devices array follows configuration order, so index 0 is door-1 and index 1 is lift-1.
  const json& c = j["devices"][0]["cards"];
  ASSERT_TRUE(c.is_object()) << res->body;
  EXPECT_EQ(c["device"], "door-1");
  EXPECT_EQ(c["version"], 4);
  EXPECT_EQ(c["wanted"], 3);
  EXPECT_EQ(c["written"], 1);
  EXPECT_EQ(c["pending"], 0);  // not planned until its channel's worker comes to it
  EXPECT_EQ(c["left"], 2);
  EXPECT_EQ(c["done"], false);
  // The stored status has only the number 1025; the answer adds its name.
  EXPECT_EQ(c["failed"], json::parse(R"([{"card":"55","status":1025,"status_name":"QELTA_ERR_TIMEOUT"}])"));
  EXPECT_TRUE(j["devices"][1]["cards"].is_null());  // lift-1: no list
}

TEST_F(SiteApiTest, SiteSummary) {
  auto res = get("/api/site");
  ASSERT_EQ(res->status, 200);
  const json j = json::parse(res->body);
  EXPECT_EQ(j["version"], 1);
  EXPECT_EQ(j["gateway"], "gw1");
  EXPECT_EQ(j["site"], "plant-7");
  EXPECT_TRUE(j["broker"].is_null());  // no broker configured
  EXPECT_EQ(j["backlog"], 25);         // the stdout sink has none of them yet
  EXPECT_EQ(j["last_seq"], 25);
  // SetUp stamps the events with the current time, so they all fall within the last minute.
  EXPECT_EQ(j["events_last_minute"], 25);
  EXPECT_EQ(j["devices"], 3);
  EXPECT_EQ(j["online"], 0);
  EXPECT_EQ(j["login"], false);
}

// Every answer, the page's files, the API, refusals and unknown paths, carries the policy; the
// page itself has no inline script or style, and nothing changes state.
TEST_F(SiteApiTest, EveryAnswerCarriesThePolicyAndThePageIsItsOwnFiles) {
  // The list mixes successful answers, a refused query and unknown paths, since an error answer
  // could easily be built on a path that skips the headers.
  for (const char* url :
       {"/", "/site.js", "/site.css", "/api/site", "/api/devices", "/api/events?limit=x", "/nothing", "/api/nothing"}) {
    auto res = get(url);
    ASSERT_TRUE(res) << url;
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kPolicy) << url;
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << url;
  }
  auto page = get("/");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script src=\"/site.js\" defer></script>"), std::string::npos);
  // "<script>" matches only a tag without attributes, so the page's own tag with src passes.
  // Absolute addresses are ruled out as well, as the policy would block loading from them.
  for (const char* inline_markup : {"<script>", "<style", " style=", " onclick=", " onload=", "http://", "https://"})
    EXPECT_EQ(page->body.find(inline_markup), std::string::npos) << inline_markup;
  EXPECT_EQ(get("/site.js")->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(get("/nothing")->status, 404);
  // The script writes data into the page as text only.
  const std::string script = get("/site.js")->body;
  EXPECT_EQ(script.find("innerHTML"), std::string::npos);
  EXPECT_EQ(script.find("insertAdjacentHTML"), std::string::npos);
  EXPECT_EQ(script.find("eval("), std::string::npos);
  httplib::Client client("127.0.0.1", port);
  for (const char* url : {"/", "/api/events", "/api/devices"}) {
    auto res = client.Post(url, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_NE(res->status, 200) << url;
  }
}

// The stream: headers at once, then each event after Last-Event-ID (strictly after it) with its
// sequence number as its id, new ones as they are stored, and status changes without an id.
TEST_F(SiteApiTest, StreamResumesStrictlyAfterLastEventId) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  std::string text;
  // The received text only grows, so each search stays true once it has matched; the flags make
  // each action happen once.
  bool headers = false, appended = false, changed = false;
  auto res = client.Get(
      "/api/stream", {{"Last-Event-ID", "22"}},
      [&](const httplib::Response& r) {
        headers = r.status == 200 && r.get_header_value("Content-Type") == "text/event-stream";
        return headers;
      },
      [&](const char* data, size_t length) {
        // A chunk may end anywhere, even inside a line, so searches run over all the text so far.
        // Including the newline in "id: 25\n" makes sure the line is complete.
        text.append(data, length);
        if (!appended && text.find("id: 25\n") != std::string::npos) {
          appended = true;
          // Appended only after seq 25 has arrived, so the store numbers it 26 and the stream must
          // pass from stored events to new ones on the same connection.
          Event e;
          e.card = "555";
          std::string error;
          EXPECT_TRUE(store->append({"gw1", "plant-7", "gate-9", "qv", "bus1", 3}, {e}, now_ms(), error));
        }
        if (!changed && text.find("id: 26\n") != std::string::npos) {
          changed = true;
          metrics.record_poll(*states[2], QELTA_ERR_TIMEOUT, 1000, 0, false);
        }
        // Returning false makes the client abandon the request, so res reports a cancelled call
        // even on success; the checks below use the collected text and flags instead.
        return text.find("event: status\n") == std::string::npos;  // bounded by the read timeout
      });
  EXPECT_TRUE(headers);
  // Only what follows 22, in order, once each.
  std::vector<int64_t> ids;
  // The 4 skips "id: " and stoll stops at the line's end. An id on the status message would show
  // up as an extra entry here.
  for (size_t at = text.find("id: "); at != std::string::npos; at = text.find("id: ", at + 1))
    ids.push_back(std::stoll(text.substr(at + 4)));
  EXPECT_EQ(ids, (std::vector<int64_t>{23, 24, 25, 26}));
  EXPECT_NE(text.find("\"card\":\"555\""), std::string::npos);
  const auto status = text.find("event: status\ndata: ");
  ASSERT_NE(status, std::string::npos);
  // The 20 is the length of "event: status\ndata: ": 13 characters, a newline and 6 more. The JSON
  // runs from there to the next newline.
  const json s = json::parse(text.substr(status + 20, text.find('\n', status + 20) - status - 20));
  EXPECT_EQ(s["id"], "gate-9");
  EXPECT_EQ(s["state"], "offline");
  EXPECT_EQ(s["status_name"], "QELTA_ERR_TIMEOUT");
}

}  // namespace
}  // namespace qelta::gateway
