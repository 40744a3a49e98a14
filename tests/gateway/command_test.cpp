// Commands through the gateway, apart from the bus: the signed request and its test vector, the
// timestamp form, rules by id, glob and tag, operators' keys in the configuration, the desk's
// refusals, its record of each request (a redelivery answered from it, a reused id refused), the
// crash recovery, the audit, and each command's export reaching a simulated device with the
// library's own bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "command_desk.h"
#include "command_request.h"
#include "command_rules.h"
#include "command_table.h"
#include "config.h"
#include "devices.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"
#include "sim/qv/controller.h"
#include "sim/tkb/controller.h"
#include "store.h"

namespace qelta::gateway {
namespace {

// The README's test vector. The signature was computed apart from this code:
//   printf '%s' "$CANONICAL" | openssl dgst -sha256 -hmac 'alice-key-2026-rotate-me-please'
constexpr const char* kVectorKey = "alice-key-2026-rotate-me-please";
// The fields stand here in another order than in the canonical form and with white space between
// them, so the test fails if the signature is taken over the payload's own bytes.
constexpr const char* kVectorRequest = R"({
  "request_id": "visit-20261225-0001",
  "operator": "alice",
  "command": "door.open",
  "args": { "door": 1 },
  "timestamp": "2026-12-25T09:40:00Z",
  "signature": "b5970ddf165de3bb3a234db86380df7fcc0fae0fa9bf5a63754fd8349a06fd39"
})";
// Keys in sorted order at both levels, no white space, and no signature field, since a signature
// cannot cover itself. These are the exact bytes the HMAC runs over, so one changed byte here
// makes each operator's signing tool disagree with the gateway.
constexpr const char* kVectorCanonical =
    R"({"args":{"door":1},"command":"door.open","operator":"alice","request_id":"visit-20261225-0001",)"
    R"("timestamp":"2026-12-25T09:40:00Z"})";
constexpr const char* kVectorSignature = "b5970ddf165de3bb3a234db86380df7fcc0fae0fa9bf5a63754fd8349a06fd39";

// Ties three steps together: parse_request fills both the canonical text and the signature,
// hmac_sha256_hex must reproduce the known digest from that text, and signature_valid must accept
// it.
TEST(GatewayCommandRequest, TestVectorCanonicalBytesAndSignature) {
  CommandRequest r;
  std::string reason;
  ASSERT_TRUE(parse_request(kVectorRequest, r, reason)) << reason;
  EXPECT_EQ(r.canonical, kVectorCanonical);
  EXPECT_EQ(hmac_sha256_hex(kVectorKey, r.canonical), kVectorSignature);
  // The matching key is the second of the two, so the check must go through the whole list and not
  // stop at the first key that fails.
  EXPECT_TRUE(signature_valid({"an-older-key-still-valid", kVectorKey}, r.canonical, r.signature));
  // This key differs from the real one only in the case of its last letter.
  EXPECT_FALSE(signature_valid({"alice-key-2026-rotate-me-pleasE"}, r.canonical, r.signature));
  // 20812 days since 1970 make 1798156800 s, and 09:40 adds 34800 s, which gives 1798191600 s,
  // kept in milliseconds.
  EXPECT_EQ(r.timestamp_ms, 1798191600000);  // 2026-12-25T09:40:00Z
}

// Covers what the vector cannot show: sorting inside args, non-ASCII text and escapes. A signer in
// another language has to produce the same bytes.
TEST(GatewayCommandRequest, CanonicalFormSortsEveryLevelAndKeepsUtf8) {
  const auto j = nlohmann::json::parse(
      R"({"signature":"x","timestamp":"t","args":{"z":true,"a":"T\u00fcr \"3\"\n","m":-5},"command":"c"})");
  // The escaped letter comes out as its two UTF-8 bytes C3 BC, while the quotes and the newline
  // stay escaped because JSON requires it. Inside args the order becomes a, m, z, and the
  // top-level signature is gone.
  EXPECT_EQ(canonical_form(j),
            "{\"args\":{\"a\":\"T\xC3\xBCr \\\"3\\\"\\n\",\"m\":-5,\"z\":true},\"command\":\"c\","
            "\"timestamp\":\"t\"}");
}

// Compares the exact reason texts, because they are what a refused sender gets to read; rewording
// one in the parser means changing it here too.
TEST(GatewayCommandRequest, RefusedForms) {
  // Has the right form but is no real signature. parse_request is given no key, so it can judge
  // only the form; the match with a key is checked later by signature_valid.
  const std::string good_sig(64, 'a');
  // Pastes its parts in as raw text rather than building a JSON object, so that a case can hold
  // what an object cannot, such as a key given twice or args that are a list.
  auto request = [&](const std::string& id, const std::string& args, const std::string& ts, const std::string& sig) {
    return "{\"request_id\":\"" + id + "\",\"operator\":\"alice\",\"command\":\"door.open\",\"args\":" + args +
           ",\"timestamp\":\"" + ts + "\",\"signature\":\"" + sig + "\"}";
  };
  const std::string ts = "2026-12-25T09:40:00Z";
  struct Case {
    std::string payload, reason;
  };
  // Some payloads break several rules, and the expected reason fixes which is reported: a repeated
  // or unknown field comes before the missing ones. The oversized payload is all spaces, so it
  // gets its length reason only if the size is checked before parsing. The ids with '/', '+' and
  // '#' matter because the id becomes the last level of the reply topic, where MQTT gives these
  // characters a meaning of their own.
  const Case cases[] = {
      {"not json", "not a JSON document in UTF-8"},
      {"[1]", "not a JSON object"},
      {"{\"request_id\":\"a\xff\"}", "not a JSON document in UTF-8"},
      {request("", "{}", ts, good_sig), "request_id must be 1 to 64 of A-Z a-z 0-9 _ -"},
      {request(std::string(65, 'a'), "{}", ts, good_sig), "request_id must be 1 to 64 of A-Z a-z 0-9 _ -"},
      {request("a/b", "{}", ts, good_sig), "request_id must be 1 to 64 of A-Z a-z 0-9 _ -"},
      {request("a+#", "{}", ts, good_sig), "request_id must be 1 to 64 of A-Z a-z 0-9 _ -"},
      {request("r1", "[]", ts, good_sig), "'args' is missing or not an object"},
      {request("r1", "{\"door\":1.5}", ts, good_sig), "argument 'door' must be a string, an integer or a boolean"},
      {request("r1", "{\"door\":{\"x\":1}}", ts, good_sig),
       "argument 'door' must be a string, an integer or a boolean"},
      {request("r1", "{}", "2026-12-25T09:40:00+01:00", good_sig),
       "timestamp must be RFC 3339 in UTC (2026-12-25T09:40:00Z)"},
      {request("r1", "{}", ts, std::string(64, 'A')), "signature must be 64 lowercase hexadecimal digits"},
      {request("r1", "{}", ts, std::string(63, 'a')), "signature must be 64 lowercase hexadecimal digits"},
      {"{\"request_id\":\"r1\",\"request_id\":\"r2\"}", "a field is given twice"},
      {request("r1", "{\"door\":1,\"door\":2}", ts, good_sig), "a field is given twice"},
      {"{\"request_id\":\"r1\",\"device\":\"d\"}", "unknown field 'device'"},
      {"{\"request_id\":\"r1\",\"args\":{}}", "'operator' is missing or not a string"},
      {std::string(kMaxRequestBytes + 1, ' '), "request longer than 16384 bytes"},
  };
  // The failure message is cut to 80 characters, since one payload is 16385 bytes long.
  for (const auto& c : cases) {
    CommandRequest r;
    std::string reason;
    EXPECT_FALSE(parse_request(c.payload, r, reason)) << c.payload.substr(0, 80);
    EXPECT_EQ(reason, c.reason) << c.payload.substr(0, 80);
  }
  // The upper edge is allowed: an id of exactly 64 characters passes, and so do empty args,
  // because whether a command needs arguments is not decided in the parser.
  CommandRequest r;
  std::string reason;
  EXPECT_TRUE(parse_request(request(std::string(64, 'Z'), "{}", ts, good_sig), r, reason)) << reason;
}

TEST(GatewayCommandRequest, UtcTimestamps) {
  struct Case {
    const char* text;
    // -1 can serve as the mark because times before 1970 are refused, so no accepted value is
    // negative.
    int64_t ms;  // -1: refused
  };
  // A fraction is cut to milliseconds, not rounded up: .25 gives 250 and .123456789 gives 123.
  // February 29 passes in 2028, a leap year, and fails in 2027. Hour 24, second 60, a lower-case
  // z, a numeric offset (even -00:00) and a point without digits are refused, so that only one
  // spelling of UTC gets through.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-25T09:40:00.25Z", 1798191600250},
      {"2026-12-25T09:40:00.123456789Z", 1798191600123},
      {"2028-02-29T00:00:00Z", 1835395200000},
      {"2027-02-29T00:00:00Z", -1},
      {"2026-12-25T24:00:00Z", -1},
      {"2026-12-25T09:40:60Z", -1},
      {"2026-13-01T00:00:00Z", -1},
      {"2026-12-25 09:40:00Z", -1},
      {"2026-12-25T09:40:00", -1},
      {"2026-12-25T09:40:00.Z", -1},
      {"2026-12-25T09:40:00z", -1},
      {"2026-12-25T09:40:00-00:00", -1},
      {"1969-12-31T23:59:59Z", -1},
  };
  for (const auto& c : cases) {
    int64_t ms = -1;
    const bool ok = parse_utc_timestamp(c.text, ms);
    EXPECT_EQ(ok, c.ms >= 0) << c.text;
    // The value is compared only on success; on a refusal the test demands nothing of ms.
    if (ok) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

// Goes from the single pattern to the whole rule: glob_match on text, device_selected on one
// device's id or tags, then command_allowed, which combines both with the operator's name.
TEST(GatewayCommandRules, GlobsTagsAndRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A pattern must cover the whole text, so "door-1" does not match "door-10". '*' may stand for
  // nothing, as in "door-*" against "door-", while '?' takes exactly one character, so "d?or-1"
  // misses "dor-1". The case "a*b*c" needs the second star to be tried after the first has found
  // its place.
  const Case globs[] = {{"door-*", "door-1", true},
                        {"door-*", "door-", true},
                        {"door-*", "lift-1", false},
                        {"*-1", "door-1", true},
                        {"d?or-1", "door-1", true},
                        {"d?or-1", "dor-1", false},
                        {"*", "", true},
                        {"a*b*c", "aXbYc", true},
                        {"a*b*c", "aXbY", false},
                        {"door-1", "door-10", false},
                        {"**door", "my-door", true},
                        {"", "x", false}};
  for (const auto& c : globs) EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " " << c.text;

  // The lift is left without tags, so a tag pattern must find nothing on it.
  Device lobby, lift;
  lobby.id = "door-1";
  lobby.tags = {"lobby", "ground"};
  lift.id = "lift-1";
  // The "tag:" prefix turns the comparison from the id to the tags. The tag has to match in full:
  // "tag:lobb" does not select a device tagged "lobby".
  EXPECT_TRUE(device_selected("tag:lobby", lobby));
  EXPECT_FALSE(device_selected("tag:lobb", lobby));
  EXPECT_FALSE(device_selected("tag:lobby", lift));

  Config config;
  // One rule selects by tag and a fixed command, the other by an id pattern and any command, so a
  // mix-up between the two rules shows in the checks below.
  config.rules = {{"alice", {"door.open"}, {"tag:lobby"}, 1}, {"bob", {"*"}, {"lift-?"}, 2}};
  // Operator, command and device must all match within a single rule. Alice may not restart the
  // lobby door although bob's rule allows every command, and bob may not either, because his rule
  // covers only the lift. Carol has no rule at all and is refused, so the default is no.
  EXPECT_TRUE(command_allowed(config, "alice", "door.open", lobby));
  EXPECT_FALSE(command_allowed(config, "alice", "restart", lobby));
  EXPECT_FALSE(command_allowed(config, "alice", "door.open", lift));
  EXPECT_TRUE(command_allowed(config, "bob", "restart", lift));
  EXPECT_FALSE(command_allowed(config, "bob", "restart", lobby));
  EXPECT_FALSE(command_allowed(config, "carol", "door.open", lobby));
}

// A site file with operators, written with their key files into a folder of the test's own.
struct Site {
  // The process id keeps test programs running side by side out of each other's folder. Within one
  // process the name is the same each time, so only one Site may exist at once: the destructor of
  // one would remove the files of the other.
  std::string dir;
  Site() {
    dir = ::testing::TempDir() + "/qelta-gateway-commands-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // The file ends in a newline, as an editor would leave it, while the configuration test
    // expects the key without it. The temporary stream closes at the end of the statement, so the
    // file is complete before anything reads it.
    std::ofstream(dir + "/alice.key") << kVectorKey << "\n";
    std::ofstream(dir + "/alice-next.key") << "alice-key-2027-the-next-one\n";
    // Set in this process's own environment, replacing a value already there. Bob's key takes this
    // way and alice's keys come from files, so both sources are covered.
    setenv("QELTA_GATEWAY_TEST_BOB_KEY", "bob-key-long-enough-to-use", 1);
  }
  // Takes the store's database with it, so the store has to be closed first.
  ~Site() { std::filesystem::remove_all(dir); }
  // The line layout matters: the error cases expect numbers such as 12 for bob's key, 10 for his
  // [[operator]] and 17 for his [[rule]], counted with extra left empty. A line added above them
  // shifts all these. Alice's rule gives lists and bob's gives single strings, so both ways of
  // writing are read.
  std::string toml(const std::string& extra = "") const {
    return "[gateway]\nid = \"gw\"\nsite = \"s\"\nstore = \"" + dir + "/store.db\"\n[mqtt]\nport = 1883\n" + extra +
           "[[operator]]\nname = \"alice\"\nhmac_key_file = [\"" + dir + "/alice.key\", \"" + dir +
           "/alice-next.key\"]\n"
           "[[operator]]\nname = \"bob\"\nhmac_key_env = \"QELTA_GATEWAY_TEST_BOB_KEY\"\n"
           "[[rule]]\noperator = \"alice\"\ncommands = [\"door.open\", \"card.add\"]\ndevices = [\"tag:lobby\"]\n"
           "[[rule]]\noperator = \"bob\"\ncommands = \"*\"\ndevices = \"lift-*\"\n"
           "[[channel]]\nname = \"bus\"\ntcp = \"127.0.0.1:4001\"\n"
           "  [[channel.device]]\n  id = \"door-1\"\n  family = \"kac\"\n  address = 1\n  tags = [\"lobby\"]\n"
           "  [[channel.device]]\n  id = \"door-2\"\n  family = \"kac\"\n  address = 2\n"
           "  [[channel.device]]\n  id = \"lift-1\"\n  family = \"qv\"\n  address = 3\n";
  }
};

// First reads a valid file in full, then breaks it in one place at a time and looks for the error
// that names the place.
TEST(GatewayCommandConfig, OperatorsKeysRulesAndSettings) {
  Site site;
  auto result = parse_config(site.toml("[commands]\nwindow_s = 30\nqueue = 4\n"), "site.toml");
  ASSERT_TRUE(result.config) << (result.errors.empty() ? "" : result.errors.front());
  const Config& c = *result.config;
  EXPECT_TRUE(c.commands.enabled);
  EXPECT_EQ(c.commands.window_s, 30);
  EXPECT_EQ(c.commands.queue, 4);
  ASSERT_EQ(c.operators.size(), 2u);
  // Both of alice's keys are kept, in the order of the file, so requests signed with either are
  // valid while she changes from one to the next.
  EXPECT_EQ(c.operators[0].keys, (std::vector<std::string>{kVectorKey, "alice-key-2027-the-next-one"}));
  EXPECT_EQ(c.operators[1].keys, (std::vector<std::string>{"bob-key-long-enough-to-use"}));
  EXPECT_EQ(c.find_device("door-1")->tags, (std::vector<std::string>{"lobby"}));
  // Without a [commands] section the window falls back to 60 s, the value the desk tests below
  // count on.
  EXPECT_EQ(parse_config(site.toml(), "site.toml").config->commands.window_s, 60);

  std::ofstream(site.dir + "/short.key") << "short\n";
  struct Case {
    std::string from, to, error;
  };
  const Case cases[] = {
      {"hmac_key_env = \"QELTA_GATEWAY_TEST_BOB_KEY\"", "hmac_key = \"bob-key-long-enough-to-use\"",
       "site.toml:12: operator 'bob': a key is not kept in the configuration; name a file (hmac_key_file) or an "
       "environment variable (hmac_key_env)"},
      {"hmac_key_env = \"QELTA_GATEWAY_TEST_BOB_KEY\"", "hmac_key_file = \"" + site.dir + "/short.key\"",
       "site.toml:12: operator 'bob': the key in '" + site.dir + "/short.key' is shorter than 16 bytes"},
      {"hmac_key_env = \"QELTA_GATEWAY_TEST_BOB_KEY\"", "hmac_key_env = \"QELTA_GATEWAY_TEST_UNSET\"",
       "site.toml:12: operator 'bob': environment variable 'QELTA_GATEWAY_TEST_UNSET' is not set"},
      {"hmac_key_env = \"QELTA_GATEWAY_TEST_BOB_KEY\"",
       "hmac_key_env = [\"QELTA_GATEWAY_TEST_BOB_KEY\", \"QELTA_GATEWAY_TEST_BOB_KEY\", "
       "\"QELTA_GATEWAY_TEST_BOB_KEY\"]",
       "site.toml:10: operator 'bob': give one or two keys (hmac_key_file, hmac_key_env), 3 given"},
      {"operator = \"bob\"", "operator = \"carol\"",
       "site.toml:17: rule: operator 'carol' is not declared ([[operator]])"},
      {"[mqtt]\nport = 1883\n", "",
       "site.toml:1: commands arrive over MQTT: enable [mqtt] or set [commands] enabled = false"},
  };
  for (const auto& k : cases) {
    std::string text = site.toml();
    // If a case's text is no longer in the file, find gives npos and replace throws, so a case
    // gone stale fails instead of passing on an unbroken file.
    text.replace(text.find(k.from), k.from.size(), k.to);
    const auto r = parse_config(text, "site.toml");
    EXPECT_FALSE(r.config) << k.to;
    // Looks through the whole list, since one broken line may lead to more than one error.
    EXPECT_NE(std::find(r.errors.begin(), r.errors.end(), k.error), r.errors.end())
        << k.to << "\nfirst error: " << (r.errors.empty() ? "" : r.errors.front());
    // An error message must not repeat key material. The first case is the telling one, as there
    // the key itself stands in the faulty line.
    for (const auto& e : r.errors) EXPECT_EQ(e.find("bob-key-long"), std::string::npos) << e;
  }
}

// Compares the whole text, because a broker reads this output directly and one topic too many is a
// right granted.
TEST(GatewayCommandConfig, AclGivesEachOperatorTheDevicesOfItsRules) {
  Site site;
  auto result = parse_config(site.toml(), "site.toml");
  ASSERT_TRUE(result.config);
  // The site file sets no MQTT user, and the ACL needs a name for the gateway's own section.
  result.config->mqtt.username = "gateway";
  // Rules become device topics here: alice's "tag:lobby" selects only door-1, and bob's "lift-*"
  // only lift-1, so door-2 is open to neither. Bob, whose rule allows every command, may also
  // write the cards topic; alice, whose rule names door.open and card.add, may not.
  EXPECT_EQ(acl_text(*result.config),
            "# mosquitto ACL for site s (qelta-gateway acl site.toml)\n"
            "# Every client reads the site's events, statuses, replies and audit; only the users below\n"
            "# publish, and only the gateway reads the commands.\n"
            "pattern read qelta/s/+/event\npattern read qelta/s/+/status\npattern read qelta/s/+/reply/+\n"
            "pattern read qelta/s/audit\npattern read qelta/s/gateway/+/status\npattern read qelta/s/+/cards/status\n\n"
            "# the gateway\nuser gateway\n"
            "topic write qelta/s/+/event\ntopic write qelta/s/+/status\ntopic write qelta/s/+/reply/+\n"
            "topic write qelta/s/audit\ntopic write qelta/s/+/cards/status\ntopic write qelta/s/gateway/gw/status\n"
            "topic read qelta/s/+/command\ntopic read qelta/s/+/cards\n\n"
            "# operator alice\nuser alice\ntopic write qelta/s/door-1/command\n\n"
            "# operator bob\nuser bob\ntopic write qelta/s/lift-1/command\ntopic write qelta/s/lift-1/cards\n");
}

// Signs a request as an operator would.
std::string signed_request(const std::string& id, const std::string& op, const std::string& command,
                           const nlohmann::json& args, int64_t ms, const std::string& key) {
  // A caller's {} arrives as a JSON null, which the parser would refuse, as args must be an
  // object; it is turned into an empty object here.
  nlohmann::json j = {{"request_id", id},
                      {"operator", op},
                      {"command", command},
                      {"args", args.is_null() ? nlohmann::json::object() : args},
                      {"timestamp", utc_text(ms)}};
  // Uses the gateway's own canonical_form, so these tests would not notice an error in it; the
  // fixed test vector above is what guards that.
  j["signature"] = hmac_sha256_hex(key, canonical_form(j));
  return j.dump();
}

// Holds a desk's surroundings with a clock and a queue the test controls. Members are destroyed in
// reverse order, so the store closes before site removes its folder; keep site declared first.
struct GatewayCommandDesk : ::testing::Test {
  Site site;
  Config config;
  std::unique_ptr<Store> store;
  // The tests move this clock by hand, so nothing here depends on the real time.
  int64_t now = 1798191600000;
  // The answer the desk gets when it asks whether the device's channel can take one more command.
  bool room = true;
  void SetUp() override {
    auto r = parse_config(site.toml(), "site.toml");
    ASSERT_TRUE(r.config);
    config = std::move(*r.config);
    std::string error;
    store = Store::open(config.store, true, error);
    ASSERT_TRUE(store) << error;
  }
  // Returns the messages to publish; accepted is filled only when the command is to be queued.
  std::vector<Outgoing> receive(const std::string& device, const std::string& payload,
                                std::optional<QueuedCommand>& accepted) {
    // A new desk for each request: whatever one call knows of an earlier one must have come from
    // the store, as it would after a restart.
    CommandDesk desk(config, *store);
    return desk.receive(
        device, payload, now, [&](const Device&) { return room; }, accepted);
  }
  static nlohmann::json json(const Outgoing& o) { return nlohmann::json::parse(o.payload); }
};

// Each case is valid but for one point, so the reason shows which check stopped it. The cases also
// have ids of their own, so that none can run into the record of another.
TEST_F(GatewayCommandDesk, RefusalsGiveTheirReasonAndQueueNothing) {
  const std::string bob = "bob-key-long-enough-to-use";
  struct Case {
    std::string device, payload, reason;
  };
  const std::string wrong_key = signed_request("r1", "alice", "door.open", {{"door", 1}}, now, "not-alices-key-at-all");
  std::string tampered = signed_request("r2", "alice", "door.open", {{"door", 1}}, now, kVectorKey);
  // Both strings are 8 characters long. Door 2 exists as well, so the changed request is well
  // formed and allowed, and only the signature can give it away.
  tampered.replace(tampered.find("\"door\":1"), 8, "\"door\":2");
  // Bob's rule allows every command, so r12 and r13 pass the rules and stop at the command table.
  // The window cases miss by one millisecond. The later one is refused only if the text form keeps
  // milliseconds: cut to whole seconds it would be 60 s ahead, which is still inside.
  const Case cases[] = {
      {"door-1", wrong_key, "signature does not match the operator's key"},
      {"door-1", tampered, "signature does not match the operator's key"},
      {"door-1", signed_request("r3", "carol", "door.open", {{"door", 1}}, now, kVectorKey),
       "unknown operator 'carol'"},
      {"door-2", signed_request("r4", "alice", "door.open", {{"door", 1}}, now, kVectorKey),
       "operator 'alice' may not send 'door.open' to 'door-2'"},
      {"door-1", signed_request("r5", "alice", "restart", {}, now, kVectorKey),
       "operator 'alice' may not send 'restart' to 'door-1'"},
      {"door-9", signed_request("r6", "alice", "door.open", {{"door", 1}}, now, kVectorKey), "unknown device 'door-9'"},
      {"door-1", signed_request("r7", "alice", "door.open", {{"door", 1}}, now - 60001, kVectorKey),
       "timestamp outside the window of 60 s"},
      {"door-1", signed_request("r8", "alice", "door.open", {{"door", 1}}, now + 60001, kVectorKey),
       "timestamp outside the window of 60 s"},
      {"door-1", signed_request("r9", "alice", "door.open", {{"door", 3}}, now, kVectorKey),
       "argument 'door' must be within 1..2"},
      {"door-1", signed_request("r10", "alice", "door.open", {{"relay", 3}}, now, kVectorKey),
       "argument 'relay' is not one of door.open's"},
      {"door-1", signed_request("r11", "alice", "card.add", {{"card", "12345"}}, now, kVectorKey),
       "argument 'card' must be pairs of hexadecimal digits"},
      {"lift-1", signed_request("r12", "bob", "door.open", {{"door", 1}}, now, bob),
       "command 'door.open' is not available for family qv"},
      {"lift-1", signed_request("r13", "bob", "lift.up", {}, now, bob), "unknown command 'lift.up'"},
  };
  for (const auto& c : cases) {
    std::optional<QueuedCommand> accepted;
    const auto out = receive(c.device, c.payload, accepted);
    EXPECT_FALSE(accepted) << c.reason;
    // The reply comes first and the audit entry second; the lines below rely on that order. Even
    // the unknown door-9 gets its reply, on a topic made from the name it was sent to.
    ASSERT_EQ(out.size(), 2u) << c.reason;
    const auto reply = json(out[0]);
    EXPECT_EQ(reply["state"], "refused") << c.reason;
    EXPECT_EQ(reply["reason"], c.reason);
    EXPECT_EQ(out[0].topic, "qelta/s/" + c.device + "/reply/" + reply["request_id"].get<std::string>());
    EXPECT_EQ(out[1].topic, "qelta/s/audit");
    EXPECT_EQ(json(out[1])["outcome"], "refused");
  }
  // The edges of the window are inside it.
  for (int64_t at : {now - 60000, now + 60000}) {
    std::optional<QueuedCommand> accepted;
    // The two ids have to differ, or the second request would be refused as a reuse. The times are
    // 120000 ms apart and 120000 % 7 is 6, so the remainders differ: they give edge2 and edge1.
    receive("door-1",
            signed_request("edge" + std::to_string(at % 7), "alice", "door.open", {{"door", 1}}, at, kVectorKey),
            accepted);
    EXPECT_TRUE(accepted) << at;
  }
  // A full queue: busy.
  room = false;
  std::optional<QueuedCommand> accepted;
  const auto out =
      receive("door-1", signed_request("busy", "alice", "door.open", {{"door", 2}}, now, kVectorKey), accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(json(out[0])["reason"], "busy: the channel's queue is full");
}

TEST_F(GatewayCommandDesk, SameIdSameContentIsAnsweredFromTheRecordOtherContentRefused) {
  // Signed once and sent as the same bytes each time, as a broker does when it delivers a message
  // again.
  const std::string request =
      signed_request("v-1", "alice", "card.add", {{"card", "0A0B0C"}, {"pin", "4711"}}, now, kVectorKey);
  std::optional<QueuedCommand> accepted;
  auto out = receive("door-1", request, accepted);
  ASSERT_TRUE(accepted);
  // Copied out because the next receive clears accepted, while start and finish below still need
  // the command.
  const QueuedCommand queued = *accepted;
  // The queue holds the real PIN, which the controller has to get; the masking concerns only the
  // audit.
  EXPECT_EQ(queued.args, nlohmann::json({{"card", "0A0B0C"}, {"pin", "4711"}}));
  EXPECT_EQ(json(out[0])["state"], "accepted");
  CommandRecord record;
  ASSERT_TRUE(store->find_command("v-1", record));
  EXPECT_EQ(record.state, "received");
  // The expiry is the request's timestamp plus the window of 60 s. Here the timestamp equals now;
  // the crash test below uses one that does not.
  EXPECT_EQ(record.expires_ms, now + 60000);

  // Redelivered while waiting: the recorded answer, not queued again.
  out = receive("door-1", request, accepted);
  EXPECT_FALSE(accepted);
  // One message only: a redelivery gets its reply but adds no audit entry.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(json(out[0])["state"], "accepted");

  CommandDesk desk(config, *store);
  std::vector<Outgoing> started;
  receive("door-2", request, accepted);
  ASSERT_FALSE(accepted);  // the same id on another device is other content
  // start moves the record to "running" before anything goes to a device, which is what lets
  // recovery tell a command that may have run from one that surely has not.
  ASSERT_TRUE(desk.start(queued, now + 10, started));
  ASSERT_TRUE(store->find_command("v-1", record));
  EXPECT_EQ(record.state, "running");
  // The redelivery below is still told apart from other content, so that comparison cannot depend
  // on this text.
  EXPECT_EQ(record.request, "");  // the PIN is not kept once the command left the queue
  desk.finish(queued, QELTA_OK, nlohmann::json::object(), now + 20);

  // After it ran, a redelivery, also one after the window, gets the outcome and runs nothing.
  now += 3600000;
  // An hour later the timestamp is far outside the window, so an answer other than a refusal shows
  // that the record is looked up before the time is judged.
  out = receive("door-1", request, accepted);
  EXPECT_FALSE(accepted);
  ASSERT_EQ(out.size(), 1u);
  const auto reply = json(out[0]);
  EXPECT_EQ(reply["state"], "done");
  EXPECT_EQ(reply["status"], 0);
  EXPECT_EQ(reply["status_name"], "QELTA_OK");
  EXPECT_EQ(reply["status_text"], "success");

  // Freshly stamped, correctly signed and allowed by alice's rule, so only the used id stands
  // against it.
  const std::string other = signed_request("v-1", "alice", "card.add", {{"card", "0A0B0D"}}, now, kVectorKey);
  out = receive("door-1", other, accepted);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(json(out[0])["reason"], "request_id already used for another request");

  // The audit names every step, with the PIN masked, in order.
  std::vector<std::string> outcomes;
  // Read back from the store rather than from the returned messages, so this checks what is kept.
  for (const auto& e : store->audit_after(0, 0, 100)) {
    const auto j = nlohmann::json::parse(e.doc);
    outcomes.push_back(j["outcome"].get<std::string>() + ":" + j["device"].get<std::string>());
    EXPECT_EQ(e.doc.find("4711"), std::string::npos) << e.doc;
    if (j["outcome"] == "accepted") {
      EXPECT_EQ(j["args"]["pin"], "***");
    }
  }
  // Four entries for the whole history: neither the two redeliveries nor the start leaves one.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"accepted:door-1", "refused:door-2", "done:door-1", "refused:door-1"}));
}

// Request ids outlive the audit's retention while their request could still pass the window, so a
// replay is never taken for a new request.
TEST_F(GatewayCommandDesk, PruningKeepsAnIdWhileItsRequestIsInTheWindow) {
  std::optional<QueuedCommand> accepted;
  const std::string request = signed_request("p-1", "alice", "door.open", {{"door", 1}}, now, kVectorKey);
  receive("door-1", request, accepted);
  ASSERT_TRUE(accepted);
  CommandDesk desk(config, *store);
  std::vector<Outgoing> out;
  ASSERT_TRUE(desk.start(*accepted, now, out));
  // The command is finished, so its state gives no reason to keep the record; only the window
  // does.
  desk.finish(*accepted, QELTA_OK, nlohmann::json::object(), now + 100);
  CommandRecord record;
  // Everything is older than the retention, but the request is still inside its window.
  EXPECT_EQ(store->prune_commands(now + 3600000, now + 59999), 2);  // the audit entries: accepted, done
  EXPECT_TRUE(store->find_command("p-1", record));
  // One millisecond past the expiry the record goes. By then a replay of the request would fail on
  // its timestamp, so the id is no longer needed.
  EXPECT_EQ(store->prune_commands(now + 3600000, now + 60001), 1);
  EXPECT_FALSE(store->find_command("p-1", record));
  EXPECT_TRUE(store->audit_after(0, 0, 10).empty());
}

TEST_F(GatewayCommandDesk, AfterACrashRunningIsUnknownAndReceivedRunsOnceIfNotExpired) {
  // One command for each way recovery can go: a is started, b waits with its full window, c waits
  // with only 10 s of its window left.
  std::optional<QueuedCommand> a, b, c;
  receive("door-1", signed_request("was-running", "alice", "door.open", {{"door", 1}}, now, kVectorKey), a);
  receive("door-1", signed_request("was-waiting", "alice", "door.open", {{"door", 2}}, now, kVectorKey), b);
  receive("door-1", signed_request("will-expire", "alice", "door.open", {{"door", 1}}, now - 50000, kVectorKey), c);
  ASSERT_TRUE(a && b && c);
  std::vector<Outgoing> ignored;
  ASSERT_TRUE(CommandDesk(config, *store).start(*a, now, ignored));
  // No finish for the started command: the store is closed with its record still "running".
  store.reset();  // the gateway stops here

  std::string error;
  store = Store::open(config.store, true, error);
  ASSERT_TRUE(store) << error;
  // 20 s pass. The request stamped 50 s before is now 70 s old and past its window of 60 s; the
  // one stamped at the start is 20 s old and may still run.
  now += 20000;
  CommandDesk desk(config, *store);
  std::vector<QueuedCommand> queued;
  // A command left running may or may not have reached the door, so it is reported as unknown and
  // not sent again. Only commands that never started go back into the queue.
  const auto out = desk.recover(now, queued);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].request_id, "was-waiting");
  EXPECT_EQ(queued[0].args, nlohmann::json({{"door", 2}}));
  // A pointer cannot be kept in the store, so recovery has to find the table's entry again before
  // the command can run.
  ASSERT_NE(queued[0].row, nullptr);
  std::map<std::string, std::string> states;
  // Skips the audit messages. The command queued again is missing from the map, since its sender
  // was told "accepted" before the stop.
  for (const auto& o : out)
    if (o.topic.find("/reply/") != std::string::npos) states[json(o)["request_id"]] = json(o)["state"];
  EXPECT_EQ(states, (std::map<std::string, std::string>{{"was-running", "unknown"}, {"will-expire", "expired"}}));
  CommandRecord record;
  ASSERT_TRUE(store->find_command("was-running", record));
  EXPECT_EQ(record.state, "unknown");
  // Recovering again finds nothing more to do.
  queued.clear();
  desk.recover(now, queued);
  // This is was-waiting again: it has not been started, so its record still says "received". The
  // other two were settled by the first recovery and do not come back.
  EXPECT_EQ(queued.size(), 1u);
}

// Each command row against a simulated controller: what the controller received for the row is
// what the named export sends for the same arguments, called here with literal values on a second
// controller of the same kind. Requests are compared as each simulator understood them (a KAC
// frame's sequence byte moves with every exchange).
using Frames = std::vector<std::vector<uint8_t>>;

// One command as the gateway takes it, beside the export call written out by hand that must put
// the same requests on the wire.
struct CommandCase {
  const char* command;
  nlohmann::json args;
  std::function<int32_t(int32_t channel)> direct;
  // A {} in the tables below makes a null here, so it means "not checked" and not "expects an
  // empty result".
  nlohmann::json result;  // expected result fields (null: not checked)
  // Expected from both ways, the gateway's and the direct one, so a device's refusal can be a case
  // too.
  int32_t status = QELTA_OK;
};

// Runs the cases in order over two channels that stay open throughout, so a case may build on what
// an earlier one left in the controllers.
void run_cases(Family family, const Device& device, uint16_t port_gateway, uint16_t port_direct,
               const std::function<Frames()>& frames_gateway, const std::function<Frames()>& frames_direct,
               const std::vector<CommandCase>& cases) {
  Channel channel;
  channel.name = "bus";
  channel.host = "127.0.0.1";
  channel.port = port_gateway;
  channel.devices = {device};
  const auto io = library_io(channel, 0);
  ASSERT_EQ(io->open(), QELTA_OK);
  int32_t direct = 0;
  // This one export opens the direct channel for each family under test; the family comes in only
  // with the calls made on it.
  ASSERT_EQ(ksTKBOpenChannelEX(&direct, "127.0.0.1", port_direct, 0, 2000), QELTA_OK);
  for (const auto& c : cases) {
    const CommandRow* row = find_command(c.command, family);
    ASSERT_NE(row, nullptr) << c.command;
    std::string reason;
    // The same argument check a request passes on its way in, so a case cannot use arguments the
    // gateway would refuse.
    ASSERT_TRUE(check_args(*row, c.args, reason)) << c.command << ": " << reason;
    // The simulators keep every request since their start. The counts taken here cut out the part
    // that belongs to this case.
    const size_t before_gateway = frames_gateway().size(), before_direct = frames_direct().size();
    nlohmann::json result = nlohmann::json::object();
    // The 500 is the same value the direct calls pass, so both ways work under equal terms.
    const CommandContext context{device, *io, io->id(), 500, c.args, 0, "utc"};
    EXPECT_EQ(row->run(context, result), c.status) << family_name(family) << " " << c.command;
    EXPECT_EQ(c.direct(direct), c.status) << c.command;
    const Frames got = frames_gateway(), want = frames_direct();
    // Without this a command that sends nothing on either side would pass, as two empty lists are
    // equal.
    EXPECT_GT(got.size(), before_gateway) << c.command;
    // The check above does not end the test when it fails, so the start is held within the list: a
    // begin beyond the end would be undefined behaviour.
    EXPECT_EQ(Frames(got.begin() + static_cast<long>(std::min(before_gateway, got.size())), got.end()),
              Frames(want.begin() + static_cast<long>(std::min(before_direct, want.size())), want.end()))
        << family_name(family) << " " << c.command;
    if (!c.result.is_null()) {
      EXPECT_EQ(result, c.result) << c.command;
    }
  }
  io->close();
  qeltaCloseChannel(direct);
}

// Flattens each request into type, command, address, the three agent bytes and then the data, so
// that a plain comparison covers all of it except the sequence byte.
Frames kac_frames(const sim::kac::KacController& c) {
  Frames out;
  for (const auto& r : c.requests()) {
    std::vector<uint8_t> f;
    for (uint8_t b : {r.frame_type, r.command, r.address, r.agent[0], r.agent[1], r.agent[2]}) f.push_back(b);
    for (uint8_t b : r.data) f.push_back(b);
    out.push_back(f);
  }
  return out;
}

TEST(GatewayCommandTable, KacFrameFamiliesSendWhatTheirExportsSend) {
  // The bytes of the card written as "0A0B0C" in the requests.
  const uint8_t card[] = {0x0A, 0x0B, 0x0C};
  uint8_t bytes[300];
  int32_t count = 0;
  struct Family1 {
    const char* model;
    Family family;
    std::vector<CommandCase> cases;
  };
  // The direct calls spell out how arguments are translated. For kac, door 2 becomes the pair
  // 0x20, 0 while relay 3 becomes 3, 1, both through kacRelayAction. A PIN "4711" goes with its
  // length 4, and arguments left out, such as byte14 for kac67 or most of those of the jxt card,
  // go as 0.
  const std::vector<Family1> families = {
      {"kac",
       Family::Kac,
       {
           {"clock.set",
            {{"time", "2026-12-25T09:40:00Z"}},
            [](int32_t ch) { return kacSetDateTime(1, "202612255", "094000", ch, 500); },
            {{"device_time", "2026/12/25 09:40:00"}}},
           {"door.open", {{"door", 2}}, [](int32_t ch) { return kacRelayAction(1, 0x20, 0, ch, 500); }, {}},
           {"relay.pulse", {{"relay", 3}}, [](int32_t ch) { return kacRelayAction(1, 3, 1, ch, 500); }, {}},
           {"card.count",
            nlohmann::json::object(),
            [&](int32_t ch) { return kacGetEEData(1, bytes, &count, 0x56, 2, ch, 500); },
            {{"count", 263}}},
           {"memory.read",
            {{"area", "card_count"}},
            [&](int32_t ch) { return kacGetEEData(1, bytes, &count, 0x56, 2, ch, 500); },
            {{"area", "card_count"}, {"bytes", "0107"}}},
           {"card.add",
            {{"card", "0A0B0C"}, {"pin", "4711"}, {"byte14", 1}},
            [&](int32_t ch) { return kacAddCard(1, card, 3, "4711", 4, 1, 0, ch, 500); },
            {}},
           {"card.delete", {{"card", "0A0B0C"}}, [&](int32_t ch) { return kacDelCard(1, card, 3, ch, 500); }, {}},
           {"restart", nlohmann::json::object(), [](int32_t ch) { return kacRestart(1, ch, 500); }, {}},
       }},
      {"kac67",
       Family::Kac67,
       {
           {"clock.set",
            {{"time", "2026-12-25T09:40:00Z"}},
            [](int32_t ch) { return kac67SetDateTime(1, "202612255", "094000", ch, 500); },
            {}},
           {"door.open", {{"door", 1}}, [](int32_t ch) { return kac67RelayAction(1, 0, 1, ch, 500); }, {}},
           {"relay.pulse",
            {{"kind", 2}, {"value", 5}},
            [](int32_t ch) { return kac67RelayAction(1, 2, 5, ch, 500); },
            {}},
           {"card.add",
            {{"card", "0A0B0C"}, {"pin", "1234"}},
            [&](int32_t ch) { return kac67AddCard(1, card, 3, "1234", 4, 0, 0, ch, 500); },
            {}},
           {"card.delete", {{"card", "0A0B0C"}}, [&](int32_t ch) { return kac67DelCard(1, card, 3, ch, 500); }, {}},
           {"memory.read",
            {{"area", "version"}},
            [&](int32_t ch) {
              // count is shared by the cases and passed by address, so it is set to the full 300
              // bytes again, whatever an earlier case left in it.
              count = sizeof bytes;
              return kac67GetEEData(1, bytes, &count, 1, 0, 3, ch, 500);
            },
            {}},
       }},
      {"jxt",
       Family::Jxt,
       {
           {"relay.pulse",
            {{"relay", 2}, {"action", 0}},
            [](int32_t ch) { return ksJXTSetRelay(ch, 1, 2, 0, 500); },
            {}},
           {"card.add",
            {{"card", "0A0B0C"}, {"kind", 1}},
            [&](int32_t ch) { return ksJXTAddCard(ch, 1, card, 3, 1, 0, 0, 0, 0, 0, 0, 500); },
            {}},
       }},
  };
  for (const auto& f : families) {
    // New controllers for each family, so neither memory nor recorded requests carry over from the
    // one before.
    auto via_gateway = std::make_shared<sim::kac::KacController>(1, std::array<uint8_t, 3>{0, 0, 0}, f.model);
    auto direct = std::make_shared<sim::kac::KacController>(1, std::array<uint8_t, 3>{0, 0, 0}, f.model);
    // 0x01 * 256 + 0x07 is 263, the result card.count expects, and memory.read shows the same two
    // bytes as "0107". The direct controller goes without them, since only its requests are
    // compared, not its answers.
    via_gateway->eeprom[0x56] = 0x01;  // 263 cards stored, high byte first
    via_gateway->eeprom[0x57] = 0x07;
    sim::TcpServer a(sim::kac::KacController::shared_session(via_gateway));
    sim::TcpServer b(sim::kac::KacController::shared_session(direct));
    Device d;
    d.id = "door-1";
    d.family = f.family;
    d.address = 1;
    run_cases(
        f.family, d, a.port(), b.port(), [&] { return kac_frames(*via_gateway); }, [&] { return kac_frames(*direct); },
        f.cases);
  }
}

TEST(GatewayCommandTable, TkbAndQvSendWhatTheirExportsSend) {
  uint8_t record[300];
  int32_t length = 0, error = 0;
  {
    sim::tkb::TkbOptions o;
    o.address = 2;
    // Two controllers with the same options, so that a difference in the requests can only come
    // from the calls.
    sim::tkb::TkbController via_gateway(o), direct(o);
    sim::TcpServer a(via_gateway.session()), b(direct.session());
    Device d;
    d.id = "tkb-1";
    d.family = Family::Tkb;
    d.address = 2;
    run_cases(
        Family::Tkb, d, a.port(), b.port(), [&] { return via_gateway.requests(); }, [&] { return direct.requests(); },
        {
            {"clock.set",
             {{"time", "2026-12-25T09:40:00Z"}},
             [&](int32_t ch) { return ksTKBWriteTime(ch, 2, "202612255", "094000", &error, 500); },
             {}},
            {"card.query",
             {{"card", "5555000011"}},
             [&](int32_t ch) {
               // The buffer's limit is set anew before the call, which takes it by address. The
               // request leaves format out while the direct call passes 1, as for the delete that
               // names format 1, so the default has to send the same.
               length = 255;
               return ksTKBQueryUserRecord(ch, 2, 1, 10, "5555000011", record, &length, &error, 500);
             },
             {},
             QELTA_ERR_DEVICE_ERROR},  // no such user: the controller says no, to both alike
            {"card.delete",
             {{"card", "5555000011"}, {"format", 1}},
             [&](int32_t ch) { return ksTKBDeleteUserRecord(ch, 2, 1, 10, "5555000011", &error, 500); },
             {},
             QELTA_ERR_DEVICE_ERROR},
            {"restart", nlohmann::json::object(), [](int32_t ch) { return ksTKBRestart(ch, 2, 500); }, {}},
        });
  }
  {
    sim::qv::QvController via_gateway(3), direct(3);
    sim::TcpServer a(via_gateway.session()), b(direct.session());
    const auto frames = [](const sim::qv::QvController& c) {
      Frames out;
      for (const auto& r : c.requests()) {
        std::vector<uint8_t> f;
        // The address has 16 bits here and is split into two bytes, low one first, so that a wrong
        // high byte would show as well.
        for (uint8_t b : {static_cast<uint8_t>(r.address), static_cast<uint8_t>(r.address >> 8), r.kind, r.command})
          f.push_back(b);
        for (uint8_t b : r.data) f.push_back(b);
        out.push_back(f);
      }
      return out;
    };
    Device d;
    d.id = "lift-1";
    d.family = Family::Qv;
    d.address = 3;
    // The card "10002345" as the key's three little-endian numbers of its 12-byte field.
    const uint32_t key[3] = {0x30303031, 0x35343332, 0};
    // Zeroed first, so the four bytes after the eight digits and each option not set below are 0,
    // which is what the gateway must send for arguments left out.
    qeltaQVAuthorization add{};
    std::memcpy(add.card, "10002345", 8);
    add.option1 = 7;
    // The order counts: the card is added first, so the query and the delete find it and return
    // QELTA_OK, where the same commands in the TKB test meet a controller without the card.
    run_cases(
        Family::Qv, d, a.port(), b.port(), [&] { return frames(via_gateway); }, [&] { return frames(direct); },
        {
            {"clock.set",
             {{"time", "2026-12-25T09:40:00Z"}},
             [&](int32_t ch) { return ksQVSetTime(ch, 3, "202612255", "094000", &error, 500); },
             {}},
            {"card.add",
             {{"card", "10002345"}, {"option1", 7}},
             [&](int32_t ch) { return ksQVAddAuthorization(ch, 3, 1, &add, &error, 500); },
             {}},
            {"card.query",
             {{"card", "10002345"}},
             [&](int32_t ch) {
               length = 115;
               return ksQVQueryAuthorization(ch, 3, key, record, &length, &error, 500);
             },
             {}},
            {"card.delete",
             {{"card", "10002345"}},
             [&](int32_t ch) { return ksQVDeleteAuthorization(ch, 3, key, &error, 500); },
             {}},
        });
  }
}

}  // namespace
}  // namespace qelta::gateway
