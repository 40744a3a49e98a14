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

/* ---- DLM readers, RF-SIM cards, V2T finger-vein readers ----------------------------------- */
/* DLM transactions. Arguments are used through their low 8 bits (address, command, value
 * bytes); time-outs below 10 ms count as 10 and apply to every read of the exchange.
 * Results: 0; the channel's clear, write or first-read code unchanged (1002, 1004, 1025, ...);
 * 1006 when the reply's CRC is still open after the re-reads (5 re-reads 100 ms apart, 10 re-reads
 * 50 ms apart when polling) or the reader answered status 0x02; 1003 for a reply shorter than 11
 * bytes; 1005 when the byte before the CRC is not 0x03; 1001, 1007, 1008, 1009 for reader
 * status 0x01, 0x03, 0x04, 0x05 (other status bytes count as success).
 * reply_length is the capacity on entry (below 1: 276, or 256 for dlmPollingCommand) and the
 * bytes received on return (left alone on 1006 and on transport failures); the reply buffer
 * must hold capacity + 1 bytes and receives the whole reply frame (data from offset 10). */

/* A read request for the command. data and data_length are ignored: a read carries no data. */
QELTA_API int32_t QELTA_CALL dlmHWReadCommand(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                              int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                              uint32_t timeout_ms);
/* A write request carrying data_length bytes of data (none when 0 or below). More than 254
 * bytes: 1009, nothing sent. */
QELTA_API int32_t QELTA_CALL dlmHWWriteCommand(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               uint32_t timeout_ms);
/* dlmHWReadCommand with a reply buffer of its own; out (254 bytes) receives the reply's data
 * bytes and *out_length their count (0 and the first 4 bytes of out cleared on entry, and left so
 * on failure). A reply whose length byte is 0, or claims more data than it holds: 1003. */
QELTA_API int32_t QELTA_CALL dlmHWReadCommandEX(int32_t channel, int32_t address, int32_t command,
                                                const uint8_t* data, int32_t data_length, uint8_t* out,
                                                int32_t* out_length, uint32_t timeout_ms);
/* A poll request; reserved is ignored. Part of dlmPollingDLM, which decodes the reply. */
QELTA_API int32_t QELTA_CALL dlmPollingCommand(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                               int32_t* reply_length, uint32_t timeout_ms);
/* Restarts the reader: a 200 ms pause after the request, reads of at most 30 bytes. */
QELTA_API int32_t QELTA_CALL dlmRestart(int32_t channel, int32_t address, uint32_t timeout_ms);

/* Reader commands: each one transaction, its code returned; outputs written only on success.
 * A reply too short to carry the field a command reads gives 1003. 32-bit outputs receive one
 * reply byte, zero-extended. */
QELTA_API int32_t QELTA_CALL dlmGetStatus(int32_t channel, int32_t address, int32_t* status, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmSetStatus(int32_t channel, int32_t address, int32_t first, int32_t second,
                                          uint32_t timeout_ms);
/* release_code: 10 bytes. */
QELTA_API int32_t QELTA_CALL dlmGetReleaseCode(int32_t channel, int32_t address, uint8_t* release_code,
                                               uint32_t timeout_ms);
/* Sends the characters of the text (without its NUL); more than 254 characters: 1009, nothing
 * sent. A null text sends an empty one. */
QELTA_API int32_t QELTA_CALL dlmSetReleaseCode(int32_t channel, int32_t address, const char* text,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmSetLedBuzzer(int32_t channel, int32_t address, int32_t led, int32_t buzzer,
                                             uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmGetDuplexTime(int32_t channel, int32_t address, int32_t* duplex_time,
                                              uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmSetDuplexTime(int32_t channel, int32_t address, int32_t duplex_time,
                                              uint32_t timeout_ms);
/* p1..p5 read back what dlmSetReadCardParameter wrote as a1..a5 (p3 and p4 as 4-bit values). */
QELTA_API int32_t QELTA_CALL dlmGetReadCardParameter(int32_t channel, int32_t address, int32_t* p1, int32_t* p2,
                                                     int32_t* p3, int32_t* p4, int32_t* p5, uint32_t timeout_ms);
/* Sends a1, (a3 << 4) + (a4 & 0x0F), a5, a2 and the 6 bytes of block. */
QELTA_API int32_t QELTA_CALL dlmSetReadCardParameter(int32_t channel, int32_t address, int32_t a1, int32_t a2,
                                                     int32_t a3, int32_t a4, int32_t a5, const uint8_t* block,
                                                     uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmGetFingerParameter(int32_t channel, int32_t address, int32_t* first, int32_t* second,
                                                   uint32_t timeout_ms);
/* Sends the two bytes, then the 6 bytes of block. */
QELTA_API int32_t QELTA_CALL dlmSetFingerParameter(int32_t channel, int32_t address, int32_t first, int32_t second,
                                                   const uint8_t* block, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmGetFingersSecurity(int32_t channel, int32_t address, int32_t* level,
                                                   uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmSetFingersSecurity(int32_t channel, int32_t address, int32_t level,
                                                   uint32_t timeout_ms);
/* The reader answers at the new identifier afterwards. */
QELTA_API int32_t QELTA_CALL dlmSetDeviceID(int32_t channel, int32_t address, int32_t new_id, uint32_t timeout_ms);
/* Serial pass-through test: always the 9 bytes "00123456\n"; the two values are ignored. */
QELTA_API int32_t QELTA_CALL dlmSetSend232(int32_t channel, int32_t address, int32_t unused1, int32_t unused2,
                                           uint32_t timeout_ms);
/* 57MF fingerprint enrolment: delete the template, take the first and the second scan, fetch
 * the template (386 bytes into template_out; *length is set to 386). */
QELTA_API int32_t QELTA_CALL dlm57MFFingerDel(int32_t channel, int32_t address, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlm57MFFingerFirst(int32_t channel, int32_t address, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlm57MFFingerSecond(int32_t channel, int32_t address, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlm57MFFingerGet(int32_t channel, int32_t address, uint8_t* template_out,
                                              int32_t* length, uint32_t timeout_ms);

/* DLM polling. One record per card read or event the reader reported, in reply order. The
 * reader keeps its records until they are acknowledged: each delivered record is acknowledged at
 * once (dlmDelOneCard for a key below 10, else dlmDelOntEvent, data byte 0, 1000 ms time-out);
 * acknowledgement failures are not reported. Text fields are NUL-terminated and zero-filled. */
typedef struct DlmPollRecord {
  char time[20];     /* host local time at decoding, "YYYY/MM/DD hh:mm:ss" */
  uint8_t card[20];  /* card bytes of a card read (at most 20), zero otherwise */
  char address[8];   /* reader address, "%04X" of its low 8 bits */
  char key[8];       /* event value or card subtype, "%04X" */
} DlmPollRecord;

/* records: room for one DlmPollRecord per record; a 256-byte poll reply holds at most 40, so 40
 * records always suffice. *count receives the number delivered. mode is not examined. 0; the
 * codes of dlmPollingCommand; 1010 when the reply's length byte is below 6 (count untouched).
 * A record of an unknown type, or one the reply cuts off, ends the records delivered. */
QELTA_API int32_t QELTA_CALL dlmPollingDLM(int32_t channel, int32_t address, int32_t reserved,
                                           DlmPollRecord* records, int32_t* count, int32_t mode,
                                           uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmPollingCompress(int32_t channel, int32_t address, int32_t reserved,
                                                DlmPollRecord* records, int32_t* count, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmPollingUnCompress(int32_t channel, int32_t address, int32_t reserved,
                                                  DlmPollRecord* records, int32_t* count, uint32_t timeout_ms);
/* Acknowledgements: write command 0x00 (event) or 0x05 (card) with one data byte. */
QELTA_API int32_t QELTA_CALL dlmDelOntEvent(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmDelOneCard(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);

/* ---- ZWL network control units and the BLX alarm unit ------------------------------------- */
/* Every ZWL command is one transaction in the ZWL frame over TCP: a 12-byte header (02 19 91 07,
 * the data length as 32-bit little-endian, a sequence byte, the command code high byte first, a
 * status byte), then the data; no checksum. The library waits 200 ms after sending, then reads
 * the reply frame (in as many chunks as it arrives, never past its end) within the time-out
 * (below 10 ms counts as 10). The unit's status byte gives 0 (0x00, and 0x05..0xFF), 1001 (0x01:
 * the unit's 16-bit error value is stored in *error_value), 1109 (0x02, e.g. not logged in),
 * 1007 (0x03) or 1011 (0x04). A reply shorter than its header, or a frame that stays short of the
 * length its header announces, gives 1103. Transfer codes (1002, 1004, 1025, 1026, ...) are
 * returned as they come. error_value may be null; it is written only for status 0x01. Outputs are
 * written only on success. The library keeps no login state: log in after opening and log out
 * before closing (ksZWLCloseSocket). Passwords are sent as given and never kept. */

/* Opens a TCP connection to a unit at a dotted IPv4 address; port selector 0 = port 3195,
 * 1 = 3196, any other value is the port itself. Codes as qeltaOpenChannel. */
QELTA_API int32_t QELTA_CALL ksZWLOpenSocket(int32_t* channel, const char* address, int32_t port_selector,
                                             uint32_t timeout_ms);
/* One transaction with command code (low 16 bits) and 0..65540 data bytes (else 1009, nothing
 * sent). reply receives the whole frame, header included; *reply_length is its capacity on entry
 * (below 1: 65600) and the bytes received on return; reply must hold capacity + 1 bytes. The part
 * of a frame beyond the capacity is read and dropped. */
QELTA_API int32_t QELTA_CALL ksZWLSet(int32_t channel, int32_t command, const uint8_t* data, int32_t length,
                                      uint8_t* reply, int32_t* reply_length, uint32_t* error_value,
                                      uint32_t timeout_ms);
/* Reads one frame the unit pushes, sending nothing; the first 4 bytes of buffer are zeroed
 * first. Lengths and codes as ksZWLSet. */
QELTA_API int32_t QELTA_CALL ksZWLRead(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t* error_value,
                                       uint32_t timeout_ms);
/* Login: command 0x0101 for kind 0 or less, else 0x0500 + kind; the password's bytes without the
 * terminator. Logout: 0x0102 for kind 0 or less, else 0x0508; a successful logout returns after
 * a further 100 ms. Password change: command 0x0103 with the new password's bytes. */
QELTA_API int32_t QELTA_CALL ksLoginZWL(int32_t channel, int32_t kind, const char* password, uint32_t* error_value,
                                        uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksLogoutZWL(int32_t channel, int32_t kind, uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksChangeZWLPassword(int32_t channel, const char* password, uint32_t* error_value,
                                                 uint32_t timeout_ms);
/* Memory tables 1..10 (sizes 3841, 19200, 1778, 8192, 480, 240, 180, 6272, 3315, 3072 bytes),
 * counted in bytes from the start of the table. A table number outside 1..10 gives 1013, or
 * 1012 when the count is also above 240; a count outside 0..size gives 1012; nothing is sent
 * then. Read: *count is the bytes wanted on entry and the bytes stored on return (at most the
 * count wanted; out must hold that many). */
QELTA_API int32_t QELTA_CALL ksZWLReadTable(int32_t channel, int32_t table, uint8_t* out, int32_t* count,
                                            uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksZWLWriteTable(int32_t channel, int32_t table, const uint8_t* data, int32_t count,
                                             uint32_t* error_value, uint32_t timeout_ms);

/* User records. A record is: the head byte; the user ID (id_format 1: ceil(L/2) bytes decoded
 * from hexadecimal digit pairs, else L bytes of text then zeros; L = id_length when 2 or more,
 * else the text's length); the digit field (a length byte n, ceil(n/2) bytes decoded from the
 * hexadecimal digit text, zeros up to digit_width); when option_width > 0 the option field
 * (option_type, then for type 1 the option byte, for type 2 the option text, zeros up to
 * option_width); when date_switch is 1 the date range of two YYYYMMDD texts (4 bytes, FF FF FF FF
 * unless both are 8 characters); byte_x unless it is 225; (byte_y_high * 4 + byte_y_low) unless
 * byte_y_low is 225; tail_length bytes of tail. A record holds at most 128 bytes: a longer one,
 * or option content wider than option_width, gives 1012 and nothing is written or sent.
 * ksConstructRecord composes into record (128 bytes; filler bytes are skipped, so zero it first)
 * and stores the length; 0 or 1012. */
QELTA_API int32_t QELTA_CALL ksConstructRecord(int32_t head, int32_t id_format, int32_t id_length, const char* id_text,
                                               int32_t digit_width, const char* digit_text, int32_t option_width,
                                               int32_t option_type, int32_t option_byte, const char* option_text,
                                               int32_t date_switch, const char* first_date, const char* second_date,
                                               int32_t byte_x, int32_t byte_y_low, int32_t byte_y_high,
                                               int32_t tail_length, const uint8_t* tail, uint8_t* record,
                                               int32_t* record_length);
QELTA_API int32_t QELTA_CALL ksInsertUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch,
                                                const char* first_date, const char* second_date, int32_t byte_x,
                                                int32_t byte_y_low, int32_t byte_y_high, int32_t tail_length,
                                                const uint8_t* tail, uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksUpdateUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch,
                                                const char* first_date, const char* second_date, int32_t byte_x,
                                                int32_t byte_y_low, int32_t byte_y_high, int32_t tail_length,
                                                const uint8_t* tail, uint32_t* error_value, uint32_t timeout_ms);
/* Removal and lookup name the user by ID alone: id_format 1 sends ceil(id_length/2) decoded
 * bytes, any other format exactly id_length bytes (the text, then zeros); above 128 bytes 1012.
 * Lookup stores the user's data (at most 115 bytes; out must hold 115) and its length. */
QELTA_API int32_t QELTA_CALL ksDeleteUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                                const char* id_text, uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksQueryUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                               const char* id_text, uint8_t* out, int32_t* out_length,
                                               uint32_t* error_value, uint32_t timeout_ms);
/* One user of the bulk inserts: the ksConstructRecord arguments 1..18 in a 228-byte element
 * (integers 32-bit little-endian, texts zero-terminated within their slots; tail_length at most
 * 64, else 1012). */
typedef struct QeltaZwlUser {
  int32_t head;
  int32_t id_format;
  int32_t id_length;
  char id_text[20];
  int32_t digit_width;
  char digit_text[12];
  int32_t option_width;
  int32_t option_type;
  int32_t option_byte;
  char option_text[64];
  int32_t date_switch;
  char first_date[10];
  char second_date[10];
  int32_t byte_x;
  int32_t byte_y_low;
  int32_t byte_y_high;
  int32_t tail_length;
  uint8_t tail[64];
} QeltaZwlUser;
/* Bulk inserts: the count (ksInsertAllUserRecord 4 bytes little-endian, ksInsertMultiUserRecord
 * one byte, more than 255 elements 1012), then one record per element. 1012 when the request
 * would exceed 65600 bytes, 1009 above 65540 data bytes; nothing is sent then. */
QELTA_API int32_t QELTA_CALL ksInsertAllUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                   uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksInsertMultiUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                     uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksDeleteAllUserRecord(int32_t channel, uint32_t* error_value, uint32_t timeout_ms);

/* Configuration. Reply-data exports zero the first 4 bytes of out, copy the reply data (at most
 * 267 bytes; out must hold 267) and store their number in *out_length. */
QELTA_API int32_t QELTA_CALL ksIsZWLOnLine(int32_t channel, uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksInitialZWL(int32_t channel, int32_t initial, uint32_t* error_value,
                                          uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksGetZWLInfo(int32_t channel, uint8_t* out, int32_t* out_length, uint32_t* error_value,
                                          uint32_t timeout_ms);
/* Parameters and polling ID: the caller's bytes are sent as they are (0..65540, else 1009). */
QELTA_API int32_t QELTA_CALL ksWriteParamenter(int32_t channel, const uint8_t* data, int32_t length,
                                               uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksReadParamenter(int32_t channel, uint8_t* out, int32_t* out_length,
                                              uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksSetDeivePollingID(int32_t channel, const uint8_t* data, int32_t length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksGetDeivePollingID(int32_t channel, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
/* Polling time-out: 16 bits, little-endian on the wire. The get gives 1003 when the reply does
 * not carry the two bytes. */
QELTA_API int32_t QELTA_CALL ksSetZWLPollingTimeout(int32_t channel, int32_t polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksGetZWLPollingTimeout(int32_t channel, int32_t* polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksSearchZWLDevice(int32_t channel, int32_t first, int32_t second, uint8_t* out,
                                               int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksGetZWLDeviceType(int32_t channel, uint8_t* out, int32_t* out_length,
                                                uint32_t* error_value, uint32_t timeout_ms);
/* Clock. Write: date "20YYMMDDW" (9 characters, W the day of the week) and time "HHMMSS"
 * (6 characters), each group sent as a BCD byte; shorter texts give 1012, nothing sent. Read:
 * date "20YY/MM/DD W " (needs 14 bytes) and time "HH:MM:SS" (needs 9 bytes); 1003 when the reply
 * does not carry the 7 clock bytes. */
QELTA_API int32_t QELTA_CALL ksWriteZWLDateTime(int32_t channel, const char* date, const char* time,
                                                uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksReadZWLDateTime(int32_t channel, char* date, char* time, uint32_t* error_value,
                                               uint32_t timeout_ms);
/* Pass-through to a device attached to the unit: device number (16 bits), two address bytes.
 * Write: at most 255 data bytes (else 1012, nothing sent). Read: reply data as above. */
QELTA_API int32_t QELTA_CALL ksWriteDevice(int32_t channel, int32_t device, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, uint32_t* error_value,
                                           uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksReadDevice(int32_t channel, int32_t device, int32_t first, int32_t second, uint8_t* out,
                                          int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms);

/* BLX alarm unit behind a ZWL unit, named by its unit number: release an alarm (release value),
 * switch alarm outputs (two 16-bit values), read the status (reply data as above). */
QELTA_API int32_t QELTA_CALL ksBLXAlarmRelease(int32_t channel, int32_t unit, int32_t value, uint32_t* error_value,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksBLXAlarmOnOff(int32_t channel, int32_t unit, int32_t first, int32_t second,
                                             uint32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksBLXAlarmGetStatus(int32_t channel, int32_t unit, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms);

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
