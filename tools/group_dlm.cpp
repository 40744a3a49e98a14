// qelta dlm: DLM card and fingerprint readers.
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Registers the dlm subcommands, whose callbacks run once the command line has been parsed. A
// callback opens a channel from the shared link options, makes one library call, passes its status
// to check and prints the result as one Output. Only poll treats a status other than success as a
// normal outcome.
constexpr int32_t kDlmRecordLimit = QELTA_DLM_POLL_RECORDS;
constexpr int32_t kReleaseCodeSize = QELTA_DLM_RELEASE_CODE_SIZE;

void setup(CLI::App& root) {
  static Link link;
  auto* dlm = root.add_subcommand("dlm", "DLM card and fingerprint readers");
  dlm->require_subcommand(1);
  link.add_options(*dlm, QELTA_FAMILY_DLM, QELTA_DLM_ADDRESS_MAX);
  dlm->add_subcommand("status", "the reader's status byte")->callback([] {
    Channel ch(link);
    int32_t status = 0;
    check("dlmGetStatus", dlmGetStatus(ch.id(), link.address, &status, link.timeout_ms));
    Output().number("status", status).print();
  });
  dlm->add_subcommand("release-code", "the reader's release code")->callback([] {
    Channel ch(link);
    uint8_t code[kReleaseCodeSize] = {};
    check("dlmGetReleaseCode", dlmGetReleaseCode(ch.id(), link.address, code, link.timeout_ms));
    Output().hex("release_code", code, sizeof code).print();
  });
  dlm->add_subcommand("poll", "poll card reads and events (each delivered record is acknowledged)")->callback([] {
    Channel ch(link);
    std::vector<DlmPollRecord> records(kDlmRecordLimit);
    int32_t count = 0;
    const int32_t s = dlmPollingDLM(ch.id(), link.address, 0, records.data(), &count, 0, link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("dlmPollingDLM", s);
    std::vector<Output> items;
    for (int32_t i = 0; s == QELTA_OK && i < count; ++i) {
      const DlmPollRecord& r = records[static_cast<size_t>(i)];
      size_t card = sizeof r.card;
      while (card > 0 && r.card[card - 1] == 0) --card;
      items.push_back(Output()
                          .text("time", field_text(r.time, sizeof r.time))
                          .hex("card", r.card, card)
                          .hex_number("address", r.address, sizeof r.address)
                          .hex_number("event", r.key, sizeof r.key));
    }
    Output().list("events", items).print();
  });
  dlm->add_subcommand("restart", "restart the reader")->callback([] {
    Channel ch(link);
    check("dlmRestart", dlmRestart(ch.id(), link.address, link.timeout_ms));
    Output().text("restart", "sent").print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
