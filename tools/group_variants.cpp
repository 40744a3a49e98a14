// qelta kac67 / jxt / wvk: controllers that speak the KAC frame with layouts of their own.
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

struct Options {
  Link link;
  AgentCode agent_code;
};

void add_link(CLI::App& group, Options& o) {
  group.require_subcommand(1);
  o.link.add_options(group);
  o.agent_code.add_options(group);
}

void setup_kac67(CLI::App& root) {
  static Options o;
  auto* g = root.add_subcommand("kac67", "KAC67 controllers");
  add_link(*g, o);
  g->add_subcommand("version", "the controller's version text")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    char text[QELTA_KAC_VERSION_SIZE] = {};
    check("kac67GetVersion", kac67GetVersion(o.link.address, text, ch.id(), o.link.timeout_ms));
    Output().text("version", field_text(text, sizeof text)).print();
  });
  g->add_subcommand("time", "read the clock")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    char date[QELTA_KAC_DATE_SIZE] = {}, clock[QELTA_KAC_TIME_SIZE] = {};
    check("kac67GetDateTime", kac67GetDateTime(o.link.address, date, clock, ch.id(), o.link.timeout_ms));
    Output().text("date", date).text("time", clock).print();
  });
  g->add_subcommand("poll", "poll events (polled events are gone from the controller)")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    std::vector<Kac67PollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0;
    const int32_t s = kac67Polling(o.link.address, 0x00, records.data(), &count, ch.id(), o.link.timeout_ms, 0);
    if (s != QELTA_ERR_NO_RECORDS) check("kac67Polling", s);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const Kac67PollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .text("code", field_text(r.code, sizeof r.code))
                          .text("time", field_text(r.date_time, sizeof r.date_time))
                          .hex("card", reinterpret_cast<const uint8_t*>(r.card), strnlen(r.card, sizeof r.card))
                          .text("address", field_text(r.address, sizeof r.address)));
    }
    Output().list("events", items).print();
  });
}

QELTA_TOOL_GROUP(setup_kac67);

void setup_jxt(CLI::App& root) {
  static Options o;
  auto* g = root.add_subcommand("jxt", "JXT units");
  add_link(*g, o);
  g->add_subcommand("io", "the two I/O bytes")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    uint8_t first = 0, second = 0;
    check("ksJXTReadIO", ksJXTReadIO(ch.id(), o.link.address, &first, &second, 0, o.link.timeout_ms));
    Output().number("first", first).number("second", second).print();
  });
  g->add_subcommand("poll", "poll events (polled events are gone from the unit)")->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    std::vector<JxtPollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0;
    const int32_t s = ksJXTPolling(ch.id(), o.link.address, 0x00, records.data(), &count, 0, o.link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("ksJXTPolling", s);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const JxtPollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .text("event", field_text(r.event, sizeof r.event))
                          .text("time", field_text(r.date_time, sizeof r.date_time))
                          .hex("data", r.data, 10)
                          .text("address", field_text(r.address, sizeof r.address)));
    }
    Output().list("events", items).print();
  });
}

QELTA_TOOL_GROUP(setup_jxt);

void setup_wvk(CLI::App& root) {
  static Options o;
  static int digit_mode = 0;
  auto* g = root.add_subcommand("wvk", "WVK units");
  add_link(*g, o);
  auto* poll = g->add_subcommand("poll", "poll events (polled events are gone from the unit)");
  poll->add_option("--digit-mode", digit_mode, "how card bytes become text")->capture_default_str();
  poll->callback([] {
    Channel ch(o.link);
    o.agent_code.apply(o.link, ch.id());
    std::vector<WvkPollRecord> records(QELTA_KAC_POLL_RECORDS);
    int32_t count = 0, extra = 0;
    const int32_t s =
        wvkPolling(o.link.address, 0x00, records.data(), &count, ch.id(), o.link.timeout_ms, digit_mode, &extra);
    if (s != QELTA_ERR_NO_RECORDS) check("wvkPolling", s);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const WvkPollRecord& r = records[static_cast<size_t>(i)];
      items.push_back(Output()
                          .text("code", field_text(r.code, sizeof r.code))
                          .text("time", field_text(r.date_time, sizeof r.date_time))
                          .text("card", field_text(r.card, sizeof r.card))
                          .text("door", field_text(r.door, sizeof r.door)));
    }
    Output().list("events", items).print();
  });
}

QELTA_TOOL_GROUP(setup_wvk);

}  // namespace
