// Demo: a DLM reader session. Reads the status, sets LED and buzzer, polls card reads and shows
// that the reader drops what the host acknowledged; then one poll over a serial line.
#include <cstdio>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/dlm/reader.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::dlm::Reader;
using qelta::tool::hex;
using qelta::tool::report;

constexpr uint32_t kTimeoutMs = 500;

// What the reader received since the last call: request kind, command and data.
void show_requests(Reader& reader) {
  static const char* kinds[] = {"read", "write"};
  for (const auto& r : reader.requests()) {
    // Only kinds 0 and 1 index the table; 0x10 prints as a poll and any other value as a restart.
    const char* kind = r.kind <= 1 ? kinds[r.kind] : r.kind == 0x10 ? "poll" : "restart";
    std::printf("  host -> reader  %-5s command %02X  data [%s]\n", kind, r.command,
                hex(r.data.data(), r.data.size()).c_str());
  }
  // Emptying the list makes the next call show only requests that arrive after this one.
  reader.clear_requests();
}

bool poll(int32_t channel, int32_t address, Reader& reader) {
  std::vector<DlmPollRecord> records(40);
  int32_t count = 0;
  std::printf("  reader holds %zu record(s)\n", reader.pending());
  // On failure the function returns before show_requests, so the requests stay in the reader and
  // count is not used.
  if (!report("dlmPollingDLM", dlmPollingDLM(channel, address, 0, records.data(), &count, 0, kTimeoutMs))) return false;
  show_requests(reader);
  for (int32_t i = 0; i < count; ++i) {
    const DlmPollRecord& r = records[static_cast<size_t>(i)];
    // Finds the card's length by walking back over trailing zero bytes of the 20-byte field: 12 34
    // 56 78 and sixteen zeros give 4. An all-zero field gives 0 and prints empty brackets.
    size_t card = 20;
    while (card > 0 && r.card[card - 1] == 0) --card;
    std::printf("  record %d  %s  reader %s  key %s  card [%s]\n", i, r.time, r.address, r.key,
                hex(r.card, card).c_str());
  }
  // Compare with the count printed before the poll: the difference is what the reader dropped.
  std::printf("  reader holds %zu record(s) after the acknowledgements\n", reader.pending());
  return true;
}

bool tcp_session() {
  // Declared before the server, so it is destroyed after it; the server's session works on this
  // object's records and LED state.
  Reader reader(1);
  // Four records are queued before the server starts: cards of four, six and zero bytes and one
  // event, so the polls meet different record shapes.
  reader.add_card(0x02, {0x12, 0x34, 0x56, 0x78});
  reader.add_card(0x01, {0x04, 0xA2, 0x19, 0x7C, 0x33, 0x80});
  reader.add_event(0x2A5);
  reader.add_card(0x03, {});
  qelta::sim::TcpServer server(reader.session());
  std::printf(" DLM reader (address 1) on 127.0.0.1:%u\n", server.port());
  int32_t channel = 0;
  if (!report("dlmOpenChannel(\"127.0.0.1\")", dlmOpenChannel(&channel, "127.0.0.1", server.port()))) return false;
  bool good = true;

  uint8_t reply[277];
  int32_t length = 0;
  good &= report("dlmHWReadCommand(0x04)", dlmHWReadCommand(channel, 1, 0x04, nullptr, 0, reply, &length, kTimeoutMs));
  show_requests(reader);
  std::printf("  reader -> host  %s\n", hex(reply, static_cast<size_t>(length)).c_str());
  // Starts at -1, so a call that fails without writing a status is visible in the printout.
  int32_t status = -1;
  good &= report("dlmGetStatus", dlmGetStatus(channel, 1, &status, kTimeoutMs));
  // Drops the status request unprinted; otherwise it would appear in the listing for the LED
  // command below.
  reader.clear_requests();
  std::printf("  status %d\n", status);

  good &= report("dlmSetLedBuzzer(led 1, buzzer 2)", dlmSetLedBuzzer(channel, 1, 1, 2, kTimeoutMs));
  show_requests(reader);
  // Read from the simulated reader itself, not from a reply. The values are printed for the eye
  // and do not affect the result.
  std::printf("  reader LED %u, buzzer %u\n", reader.led(), reader.buzzer());

  reader.set_records_per_poll(3);
  // A failed step skips the remaining polls, yet the close after them still runs because &= does
  // not short-circuit.
  good = good && poll(channel, 1, reader);
  good = good && poll(channel, 1, reader);
  good = good && poll(channel, 1, reader);
  good &= report("dlmCloseChannel", dlmCloseChannel(channel));
  return good;
}

bool serial_session() {
  Reader reader(2);
  reader.add_card(0x05, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  qelta::sim::PtyLink link(reader.session());
  std::printf(" DLM reader (address 2) on %s, mapped to COM15\n", link.slave_path().c_str());
  // Must come before the open, which knows the line only as COM15.
  if (!report("qeltaSetSerialPortPath(15)", qeltaSetSerialPortPath(15, link.slave_path().c_str()))) return false;
  int32_t channel = 0;
  if (!report("dlmOpenChannel(\"COM15\", 9600)", dlmOpenChannel(&channel, "COM15", 9600))) return false;
  // The address passed here has to match the one given to Reader above, 2 in this session and 1 in
  // the TCP one.
  bool good = poll(channel, 2, reader);
  good &= report("dlmCloseChannel", dlmCloseChannel(channel));
  qeltaSetSerialPortPath(15, "");
  return good;
}

int demo() {
  bool good = tcp_session();
  // The call stands left of && so that the serial session runs even if the TCP session failed; the
  // other way round it would be skipped.
  good = serial_session() && good;
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-dlm", "DLM reader: status, LED and buzzer, card polling with acknowledgements",
    [](const std::vector<std::string>&) { return demo(); }, 50);

}  // namespace
