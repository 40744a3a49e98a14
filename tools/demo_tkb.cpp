// Demo: a session with a simulated TKB controller and the KR unit behind it, through the TKB
// and KR exports, over loopback TCP and over a pseudo-terminal mapped to COM13.
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/registry.h"

namespace {

using qelta::tool::hex;
using qelta::tool::report;

// Has to agree with the address text "1" that demo passes when it makes the device.
constexpr int32_t kAddress = 1;
constexpr uint32_t kTimeout = 200;

// A user in the simulated controller's layout: packed 10-digit card, 4-byte second field,
// validity dates, option byte and pair.
QeltaTkbUser demo_user(int32_t lead, const char* card) {
  // Zeroes the whole structure, so members not set below are sent as zeros.
  QeltaTkbUser u{};
  u.leading_byte = lead;
  u.card_format = 1;
  // Fixed at 10, so callers must pass a ten-digit card; both cards used in this demo are.
  u.card_length = 10;
  // snprintf cuts text that is too long and terminates it, so the field cannot overflow.
  std::snprintf(u.card, sizeof u.card, "%s", card);
  // The size has to match the four characters of the text below.
  u.second_size = 4;
  std::snprintf(u.second, sizeof u.second, "1234");
  u.date_flag = 1;
  std::snprintf(u.start_date, sizeof u.start_date, "20240101");
  std::snprintf(u.end_date, sizeof u.end_date, "20251231");
  u.option_byte = 0;
  u.option_low = 1;
  return u;
}

bool tcp_session(const qelta::sim::Session& device) {
  qelta::sim::TcpServer server(device);
  std::printf(" TKB controller (address %d) on 127.0.0.1:%u\n", kAddress, server.port());
  int32_t channel = 0;
  if (!report("ksTKBOpenChannel", ksTKBOpenChannel(&channel, "127.0.0.1", server.port()))) return false;
  int32_t error = 0;
  // Writing the clock before reading it lets the printed time be compared with the one set here.
  bool good = report("ksTKBWriteTime(\"202403096\", \"140507\")",
                     ksTKBWriteTime(channel, kAddress, "202403096", "140507", &error, kTimeout));
  // Zeroed because the line is printed even after a failed read, which then shows empty strings.
  char date[14] = {}, time[9] = {};
  good &= report("ksTKBReadTime", ksTKBReadTime(channel, kAddress, date, time, &error, kTimeout));
  std::printf("  device clock: \"%s\" \"%s\"\n", date, time);

  const QeltaTkbUser users[2] = {demo_user(1, "1234567890"), demo_user(2, "5555000011")};
  good &= report("ksTKBInsertMultiUserRecord(2 users)",
                 ksTKBInsertMultiUserRecord(channel, kAddress, 2, users, &error, kTimeout));
  uint8_t out[256] = {};
  int32_t length = 0;
  // Asks for the second of the two users, which shows that the insert went past its first element.
  // The 1 and 10 repeat the card format and length that demo_user sets.
  good &= report("ksTKBQueryUserRecord(\"5555000011\")",
                 ksTKBQueryUserRecord(channel, kAddress, 1, 10, "5555000011", out, &length, &error, kTimeout));
  std::printf("  user record: %s\n", hex(out, static_cast<size_t>(length)).c_str());

  const uint8_t table[8] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  good &= report("ksTKBWriteTable(5, 8 bytes)", ksTKBWriteTable(channel, kAddress, 5, table, 8, &error, kTimeout));
  // The read takes length as input as well as output. It still holds the size of the user record
  // from the query, so it is set to the table's 8 bytes first.
  length = 8;
  good &= report("ksTKBReadTable(5)", ksTKBReadTable(channel, kAddress, 5, out, &length, &error, kTimeout));
  std::printf("  table 5: %s\n", hex(out, static_cast<size_t>(length)).c_str());

  // 255 records of 70 bytes come to 17850 bytes, kept on the heap and zero-filled.
  std::vector<char> records(70 * 255);
  int32_t count = 0;
  good &= report("ksTKBPolling", ksTKBPolling(channel, kAddress, 0x20, records.data(), &count, 1, 0, &error, kTimeout));
  for (int32_t i = 0; i < count; ++i) {
    // Fields are strings at fixed offsets in the 70-byte record: 0, 10, 30, 50 and 60. Event 1
    // starts at byte 70, so its card is at 70 + 30 = 100.
    const char* r = records.data() + 70 * i;
    std::printf("  event %d: time %s kind %s value %s card \"%s\" data \"%s\"\n", i, r + 10, r + 60, r + 50, r + 30, r);
  }

  int32_t relays = 0;
  // The KR unit is reached over the controller's own channel, by the controller address followed
  // by the pair 1 and 2. The relay is switched before its status is read, so the printed value
  // reflects the write.
  good &= report("krWriteDoorRelay(unit 1/2, on)", krWriteDoorRelay(channel, kAddress, 1, 2, 1, &error, kTimeout));
  good &= report("krReadRelayStatus(unit 1/2)", krReadRelayStatus(channel, kAddress, 1, 2, &relays, &error, kTimeout));
  std::printf("  relay status: 0x%02X\n", relays);
  good &= report("ksTKBCloseChannel", ksTKBCloseChannel(channel));
  return good;
}

bool serial_session(const qelta::sim::Session& device) {
  qelta::sim::PtyLink link(device);
  std::printf(" TKB controller on %s, mapped to COM13\n", link.slave_path().c_str());
  bool good = report("qeltaSetSerialPortPath(13)", qeltaSetSerialPortPath(13, link.slave_path().c_str()));
  int32_t channel = 0;
  // The port was mapped just above, since the open names it only as COM13.
  if (!report("ksTKBOpenChannel(\"COM13\", 9600)", ksTKBOpenChannel(&channel, "COM13", 9600))) return false;
  uint8_t reply[41] = {};
  // length goes in as 40, one less than the buffer, and comes back as the number of bytes to
  // print.
  int32_t length = 40, error = 0;
  good &= report("ksTKBSet(0x16 read clock)",
                 ksTKBSet(channel, kAddress, 0x16, nullptr, 0, reply, &length, &error, kTimeout));
  std::printf("  device -> host  %s\n", hex(reply, static_cast<size_t>(length)).c_str());
  good &= report("ksTKBRestart", ksTKBRestart(channel, kAddress, kTimeout));
  good &= report("ksTKBCloseChannel", ksTKBCloseChannel(channel));
  qeltaSetSerialPortPath(13, "");
  return good;
}

int demo() {
  const auto* entry = qelta::sim::find_device("tkb");
  // find_device gives null when no device goes by that name; the demo then ends with exit code 1
  // before a channel is opened.
  if (entry == nullptr) return 1;
  // One device session serves both runs, first behind a TCP server and then behind a
  // pseudo-terminal.
  const qelta::sim::Session device = entry->make({{"address", "1"}});
  const bool tcp = tcp_session(device);
  // Both results are stored before they are combined, so a failed TCP session does not keep the
  // serial one from running.
  const bool serial = serial_session(device);
  return tcp && serial ? 0 : 1;
}

QELTA_COMMAND(
    "demo-tkb", "TKB controller: clock, users, a table, events, a KR unit's relays",
    [](const std::vector<std::string>&) { return demo(); }, 30);

}  // namespace
