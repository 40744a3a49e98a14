// qelta rfsim: RF-SIM cards in the field of a DLM card reader. Keys come from a file, an
// environment variable or the terminal, never from the command line, and are never printed.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Runs card operations through the reader and prints the reply frame, or for poll a record. Key
// text passes from its source through read_key into a Key object, whose bytes are handed to the
// library by pointer. Read-card, poll and load-key default call apply_site_keys before the card
// operation. Connect uses no keys here, and load-key nm passes its two keys straight to its own
// call.
constexpr size_t kKeySize = 16;
constexpr int32_t kReplyRoom = 280;  // every card operation's reply fits (at least 121 bytes)
constexpr int32_t kConnectWait = 500;

// A 16-byte key from its source; the text and the bytes are wiped by the caller's key object.
struct Key {
  uint8_t bytes[kKeySize] = {};
  // Runs at the end of the scope and also while an exception unwinds it, for example when a second
  // key is refused after the first was read.
  ~Key() { std::fill(std::begin(bytes), std::end(bytes), uint8_t{0}); }
};

// The name in what serves both the prompt and the hint: "kek" leads to --kek-file and --kek-env.
// An empty source or a wrong length ends the command with the usage exit code.
void read_key(const SecretSource& source, const std::string& what, Key& key) {
  std::string text = source.read(what + " (32 hexadecimal digits)");
  if (text.empty()) {
    std::fprintf(stderr, "give --%s-file or --%s-env\n", what.c_str(), what.c_str());
    throw Exit{kExitUsage};
  }
  // Lets the key be written in groups, such as "00 11 22". The lambda takes unsigned char because
  // isspace is undefined for negative values.
  text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }), text.end());
  std::vector<uint8_t> bytes = parse_hex(text);
  std::fill(text.begin(), text.end(), '\0');
  // 32 digits make 16 bytes and are accepted; 30 digits make 15 and are refused, leaving the key
  // at zero. The result is kept in a flag so that the fill below runs before the throw leaves the
  // function.
  const bool fits = bytes.size() == kKeySize;
  if (fits) std::copy(bytes.begin(), bytes.end(), key.bytes);
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  if (!fits) {
    std::fprintf(stderr, "the %s must be 16 bytes (32 hexadecimal digits)\n", what.c_str());
    throw Exit{kExitUsage};
  }
}

struct RfsimOptions {
  Link link;
  SecretSource site_kek, site_transport, site_default;
};

// The site's own fixed keys, where given, replace the library's defaults for this command.
void apply_site_keys(const RfsimOptions& o) {
  // These stay in scope until the library call has returned, so the pointers passed to it remain
  // valid.
  Key kek, transport, card;
  // A key counts as given when a file or a variable was named for it; otherwise its source is not
  // read at all.
  const bool has_kek = !o.site_kek.file.empty() || !o.site_kek.env.empty();
  const bool has_transport = !o.site_transport.file.empty() || !o.site_transport.env.empty();
  const bool has_default = !o.site_default.file.empty() || !o.site_default.env.empty();
  if (has_kek) read_key(o.site_kek, "kek", kek);
  if (has_transport) read_key(o.site_transport, "transport-key", transport);
  if (has_default) read_key(o.site_default, "default-key", card);
  // Without any site key the library is not called. With only the KEK given, the arguments are the
  // KEK, null and null.
  if (has_kek || has_transport || has_default)
    check("qeltaSetRFSIMKeys",
          qeltaSetRFSIMKeys(has_kek ? kek.bytes : nullptr, has_transport ? transport.bytes : nullptr,
                            has_default ? card.bytes : nullptr));
}

// The reply frame of a card operation: result, status and the card's response data.
Output reply_output(const std::vector<uint8_t>& reply, int32_t length) {
  Output out;
  // Keeps the length within the reply buffer: a negative value becomes 0 and anything above 280
  // becomes 280.
  const size_t n = static_cast<size_t>(std::clamp<int32_t>(length, 0, kReplyRoom));
  out.hex("reply", reply.data(), n);
  // The result is at offset 3, the status at 4 and the response starts at 5, with two bytes left
  // off at the end. A 20-byte reply so has 13 response bytes and a 7-byte one has none. Below 7
  // the unsigned subtraction would wrap around, so only the raw bytes are shown.
  if (n >= 7) {
    out.number("result", reply[3]).number("status", reply[4]);
    out.hex("response", reply.data() + 5, n - 7);
  }
  return out;
}

void setup(CLI::App& root) {
  static RfsimOptions o;
  auto* rfsim = root.add_subcommand("rfsim", "RF-SIM cards through a DLM card reader");
  rfsim->require_subcommand(1);
  o.link.add_options(*rfsim, QELTA_FAMILY_RFSIM, QELTA_DLM_ADDRESS_MAX);
  o.site_kek.add_options(*rfsim, "kek");
  o.site_transport.add_options(*rfsim, "transport-key");
  o.site_default.add_options(*rfsim, "default-key");

  static int wait = kConnectWait;
  auto* connect = rfsim->add_subcommand("connect", "connect to the card in the field");
  connect->add_option("--wait", wait, "wait value sent to the reader")
      ->check(CLI::Range(0, 0xFFFF))
      ->capture_default_str();
  connect->callback([] {
    Channel ch(o.link);
    std::vector<uint8_t> reply(kReplyRoom + 1);
    int32_t length = kReplyRoom;
    check("dlmRFSIMConnect",
          dlmRFSIMConnect(ch.id(), o.link.address, 0, reply.data(), &length, wait, o.link.timeout_ms));
    reply_output(reply, length).print();
  });

  rfsim->add_subcommand("read-card", "read the card number file")->callback([] {
    Channel ch(o.link);
    apply_site_keys(o);
    std::vector<uint8_t> reply(kReplyRoom + 1);
    int32_t length = kReplyRoom;
    check("dlmRFSIMReadCard", dlmRFSIMReadCard(ch.id(), o.link.address, 0, reply.data(), &length, o.link.timeout_ms));
    reply_output(reply, length).print();
  });

  static int mode = 7;
  auto* poll =
      rfsim->add_subcommand("poll", "one card operation by mode (7..12), as a poll record (1010: no card answered)");
  poll->add_option("mode,--mode", mode, "7 connect, 8 read, 9 secured read, 10 second application, 11, 12")
      ->check(CLI::Range(7, 12))
      ->capture_default_str();
  poll->callback([] {
    Channel ch(o.link);
    apply_site_keys(o);
    DlmPollRecord record{};
    int32_t count = 0;
    const int32_t s = dlmRFSIMPolling(ch.id(), o.link.address, 0, &record, &count, mode, o.link.timeout_ms);
    if (s != QELTA_ERR_NO_RECORDS) check("dlmRFSIMPolling", s);
    std::vector<Output> cards;
    if (s == QELTA_OK && count > 0) {
      size_t card = sizeof record.card;
      while (card > 0 && record.card[card - 1] == 0) --card;
      cards.push_back(Output()
                          .text("time", field_text(record.time, sizeof record.time))
                          .hex("card", record.card, card)
                          .text("address", field_text(record.address, sizeof record.address)));
    }
    Output().list("cards", cards).print();
  });

  // load-key default: the default card key into a card that holds the transport key.
  // load-key nm N: NM key N (1..3) under the card's current NM key.
  auto* load = rfsim->add_subcommand("load-key", "load a key into the card");
  load->require_subcommand(1);
  load->add_subcommand("default", "the default card key, into a card that holds the transport key")->callback([] {
    Channel ch(o.link);
    apply_site_keys(o);
    std::vector<uint8_t> reply(kReplyRoom + 1);
    int32_t length = kReplyRoom;
    check("dlmRFSIMWriteKeyDefault",
          dlmRFSIMWriteKeyDefault(ch.id(), o.link.address, reply.data(), &length, o.link.timeout_ms));
    reply_output(reply, length).print();
  });
  static SecretSource current, fresh;
  static int selector = 1;
  auto* nm = load->add_subcommand("nm", "NM key 1..3, under the card's current key");
  nm->add_option("selector", selector, "NM key number")->required()->check(CLI::Range(1, 3));
  current.add_options(*nm, "key");
  fresh.add_options(*nm, "new-key");
  nm->callback([] {
    Key key, new_key;
    read_key(current, "key", key);
    read_key(fresh, "new-key", new_key);
    Channel ch(o.link);
    std::vector<uint8_t> reply(kReplyRoom + 1);
    int32_t length = kReplyRoom;
    check("dlmRFSIMWriteKeyNM", dlmRFSIMWriteKeyNM(ch.id(), o.link.address, key.bytes, new_key.bytes, selector,
                                                   reply.data(), &length, o.link.timeout_ms));
    reply_output(reply, length).print();
  });
}

QELTA_TOOL_GROUP(setup);

}  // namespace
