// Status codes inside the library. The numbers are the public ones of qelta.h; an exchange
// returns Status and the export casts it to int32_t at the C boundary.
#pragma once

#include <cstdint>

#include "qelta.h"

namespace qelta::core {

enum class Status : int32_t {
  Ok = QELTA_OK,
  DeviceError = QELTA_ERR_DEVICE_ERROR,  // status byte 0x01
  Transfer = QELTA_ERR_TRANSFER,
  NoData = QELTA_ERR_NO_DATA,
  Channel = QELTA_ERR_CHANNEL,
  EndByte = QELTA_ERR_END_BYTE,
  Crc = QELTA_ERR_CRC,  // the reply's CRC did not close within the re-reads
  // Status byte 0x02 of the DLM readers, the QV controllers and the typed TKB poll: these
  // devices' answer shares the CRC code's number.
  DeviceStatus2Shared = QELTA_ERR_CRC,
  DeviceStatus3 = QELTA_ERR_STATUS_3,
  DeviceStatus4 = QELTA_ERR_STATUS_4,
  DataTooLong = QELTA_ERR_DATA_TOO_LONG,
  NoRecords = QELTA_ERR_NO_RECORDS,
  UnitStatus4 = QELTA_ERR_ZWL_STATUS_4,  // ZWL unit status byte 0x04
  Limit = QELTA_ERR_LIMIT,
  Range = QELTA_ERR_RANGE,
  NoAnswer = QELTA_ERR_NO_ANSWER,
  MissingOutput = QELTA_ERR_MISSING_OUTPUT,  // a null output, count or length pointer
  ReadResult = QELTA_ERR_READ_RESULT,
  FileOpen = QELTA_ERR_FILE_OPEN,
  Timeout = QELTA_ERR_TIMEOUT,
  Wait = QELTA_ERR_WAIT,
  WriteResult = QELTA_ERR_WRITE_RESULT,
  CardPinLength = QELTA_ERR_CARD_PIN_LENGTH,
  NameLength = QELTA_ERR_NAME_LENGTH,
  ShortReply = QELTA_ERR_SHORT_REPLY,
  DeviceStatus2 = QELTA_ERR_STATUS_2,
  UnitStatus2 = QELTA_ERR_ZWL_STATUS_2,  // ZWL unit status byte 0x02
  SessionKey = QELTA_ERR_V2T_NO_KEY,     // no V2T session key to encipher or decipher with
  Lock = QELTA_ERR_LOCK,
  Unlock = QELTA_ERR_UNLOCK,
  Open = QELTA_ERR_OPEN,
  PeerClosed = QELTA_ERR_PEER_CLOSED,
  ZeroTransfer = QELTA_ERR_ZERO_TRANSFER,
  PollFault = QELTA_ERR_POLL_FAULT,
  DecodeFault = QELTA_ERR_DECODE_FAULT,
  RqfNothing = QELTA_ERR_RQF_NOTHING,
  UnknownModel = QELTA_ERR_UNKNOWN_MODEL,
};

constexpr int32_t code(Status s) { return static_cast<int32_t>(s); }
constexpr bool ok(Status s) { return s == Status::Ok; }

}  // namespace qelta::core
