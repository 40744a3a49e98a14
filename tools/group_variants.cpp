// qelta kac67 | jxt | wvk: the controller variants and units that speak the KAC frame.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Serves three command groups that share option handling, a polling loop and helpers for records.
// Each setup function keeps a static Options, which add_link fills from the command line;
// callbacks then open a Channel, apply the agent code to it and make their library call, in that
// order. PollCommand owns the loop and leaves the library call and the decoding to a function
// supplied by the group. This flag links the signal handler to that loop: the handler sets it,
// nothing clears it, and the loop tests it before each poll.
volatile std::sig_atomic_t stop_requested = 0;
// Writing a volatile sig_atomic_t is one of the few things a signal handler may do, so the
// printing and closing are left to the loop.
void on_signal(int) { stop_requested = 1; }

// One static instance exists per group. The callbacks refer to it directly or by reference, so it
// must outlive the setup function.
struct Options {
  Link link;
  AgentCode agent_code;
};

// The group's link and agent-code options.
void add_link(CLI::App& group, Options& o, int32_t family) {
  group.require_subcommand(1);
  o.link.add_options(group, family, QELTA_VARIANT_ADDRESS_MAX);
  o.agent_code.add_options(group);
}

// `poll [--follow]` of a group: one poll, or polls until stopped (reconnecting after a line
// failure). A poll hands back its status and the records decoded.
struct PollCommand {
  bool follow = false;
  int interval_ms = 1000;
  int polls = 0;
  using Poll = std::function<int32_t(int32_t channel, std::vector<Output>& records)>;

  void add(CLI::App& group, const Options& o, const char* call, Poll poll) {
    auto* command = group.add_subcommand("poll", "poll events (polled events are gone from the unit)");
    command->add_flag("--follow", follow, "keep polling until stopped (reconnects after a line failure)");
    command->add_option("--interval", interval_ms, "pause between polls with --follow, ms")->capture_default_str();
    command->add_option("--polls", polls, "with --follow: stop after this many polls (0: until stopped)");
    command->callback([this, &o, call, poll] {
      Channel ch(o.link);
      o.agent_code.apply(o.link, ch.id());
      std::signal(SIGINT, on_signal);
      std::signal(SIGTERM, on_signal);
      for (int n = 0; !stop_requested; ++n) {
        std::vector<Output> items;
        // A channel that did not open again is not polled: the next attempt opens it.
        const int32_t s = ch.is_open() ? poll(ch.id(), items) : QELTA_ERR_CHANNEL;
        if (s == QELTA_OK || s == QELTA_ERR_NO_RECORDS) {
          if (s == QELTA_ERR_NO_RECORDS) items.clear();
          if (!follow || !items.empty()) Output().list("events", items).print();
        } else if (!follow) {
          check(call, s);
        } else {
          if (ch.is_open()) report_failure(call, s);
        }
        if (follow) ch.recover(s);
        if (!follow || (polls > 0 && n + 1 >= polls)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
      }
    });
  }
};

// `time get` and `time set now|DATE TIME` over a pair of clock exports.
using GetClock = int32_t(QELTA_CALL*)(int32_t, char*, char*, int32_t, uint32_t);
using SetClock = int32_t(QELTA_CALL*)(int32_t, const char*, const char*, int32_t, uint32_t);
void add_clock(CLI::App& group, const Options& o, GetClock get, SetClock set) {
  auto* time = group.add_subcommand("time", "the controller's clock");
  // `time` alone reads the clock, as `time get` does.
  const auto read = [&o, get] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    char date[QELTA_KAC_DATE_SIZE] = {}, clock[QELTA_KAC_TIME_SIZE] = {};
    check("kac67GetDateTime", get(o.link.address, date, clock, ch.id(), o.link.timeout_ms));
    Output().clock(date, clock).print();
  };
  time->add_subcommand("get", "read the clock")->callback(read);
  time->callback([time, read] {
    if (time->get_subcommands().empty()) read();
  });
  static std::vector<std::string> when;
  auto* set_command = time->add_subcommand("set",
                                           "set the clock: 'now' (host local time), YYYY-MM-DDThh:mm:ss, or the texts "
                                           "DATE(20yymmddw) TIME(hhmmss)");
  set_command->add_option("when", when, "now | YYYY-MM-DDThh:mm:ss | DATE TIME")->required()->expected(1, 2);
  set_command->callback([&o, set] {
    std::string date, clock;
    if (when.size() == 1) {
      std::tie(date, clock) = clock_set_texts(when[0]);
    } else if (when.size() == 2) {
      date = when[0];
      clock = when[1];
    } else {
      throw CLI::ValidationError("time set", "give 'now' or DATE TIME");
    }
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("kac67SetDateTime", set(o.link.address, date.c_str(), clock.c_str(), ch.id(), o.link.timeout_ms));
    Output().clock(date, clock).print();
  });
}

// The bytes of a byte slot up to its zero fill.
size_t used(const char* slot, size_t size) {
  while (size > 0 && slot[size - 1] == 0) --size;
  // Only zeros at the end are dropped: the slot 12 00 34 00 00 gives 3 and keeps its inner zero.
  // An all-zero slot gives 0, because size is tested before slot[size - 1] is read.
  return size;
}

int32_t card_length(const std::vector<uint8_t>& card) { return static_cast<int32_t>(card.size()); }

void setup_kac67(CLI::App& root) {
  static Options o;
  auto* group = root.add_subcommand("kac67", "KAC67 access controllers");
  add_link(*group, o, QELTA_FAMILY_KAC67);

  group->add_subcommand("version", "the controller's model and version")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    char text[32] = {};
    check("kac67GetVersion", kac67GetVersion(o.link.address, text, ch.id(), o.link.timeout_ms));
    Output().text("version", text).print();
  });
  add_clock(*group, o, kac67GetDateTime, kac67SetDateTime);

  static PollCommand poll;
  poll.add(*group, o, "kac67Polling", [](int32_t channel, std::vector<Output>& items) {
    std::vector<Kac67PollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0;
    const int32_t s = kac67Polling(o.link.address, 0x00, records.data(), &count, channel, o.link.timeout_ms, 0);
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const Kac67PollRecord& r = records[static_cast<size_t>(i)];
      // An event record's code is decimal ("%04d"); a short record's value hexadecimal.
      const std::string time = field_text(r.date_time, sizeof r.date_time);
      Output item;
      if (time.empty()) {
        item.hex_number("event", r.code, sizeof r.code);
      } else {
        item.number("event", std::strtoll(field_text(r.code, sizeof r.code).c_str(), nullptr, 10));
      }
      items.push_back(item.text("time", time)
                          .hex("card", reinterpret_cast<const uint8_t*>(r.card), used(r.card, sizeof r.card))
                          .hex_number("address", r.address, sizeof r.address));
    }
    return s;
  });

  auto* card = group->add_subcommand("card", "cards");
  card->require_subcommand(1);
  static std::string card_hex, pin;
  auto* add = card->add_subcommand("add", "add a card (card bytes in hexadecimal, at most 10)");
  add->add_option("card", card_hex, "card bytes, e.g. 123456789A")->required();
  add->add_option("--pin", pin, "PIN, a decimal number");
  add->callback([] {
    const auto bytes = parse_hex(card_hex);
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("kac67AddCard", kac67AddCard(o.link.address, bytes.data(), card_length(bytes), pin.c_str(),
                                       static_cast<int32_t>(pin.size()), 0, 0, ch.id(), o.link.timeout_ms));
    Output().hex("added", bytes.data(), bytes.size()).print();
  });
  auto* del = card->add_subcommand("del", "delete a card");
  del->add_option("card", card_hex, "card bytes")->required();
  del->callback([] {
    const auto bytes = parse_hex(card_hex);
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("kac67DelCard", kac67DelCard(o.link.address, bytes.data(), card_length(bytes), ch.id(), o.link.timeout_ms));
    Output().hex("deleted", bytes.data(), bytes.size()).print();
  });
  card->add_subcommand("clear", "delete every card")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("kac67DelAllCard", kac67DelAllCard(o.link.address, ch.id(), o.link.timeout_ms));
    Output().text("cards", "deleted").print();
  });

  auto* memory = group->add_subcommand("memory", "controller memory");
  memory->require_subcommand(1);
  static int area = 1, address = 0, count = 0;
  auto* read = memory->add_subcommand("read", "read N bytes (1..64) of memory AREA at ADDR");
  read->add_option("area", area, "memory area")->required()->check(CLI::Range(0, 255));
  read->add_option("addr", address, "address")->required()->check(CLI::Range(0, 0xFFFF));
  read->add_option("n", count, "bytes")->required()->check(CLI::Range(1, 64));
  read->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    std::vector<uint8_t> data(QELTA_KAC_REPLY_CAPACITY);
    int32_t got = 0;
    check("kac67GetEEData",
          kac67GetEEData(o.link.address, data.data(), &got, area, address, count, ch.id(), o.link.timeout_ms));
    Output().number("area", area).number("address", address).hex("data", data.data(), static_cast<size_t>(got)).print();
  });
  group->add_subcommand("read-card-parameters", "the card-reading parameters p1..p5")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    int32_t p[5] = {};
    check("kac67GetReadCardParameter",
          kac67GetReadCardParameter(o.link.address, &p[0], &p[1], &p[2], &p[3], &p[4], ch.id(), o.link.timeout_ms));
    Output().number("p1", p[0]).number("p2", p[1]).number("p3", p[2]).number("p4", p[3]).number("p5", p[4]).print();
  });
  group->add_subcommand("sensor", "the sensor word")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    int32_t value = 0;
    check("kac67GetSensor", kac67GetSensor(o.link.address, &value, ch.id(), o.link.timeout_ms));
    Output().number("sensor", value).print();
  });
}

QELTA_TOOL_GROUP(setup_kac67);

void setup_jxt(CLI::App& root) {
  static Options o;
  auto* group = root.add_subcommand("jxt", "JXT units");
  add_link(*group, o, QELTA_FAMILY_JXT);

  static PollCommand poll;
  poll.add(*group, o, "ksJXTPolling", [](int32_t channel, std::vector<Output>& items) {
    std::vector<JxtPollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0;
    const int32_t s = ksJXTPolling(channel, o.link.address, 0x00, records.data(), &count, 0, o.link.timeout_ms);
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const JxtPollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .hex_number("event", r.event, sizeof r.event)
                          .text("time", field_text(r.date_time, sizeof r.date_time))
                          .hex("data", r.data, 10)
                          .hex_number("address", r.address, sizeof r.address));
    }
    return s;
  });

  auto* card = group->add_subcommand("card", "cards");
  card->require_subcommand(1);
  static std::string card_hex;
  static int kind = 0;
  static std::string until;
  auto* add = card->add_subcommand("add", "add a card (card bytes in hexadecimal, at most 11)");
  add->add_option("card", card_hex, "card bytes")->required();
  add->add_option("--kind", kind, "card kind")->check(CLI::Range(0, 247));
  add->add_option("--until", until, "valid until YYYY-MM-DDThh:mm (default: no end)");
  add->callback([] {
    const auto bytes = parse_hex(card_hex);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!until.empty() && std::sscanf(until.c_str(), "%d-%d-%dT%d:%d", &year, &month, &day, &hour, &minute) != 5)
      throw CLI::ValidationError("--until", "give YYYY-MM-DDThh:mm");
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("ksJXTAddCard", ksJXTAddCard(ch.id(), o.link.address, bytes.data(), card_length(bytes), kind,
                                       until.empty() ? 0 : 1, year, month, day, hour, minute, o.link.timeout_ms));
    Output().hex("added", bytes.data(), bytes.size()).print();
  });

  group->add_subcommand("io", "the two I/O state bytes")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    uint8_t io[2] = {};
    check("ksJXTReadIO", ksJXTReadIO(ch.id(), o.link.address, &io[0], &io[1], 0, o.link.timeout_ms));
    Output().hex("io", io, sizeof io).print();
  });
  group->add_subcommand("parameters", "the unit's parameter block")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    std::vector<uint8_t> out(QELTA_KAC_REPLY_CAPACITY);
    int32_t length = 0;
    check("ksJXTReadParamenter",
          ksJXTReadParamenter(ch.id(), o.link.address, out.data(), &length, 0, o.link.timeout_ms));
    Output().hex("parameters", out.data(), static_cast<size_t>(length)).print();
  });
  group->add_subcommand("power", "the power state and block")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    uint8_t state = 0, power[10] = {};
    check("ksJXTReadPower", ksJXTReadPower(ch.id(), o.link.address, &state, power, 0, o.link.timeout_ms));
    Output().number("state", state).hex("power", power, sizeof power).print();
  });
  static int relay = 0, action = 0;
  auto* relay_command = group->add_subcommand("relay", "switch a relay");
  relay_command->add_option("relay", relay, "relay number")->required()->check(CLI::Range(0, 255));
  relay_command->add_option("action", action, "action byte")->required()->check(CLI::Range(0, 255));
  relay_command->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    check("ksJXTSetRelay", ksJXTSetRelay(ch.id(), o.link.address, relay, action, o.link.timeout_ms));
    Output().number("relay", relay).number("action", action).print();
  });
}

QELTA_TOOL_GROUP(setup_jxt);

void setup_wvk(CLI::App& root) {
  static Options o;
  static int digit_mode = 0;
  auto* group = root.add_subcommand("wvk", "WVK units");
  add_link(*group, o, QELTA_FAMILY_WVK);
  static PollCommand poll;
  poll.add(*group, o, "wvkPolling", [](int32_t channel, std::vector<Output>& items) {
    std::vector<WvkPollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0, extra = 0;
    const int32_t s =
        wvkPolling(o.link.address, 0x00, records.data(), &count, channel, o.link.timeout_ms, digit_mode, &extra);
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const WvkPollRecord& r = records[static_cast<size_t>(i)];
      std::string pairs;
      for (const auto& pair : r.pairs)
        if (pair[0] != 0) pairs += (pairs.empty() ? "" : " ") + field_text(pair, sizeof pair);
      Output item;
      // "20130517083059", in the form of the other families' event times (as the gateway shows it).
      std::string time = field_text(r.date_time, sizeof r.date_time);
      if (time.size() == 14)
        time = time.substr(0, 4) + "/" + time.substr(4, 2) + "/" + time.substr(6, 2) + " " + time.substr(8, 2) + ":" +
               time.substr(10, 2) + ":" + time.substr(12, 2);
      item.hex_number("event", r.code, sizeof r.code).text("time", time);
      if (digit_mode == 1)
        item.text("card", field_text(r.card, sizeof r.card));
      else
        item.hex("card", reinterpret_cast<const uint8_t*>(r.card), used(r.card, sizeof r.card));
      items.push_back(item.hex_number("address", r.address, sizeof r.address)
                          .hex_number("door", r.door, sizeof r.door)
                          .text("pairs", pairs));
    }
    return s;
  });
  group->get_subcommand("poll")->add_option("--digit-mode,--digits", digit_mode, "1: card bytes as packed digits");
}

QELTA_TOOL_GROUP(setup_wvk);

}  // namespace
