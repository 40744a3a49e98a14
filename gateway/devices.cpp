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
// The KAC frame variants' polls write at most this many records.
constexpr int32_t kVariantRecords = 255;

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
  std::vector<KacPollRecord> records(QELTA_KAC_POLL_RECORDS);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return kacPolling(d.address, poll_command(d, 0x00), records.data(), &count, channel, timeout_ms, d.record_format);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < QELTA_KAC_POLL_RECORDS; ++i) {
    const KacPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.event, sizeof r.event);
    if (r.head[0] != 0) e.kind = hex_field(r.head, sizeof r.head);
    e.card = card_text(reinterpret_cast<const uint8_t*>(r.card), sizeof r.card);
    e.door = hex_field(r.door, sizeof r.door);
    e.device_time = text_field(r.date_time, sizeof r.date_time);
    events.push_back(std::move(e));
  }
  return QELTA_OK;
}

// TKB and QV records: texts in the header's record structs.
Event text_event(const char* data, size_t data_size, const char (&time)[20], const char (&card)[20],
                 const char (&code)[10], const char (&kind)[10]) {
  Event e;
  e.data = text_field(data, data_size);
  e.device_time = text_field(time, sizeof time);
  e.card = card_text(reinterpret_cast<const uint8_t*>(card), sizeof card);
  e.code = hex_field(code, sizeof code);
  e.kind = hex_field(kind, sizeof kind);
  return e;
}

int32_t poll_tkb(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  static_assert(sizeof(QeltaTkbPollRecord) == QELTA_TKB_POLL_RECORD_SIZE);
  std::vector<QeltaTkbPollRecord> records(QELTA_TKB_POLL_RECORDS);
  int32_t count = 0, error = 0;
  const int32_t status =
      ksTKBPolling(channel, d.address, poll_command(d, 0x20), reinterpret_cast<char*>(records.data()), &count,
                   d.bcd_digits ? 1 : 0, d.extra_byte ? 1 : 0, &error, timeout_ms);
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < QELTA_TKB_POLL_RECORDS; ++i) {
    const QeltaTkbPollRecord& r = records[static_cast<size_t>(i)];
    events.push_back(text_event(r.data, sizeof r.data, r.time, r.card, r.value, r.kind));
  }
  return QELTA_OK;
}

int32_t poll_qv(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  static_assert(sizeof(QeltaQvPollRecord) == QELTA_QV_POLL_RECORD_SIZE);
  std::vector<QeltaQvPollRecord> records(QELTA_QV_POLL_RECORDS);
  int32_t count = 0, error = 0;
  const int32_t status = ksQVPolling(channel, d.address, poll_command(d, 0x01), reinterpret_cast<char*>(records.data()),
                                     &count, &error, timeout_ms);
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < QELTA_QV_POLL_RECORDS; ++i) {
    const QeltaQvPollRecord& r = records[static_cast<size_t>(i)];
    events.push_back(text_event(r.value, sizeof r.value, r.time, r.card, r.record, r.kind));
  }
  return QELTA_OK;
}

// The reader keeps its records until each is deleted, oldest first: the poll deletes nothing,
// the worker deletes them once they are stored, as the library's own poll would have.
constexpr int kDlmDeleteCard = 0x05, kDlmDeleteEvent = 0x00;

int32_t poll_dlm(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::array<DlmPollRecord, QELTA_DLM_POLL_RECORDS> records{};
  int32_t count = 0;
  const int32_t status = qeltaDlmPollRecords(channel, d.address, records.data(), &count, timeout_ms);
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < QELTA_DLM_POLL_RECORDS; ++i) {
    const DlmPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.key, sizeof r.key);
    e.card = card_text(r.card, sizeof r.card);
    e.acknowledgement = e.code < 10 ? kDlmDeleteCard : kDlmDeleteEvent;
    events.push_back(std::move(e));  // the reader keeps no clock: only the host time applies
  }
  return QELTA_OK;
}

int32_t acknowledge_dlm(const Device& d, int32_t channel, uint32_t timeout_ms, int command) {
  return command == kDlmDeleteCard ? dlmDelOneCard(channel, d.address, 0, timeout_ms)
                                   : dlmDelOntEvent(channel, d.address, 0, timeout_ms);
}

int32_t poll_kac67(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<Kac67PollRecord> records(kVariantRecords);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return kac67Polling(d.address, poll_command(d, 0x20), records.data(), &count, channel, timeout_ms, 0);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < kVariantRecords; ++i) {
    const Kac67PollRecord& r = records[static_cast<size_t>(i)];
    Event e;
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
  std::vector<JxtPollRecord> records(kVariantRecords);
  int32_t count = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return ksJXTPolling(channel, d.address, poll_command(d, 0x20), records.data(), &count, 0, timeout_ms);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < kVariantRecords; ++i) {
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
  std::vector<WvkPollRecord> records(kVariantRecords);
  int32_t count = 0, extra = 0;
  const int32_t status = with_agent_code(channel, d.agent_code, [&] {
    return wvkPolling(d.address, poll_command(d, 0x20), records.data(), &count, channel, timeout_ms,
                      d.packed_digits ? 1 : 0, &extra);
  });
  if (status != QELTA_OK) return status;
  for (int32_t i = 0; i < count && i < kVariantRecords; ++i) {
    const WvkPollRecord& r = records[static_cast<size_t>(i)];
    Event e;
    e.code = hex_field(r.code, sizeof r.code);
    // "20130517083059" in the same form as the other families' device times.
    const std::string t = text_field(r.date_time, sizeof r.date_time);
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

// The ZWL receive path, the one place that reads what a unit sends of its own accord: one
// pushed frame with records per poll (the unit pushes the next only once this one is
// acknowledged, after its events are stored); frames without records (door status words, user
// dumps) are acknowledged at once. A poll that waits in vain finds no events, not a fault.
constexpr int kZwlFramesPerPoll = 8;

int32_t poll_zwl(const Device& d, int32_t channel, uint32_t timeout_ms, std::vector<Event>& events) {
  std::vector<QeltaZwlEventRecord> records(255);
  for (int frame = 0; frame < kZwlFramesPerPoll; ++frame) {
    int32_t count = 0, sequence = 0, command = 0;
    uint32_t error = 0;
    const int32_t status = qeltaZwlReceivePushed(channel, d.record_layout, records.data(), &count, &sequence, &command,
                                                 &error, timeout_ms);
    if (status == QELTA_ERR_TIMEOUT) return QELTA_OK;
    if (status == QELTA_ERR_NO_RECORDS) {
      if (const int32_t acknowledged = ksReceiveACK(channel, sequence); acknowledged != QELTA_OK) return acknowledged;
      continue;
    }
    if (status != QELTA_OK) return status;
    for (int32_t i = 0; i < count && i < 255; ++i) {
      const QeltaZwlEventRecord& r = records[static_cast<size_t>(i)];
      Event e;
      e.code = hex_field(r.event_type, sizeof r.event_type);
      e.card = text_field(r.card, sizeof r.card);
      e.device_time = text_field(r.date_time, sizeof r.date_time);
      e.data = text_field(r.value, sizeof r.value);
      e.acknowledgement = i + 1 == count ? sequence : kAcknowledgedWithFrame;
      events.push_back(std::move(e));
    }
    return QELTA_OK;
  }
  return QELTA_OK;
}

int32_t acknowledge_zwl(const Device&, int32_t channel, uint32_t, int sequence) {
  return ksReceiveACK(channel, sequence);
}

int32_t clock_kac(const Device& d, int32_t channel, uint32_t timeout_ms, const char* date, const char* time) {
  return with_agent_code(channel, d.agent_code,
                         [&] { return kacSetDateTime(d.address, date, time, channel, timeout_ms); });
}

int32_t clock_kac67(const Device& d, int32_t channel, uint32_t timeout_ms, const char* date, const char* time) {
  return with_agent_code(channel, d.agent_code,
                         [&] { return kac67SetDateTime(d.address, date, time, channel, timeout_ms); });
}

int32_t clock_tkb(const Device& d, int32_t channel, uint32_t timeout_ms, const char* date, const char* time) {
  int32_t error = 0;
  return ksTKBWriteTime(channel, d.address, date, time, &error, timeout_ms);
}

int32_t clock_qv(const Device& d, int32_t channel, uint32_t timeout_ms, const char* date, const char* time) {
  int32_t error = 0;
  return ksQVSetTime(channel, d.address, date, time, &error, timeout_ms);
}

int32_t clock_zwl(const Device&, int32_t channel, uint32_t timeout_ms, const char* date, const char* time) {
  uint32_t error = 0;
  return ksWriteZWLDateTime(channel, date, time, &error, timeout_ms);
}

}  // namespace

std::vector<uint8_t> hex_bytes(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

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

const std::vector<FamilyRow>& family_rows() {
  // name, KAC frame, highest address the frame carries, own socket, session, clock, poll, keys
  // of its own. QV controllers speak the TKB frame (a 16-bit address); a ZWL unit needs no
  // address (an optional one is a byte).
  static const std::vector<FamilyRow> rows = {
      {Family::Kac,
       "kac",
       true,
       QELTA_KAC_ADDRESS_MAX,
       false,
       false,
       clock_kac,
       poll_kac,
       {{"record_format", 1, 3, &Device::record_format, nullptr}}},
      {Family::Tkb,
       "tkb",
       false,
       QELTA_TKB_ADDRESS_MAX,
       false,
       false,
       clock_tkb,
       poll_tkb,
       {{"bcd_digits", 0, 0, nullptr, &Device::bcd_digits}, {"extra_byte", 0, 0, nullptr, &Device::extra_byte}}},
      {Family::Qv, "qv", false, QELTA_QV_ADDRESS_MAX, false, false, clock_qv, poll_qv, {}},
      {Family::Dlm, "dlm", false, QELTA_DLM_ADDRESS_MAX, false, false, nullptr, poll_dlm, {}, acknowledge_dlm, true},
      {Family::Zwl,
       "zwl",
       false,
       255,
       true,
       true,
       clock_zwl,
       poll_zwl,
       {{"login_kind", 0, 255, &Device::login_kind, nullptr}, {"record_layout", 0, 3, &Device::record_layout, nullptr}},
       acknowledge_zwl,
       false},
      {Family::Kac67, "kac67", true, QELTA_VARIANT_ADDRESS_MAX, false, false, clock_kac67, poll_kac67, {}},
      {Family::Jxt, "jxt", true, QELTA_VARIANT_ADDRESS_MAX, false, false, nullptr, poll_jxt, {}},
      {Family::Wvk,
       "wvk",
       true,
       QELTA_VARIANT_ADDRESS_MAX,
       false,
       false,
       nullptr,
       poll_wvk,
       {{"packed_digits", 0, 0, nullptr, &Device::packed_digits}}},
  };
  return rows;
}

const FamilyRow& family_row(Family family) {
  for (const auto& row : family_rows())
    if (row.family == family) return row;
  return family_rows().front();
}

const FamilyRow* find_family(const std::string& name) {
  for (const auto& row : family_rows())
    if (name == row.name) return &row;
  return nullptr;
}

namespace {

class LibraryIo : public ChannelIo {
 public:
  LibraryIo(const Channel& channel, int serial_slot)
      : channel_(channel), serial_slot_(serial_slot), unit_(family_row(channel.devices.front().family).unit_socket) {}

  int32_t open() override {
    int32_t status = QELTA_OK;
    if (channel_.is_tcp()) {
      status = unit_ ? ksZWLOpenSocket(&id_, channel_.host.c_str(), channel_.port, kConnectTimeoutMs)
                     : ksTKBOpenChannelEX(&id_, channel_.host.c_str(), channel_.port, 0, kConnectTimeoutMs);
    } else {
      status = qeltaSetSerialPortPath(serial_slot_, channel_.serial.c_str());
      const std::string name = "COM" + std::to_string(serial_slot_);
      if (status == QELTA_OK) status = qeltaOpenChannel(&id_, name.c_str(), channel_.baud);
    }
    if (status != QELTA_OK) id_ = 0;
    return status;
  }

  void close() override {
    clear_agent_code(id_);
    if (unit_)
      ksZWLCloseSocket(id_);
    else
      qeltaCloseChannel(id_);
    id_ = 0;
  }

  int32_t begin_session(const Device& d, uint32_t timeout_ms) override {
    uint32_t error = 0;
    return ksLoginZWL(id_, d.login_kind, d.password.value.c_str(), &error, timeout_ms);
  }

  void end_session(const Device& d, uint32_t timeout_ms) override {
    uint32_t error = 0;
    ksLogoutZWL(id_, d.login_kind, &error, timeout_ms);
  }

  int32_t set_clock(const Device& d, uint32_t timeout_ms, const std::tm& now) override {
    if (family_row(d.family).set_clock == nullptr) return QELTA_OK;
    // A ZWL unit may push a frame at any moment it is idle, and a frame that came while the
    // request waited would pass for its reply: its clock is set while the gateway holds one of
    // its frames unacknowledged, since the unit pushes nothing more until it hears of it.
    if (unit_) {
      clock_wanted_ = now;
      return QELTA_OK;
    }
    return write_clock(d, timeout_ms, now);
  }

  int32_t poll(const Device& d, uint32_t timeout_ms, std::vector<Event>& events) override {
    const int32_t status = family_row(d.family).poll(d, id_, timeout_ms, events);
    if (status == QELTA_OK && unit_ && clock_wanted_ && !events.empty()) {
      const std::tm now = *clock_wanted_;
      clock_wanted_.reset();
      return write_clock(d, timeout_ms, now);
    }
    return status == QELTA_ERR_NO_RECORDS ? QELTA_OK : status;
  }

  int32_t acknowledge(const Device& d, uint32_t timeout_ms, int acknowledgement) override {
    const AcknowledgeCall call = family_row(d.family).acknowledge;
    return call == nullptr ? QELTA_OK : call(d, id_, timeout_ms, acknowledgement);
  }

  Drained drain(uint32_t quiet_ms, uint32_t budget_ms) override {
    std::vector<uint8_t> buffer(4097);
    Drained out;
    for (uint32_t spent = 0; spent < budget_ms; spent += quiet_ms) {
      int32_t length = 4096;
      const int32_t status = qeltaReadData(id_, buffer.data(), &length, quiet_ms);
      // A read of a TCP channel that gives nothing at once: the peer has closed.
      if (status == QELTA_ERR_NO_DATA && channel_.is_tcp()) out.peer_closed = true;
      if (status != QELTA_OK || length <= 0) break;
      out.bytes += length;
    }
    return out;
  }

  int32_t id() const override { return id_; }

 private:
  const Channel& channel_;
  const int serial_slot_;
  int32_t write_clock(const Device& d, uint32_t timeout_ms, const std::tm& now) {
    char date[48], time[48];
    std::snprintf(date, sizeof date, "%04d%02d%02d%d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_wday);
    std::snprintf(time, sizeof time, "%02d%02d%02d", now.tm_hour, now.tm_min, now.tm_sec);
    return family_row(d.family).set_clock(d, id_, timeout_ms, date, time);
  }

  const bool unit_;
  int32_t id_ = 0;
  std::optional<std::tm> clock_wanted_;  // a ZWL unit's clock, set with its next frame
};

}  // namespace

std::unique_ptr<ChannelIo> library_io(const Channel& channel, int serial_slot) {
  return std::make_unique<LibraryIo>(channel, serial_slot);
}

}  // namespace qelta::gateway
