// Demo: a session with a simulated ZWL unit over loopback TCP, through the ZWL exports: log in,
// read the information block and the clock, insert, query and delete a user, read table 6,
// switch an output of the BLX alarm unit behind it, log out and close.
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "commands.h"
#include "qelta.h"
#include "sim/link/servers.h"
#include "sim/zwl/unit.h"

namespace {

using qelta::tool::hex;
using qelta::tool::report;

constexpr uint32_t kTimeoutMs = 1000;

// The demo unit gets a password made up for this run; it is handed to the login and never shown.
std::string session_password() {
  std::random_device random;
  std::string password = "demo-";
  for (int i = 0; i < 12; ++i) password += static_cast<char>('a' + random() % 26);
  return password;
}

int demo() {
  const std::string password = session_password();
  qelta::sim::zwl::UnitConfig config;
  config.password = password;
  auto unit = std::make_shared<qelta::sim::zwl::ZwlUnit>(config);
  qelta::sim::TcpServer server([unit](qelta::sim::Stream& s) { unit->serve(s); });
  std::printf(" ZWL unit on 127.0.0.1:%u (records of 16 bytes, 4-byte user IDs; BLX unit 1)\n", server.port());

  int32_t channel = 0;
  uint32_t error = 0;
  if (!report("ksZWLOpenSocket", ksZWLOpenSocket(&channel, "127.0.0.1", server.port(), kTimeoutMs))) return 1;
  std::printf("  channel %d\n", channel);
  bool good =
      report("ksLoginZWL(kind 0, password not shown)", ksLoginZWL(channel, 0, password.c_str(), &error, kTimeoutMs));

  uint8_t out[300] = {};
  int32_t length = 0;
  if (report("ksGetZWLInfo", ksGetZWLInfo(channel, out, &length, &error, kTimeoutMs)))
    std::printf("  info (%d bytes): \"%s\" %s\n", length, reinterpret_cast<char*>(out),
                hex(out + 16, static_cast<size_t>(length > 16 ? length - 16 : 0)).c_str());
  else
    good = false;

  char date[14] = {}, time[9] = {};
  if (report("ksReadZWLDateTime", ksReadZWLDateTime(channel, date, time, &error, kTimeoutMs)))
    std::printf("  unit clock: %s%s\n", date, time);
  else
    good = false;

  // User 0000ABCD: 6 digits, valid 2024-01-01 to 2025-12-31, byte X 1, byte Y 0 + 4 * 1.
  good &= report("ksInsertUserRecord(0000ABCD)",
                 ksInsertUserRecord(channel, 0x01, 1, 8, "0000ABCD", 5, "123456", 0, 0, 0, "", 1, "20240101",
                                    "20251231", 1, 0, 1, 0, nullptr, &error, kTimeoutMs));
  if (report("ksQueryUserRecord(0000ABCD)",
             ksQueryUserRecord(channel, 1, 8, "0000ABCD", out, &length, &error, kTimeoutMs)))
    std::printf("  record: %s\n", hex(out, static_cast<size_t>(length)).c_str());
  else
    good = false;
  good &= report("ksDeleteUserRecord(0000ABCD)", ksDeleteUserRecord(channel, 1, 8, "0000ABCD", &error, kTimeoutMs));

  int32_t count = 240;
  if (report("ksZWLReadTable(6, 240 bytes)", ksZWLReadTable(channel, 6, out, &count, &error, kTimeoutMs)))
    std::printf("  table 6: %d bytes, first 16: %s\n", count, hex(out, 16).c_str());
  else
    good = false;

  good &=
      report("ksBLXAlarmOnOff(unit 1, on 0x0001, off 0)", ksBLXAlarmOnOff(channel, 1, 0x0001, 0, &error, kTimeoutMs));
  if (report("ksBLXAlarmGetStatus(unit 1)", ksBLXAlarmGetStatus(channel, 1, out, &length, &error, kTimeoutMs)))
    std::printf("  BLX status: %s (unit, outputs, alarms, releases)\n", hex(out, static_cast<size_t>(length)).c_str());
  else
    good = false;

  good &= report("ksLogoutZWL", ksLogoutZWL(channel, 0, &error, kTimeoutMs));
  good &= report("ksZWLCloseSocket", ksZWLCloseSocket(channel));
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-zwl", "a ZWL network control unit session with its BLX alarm unit",
    [](const std::vector<std::string>&) { return demo(); }, 60);

}  // namespace
