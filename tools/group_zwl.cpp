// qelta zwl / qelta blx: ZWL network control units over TCP and the BLX alarm unit behind them.
// The library keeps no login state: a command that needs a login logs in first and out after.
#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "qelta.h"

namespace {

using namespace qelta::tool;

// Drives network units through short sessions, plus a broadcast search that needs no channel. The
// zwl and blx groups share one ZwlOptions, filled by CLI11 before a callback runs. A callback then
// creates a Session, which opens the channel and logs in if required, makes its library call with
// the session's id and timeout, and prints the result. The logout comes from the Session's
// destructor, so it also happens when an exception leaves the callback.
constexpr int32_t kZwlDataSize = QELTA_ZWL_DATA_SIZE;
constexpr int32_t kZwlUserSize = QELTA_ZWL_USER_SIZE;

struct ZwlOptions {
  Link link;
  SecretSource password;
  bool login = false;
  int kind = 0;
};

// Both groups bind their options to this one object and Session reads it without parameters. It
// lives inside a function, so it is built on first use, whichever group is set up first.
ZwlOptions& zwl_options() {
  static ZwlOptions o;
  return o;
}

// An open, logged-in session for one command.
class Session {
 public:
  // The channel opens before the password is read. No password and no --login means no login at
  // all; a password from a file or variable causes a login even without the flag; --login with an
  // empty password still attempts one.
  Session() : channel_(zwl_options().link) {
    const ZwlOptions& o = zwl_options();
    std::string secret = o.password.read(o.login ? "password" : "");
    if (secret.empty() && !o.login) return;
    uint32_t error = 0;
    const int32_t s = ksLoginZWL(channel_.id(), o.kind, secret.c_str(), &error, o.link.timeout_ms);
    // The password text is overwritten before check sees the status, so a refused login does not
    // skip this step.
    std::fill(secret.begin(), secret.end(), '\0');
    check("ksLoginZWL", s, error);
    // This is set after check, so it stands for a login that succeeded. If check throws here, the
    // destructor does not run, as the object was not completed, but channel_ is still destroyed.
    logged_in_ = true;
  }
  ~Session() {
    uint32_t error = 0;
    // The body runs before channel_ is destroyed, so the logout still has an open channel. It uses
    // the same kind as the login, and its status is dropped because a destructor must not throw.
    if (logged_in_) ksLogoutZWL(channel_.id(), zwl_options().kind, &error, zwl_options().link.timeout_ms);
  }
  int32_t id() const { return channel_.id(); }
  uint32_t timeout() const { return zwl_options().link.timeout_ms; }

 private:
  Channel channel_;
  bool logged_in_ = false;
};

void add_session_options(CLI::App& group, int32_t family) {
  ZwlOptions& o = zwl_options();
  o.link.add_options(group, family, -1);
  // The ZWL and BLX groups share the options; the group run decides how codes read.
  group.preparse_callback([&o, family](size_t) { o.link.family = family; });
  o.password.add_options(group, "password");
  group.add_flag("--login", o.login, "log in first (the password is asked for unless a file or variable gives it)");
  group.add_option("--kind", o.kind, "login kind: 0 the unit's own login, 1..7 a kind login")->capture_default_str();
}

void data_command(CLI::App& group, const char* name, const char* summary, const char* call_name,
                  int32_t(QELTA_CALL* call)(int32_t, uint8_t*, int32_t*, uint32_t*, uint32_t)) {
  // The callback copies the pointers, not the texts, so name and call_name must be string literals
  // or otherwise outlive setup. name is both the subcommand and the key of the output.
  group.add_subcommand(name, summary)->callback([=] {
    Session session;
    uint8_t out[kZwlDataSize + 1] = {};
    int32_t length = 0;
    uint32_t error = 0;
    check(call_name, call(session.id(), out, &length, &error, session.timeout()), error);
    Output().hex(name, out, static_cast<size_t>(length)).print();
  });
}

void setup_zwl(CLI::App& root) {
  auto* zwl = root.add_subcommand("zwl", "ZWL network control units (TCP; --channel IPv4:3195)");
  zwl->require_subcommand(1);
  add_session_options(*zwl, QELTA_FAMILY_ZWL);
  zwl->add_subcommand("login", "check the password: log in and out")->callback([] {
    zwl_options().login = true;
    Session session;
    Output().text("login", "accepted").print();
  });
  zwl->add_subcommand("online", "is the unit on line")->callback([] {
    Session session;
    uint32_t error = 0;
    check("ksIsZWLOnLine", ksIsZWLOnLine(session.id(), &error, session.timeout()), error);
    Output().text("online", "yes").print();
  });
  data_command(*zwl, "info", "the unit's information", "ksGetZWLInfo", ksGetZWLInfo);
  data_command(*zwl, "type", "the device type", "ksGetZWLDeviceType", ksGetZWLDeviceType);
  auto* time = zwl->add_subcommand("time", "the unit's clock");
  time->require_subcommand(1);
  time->add_subcommand("get", "read the clock")->callback([] {
    Session session;
    char date[QELTA_CLOCK_DATE_SIZE] = {}, clock[QELTA_CLOCK_TIME_SIZE] = {};
    uint32_t error = 0;
    check("ksReadZWLDateTime", ksReadZWLDateTime(session.id(), date, clock, &error, session.timeout()), error);
    Output().clock(date, clock).print();
  });
  add_clock_set(*time, [](const std::string& date, const std::string& clock) {
    Session session;
    uint32_t error = 0;
    check("ksWriteZWLDateTime",
          ksWriteZWLDateTime(session.id(), date.c_str(), clock.c_str(), &error, session.timeout()), error);
  });
  static int table = 1, count = 0;
  auto* read_table = zwl->add_subcommand("table", "read N bytes of memory table ID (1..10)");
  read_table->add_option("id", table, "table number")->required();
  read_table->add_option("n", count, "bytes")->required()->check(CLI::Range(0, 19200));
  read_table->callback([] {
    Session session;
    std::vector<uint8_t> out(static_cast<size_t>(count) + 1);
    int32_t length = count;
    uint32_t error = 0;
    check("ksZWLReadTable", ksZWLReadTable(session.id(), table, out.data(), &length, &error, session.timeout()), error);
    Output().number("table", table).hex("data", out.data(), static_cast<size_t>(length)).print();
  });
  static int selector = 3;
  auto* log = zwl->add_subcommand("log", "wait for one pushed log frame, decode and acknowledge it");
  log->add_option("--selector", selector, "record layout selector (3: one record behind a flags byte)")
      ->capture_default_str();
  log->callback([] {
    Session session;
    int32_t address = 0, event_type = 0, extra = 0;
    char date[16] = {}, clock[16] = {}, card[32] = {};
    uint32_t value = 0, error = 0;
    check("ksReceiveLog",
          ksReceiveLog(session.id(), selector, &address, date, clock, &event_type, card, &extra, &value, &error,
                       session.timeout()),
          error);
    Output()
        .number("address", address)
        .text("date", field_text(date, sizeof date))
        .text("time", field_text(clock, sizeof clock))
        .number("event_type", event_type)
        .text("card", field_text(card, sizeof card))
        .number("value", value)
        .print();
  });
  auto* users = zwl->add_subcommand("users", "user records");
  users->require_subcommand(1);
  static std::string user_id;
  static int id_format = 0;
  auto* query = users->add_subcommand("query", "look a user up by ID");
  query->add_option("id", user_id, "user ID text")->required();
  query->add_option("--id-format", id_format, "1: the ID is hexadecimal digit pairs")->capture_default_str();
  query->callback([] {
    Session session;
    uint8_t out[kZwlUserSize + 1] = {};
    int32_t length = 0;
    uint32_t error = 0;
    check("ksQueryUserRecord",
          ksQueryUserRecord(session.id(), id_format, static_cast<int32_t>(user_id.size()), user_id.c_str(), out,
                            &length, &error, session.timeout()),
          error);
    Output().text("id", user_id).hex("record", out, static_cast<size_t>(length)).print();
  });
}

QELTA_TOOL_GROUP(setup_zwl);

// qelta zwl-find: the units on the local network, by UDP broadcast (no channel).
void setup_find(CLI::App& root) {
  static uint32_t timeout_ms = 2000;
  auto* find = root.add_subcommand("zwl-find", "find ZWL units on the local network (UDP broadcast)");
  find->add_option("--timeout", timeout_ms, "first wait in ms (whole seconds, at least 1 s)")->capture_default_str();
  find->callback([] {
    // The search has its own timeout and no Session, so the shared login and link options play no
    // part here.
    std::vector<uint8_t> result(QELTA_ZWL_FIND_RESULT_SIZE + 1);
    int32_t length = 0, units = 0;
    check("ksFindZWL", ksFindZWL(result.data(), &length, &units, timeout_ms));
    std::vector<Output> items;
    // One entry an answer: a length byte, then the unit's description.
    for (int32_t at = 0; at < length && at < QELTA_ZWL_FIND_RESULT_SIZE;) {
      // For 03 a b c 02 d e with length 7, the entries start at 0 and 4, and at ends at 7. A
      // length byte of 0 gives an empty description and still moves on by one, so the loop cannot
      // stall.
      const size_t n = result[static_cast<size_t>(at)];
      const size_t from = static_cast<size_t>(at) + 1;
      // The last entry may claim more than was received. If the second length byte above were 9,
      // from would be 5 and shown min(9, 7 - 5) = 2, and the step past length would end the loop.
      const size_t shown = std::min(n, static_cast<size_t>(length) - from);
      items.push_back(Output().hex("description", result.data() + from, shown));
      at += static_cast<int32_t>(n) + 1;
    }
    // units is the library's own number, not the number of entries split off above.
    Output().number("units", units).list("answers", items).print();
  });
}

QELTA_TOOL_GROUP(setup_find);

void setup_blx(CLI::App& root) {
  auto* blx = root.add_subcommand("blx", "the BLX alarm unit behind a ZWL unit");
  blx->require_subcommand(1);
  add_session_options(*blx, QELTA_FAMILY_BLX);
  static int unit = 1, value = 0;
  blx->add_option("--unit", unit, "BLX unit number")->capture_default_str();
  blx->add_subcommand("status", "the alarm status")->callback([] {
    Session session;
    uint8_t out[kZwlDataSize + 1] = {};
    int32_t length = 0;
    uint32_t error = 0;
    check("ksBLXAlarmGetStatus", ksBLXAlarmGetStatus(session.id(), unit, out, &length, &error, session.timeout()),
          error);
    Output().number("unit", unit).hex("status", out, static_cast<size_t>(length)).print();
  });
  auto* release = blx->add_subcommand("release", "release an alarm");
  release->add_option("value", value, "release value")->required();
  release->callback([] {
    Session session;
    uint32_t error = 0;
    check("ksBLXAlarmRelease", ksBLXAlarmRelease(session.id(), unit, value, &error, session.timeout()), error);
    Output().number("unit", unit).text("released", "yes").print();
  });
}

QELTA_TOOL_GROUP(setup_blx);

}  // namespace
