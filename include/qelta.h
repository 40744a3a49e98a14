/* qelta: device-access library of the access-control system.
 *
 * One header for every export. Every function returns a signed 32-bit status code (QELTA_OK or
 * one of the QELTA_ERR_ codes below) and takes 32-bit arguments only. Channels are named by a
 * ChannelId in the low 16 bits of a 32-bit argument: 1..255 are serial ports (COM1..COM255),
 * 257..2303 are TCP connections.
 *
 * Buffers belong to the caller and are used only during the call. Reply buffers must hold one
 * byte more than the capacity passed, since the byte after the received data is set to 0.
 * A channel carries one exchange at a time: use each channel from one thread at a time.
 */
#ifndef QELTA_H
#define QELTA_H

#include <stdint.h>

#if defined(_WIN32)
#define QELTA_CALL __stdcall
#if defined(QELTA_BUILDING)
#define QELTA_API __declspec(dllexport)
#else
#define QELTA_API __declspec(dllimport)
#endif
#else
#define QELTA_CALL
#define QELTA_API __attribute__((visibility("default")))
#endif

/* ---- Status codes ------------------------------------------------------------------------ */
#define QELTA_OK 0
#define QELTA_ERR_DEVICE_ERROR 1001     /* device status 0x01 ("error"); bad serial port name */
#define QELTA_ERR_TRANSFER 1002         /* transfer or connection failure */
#define QELTA_ERR_NO_DATA 1003          /* nothing received or written; reply too short */
#define QELTA_ERR_CHANNEL 1004          /* channel not open or out of range */
#define QELTA_ERR_END_BYTE 1005         /* reply does not end with the frame's end byte */
#define QELTA_ERR_CRC 1006              /* reply CRC wrong after the re-reads */
#define QELTA_ERR_STATUS_3 1007         /* device status byte 0x03 */
#define QELTA_ERR_STATUS_4 1008         /* device status byte 0x04 */
#define QELTA_ERR_DATA_TOO_LONG 1009    /* request data longer than the frame or work area allows */
#define QELTA_ERR_NO_RECORDS 1010       /* poll or record reply without records */
#define QELTA_ERR_ZWL_STATUS_4 1011     /* ZWL status byte 0x04 */
#define QELTA_ERR_LIMIT 1012            /* count or size above a limit (nothing sent); also a full
                                           channel table at open */
#define QELTA_ERR_RANGE 1013            /* number out of range (ZWL table number, setup answer) */
#define QELTA_ERR_NO_ANSWER 1014        /* no answer before the wait ended */
#define QELTA_ERR_READ_RESULT 1022      /* serial read: the completed read could not be fetched */
#define QELTA_ERR_FILE_OPEN 1023        /* a file does not open */
#define QELTA_ERR_TIMEOUT 1025          /* time-out: connect not made, or transfer still pending */
#define QELTA_ERR_WAIT 1026             /* the wait for a connect or a transfer failed */
#define QELTA_ERR_WRITE_RESULT 1032     /* serial write: the completed write could not be fetched */
#define QELTA_ERR_CARD_PIN_LENGTH 1101  /* card length plus PIN length above 14 */
#define QELTA_ERR_NAME_LENGTH 1102      /* name length above 16 */
#define QELTA_ERR_SHORT_REPLY 1103      /* reply shorter than its header, or a zero field is not */
#define QELTA_ERR_STATUS_2 1106         /* device status byte 0x02 */
#define QELTA_ERR_ZWL_STATUS_2 1109     /* ZWL status byte 0x02 */
#define QELTA_ERR_LOCK 1125             /* the channel-table lock was not obtained in 1000 ms */
#define QELTA_ERR_UNLOCK 1126           /* releasing the channel-table lock failed */
#define QELTA_ERR_OPEN 1201             /* opening the serial device or creating the socket failed */
#define QELTA_ERR_PEER_CLOSED 1202      /* the peer closed the new TCP connection at once */
#define QELTA_ERR_ZERO_TRANSFER 2225    /* a serial transfer completed with zero bytes */
#define QELTA_ERR_POLL_FAULT 4444       /* a fault was caught during a polling exchange */
#define QELTA_ERR_DECODE_FAULT 4445     /* a fault was caught while decoding polled records */
#define QELTA_ERR_RQF_NOTHING 9001      /* RQF transaction: nothing received */
#define QELTA_ERR_UNKNOWN_MODEL 10007   /* version: model code not in the model table */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Channels ------------------------------------------------------------------------------
 * Names: "COMn" (any letter case; the fourth character must be a digit, else 1001) opens a
 * serial port at the given baud rate, 8N1; any other name is a dotted IPv4 address (no host-name
 * lookup) and the number is the TCP port. Names are cut to 16 characters. On POSIX, COMn is
 * /dev/ttyS<n-1> unless qeltaSetSerialPortPath mapped it elsewhere.
 * Open: 0, 1001, 1002 (not connected), 1012 (channel table full), 1025 (connect time-out),
 * 1026, 1125, 1201 (device or socket not opened), 1202 (connect mode 2: peer closed at once).
 * Connect mode 2 waits 1000 ms to see that the peer keeps the connection. The ChannelId is
 * written only on success. Close and the protocol get/set pause 100 ms first.
 * Close: 0; 1002 for a serial slot that is not open or a socket slot never used; 1004 for a
 * closed socket slot or an id of 2304 and above. */
QELTA_API int32_t QELTA_CALL qeltaOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
QELTA_API int32_t QELTA_CALL ksQVOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
QELTA_API int32_t QELTA_CALL ksTKBOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
QELTA_API int32_t QELTA_CALL dlmOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
QELTA_API int32_t QELTA_CALL ksTKBOpenChannelEX(int32_t* channel, const char* name, int32_t port_or_baud,
                                                int32_t connect_mode, uint32_t connect_timeout_ms);
QELTA_API int32_t QELTA_CALL kacOpenChannel(const char* name, int32_t port_or_baud, int32_t* channel);
QELTA_API int32_t QELTA_CALL kacOpenChannelEX(const char* name, int32_t port_or_baud, int32_t connect_mode,
                                              int32_t* channel, uint32_t connect_timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaCloseChannel(int32_t channel);
QELTA_API int32_t QELTA_CALL kacCloseChannel(int32_t channel);
QELTA_API int32_t QELTA_CALL ksQVCloseChannel(int32_t channel);
QELTA_API int32_t QELTA_CALL ksTKBCloseChannel(int32_t channel);
QELTA_API int32_t QELTA_CALL ksZWLCloseSocket(int32_t channel);
QELTA_API int32_t QELTA_CALL dlmCloseChannel(int32_t channel);

/* The per-channel protocol value survives close and reopen of the same slot; only KAC frames
 * read it (2 selects start byte 0x59 and end byte 0x07). 0 or 1004. */
QELTA_API int32_t QELTA_CALL qeltaSetProtocol(int32_t channel, int32_t value);
QELTA_API int32_t QELTA_CALL kacSetProtocol(int32_t value, int32_t channel);
/* Writes the start and end bytes the protocol value selects (0x59 and 7 for value 2, else 0x19
 * and 3), also when the get fails. */
QELTA_API int32_t QELTA_CALL kacGetProtocol(int32_t* header_byte, int32_t* trailer_byte, void* channel);

/* Extension: map COM<port_number> (1..255) to a device path, e.g. /dev/ttyUSB0 or a
 * pseudo-terminal; an empty path restores the default /dev/ttyS<n-1>. 0, or 1012 for a number
 * outside 1..255, a null path or a path of more than 254 characters (nothing changes then). */
QELTA_API int32_t QELTA_CALL qeltaSetSerialPortPath(int32_t port_number, const char* device_path);

/* ---- Raw transfer ---------------------------------------------------------------------------
 * Reads: *length is the capacity on entry (below 1 selects the default: 65600 for ksReadData and
 * ksTKBReadData, 65530 for qeltaReadData, 276 for kacReadData and dlmReadData) and the count on
 * return; the buffer must hold capacity + 1 bytes. Time-outs below 10 ms count as 10. One chunk
 * is read (a serial read asks for at most 1280 bytes). 1003 when nothing arrived (a TCP peer that
 * closed); transfer codes 1002, 1004, 1022, 1025, 1026, 2225 as they come. On failure the length
 * is left alone, except that dlmReadData sets it to 0 first.
 * Writes: 0, 1003 when nothing was written, or the transfer's code. The fifth argument of the
 * channel-first writes is ignored.
 * Clears: serial ports discard both buffers; on a TCP channel nothing happens (0). A serial slot
 * that is not open answers EBADF (9), the POSIX error for purging an invalid handle. */
QELTA_API int32_t QELTA_CALL ksReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacReadData(uint8_t* buffer, int32_t* length, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                            int32_t* written, int32_t unused);
QELTA_API int32_t QELTA_CALL ksTKBWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                            int32_t* written, int32_t unused);
QELTA_API int32_t QELTA_CALL ksWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                         int32_t* written, int32_t unused);
QELTA_API int32_t QELTA_CALL dlmWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                          int32_t* written, int32_t unused);
QELTA_API int32_t QELTA_CALL kacWriteData(const uint8_t* buffer, int32_t length, int32_t* written, int32_t channel);
QELTA_API int32_t QELTA_CALL kacClearBuffer(int32_t channel);
QELTA_API int32_t QELTA_CALL qeltaClearBuffer(int32_t channel);
QELTA_API int32_t QELTA_CALL ksClearBuffer(int32_t channel);
QELTA_API int32_t QELTA_CALL ksTKBClearBuffer(int32_t channel);
QELTA_API int32_t QELTA_CALL dlmClearBuffer(int32_t channel);

/* ---- Date-time text ------------------------------------------------------------------------
 * Formats a packed event date-time word: format 0 "2013/05/17 08:30:59" (needs 20 bytes),
 * format 1 "20130517 083059" (16 bytes), any other format an empty text. Always 0. */
QELTA_API int32_t QELTA_CALL qeltaKelIntToStr(const uint32_t* packed, char* text, int32_t format);

/* ---- Placeholders: exist so that hosts built against them load ---------------------------- */
/* fn* return 42 (caller-cleans convention); n* read 0 and nothing in the library touches them. */
QELTA_API int fnTKB3(void);
QELTA_API int fnQELTA(void);
QELTA_API int fnZWL3(void);
QELTA_API int fnDLM(void);
QELTA_API int fnLOV7000(void);
QELTA_API int fnLOV7TIR(void);
QELTA_API extern int nTKB3;
QELTA_API extern int nQELTA;
QELTA_API extern int nZWL3;
QELTA_API extern int nDLM;
QELTA_API extern int nLOV7000;
QELTA_API extern int nLOV7TIR;

/* ---- TKB system controllers and KR I/O units ---------------------------------------------- */

/* ---- QV elevator controllers -------------------------------------------------------------- */

/* ---- KAC access controllers --------------------------------------------------------------- */

/* KAC transactions. Every KAC export takes the controller address first (low 8 bits used) and
 * the channel later. Transactions: clear the channel, pause 10 ms, send one request frame (start byte 0x19 and end
 * byte 0x03, or 0x59 and 0x07 when the channel's protocol value is 2), pause 100 ms, read the
 * reply with the time-out (below 10 ms counts as 10) and re-read, 100 ms apart, at most 5 times
 * until its CRC closes; then check it.
 * Reply buffers: *reply_length is the capacity on entry (below 1 selects 276) and the count
 * received on return; the buffer must hold capacity + 1 bytes. The count is written whenever
 * the reply passed its CRC test, also when a later check fails; otherwise it keeps its value.
 * Results of every transaction: 0; the channel's clear, protocol, write or first-read failure
 * as it comes (1002, 1004, 1025, ...; a serial clear failure as its platform error number);
 * 1006 the CRC never closed (also for a reply of fewer than 3 bytes); 1103 a reply shorter than
 * 13 bytes; 1005 a wrong end byte; 1001, 1106, 1007, 1008 for the controller's status bytes
 * 0x01 to 0x04 (any other status byte is success); 1009 data that the request cannot hold,
 * a negative data length or missing data (nothing is sent).
 * The agent code (kacSetAgentCode) goes, scrambled, into read, write and RQF requests. */

/* Read: request without data (data and data_length are ignored). */
QELTA_API int32_t QELTA_CALL kacHWReadCommand(int32_t address, int32_t command, const uint8_t* data,
                                              int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                              int32_t channel, uint32_t timeout_ms);
/* Write: up to 2033 data bytes (the long frame form above 254). */
QELTA_API int32_t QELTA_CALL kacHWWriteCommand(int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               int32_t channel, uint32_t timeout_ms);
/* Read/write: up to 254 data bytes, never carries the agent code. */
QELTA_API int32_t QELTA_CALL kacHWRWCommand(int32_t address, int32_t command, const uint8_t* data,
                                            int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                            int32_t channel, uint32_t timeout_ms);
/* RQF: the caller's frame type, always 0x19/0x03 framing, up to 261 data bytes (more: 1009,
 * nothing sent). Pauses 200 ms after the clear and 500 ms after the write; up to 6 re-reads
 * without a pause. Leading bytes before the reply's 0x91 start byte are dropped and the frame
 * is moved to the start of the buffer; bytes after its declared length are cut off.
 * 9001 when nothing was received. */
QELTA_API int32_t QELTA_CALL kacHWRWCommandRQF(int32_t frame_type, int32_t address, int32_t command,
                                               const uint8_t* data, int32_t data_length, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms);
/* Read, returning only the reply data (after the command echo) in output, which must hold 260
 * bytes (the most a 276-byte reply carries, short or long form). Its first 4 bytes and the
 * count are set to 0 first; on failure the count stays 0. */
QELTA_API int32_t QELTA_CALL kacHWReadCommandEX(int32_t address, int32_t command, const uint8_t* data,
                                                int32_t data_length, uint8_t* output, int32_t* output_count,
                                                int32_t channel, uint32_t timeout_ms);
/* Restart: the fixed request 19 00 <address> 00 00 00 11 FE 01 00 CRC 03 whatever the protocol
 * value and agent code; reply capacity 30, end byte 0x03. */
QELTA_API int32_t QELTA_CALL kacRestart(int32_t address, int32_t channel, uint32_t timeout_ms);
/* Sets the process-wide agent code store (5 bytes, cleared first) from count bytes: a count
 * above 5 stores 5 bytes, a negative count none. Three zero bytes switch scrambling off. Sends
 * nothing; the address, channel and time-out are ignored. Always 0. */
QELTA_API int32_t QELTA_CALL kacSetAgentCode(int32_t address, const uint8_t* code, int32_t count, int32_t channel,
                                             uint32_t timeout_ms);
/* Reads the controller's agent code (command 0x42) into output (3 bytes); count 3 on success.
 * On failure the count holds 0 or the number of reply bytes received. */
QELTA_API int32_t QELTA_CALL kacGetAgentCode(int32_t address, uint8_t* output, int32_t* output_count,
                                             int32_t channel, uint32_t timeout_ms);

/* Polling. Modes: 0x10 listen only (no request, no clear, the time-out is used as given, 0
 * included); 0x11 request with frame type 0x1F; any other: frame type 0x10. Up to 10 re-reads,
 * 50 ms apart. Results as the transactions; 4444 when a fault was caught. */
QELTA_API int32_t QELTA_CALL kacPollingCommand(int32_t address, int32_t command, int32_t mode, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms);

/* One decoded event: text fields, every unused byte 0. */
typedef struct KacPollRecord {
  char head[2];       /* record byte 7 (no-card records, format 3) or "00" as hex; else empty */
  char event[2];      /* the event byte (no-card records: record byte 8) as hex */
  char gap1;
  char date_time[19]; /* "2013/05/17 08:30:59" */
  char gap2;
  char card[20];      /* format 1: a 10-byte card with bytes 8, 9 zero as a 20-digit decimal
                         number; otherwise the card bytes themselves (at most 10 in format 1,
                         20 in others) */
  char address[10];   /* the replying controller's address, "%04X" */
  char door[10];      /* door number, "%04X" */
} KacPollRecord;      /* 65 bytes */

/* Polls once and decodes the events. options: low nibble the record format (1, 2, 3 or
 * other; 3 polls with frame type 0x1F), high nibble 1 (options & 0xF0 == 0x10) listen only.
 * The channel is cleared first, also in listen-only polling. records must hold 255 records;
 * *record_count is the number decoded (a record that would run past the reply ends the list).
 * 0, the polling codes, 1010 when the reply holds no records (payload length below 8),
 * 4445 when a fault was caught. On failure the count is left as it was. */
QELTA_API int32_t QELTA_CALL kacPolling(int32_t address, int32_t command, KacPollRecord* records,
                                        int32_t* record_count, int32_t channel, uint32_t timeout_ms,
                                        int32_t options);

/* KAC configuration, cards, biometric users, dumps */
/* Every export below returns the code of its exchange: 0; 1001, 1106, 1007, 1008 for the
 * controller's status bytes 0x01 to 0x04; 1005, 1006, 1103 for a broken reply; the channel's
 * codes. Further codes are named per export. Outputs are written on success only unless said.
 * Exports that unpack reply fields return 1003 when the reply holds fewer data than they take. */

/* Clock: date text "20yymmddw" (10 bytes with the zero), time text "hhmmss" (7 bytes). */
QELTA_API int32_t QELTA_CALL kacGetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                            uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetDateTime(int32_t address, const char* date_text, const char* time_text,
                                            int32_t channel, uint32_t timeout_ms);

/* Memories: EEPROM addresses are 16 bits, RAM and flash addresses 24 bits. A read asks for count
 * bytes (1..256) and copies at most count bytes into `data` (which holds count bytes); *data_count
 * is set to 0 first and then to the bytes copied. A write sends count (1..256) bytes. Counts
 * outside 1..256: 1012 for reads and for writes below 1, 1009 for writes above 256; nothing is
 * sent then. */
QELTA_API int32_t QELTA_CALL kacGetEEData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ee_address,
                                          int32_t count, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetEEData(int32_t address, const uint8_t* data, int32_t ee_address, int32_t count,
                                          int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacGetRAMData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ram_address,
                                           int32_t count, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetRAMData(int32_t address, const uint8_t* data, int32_t ram_address, int32_t count,
                                           int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacGetFlashData(int32_t address, uint8_t* data, int32_t* data_count,
                                             int32_t flash_address, int32_t count, int32_t channel,
                                             uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetFlashData(int32_t address, const uint8_t* data, int32_t flash_address,
                                             int32_t count, int32_t channel, uint32_t timeout_ms);

/* Parameter blocks (0x12) and system parameter blocks (0x14). A get copies all reply data into
 * `data` (room for 262 bytes); *data_count is set to 0 first. A set sends at most 280 bytes (more,
 * a negative length or missing data: 1009, nothing sent). kacSetLanMode is a one-byte parameter
 * write. */
QELTA_API int32_t QELTA_CALL kacGetParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                            uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetParaData(int32_t address, const uint8_t* data, int32_t length, int32_t channel,
                                            uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetLanMode(int32_t address, int32_t mode, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacGetSysParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetSysParaData(int32_t address, const uint8_t* data, int32_t length,
                                               int32_t channel, uint32_t timeout_ms);

/* Version text such as "LOV-7000PK V01.05 2013/05/17" (at most 29 characters; `text` holds 30). */
QELTA_API int32_t QELTA_CALL kacGetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms);
/* Sensor byte, zero-extended. kac67GetDoorRelayMode is the same function. */
QELTA_API int32_t QELTA_CALL kacGetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kac67GetDoorRelayMode(int32_t address, int32_t* value, void* channel,
                                                   uint32_t timeout_ms);
/* Relay 0x10 or 0x20 switches by command 0x15 (the action is not sent); others by 0x02. */
QELTA_API int32_t QELTA_CALL kacRelayAction(int32_t address, int32_t relay, int32_t action, int32_t channel,
                                            uint32_t timeout_ms);
/* Reader settings: at most 1918 (kacSetReader) or 1917 (kacSetReaderRW) data bytes; more, a
 * negative length or missing data: 1009. */
QELTA_API int32_t QELTA_CALL kacSetReader(int32_t address, int32_t byte1, int32_t byte2, const uint8_t* data,
                                          int32_t length, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetReaderRW(int32_t address, int32_t byte1, int32_t byte2, int32_t byte3,
                                            const uint8_t* data, int32_t length, int32_t channel,
                                            uint32_t timeout_ms);
/* Mifare reading parameters p1..p5 (p3 and p4 share a byte: p3 in the high nibble) and, when
 * setting, the caller's 6-byte key (the controller never returns it; no key: 1009). */
QELTA_API int32_t QELTA_CALL kacGetMifare(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4,
                                          int32_t* p5, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetMifare(int32_t address, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                          int32_t p5, const uint8_t* key, int32_t channel, uint32_t timeout_ms);
/* Kind 3 or 4 sends the byte with command 0x03 or 0x09; any other kind sends nothing (0). */
QELTA_API int32_t QELTA_CALL kacInitial(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                        uint32_t timeout_ms);

/* Cards. A card record holds the card bytes, ':', the PIN packed from hexadecimal digits ("123"
 * gives 12 3F), 0xFF fill up to byte 13, then bytes 14 and 15, and with a name (length 1 or more,
 * cut to 16, padded with spaces) 16 more bytes. Card, ':' and packed PIN must fit bytes 0..13:
 * else 1101 and nothing is sent. Negative lengths count as 0. */
QELTA_API int32_t QELTA_CALL kacAddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                        int32_t pin_length, int32_t byte14, int32_t byte15, int32_t channel,
                                        uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacAddCardEX(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                        uint32_t timeout_ms);
/* Z cards: a card number of at most 10 and a PIN of at most 4 hexadecimal digits (more: 1101). */
QELTA_API int32_t QELTA_CALL kacAddZCard(int32_t address, const char* card, int32_t card_length, const char* pin,
                                         int32_t pin_length, int32_t byte7, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDelZCard(int32_t address, const char* card, int32_t card_length, int32_t channel,
                                         uint32_t timeout_ms);
/* Visitor cards live in controller RAM at (slot + 1) * 32. The card text has at most 14
 * characters (more: 1101); dates are "yyyymmdd", times "hhmm". */
QELTA_API int32_t QELTA_CALL kacAddVisitorCard(int32_t address, const char* card, int32_t byte14, int32_t byte15,
                                               const char* first_date, const char* first_time,
                                               const char* second_date, const char* second_time, int32_t byte26,
                                               int32_t value, int32_t slot, int32_t byte29, int32_t channel,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDelVisitorCard(int32_t address, int32_t slot, int32_t channel, uint32_t timeout_ms);
/* The stored card count (EEPROM 0x56, high byte first); always written with a 1000 ms time-out. */
QELTA_API int32_t QELTA_CALL kacDelAllCard(int32_t address, int32_t channel, uint32_t unused_timeout_ms);
QELTA_API int32_t QELTA_CALL kacSetCardCount(int32_t address, int32_t channel, int32_t count,
                                             uint32_t unused_timeout_ms);
/* Bulk add of at most 15 cards (more: 1012) from 88-byte elements: 32-bit little-endian fields
 * at 8 card length, 12 card bytes (20), 32 PIN length, 36 PIN text (20), 56 name length, 60 name
 * (20), 80 byte 14, 84 byte 15. A PIN longer than its field or a card that does not fit: 1101;
 * no elements for a count above 0: 1009. */
QELTA_API int32_t QELTA_CALL kacAddMultiCardEX(int32_t address, int32_t count, const uint8_t* elements,
                                               int32_t channel, uint32_t timeout_ms);
/* Builds a card record into `record` (32 bytes of room) and sets *record_length to 16 or 32;
 * sends nothing. 1101 (and *record_length 0, the record untouched) when it does not fit. */
QELTA_API int32_t QELTA_CALL ksConstructRecordLOV(int32_t unused1, int32_t unused2, int32_t card_length,
                                                  const uint8_t* card, int32_t pin_length, const char* pin,
                                                  int32_t name_length, const char* name, int32_t byte14,
                                                  int32_t byte15, uint8_t* record, int32_t* record_length);

/* Biometric users. Elements: fingerprint 806 bytes (card part 0..13, bytes 14/15, name at 18,
 * templates of 386 bytes at 34 and 420); vein 1112 bytes (card part, bytes 14/15, template byte
 * at 20, name at 24, templates of 536 bytes at 40 and 576). Inserts take up to 81 fingerprint,
 * 59 vein or 114 one-template vein users (more, or no users for a count above 0: 1009, nothing
 * sent). */
QELTA_API int32_t QELTA_CALL kacFingerPrinterInsertMultiUser(int32_t address, int32_t channel, int32_t unused1,
                                                             int32_t unused2, int32_t count, const uint8_t* users,
                                                             int32_t unused3, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUser(int32_t address, int32_t channel, int32_t unused1,
                                                    int32_t unused2, int32_t count, const uint8_t* users,
                                                    int32_t unused3, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUserOne(int32_t address, int32_t channel, int32_t unused1,
                                                       int32_t unused2, int32_t count, const uint8_t* users,
                                                       int32_t unused3, uint32_t timeout_ms);
/* Queries pass the query bytes unchanged; *count is set to 806, 598 or 583 on success. */
QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                                       const uint8_t* query, uint8_t* first_template,
                                                       uint8_t* second_template, int32_t* count, int32_t unused,
                                                       uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacVenaQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                              const uint8_t* query, uint8_t* user /* 552 bytes */, int32_t unused1,
                                              int32_t* count, int32_t unused2, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacVenaQueryUserOne(int32_t address, int32_t channel, int32_t query_length,
                                                 const uint8_t* query, uint8_t* user /* 537 bytes */,
                                                 int32_t* count, int32_t unused, uint32_t timeout_ms);
/* Master fingerprints: two 386-byte templates. The query returns 2225 for a reply of 14 bytes or
 * fewer and 1003 for one too short for both templates; the update refuses missing templates
 * (1009). Templates missing from a user add are sent as zeros. */
QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryMasterFP(int32_t address, int32_t channel,
                                                           uint8_t* first_template, uint8_t* second_template,
                                                           int32_t unused, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacFingerPrinterUpdateMasterFP(int32_t address, int32_t channel,
                                                            const uint8_t* first_template,
                                                            const uint8_t* second_template, int32_t unused,
                                                            uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacFingerPrinterDeleteFP(int32_t address, int32_t channel, int32_t unused,
                                                      uint32_t timeout_ms);
/* Single-user adds: 1101 when card length + PIN characters exceed 14 or the card, ':' and packed
 * PIN do not fit 14 bytes; 1102 for a name above 16. The Vaild variants put the two validity
 * bytes into card-part bytes 12 and 13. */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintEx(int32_t address, const uint8_t* card, int32_t card_length,
                                                     const char* pin, int32_t pin_length, const char* name,
                                                     int32_t name_length, int32_t byte14, int32_t byte15,
                                                     const uint8_t* first_template, const uint8_t* second_template,
                                                     int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrint(int32_t address, const uint8_t* card, int32_t card_length,
                                                   const char* pin, int32_t pin_length, int32_t byte14,
                                                   int32_t byte15, const uint8_t* first_template,
                                                   const uint8_t* second_template, int32_t channel,
                                                   uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaildEx(int address, char* card, int card_length, char* pin,
                                                          int pin_length, char* name, int name_length, int byte14,
                                                          char byte15, unsigned char* first_template,
                                                          unsigned char* second_template, void* channel,
                                                          unsigned int timeout_ms, unsigned char* validity);
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaild(int address, char* card, int card_length, char* pin,
                                                        int pin_length, int byte14, char byte15,
                                                        unsigned char* first_template,
                                                        unsigned char* second_template, void* channel,
                                                        unsigned int timeout_ms, unsigned char* validity);
QELTA_API int32_t QELTA_CALL kacAddVenaEx(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, const uint8_t* first_template,
                                          const uint8_t* second_template, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacAddVenaExOne(int32_t address, const uint8_t* card, int32_t card_length,
                                             const char* pin, int32_t pin_length, const char* name,
                                             int32_t name_length, int32_t byte14, int32_t byte15,
                                             int32_t template_byte, const uint8_t* vein_template, int32_t channel,
                                             uint32_t timeout_ms);

/* Dumps. kacDump460 sends one dump frame (address 16 bits; at most 262 data bytes, more: 1009)
 * and reads a reply of up to 1024 bytes into `reply` (1025 bytes). The drivers pull the
 * legal-card table or the M5 records into a binary file block by block; after the start
 * command succeeded they return 0 whatever ended the dump, or 1023 when the file cannot be
 * created or written (before that, nothing is created). kacM5BinToTxt writes one CR LF line per
 * 20-byte record; 1023 when the input does not open (the output is then not touched) or the
 * output cannot be created or written. */
QELTA_API int32_t QELTA_CALL kacDump460(int32_t address, int32_t channel, const uint8_t* data, int32_t length,
                                        uint8_t* reply, int32_t* reply_length, int32_t unused, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDumpLegalCard(int32_t address, int32_t channel, const char* path, int32_t unused,
                                              uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacM5DumpFile(int32_t address, int32_t channel, const char* path, int32_t unused,
                                           uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacM5BinToTxt(const char* dump_path, const char* text_path, int32_t unused1,
                                           int32_t unused2);

/* ---- DLM readers, RF-SIM cards, V2T finger-vein readers ----------------------------------- */

/* ---- ZWL network control units and the BLX alarm unit ------------------------------------- */

/* ---- KAC67, JXT and WVK ------------------------------------------------------------------- */

#ifdef __cplusplus
} /* extern "C" */

/* C++ declarations: the type-encoded exports that share a name with a C function, and the
 * placeholder classes. */
#define QELTA_PLACEHOLDER_CLASS(Name)           \
  class QELTA_API Name {                       \
   public:                                      \
    Name();                                     \
    Name& operator=(const Name&);               \
  }
QELTA_PLACEHOLDER_CLASS(CTKB3);
QELTA_PLACEHOLDER_CLASS(CQELTA);
QELTA_PLACEHOLDER_CLASS(CZWL3);
QELTA_PLACEHOLDER_CLASS(CDLM);
QELTA_PLACEHOLDER_CLASS(CLOV7000);
QELTA_PLACEHOLDER_CLASS(CLOV7TIR);
#undef QELTA_PLACEHOLDER_CLASS

/* ---- C++ overloads: TKB ---- */

#endif /* __cplusplus */

#endif /* QELTA_H */
