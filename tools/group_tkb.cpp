// qelta tkb / qelta kr: TKB system controllers and the KR I/O units behind them.
#include <string>
#include <tuple>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Turns the `qelta tkb` and `qelta kr` command lines into single library calls and prints the
// replies. Each setup function builds its subcommand tree once and binds the options to
// function-local statics. CLI11 fills these while parsing and runs the chosen callback after the
// setup function has returned, so nothing a callback reads may live on that function's stack. A
// callback opens a Channel, gives the library its id, the controller address and the timeout, puts
// the status through check, and then prints one Output.
constexpr int32_t kTkbOutput = QELTA_TKB_UNPACK_SIZE;

void setup_tkb(CLI::App& root) {
  static Link link;
  auto* tkb = root.add_subcommand("tkb", "TKB system controllers");
  tkb->require_subcommand(1);
  link.add_options(*tkb, QELTA_FAMILY_TKB, QELTA_TKB_ADDRESS_MAX);

  tkb->add_subcommand("info", "the controller's information block")->callback([] {
    Channel ch(link);
    uint8_t out[kTkbOutput + 1] = {};
    int32_t length = 0, error = 0;
    check("ksTKBGetInfo", ksTKBGetInfo(ch.id(), link.address, out, &length, &error, link.timeout_ms), error);
    Output().hex("info", out, static_cast<size_t>(length)).print();
  });
  auto* time = tkb->add_subcommand("time", "the controller's clock");
  time->require_subcommand(1);
  time->add_subcommand("get", "read the clock")->callback([] {
    Channel ch(link);
    char date[QELTA_CLOCK_DATE_SIZE] = {}, clock[QELTA_CLOCK_TIME_SIZE] = {};
    int32_t error = 0;
    check("ksTKBReadTime", ksTKBReadTime(ch.id(), link.address, date, clock, &error, link.timeout_ms), error);
    Output().clock(date, clock).print();
  });
  add_clock_set(*time, [](const std::string& date, const std::string& clock) {
    Channel ch(link);
    int32_t error = 0;
    check("ksTKBWriteTime", ksTKBWriteTime(ch.id(), link.address, date.c_str(), clock.c_str(), &error, link.timeout_ms),
          error);
  });
  static int command = 0x20, bcd = 1, extra = 0;
  auto* poll = tkb->add_subcommand("poll", "poll events (polled events are gone from the controller)");
  poll->add_option("--command", command, "polling command code")->capture_default_str();
  poll->add_option("--bcd", bcd, "1: card digits packed BCD")->capture_default_str();
  poll->add_option("--extra", extra, "1: records of kinds other than 0x00 carry one more byte")->capture_default_str();
  poll->callback([] {
    Channel ch(link);
    std::vector<QeltaTkbPollRecord> records(QELTA_TKB_POLL_RECORDS);
    int32_t count = 0, error = 0;
    const int32_t s = ksTKBPolling(ch.id(), link.address, command, reinterpret_cast<char*>(records.data()), &count, bcd,
                                   extra, &error, link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("ksTKBPolling", s, error);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const QeltaTkbPollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .text("time", field_text(r.time, sizeof r.time))
                          .card("card", reinterpret_cast<const uint8_t*>(r.card), sizeof r.card)
                          .hex_number("event", r.value, sizeof r.value)
                          .hex_number("kind", r.kind, sizeof r.kind)
                          .text("data", field_text(r.data, sizeof r.data)));
    }
    Output().list("events", items).print();
  });
  static int table = 1, table_length = 0;
  auto* read_table = tkb->add_subcommand("table", "read N bytes of memory table ID (1..10)");
  read_table->add_option("id", table, "table id")->required();
  read_table->add_option("n", table_length, "bytes")->required();
  read_table->callback([] {
    Channel ch(link);
    uint8_t out[kTkbOutput + 1] = {};
    int32_t length = table_length, error = 0;
    check("ksTKBReadTable", ksTKBReadTable(ch.id(), link.address, table, out, &length, &error, link.timeout_ms), error);
    Output().number("table", table).hex("data", out, static_cast<size_t>(length)).print();
  });
  tkb->add_subcommand("restart", "restart the controller")->callback([] {
    Channel ch(link);
    check("ksTKBRestart", ksTKBRestart(ch.id(), link.address, link.timeout_ms));
    Output().text("restart", "sent").print();
  });
}

QELTA_TOOL_GROUP(setup_tkb);

void setup_kr(CLI::App& root) {
  static Link link;
  static int unit_a = 1, unit_b = 1;
  auto* kr = root.add_subcommand("kr", "KR I/O units behind a TKB controller (--address is the controller's)");
  kr->require_subcommand(1);
  link.add_options(*kr, QELTA_FAMILY_KR, QELTA_KR_ADDRESS_MAX);
  kr->add_option("--unit-a", unit_a, "first unit selector byte")->capture_default_str();
  kr->add_option("--unit-b", unit_b, "second unit selector byte")->capture_default_str();
  struct Reading {
    const char* name;
    const char* summary;
    int32_t(QELTA_CALL* call)(int32_t, int32_t, int32_t, int32_t, int32_t*, int32_t*, uint32_t);
    const char* call_name;
  };
  static const Reading readings[] = {
      {"relays", "relay status", krReadRelayStatus, "krReadRelayStatus"},
      {"sensors", "sensor status", krReadSensorStatus, "krReadSensorStatus"},
      {"readers", "reader status", krReadReaderStatus, "krReadReaderStatus"},
  };
  for (const auto& r : readings) {
    kr->add_subcommand(r.name, r.summary)->callback([&r] {
      Channel ch(link);
      int32_t value = 0, error = 0;
      check(r.call_name, r.call(ch.id(), link.address, unit_a, unit_b, &value, &error, link.timeout_ms), error);
      Output().number(r.name, value).print();
    });
  }
  kr->add_subcommand("time", "the unit's clock")->callback([] {
    Channel ch(link);
    char date[QELTA_CLOCK_DATE_SIZE] = {}, clock[QELTA_CLOCK_TIME_SIZE] = {};
    int32_t error = 0;
    check("krReadTime", krReadTime(ch.id(), link.address, unit_a, unit_b, date, clock, &error, link.timeout_ms), error);
    Output().clock(date, clock).print();
  });
}

QELTA_TOOL_GROUP(setup_kr);

}  // namespace
