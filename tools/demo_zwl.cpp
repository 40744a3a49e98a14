// Demo: a session with a simulated ZWL unit over loopback TCP, through the ZWL exports: log in,
// read the information block and the clock, insert, query and delete a user, read table 6,
// switch an output of the BLX alarm unit behind it, receive a pushed log and record batch, log
// out and close.
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

  // The unit pushes an access log and a batch of two records of its own accord; each is read,
  // decoded and acknowledged with its sequence byte.
  constexpr uint32_t kWhen = 13u << 26 | 4u << 22 | 5u << 17 | 6u << 12 | 7u << 6 | 8u;  // 2013/04/05 06:07:08
  unit->push_log({0x0205, kWhen, 0x01, 0, "12345"}, true);
  int32_t address = 0, type = 0, extra = 0;
  uint32_t value = 0;
  char log_date[11] = {}, log_time[9] = {}, card[16] = {};
  if (report("ksReceiveLog(selector 3)",
             ksReceiveLog(channel, 3, &address, log_date, log_time, &type, card, &extra, &value, &error, kTimeoutMs)))
    std::printf("  log: address %d, %s %s, event %02X, card %s\n", address, log_date, log_time, type, card);
  else
    good = false;
  unit->push_batch({{0x0003, kWhen + (1u << 6), 0x21, 0, "CARD-01"}, {0x0004, kWhen + (2u << 6), 0x00, 0x0A0B0C0D, ""}},
                   false);
  std::vector<QeltaZwlEventRecord> records(255);
  int32_t decoded = 0;
  if (report("ksReceiveRecord(batch)", ksReceiveRecord(channel, 0, records.data(), &decoded, &error, kTimeoutMs)))
    for (int32_t i = 0; i < decoded; ++i)
      std::printf("  record %d: address %s, %s, event %s, card \"%s\", value \"%s\"\n", i, records[i].address,
                  records[i].date_time, records[i].event_type, records[i].card, records[i].value);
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
