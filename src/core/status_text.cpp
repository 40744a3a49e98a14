// A text for every status code the library returns (qeltaStatusText).
#include <cstdint>

#include "qelta.h"

namespace {

// Pairs a public status number with its English text. The table built from it is constant data, so
// lookups need no lock and work before any channel is opened.
struct StatusText {
  // Held as a plain int32_t, the type the export receives, so it is compared with the number a C
  // caller sees after a Status has been cast.
  int32_t code;
  // Points to a string literal, so an entry owns nothing and the pointer can be handed out
  // directly.
  const char* text;
};

// One entry a code. Where one number has several meanings, the text names each.
constexpr StatusText kTexts[] = {
    {QELTA_OK, "success"},
    {QELTA_ERR_DEVICE_ERROR,
     "the device answered status 0x01 (error; TKB, QV and ZWL devices also give their error value) - a KAC "
     "controller answers so to a wrong agent code; or, at open, a serial name that is not COM followed by a digit; or a "
     "V2T reader reported a failure without an error number"},
    {QELTA_ERR_TRANSFER,
     "transfer failed: the connection was not made or broke, or a send or receive failed; or a V2T reply with a "
     "result byte other than 0x00 and 0x01 (a wrong session key deciphers to one)"},
    {QELTA_ERR_NO_DATA,
     "nothing was received or written (a TCP peer that closed), or the reply is too short for the frame or the "
     "field read"},
    {QELTA_ERR_CHANNEL, "the channel is not open (closed, never opened) or the channel number is out of range"},
    {QELTA_ERR_END_BYTE, "the reply does not end with the frame's end byte (line noise, wrong protocol value)"},
    {QELTA_ERR_CRC,
     "the reply's CRC did not close after the re-reads (line noise, a wrong baud rate, a reply cut short); or a "
     "DLM reader, a QV controller or the typed TKB poll answered status 0x02, or an RF-SIM card reader status "
     "0x05"},
    {QELTA_ERR_STATUS_3, "the device answered status 0x03 (an RF-SIM card reader: 0x06)"},
    {QELTA_ERR_STATUS_4, "the device answered status 0x04 (an RF-SIM card reader: 0x07)"},
    {QELTA_ERR_DATA_TOO_LONG,
     "the data are longer than the frame or work area allows, negative or missing (nothing was sent); or a DLM "
     "reader answered status 0x05"},
    {QELTA_ERR_NO_RECORDS,
     "the poll reply holds no records (the device has no events queued), or no card answered an RF-SIM poll; or "
     "an RF-SIM card reader answered status 0x01"},
    {QELTA_ERR_ZWL_STATUS_4, "the ZWL unit answered status 0x04"},
    {QELTA_ERR_LIMIT, "a count or size is above its limit (nothing was sent); at open, the channel table is full"},
    {QELTA_ERR_RANGE,
     "a number is out of range (ZWL table number, setup answer, RF-SIM selector), or an RF-SIM card number is "
     "not hexadecimal (nothing was sent)"},
    {QELTA_ERR_NO_ANSWER, "no answer came before the wait ended"},
    {QELTA_ERR_MISSING_OUTPUT,
     "a null pointer was given where the export needs an output buffer, a count or a length (nothing was sent "
     "or written)"},
    {QELTA_ERR_READ_RESULT, "serial read: the completed read could not be fetched"},
    {QELTA_ERR_FILE_OPEN, "a file could not be opened, created or written"},
    {QELTA_ERR_TIMEOUT,
     "time-out: the TCP connect was not made in time (wrong address, nothing listening, a firewall), or a "
     "transfer was still pending when the time-out ran out"},
    {QELTA_ERR_WAIT, "the wait for a connect or a transfer failed"},
    {QELTA_ERR_WRITE_RESULT, "serial write: the completed write could not be fetched"},
    {QELTA_ERR_CARD_PIN_LENGTH, "the card and the PIN do not fit the card record (card length plus PIN above 14)"},
    {QELTA_ERR_NAME_LENGTH, "the name is longer than 16 characters"},
    {QELTA_ERR_SHORT_REPLY,
     "the reply is shorter than its header or than the length it announces, or a field that must be zero is not"},
    {QELTA_ERR_STATUS_2,
     "the device answered status 0x02; or an RF-SIM reply's XOR byte did not match after the re-reads"},
    {QELTA_ERR_ZWL_STATUS_2, "the ZWL unit answered status 0x02 (for example: not logged in, or a wrong password)"},
    {QELTA_ERR_V2T_NO_KEY,
     "V2T: no session key in this process yet (run dlmV2TFingerVeinStartEncrypt first); nothing was sent"},
    {QELTA_ERR_LOCK, "the channel-table lock was not obtained within 1000 ms"},
    {QELTA_ERR_UNLOCK, "releasing the channel-table lock failed"},
    {QELTA_ERR_OPEN,
     "the serial device did not open (missing, in use, no permission) or the socket could not be created"},
    {QELTA_ERR_PEER_CLOSED, "the peer closed the new TCP connection at once (it serves one client at a time?)"},
    {QELTA_ERR_ZERO_TRANSFER,
     "a serial transfer completed with zero bytes (no device answered on the line); or a master fingerprint "
     "reply of 14 bytes or fewer"},
    {QELTA_ERR_POLL_FAULT, "a fault was caught during a polling exchange"},
    {QELTA_ERR_DECODE_FAULT, "a fault was caught while decoding polled records"},
    {QELTA_ERR_RQF_NOTHING, "RQF transaction: nothing was received"},
    {QELTA_ERR_UNKNOWN_MODEL, "version: the model code is not in the model table"},
};

// A failed serial clear returns the platform's own error number as the status.
constexpr int32_t kLowestLibraryCode = 1001;
// The number alone does not show whether it came from a failed clear or from a reader, so the text
// names both sources. It is one fixed text for the whole range: the system's own message for the
// number is not looked up, and a caller who wants it must use the number itself.
constexpr const char* kPlatformText =
    "a platform error number from the serial port's clear (errno on POSIX, GetLastError on Windows), e.g. 9: "
    "the port is not open; or, from a V2T finger-vein reader (1..255), the reader's own error number";
// Also what a library code of 1001 or above yields when it has no entry in kTexts, so a new status
// code needs an entry there to get a meaningful text.
constexpr const char* kUnknownText = "unknown status code";

}  // namespace

// Searches the table first and falls back on a range test, so the result is never null, whatever
// number is passed. Every result is a string literal: the caller must not free or change it, and
// may keep the pointer while the library stays loaded.
extern "C" QELTA_API const char* QELTA_CALL qeltaStatusText(int32_t code) {
  // The first match wins, so a second entry with the same number would never be reached. That is
  // why QELTA_ERR_CRC, which stands for both Status::Crc and Status::DeviceStatus2Shared, has a
  // single entry whose text covers both meanings.
  for (const auto& entry : kTexts)
    if (entry.code == code) return entry.text;
  // Tested only after the table, so a listed code keeps its own text whatever its number. Both
  // ends are exclusive: an unlisted 1 or 1000 gets the platform text, while an unlisted 1001 or a
  // negative number falls through.
  if (code > 0 && code < kLowestLibraryCode) return kPlatformText;
  return kUnknownText;
}
