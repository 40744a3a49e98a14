// Demo: a V2T finger-vein reader session. Starts encryption (the reader derives the same key
// from the seed block it receives), beeps, reads the version and a template, and shows what
// went over the line enciphered.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "qelta.h"
#include "sim/dlm/v2t/reader.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::v2t::Reader;
using qelta::tool::hex;
using qelta::tool::report;

constexpr uint32_t kTimeoutMs = 300;
constexpr int32_t kEnciphered = 1;

// What the reader received since the last call: the command, whether it came enciphered, its
// plain data (at most 8 bytes shown) and the bytes on the line (at most 16 shown).
void show_requests(Reader& reader) {
  const auto requests = reader.requests();
  const auto raw = reader.raw_requests();
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    std::printf("  host -> reader  command %02X  %-10s data [%s%s]\n", r.command, r.enciphered ? "enciphered" : "plain",
                hex(r.data.data(), std::min<size_t>(r.data.size(), 8)).c_str(), r.data.size() > 8 ? " ..." : "");
    std::printf("                  on the line (%zu bytes) %s%s\n", raw[i].size(),
                hex(raw[i].data(), std::min<size_t>(raw[i].size(), 16)).c_str(), raw[i].size() > 16 ? " ..." : "");
  }
  reader.clear_requests();
}

int demo() {
  Reader reader;
  qelta::sim::TcpServer server(reader.session());
  std::printf(" V2T finger-vein reader on 127.0.0.1:%u\n", server.port());
  int32_t channel = 0;
  if (!report("dlmOpenChannel(\"127.0.0.1\")", dlmOpenChannel(&channel, "127.0.0.1", server.port()))) return 1;
  bool good = report("dlmV2TFingerVeinStartEncrypt", dlmV2TFingerVeinStartEncrypt(channel, 0, 0, kTimeoutMs));
  show_requests(reader);
  std::printf("  the reader derived its session key from the seed block: %s\n", reader.has_key() ? "yes" : "no");

  good &= report("dlmV2TFingerVeinBeep(3)", dlmV2TFingerVeinBeep(channel, kEnciphered, 3, kTimeoutMs));
  show_requests(reader);
  std::printf("  reader beeped %zu time(s)\n", reader.beeps().size());

  char version[256] = {};
  good &= report("dlmV2TFingerVeinVersion", dlmV2TFingerVeinVersion(channel, kEnciphered, version, kTimeoutMs));
  show_requests(reader);
  std::printf("  version \"%s\"\n", version);

  std::vector<uint8_t> templ(536);
  good &= report("dlmV2TFingerVeinGetTemplate",
                 dlmV2TFingerVeinGetTemplate(channel, kEnciphered, templ.data(), kTimeoutMs));
  show_requests(reader);
  std::printf("  template (536 bytes) %s ...\n", hex(templ.data(), 16).c_str());

  // The reader's own error number comes back as the status.
  const int32_t refused = dlmV2TFingerVeinChangeBank(channel, kEnciphered, 12, kTimeoutMs);
  std::printf("  %-40s -> %d (the reader's error number: no such bank)\n", "dlmV2TFingerVeinChangeBank(12)", refused);
  show_requests(reader);
  good &= refused == qelta::sim::v2t::kNoSuchBank;
  good &= report("dlmCloseChannel", dlmCloseChannel(channel));
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-v2t", "V2T finger-vein reader: start encryption, beep, version and a template, enciphered",
    [](const std::vector<std::string>&) { return demo(); }, 55);

}  // namespace
