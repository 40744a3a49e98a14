// qelta kac: KAC access controllers (and the M5 dump converter).
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Builds two command trees: kac, which talks to a controller, and m5, which converts a dump file
// without opening a channel. The kac callbacks share one path: open a channel from the parsed link
// options, apply the agent code, make the library call, pass its status to check and print an
// Output. Restart leaves out the agent code step. Only poll can loop, and it ends on a signal, on
// a poll limit or after a single round. Option values live in static variables because callbacks
// run after setup has returned.
volatile std::sig_atomic_t stop_requested = 0;
// A signal handler can do very little portably, so it only sets a flag. The poll loop tests the
// flag before each poll, so events already fetched are still printed.
void on_signal(int) { stop_requested = 1; }

struct KacOptions {
  Link link;
  AgentCode agent_code;
};

// Needs an open channel and comes before the command's own call, so that the agent code is in
// place when that call is made.
void apply_agent_code(const KacOptions& o, int32_t channel) { o.agent_code.apply(o.link, channel); }

Output record_output(const KacPollRecord& r) {
  Output o;
  o.text("time", field_text(r.date_time, sizeof r.date_time))
      .hex_number("event", r.event, sizeof r.event)
      .hex_number("kind", r.head, sizeof r.head)
      .card("card", reinterpret_cast<const uint8_t*>(r.card), sizeof r.card)
      .hex_number("address", r.address, sizeof r.address)
      .hex_number("door", r.door, sizeof r.door);
  return o;
}

void setup(CLI::App& root) {
  static KacOptions o;
  auto* kac = root.add_subcommand("kac", "KAC access controllers");
  kac->require_subcommand(1);
  o.link.add_options(*kac, QELTA_FAMILY_KAC, QELTA_KAC_ADDRESS_MAX);
  o.agent_code.add_options(*kac);

  kac->add_subcommand("version", "the controller's version text")->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    char text[QELTA_KAC_VERSION_SIZE] = {};
    check("kacGetVersion", kacGetVersion(o.link.address, text, ch.id(), o.link.timeout_ms));
    Output().text("version", text).print();
  });

  auto* time = kac->add_subcommand("time", "the controller's clock");
  time->require_subcommand(1);
  time->add_subcommand("get", "read the clock")->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    char date[QELTA_KAC_DATE_SIZE] = {}, clock[QELTA_KAC_TIME_SIZE] = {};
    check("kacGetDateTime", kacGetDateTime(o.link.address, date, clock, ch.id(), o.link.timeout_ms));
    Output().clock(date, clock).print();
  });
  static std::vector<std::string> set_args;
  auto* set = time->add_subcommand(
      "set", "set the clock: 'now' (host local time), YYYY-MM-DDThh:mm:ss, or the texts DATE(20yymmddw) TIME(hhmmss)");
  set->add_option("when", set_args, "now | YYYY-MM-DDThh:mm:ss | DATE TIME")->required()->expected(1, 2);
  set->callback([] {
    std::string date, clock;
    if (set_args.size() == 1) {
      std::tie(date, clock) = clock_set_texts(set_args[0]);
    } else if (set_args.size() == 2) {
      date = set_args[0];
      clock = set_args[1];
    } else {
      throw CLI::ValidationError("time set", "give 'now' or DATE TIME");
    }
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    check("kacSetDateTime", kacSetDateTime(o.link.address, date.c_str(), clock.c_str(), ch.id(), o.link.timeout_ms));
    Output().clock(date, clock).print();
  });

  static bool follow = false;
  static int format = 1;
  static int interval_ms = 1000;
  static int polls = 0;
  auto* poll = kac->add_subcommand("poll", "poll events (polled events are gone from the controller)");
  poll->add_flag("--follow", follow, "keep polling until stopped (reconnects after a line failure)");
  poll->add_option("--format", format, "record format 1, 2 or 3")->capture_default_str();
  poll->add_option("--interval", interval_ms, "pause between polls with --follow, ms")->capture_default_str();
  poll->add_option("--polls", polls, "with --follow: stop after this many polls (0: until stopped)");
  poll->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::vector<KacPollRecord> records(QELTA_KAC_POLL_RECORDS);
    for (int n = 0; !stop_requested; ++n) {
      int32_t count = 0;
      // A channel that did not open again is not polled: the next attempt opens it.
      const int32_t s =
          ch.is_open() ? kacPolling(o.link.address, 0x00, records.data(), &count, ch.id(), o.link.timeout_ms, format)
                       : QELTA_ERR_CHANNEL;
      if (s == QELTA_OK || s == QELTA_ERR_NO_RECORDS) {
        if (s == QELTA_ERR_NO_RECORDS) count = 0;
        std::vector<Output> items;
        for (int32_t i = 0; i < count; ++i) items.push_back(record_output(records[static_cast<size_t>(i)]));
        if (!follow || count > 0) Output().list("events", items).print();
      } else if (!follow) {
        check("kacPolling", s);
      } else {
        if (ch.is_open()) report_failure("kacPolling", s);
      }
      if (follow) ch.recover(s);
      if (!follow || (polls > 0 && n + 1 >= polls)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
  });

  auto* card = kac->add_subcommand("card", "cards");
  card->require_subcommand(1);
  static std::string card_hex, pin, name;
  static int byte14 = 0, byte15 = 0;
  auto* add = card->add_subcommand("add", "add a card (card bytes in hexadecimal)");
  add->add_option("card", card_hex, "card bytes, e.g. 123456789A")->required();
  add->add_option("--pin", pin, "PIN digits");
  add->add_option("--name", name, "name, at most 16 characters");
  add->add_option("--byte14", byte14, "card record byte 14 (door and time-zone group)");
  add->add_option("--byte15", byte15, "card record byte 15 (card options)");
  add->callback([] {
    const auto bytes = parse_hex(card_hex);
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    check("kacAddCardEX", kacAddCardEX(o.link.address, bytes.data(), static_cast<int32_t>(bytes.size()), pin.c_str(),
                                       static_cast<int32_t>(pin.size()), name.c_str(),
                                       static_cast<int32_t>(name.size()), byte14, byte15, ch.id(), o.link.timeout_ms));
    Output().hex("added", bytes.data(), bytes.size()).print();
  });
  auto* del = card->add_subcommand("del", "delete a card");
  del->add_option("card", card_hex, "card bytes")->required();
  del->callback([] {
    const auto bytes = parse_hex(card_hex);
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    check("kacDelCard",
          kacDelCard(o.link.address, bytes.data(), static_cast<int32_t>(bytes.size()), ch.id(), o.link.timeout_ms));
    Output().hex("deleted", bytes.data(), bytes.size()).print();
  });
  card->add_subcommand("count", "the stored card count")->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    uint8_t data[4] = {};
    int32_t got = 0;
    check("kacGetEEData", kacGetEEData(o.link.address, data, &got, 0x56, 2, ch.id(), o.link.timeout_ms));
    Output().number("cards", got == 2 ? data[0] * 256 + data[1] : 0).print();
  });

  auto* eeprom = kac->add_subcommand("eeprom", "controller EEPROM");
  eeprom->require_subcommand(1);
  static int ee_address = 0, ee_count = 0;
  auto* ee_read = eeprom->add_subcommand("read", "read N bytes (1..256) at ADDR");
  ee_read->add_option("addr", ee_address, "EEPROM address")->required();
  ee_read->add_option("n", ee_count, "bytes")->required()->check(CLI::Range(1, 256));
  ee_read->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    std::vector<uint8_t> data(static_cast<size_t>(ee_count));
    int32_t got = 0;
    check("kacGetEEData",
          kacGetEEData(o.link.address, data.data(), &got, ee_address, ee_count, ch.id(), o.link.timeout_ms));
    Output().number("address", ee_address).hex("data", data.data(), static_cast<size_t>(got)).print();
  });

  auto* dump = kac->add_subcommand(
      "dump", "pull a table into a binary file (--address 0..65535: the dump frame also carries the high byte)");
  // The dump frame carries a 16-bit address, the others 8 bits.
  dump->preparse_callback([](size_t) { o.link.address_max = QELTA_KAC_DUMP_ADDRESS_MAX; });
  dump->require_subcommand(1);
  static std::string dump_path;
  auto* legal = dump->add_subcommand("legal-cards", "the legal-card table");
  legal->add_option("file", dump_path, "output file")->required();
  legal->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    {
      DumpProgress progress("legal-cards");
      check("kacDumpLegalCard", kacDumpLegalCard(o.link.address, ch.id(), dump_path.c_str(), 0, o.link.timeout_ms));
    }
    Output().text("file", dump_path).print();
  });
  auto* m5 = dump->add_subcommand("m5", "the M5 event records");
  m5->add_option("file", dump_path, "output file")->required();
  m5->callback([] {
    Channel ch(o.link);
    apply_agent_code(o, ch.id());
    {
      DumpProgress progress("m5");
      check("kacM5DumpFile", kacM5DumpFile(o.link.address, ch.id(), dump_path.c_str(), 0, o.link.timeout_ms));
    }
    Output().text("file", dump_path).print();
  });

  kac->add_subcommand("restart", "restart the controller")->callback([] {
    Channel ch(o.link);
    check("kacRestart", kacRestart(o.link.address, ch.id(), o.link.timeout_ms));
    Output().text("restart", "sent").print();
  });
}

QELTA_TOOL_GROUP(setup);

// qelta m5 to-text IN OUT: no device involved.
void setup_m5(CLI::App& root) {
  auto* m5 = root.add_subcommand("m5", "M5 dump files");
  m5->require_subcommand(1);
  static std::string in, out;
  auto* to_text = m5->add_subcommand("to-text", "convert a binary M5 dump to text lines");
  to_text->add_option("in", in, "binary dump")->required();
  to_text->add_option("out", out, "text file")->required();
  to_text->callback([] {
    // Works on the two files alone, so no link options are registered for m5.
    check("kacM5BinToTxt", kacM5BinToTxt(in.c_str(), out.c_str(), 0, 0));
    Output().text("file", out).print();
  });
}

QELTA_TOOL_GROUP(setup_m5);

}  // namespace
