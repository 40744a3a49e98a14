// qelta v2t: V2T finger-vein readers (enciphered; each command starts its own session).
#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

constexpr int32_t kEnciphered = 1;  // cipher selector: the session key in force
constexpr size_t kVersionRoom = 256;

void setup(CLI::App& root) {
  static Link link;
  static int beep = 1;
  auto* g = root.add_subcommand("v2t", "V2T finger-vein readers");
  g->require_subcommand(1);
  link.add_options(*g, false);
  g->add_subcommand("version", "the reader's version text")->callback([] {
    Channel ch(link);
    check("dlmV2TFingerVeinStartEncrypt", dlmV2TFingerVeinStartEncrypt(ch.id(), 0, 0, link.timeout_ms));
    char text[kVersionRoom] = {};
    check("dlmV2TFingerVeinVersion", dlmV2TFingerVeinVersion(ch.id(), kEnciphered, text, link.timeout_ms));
    Output().text("version", field_text(text, sizeof text)).print();
  });
  auto* b = g->add_subcommand("beep", "sound the reader's beeper");
  b->add_option("value", beep, "beep value")->capture_default_str();
  b->callback([] {
    Channel ch(link);
    check("dlmV2TFingerVeinStartEncrypt", dlmV2TFingerVeinStartEncrypt(ch.id(), 0, 0, link.timeout_ms));
    check("dlmV2TFingerVeinBeep", dlmV2TFingerVeinBeep(ch.id(), kEnciphered, beep, link.timeout_ms));
    Output().number("beep", beep).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
