// The status vocabulary: for every code the library returns, its header name, its class (what a
// host does next) and its texts: one that names every meaning of the number, and the one that
// fits a family where the number means something of its own there.
#include <cstdint>

#include "qelta.h"

namespace {

struct StatusEntry {
  int32_t code;
  const char* name;
  int32_t cls;
  const char* text;  // every meaning of the number
};

#define QELTA_ENTRY(c, cls, text) \
  { c, #c, cls, text }

// One entry a code. Where one number has several meanings, the text names each.
constexpr StatusEntry kEntries[] = {
    QELTA_ENTRY(QELTA_OK, QELTA_CLASS_OK, "success"),
    QELTA_ENTRY(QELTA_ERR_DEVICE_ERROR, QELTA_CLASS_DEVICE,
                "the device answered status 0x01 (error; TKB, QV and ZWL devices also give their error value) - a "
                "KAC controller answers so to a wrong agent code; or, at open, a serial name that is not COM "
                "followed by a digit; or a V2T reader reported a failure without an error number"),
    QELTA_ENTRY(QELTA_ERR_TRANSFER, QELTA_CLASS_CHANNEL,
                "transfer failed: the connection was not made or broke, or a send or receive failed; or a V2T "
                "reply with a result byte other than 0x00 and 0x01 (a wrong session key deciphers to one)"),
    QELTA_ENTRY(QELTA_ERR_NO_DATA, QELTA_CLASS_LINE,
                "nothing was received or written (a TCP peer that closed), or the reply is too short for the "
                "frame or the field read"),
    QELTA_ENTRY(QELTA_ERR_CHANNEL, QELTA_CLASS_REFUSED,
                "the channel is not open (closed, never opened) or the channel number is out of range"),
    QELTA_ENTRY(QELTA_ERR_END_BYTE, QELTA_CLASS_LINE,
                "the reply does not end with the frame's end byte (line noise, wrong protocol value)"),
    QELTA_ENTRY(QELTA_ERR_CRC, QELTA_CLASS_LINE,
                "the reply's CRC did not close after the re-reads (line noise, a wrong baud rate, a reply cut "
                "short); or a DLM reader, a QV controller or the typed TKB poll answered status 0x02, or an RF-SIM "
                "card reader status 0x05"),
    QELTA_ENTRY(QELTA_ERR_STATUS_3, QELTA_CLASS_DEVICE,
                "the device answered status 0x03 (an RF-SIM card reader: 0x06; a KAC67 relay action of an "
                "unlisted kind)"),
    QELTA_ENTRY(QELTA_ERR_STATUS_4, QELTA_CLASS_DEVICE,
                "the device answered status 0x04 (an RF-SIM card reader: 0x07)"),
    QELTA_ENTRY(QELTA_ERR_DATA_TOO_LONG, QELTA_CLASS_REFUSED,
                "the data are longer than the frame or work area allows, negative or missing (nothing was sent); "
                "or a DLM reader answered status 0x05"),
    QELTA_ENTRY(QELTA_ERR_NO_RECORDS, QELTA_CLASS_DEVICE,
                "the poll reply holds no records (the device has no events queued), or no card answered an RF-SIM "
                "poll; or an RF-SIM card reader answered status 0x01"),
    QELTA_ENTRY(QELTA_ERR_ZWL_STATUS_4, QELTA_CLASS_DEVICE, "the ZWL unit answered status 0x04"),
    QELTA_ENTRY(QELTA_ERR_LIMIT, QELTA_CLASS_REFUSED,
                "a count or size is above its limit (nothing was sent); at open, the channel table is full"),
    QELTA_ENTRY(QELTA_ERR_RANGE, QELTA_CLASS_REFUSED,
                "a number is out of range (ZWL table number, setup answer, RF-SIM selector), or an RF-SIM card "
                "number is not hexadecimal (nothing was sent)"),
    QELTA_ENTRY(QELTA_ERR_NO_ANSWER, QELTA_CLASS_LINE, "no answer came before the wait ended"),
    QELTA_ENTRY(QELTA_ERR_MISSING_OUTPUT, QELTA_CLASS_REFUSED,
                "a null pointer was given where the export needs an output buffer, a count or a length (nothing "
                "was sent or written)"),
    QELTA_ENTRY(QELTA_ERR_READ_RESULT, QELTA_CLASS_CHANNEL, "serial read: the completed read could not be fetched"),
    QELTA_ENTRY(QELTA_ERR_FILE_OPEN, QELTA_CLASS_REFUSED, "a file could not be opened, created or written"),
    QELTA_ENTRY(QELTA_ERR_TIMEOUT, QELTA_CLASS_LINE,
                "time-out: the TCP connect was not made in time (wrong address, nothing listening, a firewall), "
                "or a transfer was still pending when the time-out ran out (no device answers at that address)"),
    QELTA_ENTRY(QELTA_ERR_WAIT, QELTA_CLASS_CHANNEL, "the wait for a connect or a transfer failed"),
    QELTA_ENTRY(QELTA_ERR_WRITE_RESULT, QELTA_CLASS_CHANNEL, "serial write: the completed write could not be fetched"),
    QELTA_ENTRY(QELTA_ERR_CARD_PIN_LENGTH, QELTA_CLASS_REFUSED,
                "the card and the PIN do not fit the card record (card length plus PIN above 14)"),
    QELTA_ENTRY(QELTA_ERR_NAME_LENGTH, QELTA_CLASS_REFUSED, "the name is longer than 16 characters"),
    QELTA_ENTRY(QELTA_ERR_SHORT_REPLY, QELTA_CLASS_LINE,
                "the reply is shorter than its header or than the length it announces, or a field that must be "
                "zero is not"),
    QELTA_ENTRY(QELTA_ERR_STATUS_2, QELTA_CLASS_DEVICE,
                "the device answered status 0x02; or an RF-SIM reply's XOR byte did not match after the re-reads"),
    QELTA_ENTRY(QELTA_ERR_ZWL_STATUS_2, QELTA_CLASS_DEVICE,
                "the ZWL unit answered status 0x02 (for example: not logged in, or a wrong password)"),
    QELTA_ENTRY(QELTA_ERR_V2T_NO_KEY, QELTA_CLASS_REFUSED,
                "V2T: no session key in this process yet (run dlmV2TFingerVeinStartEncrypt first); nothing was "
                "sent"),
    QELTA_ENTRY(QELTA_ERR_LOCK, QELTA_CLASS_REFUSED, "the channel-table lock was not obtained within 1000 ms"),
    QELTA_ENTRY(QELTA_ERR_UNLOCK, QELTA_CLASS_REFUSED, "releasing the channel-table lock failed"),
    QELTA_ENTRY(QELTA_ERR_OPEN, QELTA_CLASS_CHANNEL,
                "the serial device did not open (missing, in use, no permission) or the socket could not be "
                "created"),
    QELTA_ENTRY(QELTA_ERR_PEER_CLOSED, QELTA_CLASS_CHANNEL,
                "the peer closed the new TCP connection at once (it serves one client at a time?)"),
    QELTA_ENTRY(QELTA_ERR_ZERO_TRANSFER, QELTA_CLASS_CHANNEL,
                "a serial transfer completed with zero bytes (no device answered on the line); or a master "
                "fingerprint reply of 14 bytes or fewer"),
    QELTA_ENTRY(QELTA_ERR_POLL_FAULT, QELTA_CLASS_LINE, "a fault was caught during a polling exchange"),
    QELTA_ENTRY(QELTA_ERR_DECODE_FAULT, QELTA_CLASS_LINE, "a fault was caught while decoding polled records"),
    QELTA_ENTRY(QELTA_ERR_RQF_NOTHING, QELTA_CLASS_LINE, "RQF transaction: nothing was received"),
    QELTA_ENTRY(QELTA_ERR_UNKNOWN_MODEL, QELTA_CLASS_DEVICE, "version: the model code is not in the model table"),
};

#undef QELTA_ENTRY

// The texts a number has in one family, where they differ from the text that names every meaning.
struct FamilyText {
  int32_t code;
  int32_t family;
  // Points to a string literal, so an entry owns nothing and the pointer can be handed out
  // directly.
  const char* text;
};

// Stands for every family that has no entry of its own for the code (QELTA_FAMILY_ANY excepted).
constexpr int32_t kOtherFamilies = -1;

constexpr FamilyText kFamilyTexts[] = {
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_CHANNEL, "at open: the serial name is not COM followed by a digit"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_KAC,
     "the controller answered status 0x01 (error): a wrong agent code (check it against the controller's), or a "
     "request it refuses"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_KAC67, "the controller answered status 0x01 (error)"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_JXT, "the unit answered status 0x01 (error)"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_WVK, "the unit answered status 0x01 (error)"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_DLM, "the reader answered status 0x01 (error)"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_RFSIM, "the reader answered status 0x01 (error)"},
    {QELTA_ERR_DEVICE_ERROR, QELTA_FAMILY_V2T, "the finger-vein reader reported a failure without an error number"},
    {QELTA_ERR_DEVICE_ERROR, kOtherFamilies, "the device answered status 0x01 (error); its error value says why"},
    {QELTA_ERR_TRANSFER, QELTA_FAMILY_V2T,
     "a reply with a result byte other than 0x00 and 0x01 (a wrong session key deciphers to one), or the "
     "connection broke"},
    {QELTA_ERR_TRANSFER, kOtherFamilies,
     "transfer failed: the connection was not made (nothing listens at that address and port) or broke, or a send "
     "or receive failed"},
    {QELTA_ERR_CRC, QELTA_FAMILY_TKB,
     "the reply's CRC did not close after the re-reads (line noise, a wrong baud rate, a reply cut short); from "
     "the typed poll: status 0x02"},
    {QELTA_ERR_CRC, QELTA_FAMILY_QV, "the controller answered status 0x02"},
    {QELTA_ERR_CRC, QELTA_FAMILY_DLM, "the reader answered status 0x02"},
    {QELTA_ERR_CRC, QELTA_FAMILY_RFSIM, "the card reader answered status 0x05"},
    {QELTA_ERR_CRC, kOtherFamilies,
     "the reply's CRC did not close after the re-reads (line noise, a wrong baud rate, a reply cut short, or "
     "next to nothing received: a TCP peer that closed)"},
    {QELTA_ERR_STATUS_3, QELTA_FAMILY_RFSIM, "the card reader answered status 0x06"},
    {QELTA_ERR_STATUS_3, QELTA_FAMILY_KAC67,
     "the controller answered status 0x03, or a relay action of an unlisted kind was asked for"},
    {QELTA_ERR_STATUS_3, kOtherFamilies, "the device answered status 0x03"},
    {QELTA_ERR_STATUS_4, QELTA_FAMILY_RFSIM, "the card reader answered status 0x07"},
    {QELTA_ERR_STATUS_4, kOtherFamilies, "the device answered status 0x04"},
    {QELTA_ERR_DATA_TOO_LONG, QELTA_FAMILY_DLM,
     "the data are longer than the frame allows (nothing was sent), or the reader answered status 0x05"},
    {QELTA_ERR_DATA_TOO_LONG, kOtherFamilies,
     "the data are longer than the frame or work area allows, negative or missing (nothing was sent)"},
    {QELTA_ERR_NO_RECORDS, QELTA_FAMILY_RFSIM, "no card answered the poll, or the card reader answered status 0x01"},
    {QELTA_ERR_NO_RECORDS, QELTA_FAMILY_KAC67, "no records: the memory read was answered with another count"},
    {QELTA_ERR_NO_RECORDS, kOtherFamilies, "the poll reply holds no records (the device has no events queued)"},
    {QELTA_ERR_TIMEOUT, QELTA_FAMILY_CHANNEL,
     "time-out: the TCP connect was not made in time (a wrong IP address or port, nothing listening, a firewall)"},
    {QELTA_ERR_TIMEOUT, kOtherFamilies,
     "time-out: nothing answered in time (no device at that address, the device off the line, or a TCP peer that "
     "no longer answers)"},
    {QELTA_ERR_STATUS_2, QELTA_FAMILY_RFSIM, "the reply's XOR byte did not match after the re-reads"},
    {QELTA_ERR_STATUS_2, kOtherFamilies, "the device answered status 0x02"},
    {QELTA_ERR_ZERO_TRANSFER, QELTA_FAMILY_KAC,
     "a serial transfer completed with zero bytes (no device answered on the line), or a master fingerprint "
     "reply of 14 bytes or fewer"},
    {QELTA_ERR_ZERO_TRANSFER, kOtherFamilies,
     "a serial transfer completed with zero bytes (no device answered on the line)"},
};

// A failed serial clear returns the platform's own error number as the status; a V2T reader
// returns its own error number (1..255) the same way.
constexpr int32_t kLowestLibraryCode = 1001;
constexpr const char* kPlatformName = "QELTA_ERR_PLATFORM";
constexpr const char* kPlatformText =
    "a platform error number from the serial port's clear (errno on POSIX, GetLastError on Windows), e.g. 9: "
    "the port is not open; or, from a V2T finger-vein reader (1..255), the reader's own error number";
constexpr const char* kPlatformChannelText =
    "a platform error number from the serial port's clear (errno on POSIX, GetLastError on Windows), e.g. 9: "
    "the port is not open";
constexpr const char* kV2TReaderText = "the finger-vein reader's own error number";
constexpr const char* kUnknownName = "QELTA_ERR_UNKNOWN";
// Also what a library code of 1001 or above yields when it has no entry in kTexts, so a new status
// code needs an entry there to get a meaningful text.
constexpr const char* kUnknownText = "unknown status code";

bool platform_number(int32_t code) { return code > 0 && code < kLowestLibraryCode; }

const StatusEntry* entry_for(int32_t code) {
  for (const auto& entry : kEntries)
    if (entry.code == code) return &entry;
  return nullptr;
}

}  // namespace

extern "C" QELTA_API const char* QELTA_CALL qeltaStatusText(int32_t code) {
  if (const auto* entry = entry_for(code)) return entry->text;
  return platform_number(code) ? kPlatformText : kUnknownText;
}

extern "C" QELTA_API const char* QELTA_CALL qeltaStatusName(int32_t code) {
  if (const auto* entry = entry_for(code)) return entry->name;
  return platform_number(code) ? kPlatformName : kUnknownName;
}

extern "C" QELTA_API int32_t QELTA_CALL qeltaStatusClass(int32_t code) {
  if (const auto* entry = entry_for(code)) return entry->cls;
  // A serial clear that failed: the port is not usable as it is.
  return platform_number(code) ? QELTA_CLASS_CHANNEL : QELTA_CLASS_LINE;
}

extern "C" QELTA_API const char* QELTA_CALL qeltaStatusClassName(int32_t cls) {
  switch (cls) {
    case QELTA_CLASS_OK:
      return "ok";
    case QELTA_CLASS_REFUSED:
      return "refused";
    case QELTA_CLASS_LINE:
      return "line";
    case QELTA_CLASS_DEVICE:
      return "device";
    case QELTA_CLASS_CHANNEL:
      return "channel";
    default:
      return "unknown";
  }
}

extern "C" QELTA_API const char* QELTA_CALL qeltaStatusTextFor(int32_t code, int32_t family) {
  const bool known_family = family > QELTA_FAMILY_ANY && family <= QELTA_FAMILY_WVK;
  const char* others = nullptr;
  for (const auto& t : kFamilyTexts) {
    if (t.code != code) continue;
    if (t.family == family) return t.text;
    if (t.family == kOtherFamilies) others = t.text;
  }
  if (known_family && others != nullptr) return others;
  if (platform_number(code) && known_family)
    return family == QELTA_FAMILY_V2T && code <= 255 ? kV2TReaderText : kPlatformChannelText;
  return qeltaStatusText(code);
}
