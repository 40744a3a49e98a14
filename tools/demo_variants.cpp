// Demo: the KAC-frame variants against the simulated controller's personalities over TCP: a
// KAC67 controller's version and events, a JXT unit's card with a validity, a WVK unit's events.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/kac/variants.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::kac::KacController;
using qelta::tool::hex;
using qelta::tool::report;
namespace sim = qelta::sim::kac;

// Each unit gets its own simulated controller, server and channel in with_unit, which hands the
// open channel to a body function for that model. A body makes the exported calls, then prints the
// decoded result beside the last raw request the controller received. Events are queued in the
// controller before the poll that fetches them. Success flags are combined on the way up through
// with_unit and demo into the command's result.
constexpr uint8_t kAddress = 3;
constexpr uint32_t kTimeoutMs = 300;

// Record fields are fixed-size arrays, so the text ends at the first zero byte or, when the field
// is full and has no terminator, after n characters.
std::string field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

// Prints the newest request and nothing when there is none; the check matters because back() on an
// empty list is undefined.
void show_last_request(const KacController& device) {
  const auto raw = device.raw_requests();
  if (!raw.empty()) std::printf("  host -> device  %s\n", hex(raw.back().data(), raw.back().size()).c_str());
}

// Serves `model` on loopback TCP for the length of `body`.
template <class Body>
bool with_unit(const char* model, Body body) {
  // Declared before the server so that it is destroyed after it: the server runs the session taken
  // from this object.
  KacController device{kAddress, {0, 0, 0}, model};
  qelta::sim::TcpServer server(device.session());
  std::printf(" %s unit %u on 127.0.0.1:%u\n", model, kAddress, server.port());
  int32_t channel = 0;
  bool good = report("kacOpenChannel(\"127.0.0.1\")", kacOpenChannel("127.0.0.1", server.port(), &channel));
  // The && skips the body when the open failed, while the &= on the close keeps that call running
  // whatever the body returned.
  good = good && body(device, channel);
  good &= report("kacCloseChannel", kacCloseChannel(channel));
  return good;
}

bool kac67(KacController& device, int32_t channel) {
  // Zeroed so that the print below still has a terminated, empty string if the call fails without
  // writing to it.
  char version[17] = {};
  bool good = report("kac67GetVersion", kac67GetVersion(kAddress, version, channel, kTimeoutMs));
  show_last_request(device);
  std::printf("  version: %s\n", version);
  device.push_event(sim::kac67_card_event(1, {0x13, 0x05, 0x17, 0x08, 0x30, 0x59}, {0xBC, 0x61, 0x4E}));
  device.push_event(sim::kac67_short_event(0x1234));
  Kac67PollRecord records[255];
  int32_t count = 0;
  good &= report("kac67Polling", kac67Polling(kAddress, 0x20, records, &count, channel, kTimeoutMs, 0));
  show_last_request(device);
  for (int32_t i = 0; i < count; ++i) {
    const Kac67PollRecord& r = records[i];
    // Cut at the first zero byte, then shown in hexadecimal; an empty card prints as "-".
    const std::string card = field(r.card, sizeof r.card);
    std::printf("  event %d: %s %s card %s controller %s\n", i, field(r.code, 5).c_str(),
                field(r.date_time, 20).c_str(),
                card.empty() ? "-" : hex(reinterpret_cast<const uint8_t*>(card.data()), card.size()).c_str(),
                field(r.address, 10).c_str());
  }
  return good;
}

bool jxt(KacController& device, int32_t channel) {
  // The card goes in with its length 4, and the end of its validity as separate numbers with a
  // two-digit year: 13, 12, 31, 23, 59.
  const uint8_t card[] = {0x11, 0x22, 0x33, 0x44};
  // Valid until 2013-12-31 23:59.
  bool good = report("ksJXTAddCard(validity 2013-12-31 23:59)",
                     ksJXTAddCard(channel, kAddress, card, 4, 1, 1, 13, 12, 31, 23, 59, kTimeoutMs));
  show_last_request(device);
  // Looks at what the simulated unit stored, which shows the effect of the call and not just its
  // status.
  const auto cards = sim::jxt_cards(device);
  if (!cards.empty()) std::printf("  the unit holds: %s\n", hex(cards.back().data(), cards.back().size()).c_str());
  return good;
}

bool wvk(KacController& device, int32_t channel) {
  device.push_event(sim::wvk_card_event(4, 0x01, 0x356287BB, {0x12, 0x3F}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
  device.push_event(sim::wvk_code_event(1, 0x356287BA, 0xAB, 0xCD));
  WvkPollRecord records[255];
  int32_t count = 0, extra = 0;
  bool good =
      report("wvkPolling(packed digits)", wvkPolling(kAddress, 0x20, records, &count, channel, kTimeoutMs, 1, &extra));
  show_last_request(device);
  for (int32_t i = 0; i < count; ++i) {
    const WvkPollRecord& r = records[i];
    // The strings made by field live until the whole printf statement ends, so their c_str()
    // pointers stay valid while it prints.
    std::printf("  event %d: %s %s card %s unit %s door %s pairs %s %s %s\n", i, field(r.code, 5).c_str(),
                field(r.date_time, 20).c_str(), field(r.card, 20).empty() ? "-" : field(r.card, 20).c_str(),
                field(r.address, 10).c_str(), field(r.door, 10).c_str(), field(r.pairs[0], 10).c_str(),
                field(r.pairs[1], 10).c_str(), field(r.pairs[2], 10).c_str());
  }
  return good;
}

int demo() {
  // The units are independent, and &= below, unlike &&, runs the next one even after a failure.
  bool good = with_unit("kac67", kac67);
  good &= with_unit("jxt", jxt);
  good &= with_unit("wvk", wvk);
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-variants", "KAC67 version and events, a JXT card with a validity, WVK events over TCP",
    [](const std::vector<std::string>&) { return demo(); }, 27);

}  // namespace
