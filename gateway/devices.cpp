/*
 * Puts the device families behind one set of calls and turns their differing poll records into
 * Events. A channel passes through open_channel, begin_session, poll and set_clock as often as
 * needed, end_session and close_channel; poll and set_clock pick the vendor function by family.
 * The helpers that fetch records use a local buffer and append to the caller's vector only after
 * QELTA_OK, so a failed exchange leaves it as it was. Families with the KAC frame run their
 * exchanges inside with_agent_code.
 */
#include "devices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent_code.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

constexpr uint32_t kConnectTimeoutMs = 3000;

// Does not rely on a terminating zero: at most 31 characters go into a zeroed buffer before strtol
// reads them. Parsing stops at the first character that is no hexadecimal digit, so "1F" gives 31
// and a blank field gives 0.
int hex_field(const char* text, size_t size) {
  char copy[32] = {};
  std::memcpy(copy, text, size < sizeof copy - 1 ? size : sizeof copy - 1);
  return static_cast<int>(std::strtol(copy, nullptr, 16));
}

// strnlen ends the text at the first zero or at the field's width, so a completely filled field
// needs no terminator.
std::string text_field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// 0 is a valid command, so only a negative value means unset.
int32_t poll_command(const Device& d, int usual) { return d.poll_command >= 0 ? d.poll_command : usual; }

int32_t poll_kac(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<KacPollRecord> records(255);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return kacPolling(d.address, poll_command(d, 0x00), records.data(), &count, channel, timeout_ms, d.record_format);
  });
  if (status != QELTA_OK) return status;
  // count comes from the library; the second condition keeps the loop inside the 255 records
  // allocated, whatever it reports.
  for (int32_t i = 0; i < count && i < 255; ++i) {
    const KacPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.event, sizeof r.event);
    // An empty head leaves kind at Event's own default, where hex_field would have turned it into
    // 0.
    if (r.head[0] != 0) e.kind = hex_field(r.head, sizeof r.head);
    e.card = card_text(reinterpret_cast<const uint8_t*>(r.card), sizeof r.card);
    e.door = hex_field(r.door, sizeof r.door);
    e.device_time = text_field(r.date_time, sizeof r.date_time);
    events.push_back(std::move(e));
  }
  return QELTA_OK;
}

// TKB and QV records are texts in one layout after a leading data text of their own width: time
// (20), card (20), record value (10), kind (10).
constexpr size_t kTkbDataText = 10, kQvDataText = 12;
// The fields after the data text take 20 + 20 + 10 + 10 = 60 characters, which gives 70 for TKB
// and 72 for QV.
size_t text_record_size(size_t data_text) { return data_text + 60; }

void decode_text_records(const std::vector<char>& records, int32_t count, size_t data_text,
                         std::vector<Event>& events) {
  const size_t size = text_record_size(data_text);
  // Stops at count or at the last record that fits the buffer whole, and treats a negative count
  // as 0. With QV, record 1 starts at 72, its time at 84, card at 104, value at 124 and kind at
  // 134, and it ends at 144.
  for (size_t i = 0; i < static_cast<size_t>(std::max(count, 0)) && (i + 1) * size <= records.size(); ++i) {
    const char* r = records.data() + size * i;
    Event e;
    e.data = text_field(r, data_text);
    e.device_time = text_field(r + data_text, 20);
    e.card = card_text(reinterpret_cast<const uint8_t*>(r + data_text + 20), 20);
    e.code = hex_field(r + data_text + 40, 10);
    e.kind = hex_field(r + data_text + 50, 10);
    events.push_back(std::move(e));
  }
}

int32_t poll_tkb(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<char> records(text_record_size(kTkbDataText) * 255);
  int32_t count = 0, error = 0;
  const int32_t status = ksTKBPolling(channel, d.address, poll_command(d, 0x20), records.data(), &count,
                                      d.bcd_digits ? 1 : 0, d.extra_byte ? 1 : 0, &error, timeout_ms);
  if (status == QELTA_OK) decode_text_records(records, count, kTkbDataText, events);
  return status;
}

int32_t poll_qv(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<char> records(text_record_size(kQvDataText) * 255);
  int32_t count = 0, error = 0;
  const int32_t status =
      ksQVPolling(channel, d.address, poll_command(d, 0x01), records.data(), &count, &error, timeout_ms);
  if (status == QELTA_OK) decode_text_records(records, count, kQvDataText, events);
  return status;
}

int32_t poll_dlm(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::array<DlmPollRecord, 40> records{};
  int32_t count = 0;
  const int32_t status = dlmPollingDLM(channel, d.address, 0, records.data(), &count, 0, timeout_ms);
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < 40; ++i) {
    const DlmPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.key, sizeof r.key);
    e.card = card_text(r.card, sizeof r.card);
    events.push_back(std::move(e));  // the reader keeps no clock: only the host time applies
  }
  return QELTA_OK;
}

int32_t poll_kac67(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<Kac67PollRecord> records(255);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return kac67Polling(d.address, poll_command(d, 0x20), records.data(), &count, channel, timeout_ms, 0);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < 255; ++i) {
    const Kac67PollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    // Read before the code, because whether it is empty selects the number base: "25" gives 25
    // with a time and 37 without one.
    e.device_time = text_field(r.date_time, sizeof r.date_time);
    // An event record's code is decimal; a short record carries a 16-bit value in hex.
    e.code = e.device_time.empty()
                 ? hex_field(r.code, sizeof r.code)
                 : static_cast<int>(std::strtol(text_field(r.code, sizeof r.code).c_str(), nullptr, 10));
    e.card = card_text(reinterpret_cast<const uint8_t*>(r.card), sizeof r.card);
    events.push_back(std::move(e));
  }
  return QELTA_OK;
}

int32_t poll_jxt(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<JxtPollRecord> records(255);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return ksJXTPolling(channel, d.address, poll_command(d, 0x20), records.data(), &count, 0, timeout_ms);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < 255; ++i) {
    const JxtPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.event, sizeof r.event);
    e.device_time = text_field(r.date_time, sizeof r.date_time);
    e.data = hex_text(r.data, 10);  // the record's data bytes as they came
    events.push_back(std::move(e));
  }
  return QELTA_OK;
}

int32_t poll_wvk(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<WvkPollRecord> records(255);
  int32_t count = 0, extra = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return wvkPolling(d.address, poll_command(d, 0x20), records.data(), &count, channel, timeout_ms,
                      d.packed_digits ? 1 : 0, &extra);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < 255; ++i) {
    const WvkPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.code, sizeof r.code);
    // "20130517083059" in the same form as the other families' device times.
    const std::string t = text_field(r.date_time, sizeof r.date_time);
    // Only a 14-character time is split up, here into "2013/05/17 08:30:59"; with another length
    // device_time is not set, so substr never meets a short string.
    if (t.size() == 14)
      e.device_time = t.substr(0, 4) + "/" + t.substr(4, 2) + "/" + t.substr(6, 2) + " " + t.substr(8, 2) + ":" +
                      t.substr(10, 2) + ":" + t.substr(12, 2);
    e.card = card_text(reinterpret_cast<const uint8_t*>(r.card), sizeof r.card);
    e.door = hex_field(r.door, sizeof r.door);
    for (const auto& pair : r.pairs) e.data += text_field(pair, sizeof pair);
    events.push_back(std::move(e));
  }
  return QELTA_OK;
}

// Asks only whether the unit is on line and adds no events, so the vector passed to poll stays
// unchanged for this family.
int32_t poll_zwl(const Device&, int32_t channel, uint32_t timeout_ms, std::vector<Event>&) {
  uint32_t error = 0;
  return ksIsZWLOnLine(channel, &error, timeout_ms);
}

}  // namespace

std::string hex_text(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0F]);
  }
  return out;
}

// Tells text from binary by content. Printable characters followed by nothing but zeros are text:
// "12345" with padding gives "12345", and all zeros give an empty string. Otherwise the whole
// field becomes hexadecimal, so 04 A2 00 00 gives "04A2".
std::string card_text(const uint8_t* bytes, size_t size) {
  size_t text = 0;
  while (text < size && bytes[text] >= 0x20 && bytes[text] < 0x7F) ++text;
  bool rest_zero = true;
  for (size_t i = text; i < size; ++i) rest_zero &= bytes[i] == 0;
  if (rest_zero) return std::string(reinterpret_cast<const char*>(bytes), text);
  // Only zeros at the end are dropped; those between other bytes stay, so 41 00 05 00 gives
  // "410005".
  size_t last = size;
  while (last > 0 && bytes[last - 1] == 0) --last;
  return hex_text(bytes, last);
}

// Reads and discards until a read fails or brings nothing, and returns the number of bytes
// dropped. Every read counts as a full quiet_ms, however fast it was: 50 against a budget of 200
// allows four reads. quiet_ms has to be above zero, or the budget would not limit the loop.
int32_t drain_late_reply(int32_t channel, uint32_t quiet_ms, uint32_t budget_ms) {
  std::vector<uint8_t> buffer(4097);
  int32_t dropped = 0;
  for (uint32_t spent = 0; spent < budget_ms; spent += quiet_ms) {
    int32_t length = 4096;
    if (qeltaReadData(channel, buffer.data(), &length, quiet_ms) != QELTA_OK || length <= 0) break;
    dropped += length;
  }
  return dropped;
}

// The first device alone decides whether the ZWL calls are used, so the channel needs at least one
// device. The library's status is returned, and id is the number that the other calls here take as
// their channel.
int32_t open_channel(const Channel& channel, int serial_slot, int32_t& id) {
  const bool zwl = channel.devices.front().family == Family::Zwl;
  if (channel.is_tcp()) {
    if (zwl) return ksZWLOpenSocket(&id, channel.host.c_str(), channel.port, kConnectTimeoutMs);
    return ksTKBOpenChannelEX(&id, channel.host.c_str(), channel.port, 0, kConnectTimeoutMs);
  }
  // The path has to be mapped first, because qeltaOpenChannel is given only a port name: slot 3 is
  // opened as "COM3".
  const int32_t mapped = qeltaSetSerialPortPath(serial_slot, channel.serial.c_str());
  if (mapped != QELTA_OK) return mapped;
  const std::string name = "COM" + std::to_string(serial_slot);
  return qeltaOpenChannel(&id, name.c_str(), channel.baud);
}

void close_channel(const Channel& channel, int32_t id) {
  // The code is tied to the channel number, so it is cleared before the number is given up.
  clear_agent_code(id);
  if (channel.devices.front().family == Family::Zwl)
    ksZWLCloseSocket(id);
  else
    qeltaCloseChannel(id);
}

// Only ZWL units log in; for the other families this succeeds without any traffic.
int32_t begin_session(const Device& device, int32_t channel, uint32_t timeout_ms) {
  if (device.family != Family::Zwl) return QELTA_OK;
  uint32_t error = 0;
  return ksLoginZWL(channel, device.login_kind, device.password.value.c_str(), &error, timeout_ms);
}

void end_session(const Device& device, int32_t channel, uint32_t timeout_ms) {
  if (device.family != Family::Zwl) return;
  uint32_t error = 0;
  ksLogoutZWL(channel, device.login_kind, &error, timeout_ms);
}

// Has to agree with the switch in set_clock, which answers QELTA_OK for these three families
// without setting anything.
bool has_clock(Family family) { return family != Family::Dlm && family != Family::Jxt && family != Family::Wvk; }

int32_t set_clock(const Device& d, int32_t channel, uint32_t timeout_ms, const std::tm& now) {
  char date[48], time[48];
  // The weekday follows the date as one more digit, Sunday being 0: Friday 17 May 2013 becomes
  // "201305175". tm counts years from 1900 and months from 0, hence the additions.
  std::snprintf(date, sizeof date, "%04d%02d%02d%d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_wday);
  std::snprintf(time, sizeof time, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
  int32_t error = 0;
  uint32_t unit_error = 0;
  switch (d.family) {
    case Family::Kac:
      return with_agent_code(channel, d.agent_code,
                             [&] { return kacSetDateTime(d.address, date, time, channel, timeout_ms); });
    case Family::Tkb:
      return ksTKBWriteTime(channel, d.address, date, time, &error, timeout_ms);
    case Family::Qv:
      return ksQVSetTime(channel, d.address, date, time, &error, timeout_ms);
    case Family::Zwl:
      return ksWriteZWLDateTime(channel, date, time, &unit_error, timeout_ms);
    case Family::Kac67:
      return with_agent_code(channel, d.agent_code,
                             [&] { return kac67SetDateTime(d.address, date, time, channel, timeout_ms); });
    case Family::Dlm:
    case Family::Jxt:
    case Family::Wvk:
      break;
  }
  return QELTA_OK;
}

// Appends to events without clearing it, so entries from earlier polls stay.
int32_t poll(const Device& device, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  int32_t status = QELTA_OK;
  switch (device.family) {
    case Family::Kac:
      status = poll_kac(device, channel, timeout_ms, events);
      break;
    case Family::Tkb:
      status = poll_tkb(device, channel, timeout_ms, events);
      break;
    case Family::Qv:
      status = poll_qv(device, channel, timeout_ms, events);
      break;
    case Family::Dlm:
      status = poll_dlm(device, channel, timeout_ms, events);
      break;
    case Family::Zwl:
      status = poll_zwl(device, channel, timeout_ms, events);
      break;
    case Family::Kac67:
      status = poll_kac67(device, channel, timeout_ms, events);
      break;
    case Family::Jxt:
      status = poll_jxt(device, channel, timeout_ms, events);
      break;
    case Family::Wvk:
      status = poll_wvk(device, channel, timeout_ms, events);
      break;
  }
  // A device with nothing to report has still answered, so this status must not look like a failed
  // poll to the caller.
  return status == QELTA_ERR_NO_RECORDS ? QELTA_OK : status;
}

}  // namespace qelta::gateway
