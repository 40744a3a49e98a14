// The configuration: what a good site file gives, and that every refusal names its line and reason.
#include "config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace qelta::gateway {
namespace {

// Feeds site files, held as strings, to parse_config and checks the config it returns or the
// errors it lists. Every test starts from kGood, which parses once Env has set the two variables
// its password_env keys name; the failing cases swap one piece of a copy and compare the error
// text. Those texts carry line numbers counted from the first line of kGood, so a line added here
// moves the numbers expected for what stands below it. The last test hands copies of a parsed
// config to keep_shard, which changes them in place.
const char* kGood = R"([gateway]
id = "gw1"
site = "plant-7"
store = "/tmp/x.db"

[mqtt]
host = "127.0.0.1"
port = 1884
username = "gw"
password_env = "QELTA_GATEWAY_TEST_MQTT"

[http]
port = 9464

[[channel]]
name = "bus1"
serial = "/dev/ttyUSB0"
baud = 19200
  [[channel.device]]
  id = "door-1"
  family = "kac"
  address = 1
  agent_code = "0A0B0C"
  record_format = 2
  [[channel.device]]
  id = "lift-1"
  family = "qv"
  address = 513

[[channel]]
name = "zwl-a"
tcp = "127.0.0.1:3195"
  [[channel.device]]
  id = "unit-a"
  family = "zwl"
  password_env = "QELTA_GATEWAY_TEST_ZWL"
)";

// Must be constructed before kGood is parsed, as passwords are looked up during the parse. The
// variables stay set for the rest of the process; no destructor takes them back.
struct Env {
  Env() {
    setenv("QELTA_GATEWAY_TEST_MQTT", "m-secret", 1);
    setenv("QELTA_GATEWAY_TEST_ZWL", "z-secret", 1);
  }
};

TEST(GatewayConfig, GoodSiteGivesChannelsDevicesAndSecrets) {
  Env env;
  const auto r = parse_config(kGood, "site.toml");
  // The message is built only when the check fails, and front() on an empty vector is undefined,
  // hence the test for errors being empty.
  ASSERT_TRUE(r.config) << (r.errors.empty() ? "" : r.errors.front());
  const Config& c = *r.config;
  EXPECT_EQ(c.site, "plant-7");
  ASSERT_EQ(c.channels.size(), 2u);
  EXPECT_FALSE(c.channels[0].is_tcp());
  EXPECT_EQ(c.channels[0].baud, 19200);
  // Six hexadecimal digits become three bytes, in the order they are written.
  EXPECT_EQ(c.channels[0].devices[0].agent_code, (std::vector<uint8_t>{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(c.channels[0].devices[1].address, 513);
  EXPECT_EQ(c.channels[1].host, "127.0.0.1");
  EXPECT_EQ(c.channels[1].port, 3195);
  EXPECT_EQ(c.channels[1].devices[0].password.value, "z-secret");
  EXPECT_EQ(c.mqtt.password.value, "m-secret");
  EXPECT_TRUE(c.mqtt.enabled);
  EXPECT_FALSE(c.stdout_sink);  // the broker takes over unless standard output is asked for
  // kGood sets no client id; this one is built from the gateway's id, "gw1".
  EXPECT_EQ(c.mqtt.client_id, "qelta-gateway-gw1");
}

TEST(GatewayConfig, PasswordFileGivesItsFirstLine) {
  const std::string path = ::testing::TempDir() + "/qelta-gateway-zwl.pw";
  // The unnamed stream is destroyed at the end of the statement, so the text is flushed and the
  // file closed before parse_config reads it.
  std::ofstream(path) << "from-file\nsecond line\n";
  std::string text = kGood;
  const std::string env_line = "password_env = \"QELTA_GATEWAY_TEST_ZWL\"";
  text.replace(text.find(env_line), env_line.size(), "password_file = \"" + path + "\"");
  // Still needed although the device now reads a file: the [mqtt] table keeps its password_env.
  Env env;
  const auto r = parse_config(text, "site.toml");
  ASSERT_TRUE(r.config) << (r.errors.empty() ? "" : r.errors.front());
  // The line break is not part of the password, and neither is what follows it.
  EXPECT_EQ(r.config->channels[1].devices[0].password.value, "from-file");
  std::remove(path.c_str());
}

// Each case changes the good file at one place and names the error line it expects.
struct Refusal {
  const char* what;
  // Has to occur in kGood; where it occurs more than once, only the first place is changed.
  const char* find;
  // A line break in here pushes the later lines down by one, which the expected number must allow
  // for.
  const char* replace;
  const char* error;  // the whole line printed
};

TEST(GatewayConfig, RefusalsNameLineAndReason) {
  const Refusal cases[] = {
      {"unknown top key", "[gateway]", "colour = 1\n[gateway]", "site.toml:1: unknown key 'colour'"},
      {"unknown device key", "record_format = 2", "record_format = 2\n  speed = 3",
       "site.toml:25: device 'door-1': unknown key 'speed'"},
      {"address too high", "address = 513", "address = 70000",
       "site.toml:28: device 'lift-1': 'address' = 70000 is outside 0..65535"},
      {"kac address is 8 bits", "address = 1\n", "address = 256\n",
       "site.toml:22: device 'door-1': 'address' = 256 is outside 0..255"},
      {"bad family", "family = \"qv\"", "family = \"xyz\"",
       "site.toml:27: device 'lift-1': family 'xyz' is not one of kac, tkb, qv, dlm, zwl, kac67, jxt, wvk"},
      {"text for a number", "baud = 19200", "baud = \"fast\"",
       "site.toml:18: channel 'bus1': 'baud' must be an integer"},
      {"duplicate device", "id = \"lift-1\"", "id = \"door-1\"",
       "site.toml:25: device 'door-1' is declared twice (first at line 19)"},
      {"duplicate address", "address = 513", "address = 1",
       "site.toml:25: device 'lift-1': address 1 on channel 'bus1' is taken by the device at line 19"},
      {"password in the file", "password_env = \"QELTA_GATEWAY_TEST_ZWL\"", "password = \"hunter2\"",
       "site.toml:36: device 'unit-a': a password is not kept in the configuration; name a file (password_file) or "
       "an environment variable (password_env)"},
      {"variable not set", "QELTA_GATEWAY_TEST_ZWL", "QELTA_GATEWAY_TEST_UNSET",
       "site.toml:36: device 'unit-a': environment variable 'QELTA_GATEWAY_TEST_UNSET' is not set"},
      {"password file missing", "password_env = \"QELTA_GATEWAY_TEST_ZWL\"", "password_file = \"/nonexistent/zwl\"",
       "site.toml:36: device 'unit-a': password_file '/nonexistent/zwl' cannot be read"},
      {"mqtt variable not set", "QELTA_GATEWAY_TEST_MQTT", "QELTA_GATEWAY_TEST_UNSET",
       "site.toml:10: mqtt: environment variable 'QELTA_GATEWAY_TEST_UNSET' is not set"},
      {"mqtt password file missing", "password_env = \"QELTA_GATEWAY_TEST_MQTT\"",
       "password_file = \"/nonexistent/mqtt\"", "site.toml:10: mqtt: password_file '/nonexistent/mqtt' cannot be read"},
      {"mqtt password without user", "username = \"gw\"\n", "\n", "site.toml:10: mqtt: a password needs a username"},
      {"key without certificate", "port = 1884", "port = 1884\nkey_file = \"/k.pem\"",
       "site.toml:9: mqtt: cert_file and key_file go together"},
      {"health backlog", "store = \"/tmp/x.db\"", "store = \"/tmp/x.db\"\nhealth_backlog = 0",
       "site.toml:5: gateway: 'health_backlog' = 0 is outside 1..1000000000"},
      {"host name", "127.0.0.1:3195", "plc.local:3195",
       "site.toml:32: channel 'zwl-a': tcp = \"plc.local:3195\" is not a dotted IPv4 address and port (a.b.c.d:port)"},
      {"both tcp and serial", "baud = 19200", "baud = 19200\ntcp = \"127.0.0.1:1\"",
       "site.toml:15: channel 'bus1': give either tcp = \"host:port\" or serial = \"/dev/...\""},
      {"http off loopback", "port = 9464", "port = 9464\naddress = \"0.0.0.0\"",
       "site.toml:14: http: address '0.0.0.0' is not a loopback address (127.0.0.0/8 or ::1): reaching the page "
       "from elsewhere needs TLS (cert_file, key_file) and the login (login_hash_file or login_hash_env)"},
      {"agent code", "agent_code = \"0A0B0C\"", "agent_code = \"0A0B\"",
       "site.toml:23: device 'door-1': agent_code must be 6 hexadecimal digits (3 bytes)"},
      {"zwl on serial", "tcp = \"127.0.0.1:3195\"", "serial = \"/dev/ttyS3\"",
       "site.toml:33: device 'unit-a': a ZWL unit is reached over TCP only"},
      {"syntax", "site = \"plant-7\"", "site = plant-7", ""},
  };
  // Both real variables are set, so in the "variable not set" cases the swapped name is the one
  // thing that fails.
  Env env;
  for (const auto& c : cases) {
    std::string text = kGood;
    const auto at = text.find(c.find);
    // Stops the test when kGood no longer holds the text; replace() at npos would throw instead of
    // naming the case.
    ASSERT_NE(at, std::string::npos) << c.what;
    text.replace(at, std::strlen(c.find), c.replace);
    const auto r = parse_config(text, "site.toml");
    EXPECT_FALSE(r.config) << c.what;
    ASSERT_FALSE(r.errors.empty()) << c.what;
    if (*c.error == 0) {
      // rfind with start 0 can match only at the beginning, so this asks whether the error starts
      // with the position.
      EXPECT_EQ(r.errors.front().rfind("site.toml:3: ", 0), 0u) << c.what << ": " << r.errors.front();
    } else {
      EXPECT_EQ(r.errors.front(), c.error) << c.what;
      // One mistake must give one error: a refused value may not set off further complaints about
      // the same table.
      EXPECT_EQ(r.errors.size(), 1u) << c.what << ": also " << r.errors.back();
    }
  }
}

// A display name is any text (markup included: the page shows it as text), counted in characters.
TEST(GatewayConfig, DeviceNameIsAnyTextUpTo128Characters) {
  // 256 bytes for 128 characters, so a limit counted in bytes would refuse a name that has to be
  // taken.
  std::string e128;
  for (int i = 0; i < 128; ++i) e128 += "\xc3\xa9";  // é: two bytes, one character
  const struct {
    std::string name;
    bool taken;
  } cases[] = {{"<img src=x onerror=alert(1)>", true}, {e128, true}, {e128 + "x", false}};
  Env env;
  for (const auto& c : cases) {
    std::string text = kGood;
    text.replace(text.find("record_format = 2"), 17, "record_format = 2\n  name = '" + c.name + "'");
    const auto r = parse_config(text, "site.toml");
    ASSERT_EQ(r.config.has_value(), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(r.config->find_device("door-1")->name, c.name);
    } else {
      ASSERT_EQ(r.errors.size(), 1u);
      EXPECT_EQ(r.errors[0], "site.toml:25: device 'door-1': name is longer than 128 characters");
    }
  }
}

TEST(GatewayConfig, ShardsSplitTheChannelsAndKeepABusTogether) {
  Env env;
  auto r = parse_config(kGood, "site.toml");
  ASSERT_TRUE(r.config);
  size_t kept = 0;
  for (int i = 0; i < 3; ++i) {
    // A fresh copy for each shard, since keep_shard drops the other shards' channels from the
    // config it is given.
    Config c = *r.config;
    keep_shard(c, i, 3);
    for (const auto& ch : c.channels) {
      // bus1 carries two devices and zwl-a one; a smaller count would mean that a channel was
      // divided.
      EXPECT_EQ(ch.devices.size(), ch.name == "bus1" ? 2u : 1u);  // a bus is never cut
      ++kept;
    }
  }
  // Two channels over three shards leave at least one shard empty, and the loop above then adds
  // nothing for it.
  EXPECT_EQ(kept, 2u);  // every channel in exactly one shard
  // Each shard meets the broker under a client id of its own; one the configuration names stays.
  Config plain = *r.config;
  // The shard index counts from 0 and goes into the client id as it is: index 1 of 3 gives
  // "shard1of3".
  keep_shard(plain, 1, 3);
  EXPECT_EQ(plain.mqtt.client_id, "qelta-gateway-gw1-shard1of3");
  Config named = *r.config;
  named.mqtt.client_id = "east-wing";
  keep_shard(named, 1, 3);
  EXPECT_EQ(named.mqtt.client_id, "east-wing");
  EXPECT_EQ(stable_hash("door-1"), stable_hash("door-1"));
  // Pins the function to a fixed number, which the comparison above cannot do: that one would also
  // hold for a hash that differs from one build to the next.
  EXPECT_EQ(stable_hash(""), 14695981039346656037ull);
}

}  // namespace
}  // namespace qelta::gateway
