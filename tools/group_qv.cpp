// qelta qv: QV elevator controllers.
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Registers the qv subcommands for reading the information block, reading or setting the clock and
// polling events. Each callback opens a channel from the shared link options, makes one library
// call and prints the result as a single Output. The calls also take a separate error variable
// beside their status.
constexpr int32_t kQvInfoSize = QELTA_QV_INFO_SIZE;

void setup(CLI::App& root) {
  static Link link;
  auto* qv = root.add_subcommand("qv", "QV elevator controllers");
  qv->require_subcommand(1);
  link.add_options(*qv, QELTA_FAMILY_QV, QELTA_QV_ADDRESS_MAX);
  qv->add_subcommand("info", "the controller's information block")->callback([] {
    Channel ch(link);
    uint8_t out[kQvInfoSize + 1] = {};
    int32_t length = 0, error = 0;
    check("ksQVGetInfo", ksQVGetInfo(ch.id(), link.address, out, &length, &error, link.timeout_ms), error);
    Output().hex("info", out, static_cast<size_t>(length)).print();
  });
  auto* time = qv->add_subcommand("time", "the controller's clock");
  time->require_subcommand(1);
  time->add_subcommand("get", "read the clock")->callback([] {
    Channel ch(link);
    char date[QELTA_CLOCK_DATE_SIZE] = {}, clock[QELTA_CLOCK_TIME_SIZE] = {};
    int32_t error = 0;
    check("ksQVGetTime", ksQVGetTime(ch.id(), link.address, date, clock, &error, link.timeout_ms), error);
    Output().clock(date, clock).print();
  });
  add_clock_set(*time, [](const std::string& date, const std::string& clock) {
    Channel ch(link);
    int32_t error = 0;
    check("ksQVSetTime", ksQVSetTime(ch.id(), link.address, date.c_str(), clock.c_str(), &error, link.timeout_ms),
          error);
  });
  static int command = 0x01;
  auto* poll = qv->add_subcommand("poll", "poll events (polled events are gone from the controller)");
  poll->add_option("--command", command, "polling command code")->capture_default_str();
  poll->callback([] {
    Channel ch(link);
    std::vector<QeltaQvPollRecord> records(QELTA_QV_POLL_RECORDS);
    int32_t count = 0, error = 0;
    const int32_t s = ksQVPolling(ch.id(), link.address, command, reinterpret_cast<char*>(records.data()), &count,
                                  &error, link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("ksQVPolling", s, error);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const QeltaQvPollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .text("time", field_text(r.time, sizeof r.time))
                          .card("card", reinterpret_cast<const uint8_t*>(r.card), sizeof r.card)
                          .text("value", field_text(r.value, sizeof r.value))
                          .hex_number("event", r.record, sizeof r.record)
                          .hex_number("kind", r.kind, sizeof r.kind));
    }
    Output().list("events", items).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
