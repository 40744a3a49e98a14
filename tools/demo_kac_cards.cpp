// Demo: a card session with a simulated KAC controller over loopback TCP: cards with PIN and
// name, a bulk add, a fingerprint user, the version and card count, then the M5 records dumped
// to a file and converted to text.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/kac/controller.h"
#include "sim/link/servers.h"

namespace {

using qelta::tool::hex;
using qelta::tool::report;

constexpr int32_t kAddress = 1;
constexpr uint32_t kTimeoutMs = 500;

// The last request the controller took, as it arrived.
void show_request(const qelta::sim::kac::KacController& controller, size_t limit = 40) {
  const auto raw = controller.raw_requests();
  if (raw.empty()) return;
  const auto& frame = raw.back();
  // Shows at most limit bytes. A longer frame gets " ..." after them, and its full size is printed
  // either way.
  const size_t n = frame.size() < limit ? frame.size() : limit;
  std::printf("  host -> device  %s%s (%zu bytes)\n", hex(frame.data(), n).c_str(), n < frame.size() ? " ..." : "",
              frame.size());
}

// Fifteen bulk elements of 88 bytes: card length, card, PIN length, PIN text, name length, name.
std::vector<uint8_t> bulk_elements() {
  // 15 * 88 = 1320 bytes, zeroed so that the gaps and the unused tail of each field stay zero; the
  // loop writes only the bytes that matter.
  std::vector<uint8_t> elements(15 * 88, 0);
  for (int i = 0; i < 15; ++i) {
    uint8_t* e = elements.data() + i * 88;
    // Each length byte sits four bytes before its data: 8 and 12 for the card, 32 and 36 for the
    // PIN, 56 and 60 for the name.
    e[8] = 4;
    // The last byte is the loop index, so the cards run from 00 20 13 00 to 00 20 13 0E without
    // duplicates.
    const uint8_t card[] = {0x00, 0x20, 0x13, static_cast<uint8_t>(i)};
    std::memcpy(e + 12, card, 4);
    e[32] = 4;
    std::memcpy(e + 36, "2468", 4);
    // Names count from 1 while i counts from 0. The longest, "Visitor 15", takes 10 of the 28
    // bytes between offset 60 and the element's end at 88.
    const std::string name = "Visitor " + std::to_string(i + 1);
    e[56] = static_cast<uint8_t>(name.size());
    std::memcpy(e + 60, name.data(), name.size());
  }
  return elements;
}

int demo() {
  qelta::sim::kac::KacController controller(kAddress);
  // Built from the controller above it and destroyed first, so the session does not outlive the
  // controller.
  qelta::sim::TcpServer server(controller.session());
  int32_t channel = 0;
  std::printf(" KAC controller %d on 127.0.0.1:%u\n", kAddress, server.port());
  if (!report("kacOpenChannel(\"127.0.0.1\")", kacOpenChannel("127.0.0.1", server.port(), &channel))) return 1;
  bool good = true;

  // Zeroed, so a failed call prints an empty string and not stray bytes.
  char version[30] = {};
  good &= report("kacGetVersion", kacGetVersion(kAddress, version, channel, kTimeoutMs));
  std::printf("  version \"%s\"\n", version);

  const uint8_t card[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  good &= report("kacAddCard(12 34 56 78 9A, PIN 1234)",
                 kacAddCard(kAddress, card, 5, "1234", 4, 0x01, 0x02, channel, kTimeoutMs));
  show_request(controller);
  const uint8_t named[] = {0x00, 0x20, 0x12, 0x01};
  // Lengths are passed beside the card, PIN and name, so they must be kept in step with the text:
  // 4, 3 and 9 here.
  good &= report("kacAddCardEX(00 20 12 01, PIN 987, \"Reception\")",
                 kacAddCardEX(kAddress, named, 4, "987", 3, "Reception", 9, 0x00, 0x00, channel, kTimeoutMs));
  show_request(controller, 64);

  const std::vector<uint8_t> elements = bulk_elements();
  // The array pointer carries no size, so the count of 15 must match what bulk_elements builds.
  good &= report("kacAddMultiCardEX(15 named cards)",
                 kacAddMultiCardEX(kAddress, 15, elements.data(), channel, kTimeoutMs));
  show_request(controller, 24);

  const uint8_t finger_card[] = {0x00, 0x30, 0x01};
  std::vector<uint8_t> first(386), second(386);
  for (size_t i = 0; i < first.size(); ++i) {
    // The two buffers are complements, 01 against FE at index 1, so they can be told apart. The
    // cast keeps the low byte, so the pattern starts over at index 256.
    first[i] = static_cast<uint8_t>(i);
    second[i] = static_cast<uint8_t>(~i);
  }
  good &= report("kacAddCardFingerPrintEx(00 30 01, \"Night guard\")",
                 kacAddCardFingerPrintEx(kAddress, finger_card, 3, "55", 2, "Night guard", 11, 0, 0, first.data(),
                                         second.data(), channel, kTimeoutMs));
  show_request(controller, 24);

  uint8_t stored[2] = {};
  int32_t count = 0;
  good &=
      report("kacGetEEData(0x56, 2): card count", kacGetEEData(kAddress, stored, &count, 0x56, 2, channel, kTimeoutMs));
  // Joins the two bytes with the high one first: 00 12 gives 18. If the read fails without
  // writing, the zeroed array gives 0.
  std::printf("  stored card count %d\n", stored[0] << 8 | stored[1]);

  // The process id keeps two runs at the same time from writing to each other's files.
  const std::string stem = "/tmp/qelta_demo_m5_" + std::to_string(::getpid());
  const std::string bin = stem + ".bin", txt = stem + ".txt";
  good &= report("kacM5DumpFile", kacM5DumpFile(kAddress, channel, bin.c_str(), 0, kTimeoutMs));
  // Reads the file the dump has just written, so the order of these two calls matters.
  good &= report("kacM5BinToTxt", kacM5BinToTxt(bin.c_str(), txt.c_str(), 0, 0));
  std::ifstream text(txt, std::ios::binary);
  for (std::string line; std::getline(text, line);) {
    // getline removes only the line feed, and the binary mode leaves a carriage return in place.
    // The empty test comes first because back() needs a character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("  | %s\n", line.c_str());
  }
  // Both files go once the text has been printed, whether or not the steps above succeeded.
  std::remove(bin.c_str());
  std::remove(txt.c_str());

  good &= report("kacCloseChannel", kacCloseChannel(channel));
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-kac-cards", "KAC cards, a bulk add, a fingerprint user and an M5 dump as text",
    [](const std::vector<std::string>&) { return demo(); }, 25);

}  // namespace
