// qelta raw: one frame of the caller's bytes, and what comes back.
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Parses the hexadecimal text, writes the bytes to the channel, does a single read and prints the
// number written with the bytes received.
constexpr int32_t kRawReplyCapacity = 4096;

void setup(CLI::App& root) {
  static Link link;
  static std::string hex;
  static int capacity = kRawReplyCapacity;
  auto* raw = root.add_subcommand("raw", "send bytes as they are and print one chunk of the answer");
  link.add_options(*raw, QELTA_FAMILY_CHANNEL, -1);
  raw->add_option("--hex", hex, "the bytes to send, e.g. \"19 00 01 00 00 00 00 FE 01 42 F0 27 03\"")->required();
  raw->add_option("--capacity", capacity, "most bytes to read back")
      ->check(CLI::Range(1, 65530))
      ->capture_default_str();
  raw->callback([] {
    const auto bytes = parse_hex(hex);
    Channel ch(link);
    int32_t written = 0;
    check("qeltaWriteData", qeltaWriteData(ch.id(), bytes.data(), static_cast<int32_t>(bytes.size()), &written, 0));
    std::vector<uint8_t> reply(static_cast<size_t>(capacity) + 1);
    int32_t length = capacity;
    check("qeltaReadData", qeltaReadData(ch.id(), reply.data(), &length, link.timeout_ms));
    Output().number("written", written).hex("reply", reply.data(), static_cast<size_t>(length)).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
