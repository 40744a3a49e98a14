// qelta v2t: V2T finger-vein readers. The session key lives in the process, so every command
// starts the enciphered session first (the reader derives the same key from the seed block).
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Runs one reader command per process, each inside an enciphered session of its own. A callback
// opens a Channel, calls start_session on it, sends its request with kCipher and prints the
// result; the order matters, because the session must exist before an enciphered request is sent.
// The options sit in function-local statics, since CLI11 fills them and runs the callbacks after
// setup has returned. The template command can also write its bytes to a file.
constexpr size_t kTemplateSize = 536;
constexpr size_t kVersionRoom = 256;
constexpr int32_t kCipher = 0;  // any selector but 99 enciphers the request

struct V2tOptions {
  Link link;
  int seed = -1;                 // -1: the library's default seed value
  std::vector<int> permutation;  // empty: the library's default
};

// Applies --seed/--permutation and starts the session on the channel.
void start_session(const V2tOptions& o, int32_t channel) {
  // The derivation is set just when an option asks for it, and before the session starts, so that
  // the start uses it. A missing half is filled in: `--seed 5` alone passes 5 and a null
  // permutation, while a permutation alone passes seed 0xDE.
  if (o.seed >= 0 || !o.permutation.empty()) {
    uint8_t bits[12] = {};
    // The option accepts exactly 12 values, each 0..11, so the loop fills bits without overrunning
    // it and the narrowing to a byte loses nothing.
    for (size_t i = 0; i < o.permutation.size(); ++i) bits[i] = static_cast<uint8_t>(o.permutation[i]);
    check("qeltaSetV2TDerivation",
          qeltaSetV2TDerivation(o.seed >= 0 ? o.seed : 0xDE, o.permutation.empty() ? nullptr : bits));
  }
  check("dlmV2TFingerVeinStartEncrypt", dlmV2TFingerVeinStartEncrypt(channel, 0, 0, o.link.timeout_ms));
}

void setup(CLI::App& root) {
  static V2tOptions o;
  auto* v2t = root.add_subcommand("v2t", "V2T finger-vein readers (enciphered sessions)");
  v2t->require_subcommand(1);
  o.link.add_options(*v2t, QELTA_FAMILY_V2T, -1);
  v2t->add_option("--seed", o.seed, "seed value of the key derivation (0..255)")->check(CLI::Range(0, 255));
  v2t->add_option("--permutation", o.permutation, "the 12 bit positions of the key derivation, e.g. 1,7,4,...")
      ->delimiter(',')
      ->expected(12)
      ->check(CLI::Range(0, 11));

  v2t->add_subcommand("start", "start an enciphered session")->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    Output().text("session", "started").print();
  });
  static int beep = 1;
  auto* beep_command = v2t->add_subcommand("beep", "sound the beeper");
  beep_command->add_option("value", beep, "beep value (0..255)")->check(CLI::Range(0, 255))->capture_default_str();
  beep_command->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    check("dlmV2TFingerVeinBeep", dlmV2TFingerVeinBeep(ch.id(), kCipher, beep, o.link.timeout_ms));
    Output().number("beep", beep).print();
  });
  static int led = 0, led_mode = 0, led_time = 0;
  auto* led_command = v2t->add_subcommand("led", "set the LED");
  led_command->add_option("value", led, "LED value (0..255)")->required()->check(CLI::Range(0, 255));
  led_command->add_option("--mode", led_mode, "LED mode (2: timed)")->check(CLI::Range(0, 255));
  led_command->add_option("--time", led_time, "time value of mode 2")->check(CLI::Range(0, 255));
  led_command->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    check("dlmV2TFingerVeinLed", dlmV2TFingerVeinLed(ch.id(), kCipher, led, led_mode, led_time, o.link.timeout_ms));
    Output().number("led", led).number("mode", led_mode).print();
  });
  v2t->add_subcommand("version", "the reader's version text")->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    char text[kVersionRoom + 1] = {};
    check("dlmV2TFingerVeinVersion", dlmV2TFingerVeinVersion(ch.id(), kCipher, text, o.link.timeout_ms));
    Output().text("version", field_text(text, kVersionRoom)).print();
  });
  static int bank = 0;
  auto* bank_command = v2t->add_subcommand("bank", "switch the template bank");
  bank_command->add_option("bank", bank, "bank number (0..65535)")->required()->check(CLI::Range(0, 0xFFFF));
  bank_command->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    check("dlmV2TFingerVeinChangeBank", dlmV2TFingerVeinChangeBank(ch.id(), kCipher, bank, o.link.timeout_ms));
    Output().number("bank", bank).print();
  });
  static std::string template_path;
  auto* get_template = v2t->add_subcommand("template", "fetch the current template (536 bytes)");
  get_template->add_option("--out", template_path, "write the template to this file instead of printing it");
  get_template->callback([] {
    Channel ch(o.link);
    start_session(o, ch.id());
    std::vector<uint8_t> data(kTemplateSize);
    check("dlmV2TFingerVeinGetTemplate", dlmV2TFingerVeinGetTemplate(ch.id(), kCipher, data.data(), o.link.timeout_ms));
    if (template_path.empty()) {
      Output().hex("template", data.data(), data.size()).print();
      return;
    }
    std::FILE* out = std::fopen(template_path.c_str(), "wb");
    if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size()) {
      if (out != nullptr) std::fclose(out);
      std::fprintf(stderr, "cannot write %s\n", template_path.c_str());
      throw Exit{kExitFailure};
    }
    std::fclose(out);
    Output().text("file", template_path).number("bytes", static_cast<int64_t>(data.size())).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
