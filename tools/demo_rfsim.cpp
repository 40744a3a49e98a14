// Demo: an RF-SIM card in the field of a card reader. Polls the card, loads the default card key
// into it, writes the card number with secure messaging, and polls it back plainly and securely.
// Secured commands are shown by their header only: their MACs and enciphered key records stay
// off the screen, as every key does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/dlm/rfsim_card.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::dlm::CardKey;
using qelta::sim::dlm::Reader;
using qelta::sim::dlm::RfsimCard;
using qelta::tool::hex;
using qelta::tool::report;

constexpr uint32_t kTimeoutMs = 300;
// The library's documented default keys (see qeltaSetRFSIMKeys); a site sets its own.
constexpr CardKey kTransportKey = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                   0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F};
constexpr CardKey kDefaultCardKey = {0x5C, 0x0E, 0x8B, 0x37, 0xD1, 0xA2, 0x69, 0x4F,
                                     0xF0, 0x36, 0x7A, 0xCE, 0x1B, 0x9D, 0x25, 0x48};

// What the card was sent since the last call, with its status words.
void show_card(RfsimCard& card) {
  for (const auto& e : card.exchanges()) {
    const bool secured = !e.apdu.empty() && (e.apdu[0] & 0x04) != 0;
    const size_t shown = secured ? std::min<size_t>(e.apdu.size(), 5) : e.apdu.size();
    std::string text = hex(e.apdu.data(), shown);
    if (secured && e.apdu.size() > shown)
      text += " (+" + std::to_string(e.apdu.size() - shown) + " bytes with the MAC)";
    std::printf("  host -> card  %-60s card: %04X\n", text.c_str(), e.status_words);
  }
  card.clear_exchanges();
}

bool poll(int32_t channel, int32_t mode, RfsimCard& card, int32_t expected = QELTA_OK) {
  DlmPollRecord record{};
  int32_t count = 0;
  const std::string what = "dlmPolling(mode " + std::to_string(mode) + ")";
  const int32_t status = dlmPolling(channel, 1, 0, &record, &count, mode, kTimeoutMs);
  report(what.c_str(), status);
  show_card(card);
  if (status == QELTA_OK) {
    size_t n = 20;
    while (n > 0 && record.card[n - 1] == 0) --n;
    if (mode == 7)
      std::printf("  record  %s  reader %s  card serial %s\n", record.time, record.address,
                  reinterpret_cast<const char*>(record.card));
    else
      std::printf("  record  %s  reader %s  card number [%s]\n", record.time, record.address,
                  hex(record.card, n).c_str());
  }
  return status == expected;
}

int demo() {
  Reader reader(1);
  RfsimCard card(kTransportKey, 20240309);
  card.insert_into(reader);
  qelta::sim::TcpServer server(reader.session());
  std::printf(" RF-SIM card reader with a factory card on 127.0.0.1:%u\n", server.port());
  int32_t channel = 0;
  if (!report("dlmOpenChannel(\"127.0.0.1\")", dlmOpenChannel(&channel, "127.0.0.1", server.port()))) return 1;
  bool good = poll(channel, 7, card);

  uint8_t reply[300] = {};
  int32_t length = 0;
  good &= report("dlmRFSIMWriteKeyDefault", dlmRFSIMWriteKeyDefault(channel, 1, reply, &length, kTimeoutMs));
  show_card(card);
  std::printf("  the card now holds the default card key\n");

  const uint8_t number[8] = {0x62, 0x10, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
  good &= report("dlmRFSIMWriteCardSecurity(offset 0x14)",
                 dlmRFSIMWriteCardSecurity(channel, 1, number, 0x14, 8, reply, &length, kTimeoutMs));
  show_card(card);

  good = poll(channel, 7, card) && good;
  good = poll(channel, 8, card) && good;
  // Secured polling reads under the transport key, which this card no longer holds: the card
  // refuses the MAC (69 88) and no record comes back.
  good = poll(channel, 9, card, QELTA_ERR_NO_RECORDS) && good;
  std::printf("  secured polling uses the transport key; the card wants its own key now\n");
  good &= report("dlmRFSIMReadCardSecurity(default card key)",
                 dlmRFSIMReadCardSecurity(channel, 1, kDefaultCardKey.data(), reply, &length, kTimeoutMs));
  show_card(card);
  if (length > 5 + 0x1C) std::printf("  card number read back securely [%s]\n", hex(reply + 5 + 0x14, 8).c_str());
  good &= report("dlmCloseChannel", dlmCloseChannel(channel));
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-rfsim", "RF-SIM card: key loading, a secured card-number write, plain and secured polling",
    [](const std::vector<std::string>&) { return demo(); }, 55);

}  // namespace
