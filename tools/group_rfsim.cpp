// qelta rfsim: RF-SIM cards through a DLM reader.
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

void setup(CLI::App& root) {
  static Link link;
  static int mode = 7;
  auto* g = root.add_subcommand("rfsim", "RF-SIM cards through a DLM reader");
  g->require_subcommand(1);
  link.add_options(*g);
  g->add_subcommand("read-card", "the card number file")->callback([] {
    Channel ch(link);
    std::vector<uint8_t> reply(QELTA_DLM_REPLY_CAPACITY + 1);
    int32_t length = QELTA_DLM_REPLY_CAPACITY;
    check("dlmRFSIMReadCard", dlmRFSIMReadCard(ch.id(), link.address, 0, reply.data(), &length, link.timeout_ms));
    Output().hex("reply", reply.data(), static_cast<size_t>(length)).print();
  });
  auto* poll = g->add_subcommand("poll", "one card operation by mode (7..12), as a poll record");
  poll->add_option("--mode", mode, "7 connect, 8 read card, 10 read card GD, 11 read card (20 bytes)")
      ->check(CLI::Range(7, 12))
      ->capture_default_str();
  poll->callback([] {
    Channel ch(link);
    DlmPollRecord record{};
    int32_t count = 0;
    const int32_t s = dlmRFSIMPolling(ch.id(), link.address, 0, &record, &count, mode, link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("dlmRFSIMPolling", s);
    std::vector<Output> items;
    if (s == QELTA_OK && count > 0) {
      size_t card = sizeof record.card;
      while (card > 0 && record.card[card - 1] == 0) --card;
      items.push_back(
          Output().text("time", field_text(record.time, sizeof record.time)).hex("card", record.card, card));
    }
    Output().list("cards", items).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
