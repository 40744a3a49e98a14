/** @file qelta.h
 * @brief qelta: the device-access library of the access-control system, its one public header.
 *
 * @section qelta_overview Overview
 * A host program talks to field devices (door and elevator controllers, network control units,
 * I/O and alarm units, card, fingerprint and finger-vein readers) through the flat C functions
 * below, over serial lines (RS-232/RS-485), TCP and UDP. Every call runs one synchronous
 * exchange: it builds the request frame, sends it, waits, reads and validates the reply and
 * decodes it into the caller's buffers, then returns a status code.
 *
 * Start: open a channel (qeltaOpenChannel with "192.168.1.20" and port 4001, or "COM3" and 9600
 * baud), call the family's exports with the ChannelId it wrote, close the channel. The family
 * guides under docs/ each walk through a worked example; examples/ holds small C programs.
 *
 * @section qelta_channels Channels
 * A ChannelId is a slot of the library's channel table, not a COM port number: 1..255 are serial
 * slots, 257..2303 TCP slots, handed out lowest free first by the open. It travels in the low 16
 * bits of a 32-bit argument (some exports take it as a pointer-sized handle). 0 and 256 are never
 * handed out: 0 answers as a serial slot that is not open (raw reads and writes 1003, the clear
 * EBADF, close 1002), 256 as a socket slot never used (reads and writes 1004, clear 0, close 1002);
 * the protocol value of either can be set and read like that of any slot. On Linux, COMn is
 * /dev/ttyS(n-1) unless qeltaSetSerialPortPath mapped it (for example to /dev/ttyUSB0).
 *
 * @section qelta_codes Return codes and error handling
 * Every export returns a signed 32-bit status: QELTA_OK (0) or a QELTA_ERR_ code below, whose
 * text qeltaStatusText gives (docs/status-codes.md lists them all). Two kinds matter when
 * deciding what to do next:
 *  - "the device said no": the device answered, with a status byte other than success:
 *    1001 (status 0x01; TKB, QV and ZWL devices also store their 16-bit error value), 1106, 1007,
 *    1008 (0x02..0x04), 1109 and 1011 (ZWL unit 0x02, 0x04), and for DLM readers, QV controllers
 *    and the typed TKB poll also 1006 (status 0x02). Retrying the same request gives the same
 *    answer; fix the request (agent code, login, address, arguments).
 *  - "the line failed": nothing usable came back: 1002 (transfer or connection failed), 1003
 *    (nothing received), 1004 (channel not open), 1025 (time-out: no device at that address,
 *    wrong IP or port), 1026, 1022, 1032, 2225 (serial: nothing answered), 1005, 1006 and 1103
 *    (a reply broken by noise or a wrong baud rate). Retry, then close and open the channel again.
 *  - "refused before sending": 1009 (data too long), 1012 (count or size above a limit), 1013,
 *    1015, 1101, 1102: the arguments do not fit; nothing was sent.
 * Codes 1..1000 are a platform error number passed through from a failed serial clear (EBADF 9
 * for a slot that is not open). One number can have several meanings (1006: the CRC did not
 * close, or status 0x02 of some devices); the texts name each.
 *
 * @section qelta_buffers Buffers
 * Buffers belong to the caller and are used only during the call. Reply buffers must hold one
 * byte more than the capacity passed: the byte after the received data is set to 0. The
 * QELTA_..._SIZE and _CAPACITY macros below give the documented sizes. Outputs are written only
 * on success unless an export says otherwise.
 *
 * @section qelta_threads Thread safety
 * A channel carries one exchange at a time: use each channel from one thread at a time; different
 * channels may be used from different threads at once. Opening and closing take the channel
 * table's lock (1000 ms waits; 1125 when it was not obtained). Process-wide state is shared by
 * every thread: the KAC agent code (kacSetAgentCode sets it for every KAC channel; two
 * controllers with different agent codes served at once need their calls serialised), the
 * KAC sequence counter, the serial path map, the RF-SIM and V2T key settings and the trace.
 *
 * @section qelta_polling Polling
 * Events are fetched by polling: a polling export sends one request, the device answers with
 * the events it has queued, and the library decodes them into the caller's records. Events are
 * gone from the controller once polled (DLM readers keep theirs until acknowledged, which
 * dlmPollingDLM does for each record delivered): store them before polling again. 1010 means
 * the device had no events queued.
 *
 * @section qelta_trace Debugging with the trace
 * qeltaSetTrace installs a callback that sees every frame written and every chunk read on any
 * channel, and every UDP datagram, with a monotonic time in microseconds. Without code changes,
 * QELTA_TRACE=stderr (or QELTA_TRACE=/path/to/file) in the environment turns on a built-in hex
 * trace. Secret bytes (passwords, key records) are shown as 0x2A. `qelta --trace` prints the
 * same for the command-line tool. docs/troubleshooting.md reads the common failures off a trace.
 *
 * @section qelta_names Names
 * Export names are kept letter for letter, including historical spellings (ksWriteParamenter,
 * ksSetDeivePollingID, dlmDelOntEvent, kacAddCardFingerPrintVaild, ...): they are marked
 * "kept for compatibility". Several names are aliases of one entry point (ksQVOpenChannel,
 * ksTKBOpenChannel and dlmOpenChannel are qeltaOpenChannel); aliases are marked where declared.
 * Parameter names are not part of the ABI.
 *
 * @section qelta_cxx C++
 * In C++ the header also declares a few type-encoded exports. Beware: the typed
 * ksTKBPollingCommand(void*, int, int, unsigned char*, int*, int*, unsigned int) overload runs a
 * different exchange (the QV poll: no CRC check, one re-read after 300 ms) than the C function
 * ksTKBPollingCommand(int32_t, ...) of the same name; which one a call reaches depends on the
 * argument types.
 */
#ifndef QELTA_H
#define QELTA_H

#include <stdint.h>

#if defined(_WIN32)
#define QELTA_CALL __stdcall
#if defined(QELTA_BUILDING)
/* The library's module-definition file names every export and how it is spelt. */
#define QELTA_API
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
#define QELTA_ERR_RANGE 1013            /* number out of range (ZWL table number, setup answer, RF-SIM
                                           selector), or a card number that is not hexadecimal */
#define QELTA_ERR_NO_ANSWER 1014        /* no answer before the wait ended */
#define QELTA_ERR_MISSING_OUTPUT 1015   /* a null pointer where the export needs an output buffer, a count
                                           or a length (nothing sent, nothing written) */
#define QELTA_ERR_READ_RESULT 1022      /* serial read: the completed read could not be fetched */
#define QELTA_ERR_FILE_OPEN 1023        /* a file does not open */
#define QELTA_ERR_TIMEOUT 1025          /* time-out: connect not made, or transfer still pending */
#define QELTA_ERR_WAIT 1026             /* the wait for a connect or a transfer failed */
#define QELTA_ERR_WRITE_RESULT 1032     /* serial write: the completed write could not be fetched */
#define QELTA_ERR_CARD_PIN_LENGTH 1101  /* card length plus PIN length above 14 */
#define QELTA_ERR_NAME_LENGTH 1102      /* name length above 16 */
#define QELTA_ERR_SHORT_REPLY 1103      /* reply shorter than its header, or a zero field is not */
#define QELTA_ERR_STATUS_2 1106         /* device status byte 0x02; RF-SIM reply XOR byte wrong */
#define QELTA_ERR_ZWL_STATUS_2 1109     /* ZWL status byte 0x02 */
#define QELTA_ERR_V2T_NO_KEY 1110       /* V2T: no session key (no start-encryption yet); nothing sent */
#define QELTA_ERR_LOCK 1125             /* the channel-table lock was not obtained in 1000 ms */
#define QELTA_ERR_UNLOCK 1126           /* releasing the channel-table lock failed */
#define QELTA_ERR_OPEN 1201             /* opening the serial device or creating the socket failed */
#define QELTA_ERR_PEER_CLOSED 1202      /* the peer closed the new TCP connection at once */
#define QELTA_ERR_ZERO_TRANSFER 2225    /* a serial transfer completed with zero bytes */
#define QELTA_ERR_POLL_FAULT 4444       /* a fault was caught during a polling exchange */
#define QELTA_ERR_DECODE_FAULT 4445     /* a fault was caught while decoding polled records */
#define QELTA_ERR_RQF_NOTHING 9001      /* RQF transaction: nothing received */
#define QELTA_ERR_UNKNOWN_MODEL 10007   /* version: model code not in the model table */

/* ---- Sizes of documented buffers ---------------------------------------------------------- */
#define QELTA_DEFAULT_REPLY_CAPACITY 65600 /* capacity selected by a *reply_length below 1 */
#define QELTA_TKB_UNPACK_SIZE 255          /* TKB "unpack" outputs: at most 255 data bytes */
#define QELTA_TKB_POLL_RECORD_SIZE 70      /* one ksTKBPolling text record (QeltaTkbPollRecord) */
#define QELTA_TKB_POLL_RECORDS 255         /* records one ksTKBPolling call can write */
#define QELTA_QV_POLL_RECORD_SIZE 72       /* one ksQVPolling text record (QeltaQvPollRecord) */
#define QELTA_QV_POLL_RECORDS 255
#define QELTA_QV_INFO_SIZE 27              /* ksQVGetInfo, ksQVReadDeviceInfo */
#define QELTA_CLOCK_DATE_SIZE 14           /* TKB, KR, QV, ZWL clock reads: "2013/05/17 5 " */
#define QELTA_CLOCK_TIME_SIZE 9            /* "08:30:59" */
#define QELTA_KAC_REPLY_CAPACITY 276       /* KAC reply capacity selected by a length below 1 */
#define QELTA_KAC_DATA_SIZE 260            /* kacHWReadCommandEX output */
#define QELTA_KAC_POLL_RECORDS 255         /* KacPollRecord entries kacPolling can write */
#define QELTA_KAC_DATE_SIZE 10             /* kacGetDateTime date "20yymmddw" */
#define QELTA_KAC_TIME_SIZE 7              /* kacGetDateTime time "hhmmss" */
#define QELTA_KAC_VERSION_SIZE 30          /* kacGetVersion text */
#define QELTA_KAC_DUMP_REPLY_SIZE 1025     /* kacDump460 reply buffer */
#define QELTA_DLM_REPLY_CAPACITY 276       /* DLM reply capacity selected by a length below 1 */
#define QELTA_DLM_DATA_SIZE 254            /* dlmHWReadCommandEX output */
#define QELTA_DLM_POLL_RECORDS 40          /* DlmPollRecord entries a poll can write */
#define QELTA_DLM_RELEASE_CODE_SIZE 10
#define QELTA_ZWL_DATA_SIZE 267            /* ZWL configuration reads and BLX status */
#define QELTA_ZWL_USER_SIZE 115            /* ksQueryUserRecord output */
#define QELTA_ZWL_RECORD_SIZE 128          /* ksConstructRecord output */
#define QELTA_ZWL_FIND_RESULT_SIZE 63500   /* ksFindZWL result */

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
 * written only on success; a null `channel` gives 1015 before anything is opened. Close and the protocol get/set pause 100 ms first.
 * Close: 0; 1002 for a serial slot that is not open or a socket slot never used; 1004 for a
 * closed socket slot or an id of 2304 and above. */
QELTA_API int32_t QELTA_CALL qeltaOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/* ksQVOpenChannel: alias of qeltaOpenChannel (one entry point). */
QELTA_API int32_t QELTA_CALL ksQVOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/* ksTKBOpenChannel: alias of qeltaOpenChannel (one entry point). */
QELTA_API int32_t QELTA_CALL ksTKBOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/* dlmOpenChannel: alias of qeltaOpenChannel (one entry point). */
QELTA_API int32_t QELTA_CALL dlmOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
QELTA_API int32_t QELTA_CALL ksTKBOpenChannelEX(int32_t* channel, const char* name, int32_t port_or_baud,
                                                int32_t connect_mode, uint32_t connect_timeout_ms);
QELTA_API int32_t QELTA_CALL kacOpenChannel(const char* name, int32_t port_or_baud, int32_t* channel);
QELTA_API int32_t QELTA_CALL kacOpenChannelEX(const char* name, int32_t port_or_baud, int32_t connect_mode,
                                              int32_t* channel, uint32_t connect_timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaCloseChannel(int32_t channel);
/* kacCloseChannel: alias of qeltaCloseChannel (one entry point). */
QELTA_API int32_t QELTA_CALL kacCloseChannel(int32_t channel);
/* ksQVCloseChannel: alias of qeltaCloseChannel (one entry point). */
QELTA_API int32_t QELTA_CALL ksQVCloseChannel(int32_t channel);
/* ksTKBCloseChannel: alias of qeltaCloseChannel (one entry point). */
QELTA_API int32_t QELTA_CALL ksTKBCloseChannel(int32_t channel);
/* ksZWLCloseSocket: alias of qeltaCloseChannel (one entry point). */
QELTA_API int32_t QELTA_CALL ksZWLCloseSocket(int32_t channel);
/* dlmCloseChannel: alias of qeltaCloseChannel (one entry point). */
QELTA_API int32_t QELTA_CALL dlmCloseChannel(int32_t channel);

/* The per-channel protocol value survives close and reopen of the same slot; only KAC frames
 * read it: set 2 for controllers that frame with start byte 0x59 and end byte 0x07 (the serial
 * sessions of some KAC card and biometric controllers), leave the default for 0x19 ... 0x03.
 * 0 or 1004. */
QELTA_API int32_t QELTA_CALL qeltaSetProtocol(int32_t channel, int32_t value);
QELTA_API int32_t QELTA_CALL kacSetProtocol(int32_t value, int32_t channel);
/* Writes the start and end bytes the protocol value selects (0x59 and 7 for value 2, else 0x19
 * and 3), also when the get fails; 1015 (nothing written) when either pointer is null. */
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
 * Pointers: a null buffer or length pointer of a read, or a null `written`, gives 1015; a null
 * buffer with a length above 0 gives 1009; nothing is read, sent or written then.
 * Clears: serial ports discard both buffers; on a TCP channel nothing happens (0). A serial slot
 * that is not open answers EBADF (9), the POSIX error for purging an invalid handle. */
QELTA_API int32_t QELTA_CALL ksReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
/* ksTKBReadData: alias of ksReadData (one entry point). */
QELTA_API int32_t QELTA_CALL ksTKBReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacReadData(uint8_t* buffer, int32_t* length, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL qeltaWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                            int32_t* written, int32_t unused);
/* ksTKBWriteData: alias of qeltaWriteData (one entry point). */
QELTA_API int32_t QELTA_CALL ksTKBWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                            int32_t* written, int32_t unused);
/* ksWriteData: alias of qeltaWriteData (one entry point). */
QELTA_API int32_t QELTA_CALL ksWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                         int32_t* written, int32_t unused);
/* dlmWriteData: alias of qeltaWriteData (one entry point). */
QELTA_API int32_t QELTA_CALL dlmWriteData(int32_t channel, const uint8_t* buffer, int32_t length,
                                          int32_t* written, int32_t unused);
QELTA_API int32_t QELTA_CALL kacWriteData(const uint8_t* buffer, int32_t length, int32_t* written, int32_t channel);
/* kacClearBuffer: alias of qeltaClearBuffer (one entry point). */
QELTA_API int32_t QELTA_CALL kacClearBuffer(int32_t channel);
QELTA_API int32_t QELTA_CALL qeltaClearBuffer(int32_t channel);
/* ksClearBuffer: alias of qeltaClearBuffer (one entry point). */
QELTA_API int32_t QELTA_CALL ksClearBuffer(int32_t channel);
/* ksTKBClearBuffer: alias of qeltaClearBuffer (one entry point). */
QELTA_API int32_t QELTA_CALL ksTKBClearBuffer(int32_t channel);
/* dlmClearBuffer: alias of qeltaClearBuffer (one entry point). */
QELTA_API int32_t QELTA_CALL dlmClearBuffer(int32_t channel);

/* ---- Date-time text ------------------------------------------------------------------------
 * Formats a packed event date-time word: format 0 "2013/05/17 08:30:59" (needs 20 bytes),
 * format 1 "20130517 083059" (16 bytes), any other format an empty text. 0; 1009 for a null
 * `packed`, 1015 for a null `text`. */
QELTA_API int32_t QELTA_CALL qeltaKelIntToStr(const uint32_t* packed, char* text, int32_t format);

/* ---- Diagnostics: status texts, version, frame trace (extensions) ------------------------- */

/* The library's version; qeltaGetVersion gives the same numbers at run time. */
#define QELTA_VERSION_MAJOR 2
#define QELTA_VERSION_MINOR 0
#define QELTA_VERSION_PATCH 0
#define QELTA_VERSION_BUILD 1
#define QELTA_VERSION_STRING "2.0.0.1"

/* A static, zero-terminated English text for `code` (any value this library returns; where one
 * number has several meanings the text names each). Codes 1..1000 are a platform error number
 * from a serial clear; codes the library never returns give "unknown status code". Never null;
 * the text must not be freed or changed. */
QELTA_API const char* QELTA_CALL qeltaStatusText(int32_t code);

/** @name Status classes
 * What a status code tells the host to do next (qeltaStatusClass).
 * @{ */
/** Success. */
#define QELTA_CLASS_OK 0
/** Refused before anything was sent (a bad argument, a closed channel): fix the call. */
#define QELTA_CLASS_REFUSED 1
/** The line failed (a time-out, a short or damaged reply): retry. */
#define QELTA_CLASS_LINE 2
/** The device answered and refused: retrying the same request gives the same answer. */
#define QELTA_CLASS_DEVICE 3
/** The channel is lost: close it and open it again. */
#define QELTA_CLASS_CHANNEL 4
/** @} */

/** @name Device families
 * The family whose call returned a code, for qeltaStatusTextFor.
 * @{ */
/** No family: the text that names every meaning of the number. */
#define QELTA_FAMILY_ANY 0
/** Opening, closing and the raw transfer of a channel. */
#define QELTA_FAMILY_CHANNEL 1
/** TKB system controllers. */
#define QELTA_FAMILY_TKB 2
/** KR I/O units behind a TKB controller. */
#define QELTA_FAMILY_KR 3
/** QV controllers. */
#define QELTA_FAMILY_QV 4
/** KAC access controllers. */
#define QELTA_FAMILY_KAC 5
/** DLM readers. */
#define QELTA_FAMILY_DLM 6
/** RF-SIM card readers. */
#define QELTA_FAMILY_RFSIM 7
/** V2T finger-vein readers. */
#define QELTA_FAMILY_V2T 8
/** ZWL network control units. */
#define QELTA_FAMILY_ZWL 9
/** BLX alarm units. */
#define QELTA_FAMILY_BLX 10
/** KAC67 controllers. */
#define QELTA_FAMILY_KAC67 11
/** JXT units. */
#define QELTA_FAMILY_JXT 12
/** WVK units. */
#define QELTA_FAMILY_WVK 13
/** @} */

/** @name Device address ranges
 * The highest device address each family's request frame carries (the lowest is 0). A larger
 * address would travel cut to the frame's bytes and reach another device.
 * @{ */
/** KAC controllers: one address byte. */
#define QELTA_KAC_ADDRESS_MAX 255
/** KAC dump requests (kacDumpLegalCard, kacM5DumpFile): the frame also carries the high byte. */
#define QELTA_KAC_DUMP_ADDRESS_MAX 65535
/** TKB controllers: a 16-bit address, little-endian. */
#define QELTA_TKB_ADDRESS_MAX 65535
/** KR units: the address of the TKB controller whose device items carry them (16 bits). */
#define QELTA_KR_ADDRESS_MAX 65535
/** QV controllers: they speak the TKB frame, a 16-bit address. */
#define QELTA_QV_ADDRESS_MAX 65535
/** DLM readers: one address byte. */
#define QELTA_DLM_ADDRESS_MAX 255
/** KAC67 controllers, JXT and WVK units: one address byte. */
#define QELTA_VARIANT_ADDRESS_MAX 255
/** @} */

/** The header's name of a status code.
 * @param[in] code any value an export returned.
 * @return a static, zero-terminated name such as "QELTA_OK" or "QELTA_ERR_TIMEOUT";
 *         "QELTA_ERR_PLATFORM" for 1..1000 (a platform error number from a serial clear, or a V2T
 *         reader's own error number); "QELTA_ERR_UNKNOWN" for a number the library never
 *         returns. Never null; safe from any thread. */
QELTA_API const char* QELTA_CALL qeltaStatusName(int32_t code);

/** What a status code tells the host to do next.
 * @param[in] code any value an export returned.
 * @return one of the QELTA_CLASS_ constants: QELTA_CLASS_CHANNEL means close the channel and
 *         open it again (also for 1..1000, a serial clear that failed); QELTA_CLASS_LINE for a
 *         number the library never returns. Safe from any thread. */
QELTA_API int32_t QELTA_CALL qeltaStatusClass(int32_t code);

/** The name of a status class.
 * @param[in] cls a QELTA_CLASS_ constant.
 * @return "ok", "refused", "line", "device" or "channel"; "unknown" for any other value. A
 *         static text, never null. */
QELTA_API const char* QELTA_CALL qeltaStatusClassName(int32_t cls);

/** The text of a status code as it reads for one family's calls: for a number with several
 * meanings (1006 is a CRC fault on a KAC line and status 0x02 of a DLM reader), only the one
 * that family can mean.
 * @param[in] code any value an export returned.
 * @param[in] family a QELTA_FAMILY_ constant: the family whose export returned the code.
 * @return a static, zero-terminated English text, never null; for QELTA_FAMILY_ANY, a family
 *         outside the list, or a code that means the same everywhere, qeltaStatusText's text.
 *         Safe from any thread. */
QELTA_API const char* QELTA_CALL qeltaStatusTextFor(int32_t code, int32_t family);

/* Writes the four version numbers (2, 0, 0, 1) through the pointers that are not null, and into
 * `text` (when not null) the build's own version text, such as "2.0.0.1 (git 694d02e,
 * RelWithDebInfo, GNU 12.2.0)", zero-terminated and cut to text_size - 1 characters (64 bytes
 * always suffice for the numbers part). 0; 1012 when text is given with a text_size below 1
 * (nothing written). */
QELTA_API int32_t QELTA_CALL qeltaGetVersion(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build,
                                             char* text, int32_t text_size);

/* Trace directions. */
#define QELTA_TRACE_WRITTEN 1           /* host -> device: one frame as written to the channel */
#define QELTA_TRACE_READ 2              /* device -> host: one chunk as the channel delivered it */
#define QELTA_TRACE_DATAGRAM_SENT 3     /* a UDP datagram sent (channel 0) */
#define QELTA_TRACE_DATAGRAM_RECEIVED 4 /* a UDP datagram received (channel 0) */
#define QELTA_TRACE_MASK_BYTE 0x2A      /* what a secret byte shows as in the trace ('*') */

/* Called for every frame written and every chunk read on any channel, and for every UDP
 * datagram, on the thread of the call that moves the bytes, before the call returns. `bytes`
 * (count bytes) are valid during the call only. time_us is a monotonic time in microseconds.
 * Secrets never reach it: the password bytes of ZWL login and password-change frames, the
 * enciphered key records of RF-SIM WRITE KEY commands and the deciphered RF-SIM parameter block
 * come with each byte replaced by QELTA_TRACE_MASK_BYTE (the device
 * still receives them as they are). The callback must not call the library on the same channel. */
typedef void(QELTA_CALL* QeltaTraceCallback)(void* context, int32_t channel, int32_t direction,
                                              const uint8_t* bytes, int32_t count, uint64_t time_us);

/* Installs `callback` (with `context`, handed back unchanged) for the whole process, replacing
 * the one before, including the built-in trace; null turns the trace off. Off by default, and
 * then a transfer pays one atomic load. Always 0.
 * Without code changes: QELTA_TRACE=stderr (or QELTA_TRACE=<file>, appended) in the environment
 * when the library loads turns on a built-in trace, one line a frame or chunk:
 *   qelta <seconds>.<microseconds> ch <channel> -> | <- | => | <= <count>: <hex bytes> */
QELTA_API int32_t QELTA_CALL qeltaSetTrace(QeltaTraceCallback callback, void* context);

/* The placeholder exports (fnTKB3, nTKB3, class CTKB3, ...) are declared in qelta_compat.h,
 * included at the end of this header. */

/* ---- TKB system controllers and KR I/O units ---------------------------------------------- */

/* TKB controllers answer on a serial bus or behind a TCP connection at a 16-bit device address
 * (the low 16 bits of `address`). Common arguments:
 *   channel      a ChannelId from the open exports
 *   error_value  receives the controller's 16-bit error value when it answers status 0x01
 *                (result 1001); untouched otherwise; may be null
 *   timeout_ms   time-out of every read, in ms; below 10 counts as 10
 * Results of every exchange: 0; channel codes as they come (1002, 1004, 1022, 1025, 1026, 2225,
 * or a platform error of the serial clear); 1006 the reply's CRC never closed; 1103 a reply of
 * fewer than 13 bytes, or too short for a field the export reads; 1005 no end byte 0x03;
 * controller status 0x01 -> 1001, 0x02 -> 1106, 0x03 -> 1007, 0x04 -> 1008, other bytes 0.
 * Outputs are written only on success unless an export says otherwise.
 * Pointers (every TKB and KR export): a null `data`, `request`, `users` or `extra` with a
 * length or count above 0 gives 1009; a null output buffer, reply, records, length or count
 * pointer, value pointer or text buffer that the export writes gives 1015. Both are refused
 * before anything is sent or written. A null pointer with a length of 0 or below is no data and
 * is fine; a null text argument is an empty text.
 * A ksTKBSet transaction costs at least 110 ms of protocol pauses. */

/* One command with data (request kind 0x02). reply: *reply_length + 1 bytes, *reply_length is
 * the capacity on entry (below 1: 65600) and the bytes received on return (left alone on 1006
 * and on channel failures). data_length above 65540: 1009, nothing sent. */
QELTA_API int32_t QELTA_CALL ksTKBSet(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                      int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                      int32_t* error_value, uint32_t timeout_ms);
/* A polling request without data (kind 0x10), re-reading up to 10 times 50 ms apart until the
 * CRC closes. Once it closes, status 0x00 is success even for a reply of fewer than 13 bytes.
 * Reply buffer and length as ksTKBSet. (A typed C++ overload of the same name follows at the end
 * of this header.) */
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(int32_t channel, int32_t address, int32_t command, uint8_t* reply,
                                                 int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);
/* Collects one reply without sending anything: one read, no CRC check; a reply whose first
 * byte is not 0x19 is no frame (1103). The reply buffer's first 4 bytes are zeroed first (it
 * must hold at least 4 and *reply_length + 1 bytes). */
QELTA_API int32_t QELTA_CALL ksTKBRead(int32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
                                       uint32_t timeout_ms);

/* One ksTKBPolling record (QELTA_TKB_POLL_RECORD_SIZE bytes): pass an array of
 * QELTA_TKB_POLL_RECORDS of these, cast to char*, as `records`. Every field is zero-terminated. */
typedef struct QeltaTkbPollRecord {
  char data[10];  /* the extra byte of records of other kinds (extra_byte 1) */
  char time[20];  /* "20YY/MM/DD HH:MI:SS" */
  char card[20];  /* card digits */
  char value[10]; /* record value, "%04X" */
  char kind[10];  /* record kind, "%02X" */
} QeltaTkbPollRecord;

/* Event polling (events are gone from the controller once polled): one C-named
 * ksTKBPollingCommand with `command` (the controller's polling command code, e.g. 0x20 for the
 * event queue), its records decoded into
 * `records`, 70 bytes per record (at most 255 records, 17850 bytes), each five zero-terminated
 * texts: data (10 bytes at 0), time "20YY/MM/DD HH:MI:SS" (20 at 10), card digits (20 at 30),
 * record value "%04X" (10 at 50), kind "%02X" (10 at 60). bcd_digits 1: card digits are packed
 * BCD, otherwise characters; extra_byte 1: records of kinds other than 0x00 carry one more byte
 * (shown as the data text). *count receives the records decoded; records that lie past the
 * bytes received are not reported. 1010 (count 0) when the reply holds no complete record. */
QELTA_API int32_t QELTA_CALL ksTKBPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                          int32_t* count, int32_t bcd_digits, int32_t extra_byte,
                                          int32_t* error_value, uint32_t timeout_ms);

/* Tables. Table ids 1..10 name the controller's memory tables (largest lengths 3841, 19200,
 * 1778, 8192, 480, 240, 180, 6272, 3315, 3072); any other id is sent as its own two low bytes
 * and allows 240. Only the low 8 bits of a length travel. A length above the table's largest:
 * 1012, nothing sent.
 * Read outputs (here and below, "unpack"): `output` must hold 255 bytes (a reply carries at
 * most 255 data bytes); its first 4 bytes are zeroed, then the reply's data are copied and
 * their count stored through the length pointer. */
QELTA_API int32_t QELTA_CALL ksTKBReadTable(int32_t channel, int32_t address, int32_t table_id, uint8_t* output,
                                            int32_t* length, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBWriteTable(int32_t channel, int32_t address, int32_t table_id, const uint8_t* data,
                                             int32_t length, int32_t* error_value, uint32_t timeout_ms);
/* Matrix reads and writes send the caller's request data unchanged; writes above 302 bytes:
 * 1012. */
QELTA_API int32_t QELTA_CALL ksTKBMatrixReadTable(int32_t channel, int32_t address, const uint8_t* request,
                                                  int32_t request_length, uint8_t* output, int32_t* length,
                                                  int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBMatrixWriteTable(int32_t channel, int32_t address, const uint8_t* data,
                                                   int32_t length, int32_t* error_value, uint32_t timeout_ms);

/* User records.
 * Card field (card_format 1: packed hexadecimal pairs, a last odd digit completed with F, then
 * 0xFF bytes up to card_length characters; any other format: the text's bytes, card_length
 * bytes long). A card_length below 2 means the text's length. A field above 128 bytes: 1012.
 * User description: 228 bytes per user, the inputs of ksTKBConstructRecord. */
typedef struct QeltaTkbUser {
  int32_t leading_byte;
  int32_t card_format;
  int32_t card_length;
  char card[20];
  int32_t second_size;
  char second[12];
  int32_t third_size;
  int32_t third_kind;
  int32_t kind1_byte;
  char kind2_text[64];
  int32_t date_flag;
  char start_date[10]; /* YYYYMMDD */
  char end_date[10];
  int32_t option_byte;
  int32_t option_low;
  int32_t option_high;
  int32_t extra_length; /* at most 64 */
  uint8_t extra[64];
} QeltaTkbUser;

/* Builds one user record into `output` (128 bytes) and stores its length; returns 0, or 1012
 * when the record would be longer than 128 bytes, 1009 for a null `extra` with extra_length
 * above 0, 1015 for a null `output` or `record_length` (nothing written on any of them). Fields in order: the leading
 * byte; the card field; the second field (at least second_size bytes: the second text's length,
 * then the text packed two digits a byte); the third field when third_size > 0 (third_kind,
 * then for kind 1 kind1_byte, for kind 2 the text cut to fit the field); when date_flag is 1
 * four validity bytes from two YYYYMMDD texts (FF FF FF FF unless both have 8 characters); the
 * option byte unless it is 225; (option_high * 4 + option_low) unless option_low is 225;
 * extra_length bytes of extra data. Bytes a field's size covers but does not write are left as
 * `output` held them. */
QELTA_API int32_t QELTA_CALL ksTKBConstructRecord(int32_t leading_byte, int32_t card_format, int32_t card_length,
                                                  const char* card, int32_t second_size, const char* second,
                                                  int32_t third_size, int32_t third_kind, int32_t kind1_byte,
                                                  const char* kind2_text, int32_t date_flag, const char* start_date,
                                                  const char* end_date, int32_t option_byte, int32_t option_low,
                                                  int32_t option_high, int32_t extra_length, const uint8_t* extra,
                                                  uint8_t* output, int32_t* record_length);
/* Inserts `user_count` users (at most 255, else 1012); a record above 128 bytes or an
 * extra_length above 64: 1012, nothing sent. */
QELTA_API int32_t QELTA_CALL ksTKBInsertMultiUserRecord(int32_t channel, int32_t address, int32_t user_count,
                                                        const QeltaTkbUser* users, int32_t* error_value,
                                                        uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBDeleteUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                   int32_t card_length, const char* card, int32_t* error_value,
                                                   uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBDeleteAllUserRecord(int32_t channel, int32_t address, int32_t* error_value,
                                                      uint32_t timeout_ms);
/* Looks a user up by card; unpacks the controller's record into `output` (255 bytes). */
QELTA_API int32_t QELTA_CALL ksTKBQueryUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                  int32_t card_length, const char* card, uint8_t* output,
                                                  int32_t* length, int32_t* error_value, uint32_t timeout_ms);

/* Parameters and polling identity: opaque byte blocks; reads unpack into a 255-byte output. */
/* ksTKBReadParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksTKBReadParamenter(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms);
/* ksTKBWriteParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksTKBWriteParamenter(int32_t channel, int32_t address, const uint8_t* data,
                                                  int32_t length, int32_t* error_value, uint32_t timeout_ms);
/* Sends the value's low byte. */
QELTA_API int32_t QELTA_CALL ksTKBInitial(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                          uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBGetInfo(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                          int32_t* error_value, uint32_t timeout_ms);
/* ksTKBWriteOtherParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksTKBWriteOtherParamenter(int32_t channel, int32_t address, const uint8_t* data,
                                                       int32_t length, int32_t* error_value, uint32_t timeout_ms);
/* ksTKBReadOtherParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksTKBReadOtherParamenter(int32_t channel, int32_t address, const uint8_t* request,
                                                      int32_t request_length, uint8_t* output, int32_t* length,
                                                      int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBWritePollingID(int32_t channel, int32_t address, const uint8_t* data,
                                                 int32_t length, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadPollingID(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms);
/* The polling time-out travels as 16 bits, little-endian. */
QELTA_API int32_t QELTA_CALL ksTKBWritePollingIDTimeout(int32_t channel, int32_t address, int32_t value,
                                                        int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadPollingIDTimeout(int32_t channel, int32_t address, int32_t* value,
                                                       int32_t* error_value, uint32_t timeout_ms);
/* Anti-passback setting: the low byte of the value. */
QELTA_API int32_t QELTA_CALL ksTKBWriteAnti(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadAnti(int32_t channel, int32_t address, int32_t* value, int32_t* error_value,
                                           uint32_t timeout_ms);

/* Devices behind the controller. selector1 and selector2 (low bytes) pick the device, item (low
 * byte) its data item.
 * Writes above 273 data bytes: 1009, nothing sent. Reads unpack into a 255-byte output. */
QELTA_API int32_t QELTA_CALL ksTKBSearchDevice(int32_t channel, int32_t address, int32_t first, int32_t second,
                                               uint8_t* output, int32_t* length, int32_t* error_value,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadDeviceType(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBWriteDevice(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                              int32_t item, const uint8_t* data, int32_t length, int32_t* error_value,
                                              uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadDevice(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                             int32_t item, uint8_t* output, int32_t* length, int32_t* error_value,
                                             uint32_t timeout_ms);

/* Clock. Writes take the date as YYYYMMDDW (W the day of week) and the time as HHMMSS; each
 * piece is read as hexadecimal, so decimal digits become BCD. Reads give the date as
 * "2013/05/17 5 " (14-byte buffer) and the time as "08:30:59" (9-byte buffer). */
QELTA_API int32_t QELTA_CALL ksTKBWriteTime(int32_t channel, int32_t address, const char* date, const char* time,
                                            int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksTKBReadTime(int32_t channel, int32_t address, char* date, char* time,
                                           int32_t* error_value, uint32_t timeout_ms);

/* Restarts the controller at the low 8 bits of `address`; reads at most 30 reply bytes. */
QELTA_API int32_t QELTA_CALL ksTKBRestart(int32_t channel, int32_t address, uint32_t timeout_ms);

/* KR I/O units, reached through the device items of the TKB controller at `address`;
 * selector1 and selector2 (low bytes) select the unit. Reads first clear their output (value 0; krReadTime the first 4
 * bytes of both texts; krReadInfo clears nothing) and return 0 with that output when the reply
 * carries a value of another length. Pulse and door-sensor times travel as time x 100, low 16
 * bits. Codes are those of ksTKBReadDevice and ksTKBWriteDevice; a null value, output or text
 * buffer of a read: 1015, nothing sent. */
QELTA_API int32_t QELTA_CALL krReadRelayStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                               int32_t* value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krReadSensorStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                int32_t* value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krReadReaderStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                int32_t* value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krReadMiare(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                         int32_t* value, int32_t* error_value, uint32_t timeout_ms);
/* `output`: 49 bytes. */
QELTA_API int32_t QELTA_CALL krReadInfo(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                        uint8_t* output, int32_t* error_value, uint32_t timeout_ms);
/* Texts as ksTKBReadTime: date 14 bytes, time 9. */
QELTA_API int32_t QELTA_CALL krReadTime(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                        char* date, char* time, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteSensor(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                           int32_t value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteDoorSensorTime(int32_t channel, int32_t address, int32_t selector1,
                                                   int32_t selector2, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteDoorRelay(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                              int32_t value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteAlarmRelay(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                               int32_t value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteReaderStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                 int32_t value, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL krWriteRelayPulseTime(int32_t channel, int32_t address, int32_t selector1,
                                                   int32_t selector2, int32_t relay, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms);
/* Texts as ksTKBWriteTime. */
QELTA_API int32_t QELTA_CALL krWriteTime(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                         const char* date, const char* time, int32_t* error_value, uint32_t timeout_ms);

/* ---- QV elevator controllers -------------------------------------------------------------- */
/* QV commands travel in the TKB request frame (kind 0x02). Common arguments: the channel
 * (ChannelId), the 16-bit device address, `error_value` (out, may be null: the controller's
 * 16-bit error value, written only when it answers status 0x01) and the read time-out in ms
 * (below 10 counts as 10). Codes of every exchange: 0; channel codes (1004, 1025, ...);
 * 1003 reply shorter than 13 bytes or not starting with 0x19 (bytes ahead of the frame make it
 * no frame); 1005 no end byte 0x03 after at most two reads; 1001, 1006,
 * 1007, 1008 for controller status 0x01..0x04 (other status bytes count as success). The reply
 * CRC is not tested. Outputs are written only on success unless said otherwise.
 * Pointers (every QV export): a null `data`, `entries`, `descriptions`, `key` or `extra` with a
 * length or count above 0 gives 1009 (the key always has 12 bytes); a null output buffer,
 * reply, records, length, count or data-length pointer or text buffer that the export uses
 * gives 1015 (the request-and-reply buffers of ksQVReadTable, ksQVReadParameter and
 * ksQVMatrixReadTable count as outputs). Both are refused before anything is sent or written.
 * A null pointer with a length of 0 or below is fine; a null text argument is an empty text.
 * Read commands ("unpack"): the first 4 bytes of the output are set to 0, then the reply's data
 * bytes are copied and their count stored through `length`; the count never exceeds the data
 * received, so an output of (capacity - 13) bytes always suffices: 27 for ksQVGetInfo and
 * ksQVReadDeviceInfo, 115 for ksQVQueryAuthorization, 267 for ksQVReadTable and
 * ksQVReadParameter, 227 for ksQVMatrixReadTable and ksQVSub. */

/* ksQVSet: any command with data. `reply_length` is the capacity on entry (below 1 selects
 * 65600) and the bytes received on return; `reply` holds capacity + 1 bytes. More than 65540
 * data bytes: 1007, nothing sent. Pauses 210 ms, plus 300 ms when the first read lacks the end
 * byte. (On Windows its name is type-encoded.) */
QELTA_API int32_t QELTA_CALL ksQVSet(void* channel, int32_t address, int32_t command, uint8_t* data, int32_t length,
                                     uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

/* One ksQVPolling record (QELTA_QV_POLL_RECORD_SIZE bytes): pass an array of
 * QELTA_QV_POLL_RECORDS of these, cast to char*, as `records`. Every field is zero-terminated. */
typedef struct QeltaQvPollRecord {
  char value[12];  /* kind 0x00: the 24-bit value as 6 hex digits */
  char time[20];   /* "2013/05/17 08:30:59" */
  char card[20];   /* other kinds: up to 12 card characters */
  char record[10]; /* record byte, 2 hex digits */
  char kind[10];   /* kind, 2 hex digits */
} QeltaQvPollRecord;

/* ksQVPolling (events are gone from the controller once polled): one typed TKB polling command
 * with `command` (the controller's polling command code, e.g. 0x01; reply capacity 1024) and its event records as
 * 72-byte text records (`records` holds 72 x 255 bytes; only the records decoded are written).
 * Each record: value text at 0 (12 bytes; kind 0x00: the 24-bit value as 6 hex digits), time
 * text at 12 (20 bytes, "2013/05/17 08:30:59"), card text at 32 (20 bytes; other kinds: up to
 * 12 card characters), record byte at 52 (10 bytes, 2 hex digits), kind at 62 (10 bytes, 2 hex
 * digits). Records not fully received are not decoded. `count` receives the number decoded.
 * 0; 1010 when no record was decoded (count 0); codes of the typed polling command (status
 * 0x02 gives 1006, a reply below 13 bytes 1003) with the outputs untouched. */
QELTA_API int32_t QELTA_CALL ksQVPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                         int32_t* count, int32_t* error_value, uint32_t timeout_ms);

/* Command 0x01: the value's low byte. */
QELTA_API int32_t QELTA_CALL ksQVInitialize(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms);
/* Command 0x02, unpack (27 bytes). */
QELTA_API int32_t QELTA_CALL ksQVGetInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                         int32_t* error_value, uint32_t timeout_ms);

/* Authorization description of ksQVAddAuthorization (32 bytes, host byte order). */
typedef struct qeltaQVAuthorization {
  int32_t leading;     /* low byte: the record's leading byte */
  char card[12];       /* card text, zero-terminated unless it fills all 12 bytes */
  int32_t option1;     /* low byte: first option byte */
  int32_t option2;     /* low byte: second option byte */
  uint32_t extra_low;  /* extra bytes 0..3, little-endian */
  uint32_t extra_high; /* extra bytes 4..7, little-endian */
} qeltaQVAuthorization;

/* Command 0x03: the count byte, then one 23-byte record per description (leading byte, card
 * field of 12 bytes zero-padded, two option bytes, 8 extra bytes). 1012 for a count outside
 * 0..255 (nothing sent). `descriptions`: `count` qeltaQVAuthorization entries. */
QELTA_API int32_t QELTA_CALL ksQVAddAuthorization(int32_t channel, int32_t address, int32_t count,
                                                  const void* descriptions, int32_t* error_value, uint32_t timeout_ms);
/* Commands 0x04 and 0x05: the key is three 32-bit numbers, sent as 12 bytes, each little-endian
 * (the record's card field). The query unpacks the record (115 bytes). */
QELTA_API int32_t QELTA_CALL ksQVDeleteAuthorization(int32_t channel, int32_t address, const uint32_t* key,
                                                     int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksQVQueryAuthorization(int32_t channel, int32_t address, const uint32_t* key,
                                                    uint8_t* out, int32_t* length, int32_t* error_value,
                                                    uint32_t timeout_ms);
/* Command 0x06. */
QELTA_API int32_t QELTA_CALL ksQVDeleteAllAuthorization(int32_t channel, int32_t address, int32_t* error_value,
                                                        uint32_t timeout_ms);
/* Command 0x07: the caller's bytes; 1012 for a length above 244 (nothing sent). */
QELTA_API int32_t QELTA_CALL ksQVWriteTable(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                            int32_t* error_value, uint32_t timeout_ms);
/* Commands 0x08 (table) and 0x0C (parameter): `buffer` holds `*length` request bytes, of which
 * the first 4 are sent (zero past `*length`); on success it receives the data (267 bytes) and
 * `*length` their count. 1012 for a length above 244 (table) or 280 (parameter). */
QELTA_API int32_t QELTA_CALL ksQVReadTable(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                           int32_t* error_value, uint32_t timeout_ms);
/* Command 0x09: the count byte, then 3 bytes per entry; 1012 for a count outside 0..81. The
 * fifth argument is ignored. */
QELTA_API int32_t QELTA_CALL ksQVMatrixWriteTable(int32_t channel, int32_t address, int32_t count,
                                                  const uint8_t* entries, int32_t unused, int32_t* error_value,
                                                  uint32_t timeout_ms);
/* Command 0x0A: the count byte, then 2 bytes per entry taken from `buffer`; on success the data
 * (227 bytes) come back in `buffer`. 1012 for a count outside 0..255. */
QELTA_API int32_t QELTA_CALL ksQVMatrixReadTable(int32_t channel, int32_t address, int32_t count, uint8_t* buffer,
                                                 int32_t* length, int32_t* error_value, uint32_t timeout_ms);
/* Command 0x0B: the caller's bytes (more than 65540: 1007). */
QELTA_API int32_t QELTA_CALL ksQVWriteParameter(int32_t channel, int32_t address, const uint8_t* data,
                                                int32_t length, int32_t* error_value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL ksQVReadParameter(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                               int32_t* error_value, uint32_t timeout_ms);
/* Command 0x0D, unpack (27 bytes). */
QELTA_API int32_t QELTA_CALL ksQVReadDeviceInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms);
/* Command 0x0E: `date` YYYYMMDDW and `time` HHMMSS, each piece read as hex, so decimal digits
 * travel as the 7 BCD bytes year, month, day, day of week, hour, minute, second. */
QELTA_API int32_t QELTA_CALL ksQVSetTime(int32_t channel, int32_t address, const char* date, const char* time,
                                         int32_t* error_value, uint32_t timeout_ms);
/* Command 0x0F: `date` (14 bytes) receives "2013/05/17 5 " (day of week and a trailing space),
 * `time` (9 bytes) "08:30:59". 1003 when the reply lacks the 7 clock bytes. */
QELTA_API int32_t QELTA_CALL ksQVGetTime(int32_t channel, int32_t address, char* date, char* time,
                                         int32_t* error_value, uint32_t timeout_ms);
/* Command 0x10: the value's low byte. */
QELTA_API int32_t QELTA_CALL ksQVReleaseAlarm(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                              uint32_t timeout_ms);
/* Command 0x12: the caller's bytes; 1012 for a length above 280. The fifth argument is ignored. */
QELTA_API int32_t QELTA_CALL ksQVPublicFloor(int32_t channel, int32_t address, int32_t length, const uint8_t* data,
                                             int32_t unused, int32_t* error_value, uint32_t timeout_ms);
/* Command 0x13: first byte, (length + 1) low byte, second byte, then the data; 1012 for a
 * length outside 0..277. The reply capacity is the default 65600. */
QELTA_API int32_t QELTA_CALL ksQVSetReader(int32_t channel, int32_t address, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, int32_t* error_value,
                                           uint32_t timeout_ms);
/* Pass-through: the caller's command code and `*data_length` bytes (1012 above 280), unpack
 * (227 bytes). The first 4 bytes of `out` are set to 0 before anything else but the pointer
 * checks. */
QELTA_API int32_t QELTA_CALL ksQVSub(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                     const int32_t* data_length, uint8_t* out, int32_t* length, int32_t* error_value,
                                     uint32_t timeout_ms);
/* Builds one 23-byte authorization record without any exchange: leading byte, the card text's
 * characters (at most 12; the rest of the card field is not written), the option bytes and,
 * when `extra_length` is above 0, that many extra bytes (at most 8). `*record_length` is always
 * 23. 0; 1009 for a null `extra` with extra_length above 0, 1015 for a null `record` or
 * `record_length` (nothing written then). (On Windows: _ksQVConstructRecord@32.) */
QELTA_API int32_t QELTA_CALL ksQVConstructRecord(int32_t leading, const char* card, int32_t option1, int32_t option2,
                                                 int32_t extra_length, const uint8_t* extra, uint8_t* record,
                                                 int32_t* record_length);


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
 * The agent code (kacSetAgentCode) goes, scrambled, into read, write and RQF requests.
 * Pointers, for every KAC export below (and the KAC67, JXT and WVK exports): a null output
 * buffer, count, length or record pointer gives 1015; null request data (data, card, PIN, name,
 * query bytes, clock texts, key, templates where they are required) with a length above 0 gives
 * 1009; nothing is sent and no output is written then. A null pointer with a length of 0 or
 * below is taken as no data. Pointers named optional (templates of a user add, validity bytes)
 * may be null. */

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
/* Gives `channel` an agent code of its own: the KAC read, write and RQF exchanges on that
 * channel then scramble it into their requests instead of the process-wide code of
 * kacSetAgentCode, so that controllers with different agent codes can be served on their own
 * channels from several threads at once. Takes `length` bytes of `code` (above 5: the first 5;
 * bytes 0..2 are sent, scrambled); a length below 1 or a null code removes the channel's own
 * code, as qeltaClearChannelAgentCode does, and the channel uses the process-wide code again.
 * Three zero bytes are a code of its own that switches scrambling off on this channel.
 * The code ends with the channel: once the channel number is closed and opened again (by any
 * part of the host, for whatever device), the new channel uses the process-wide code until it
 * is given a code of its own. Set it after the open; a code set while the number is not open
 * ends at its next open. It is never logged or handed back. Sends nothing. 0; 1004 for a
 * channel number outside the channel table (nothing changes). */
QELTA_API int32_t QELTA_CALL qeltaSetChannelAgentCode(int32_t channel, const unsigned char* code, int32_t length);
/* Removes the channel's own agent code (see qeltaSetChannelAgentCode). 0; 1004 as above. */
QELTA_API int32_t QELTA_CALL qeltaClearChannelAgentCode(int32_t channel);
/* Reads the controller's agent code (command 0x42) into output (3 bytes); count 3 on success.
 * On failure the count holds 0 or the number of reply bytes received. */
QELTA_API int32_t QELTA_CALL kacGetAgentCode(int32_t address, uint8_t* output, int32_t* output_count,
                                             int32_t channel, uint32_t timeout_ms);

/* Polling (`command`: the polling command code of the request, 0x00 for the event queue).
 * Modes: 0x10 listen only (no request, no clear, the time-out is used as given, 0
 * included); 0x11 request with frame type 0x1F; any other: frame type 0x10. Up to 10 re-reads,
 * 50 ms apart. Results as the transactions; 4444 when a fault was caught. */
QELTA_API int32_t QELTA_CALL kacPollingCommand(int32_t address, int32_t command, int32_t mode, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms);

/* One decoded event: text fields, every unused byte 0. A field that fills all its bytes has no
 * terminating zero (date_time always fills its 19): copy or print each with its size, e.g.
 * printf("%.19s", r.date_time). Record formats (kacPolling options): 1 cards of 10 bytes shown as
 * a 20-digit decimal number; 2 card bytes as they are; 3 as 2, polled with frame type 0x1F and
 * with no-card records showing their head byte. */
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

/* Polls once and decodes the events; events are gone from the controller once polled. `command`
 * is the polling command code of the request (0x00 for the event queue). options: low nibble
 * the record format (1, 2, 3 or other; 3 polls with frame type 0x1F), high nibble 1
 * (options & 0xF0 == 0x10) listen only.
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
/* kac67GetDoorRelayMode: alias of kacGetSensor (one entry point). */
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
QELTA_API int32_t QELTA_CALL kacSetMifare(int32_t address, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                                          const uint8_t* key, int32_t channel, uint32_t timeout_ms);
/* Kind 3 or 4 sends the byte with command 0x03 or 0x09; any other kind sends nothing (0). */
QELTA_API int32_t QELTA_CALL kacInitial(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                        uint32_t timeout_ms);

/* Cards. byte14 and byte15 are stored as bytes 14 and 15 of the card record as given: what they
 * select (door and time-zone groups, card options) is the controller's configuration.
 * A card record holds the card bytes, ':', the PIN packed from hexadecimal digits ("123"
 * gives 12 3F), 0xFF fill up to byte 13, then bytes 14 and 15, and with a name (length 1 or more,
 * cut to 16, padded with spaces) 16 more bytes. Card, ':' and packed PIN must fit bytes 0..13:
 * else 1101 and nothing is sent. Negative lengths count as 0. A null card, PIN or name with a
 * length above 0: 1009, nothing sent. */
QELTA_API int32_t QELTA_CALL kacAddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                        int32_t pin_length, int32_t byte14, int32_t byte15, int32_t channel,
                                        uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacAddCardEX(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                        uint32_t timeout_ms);
/* Z cards: a card number of at most 10 and a PIN of at most 4 hexadecimal digits (more: 1101;
 * a null text with a length above 0: 1009). */
QELTA_API int32_t QELTA_CALL kacAddZCard(int32_t address, const char* card, int32_t card_length, const char* pin,
                                         int32_t pin_length, int32_t byte7, int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDelZCard(int32_t address, const char* card, int32_t card_length, int32_t channel,
                                         uint32_t timeout_ms);
/* Visitor cards live in controller RAM at (slot + 1) * 32. The card text has at most 14
 * characters (more: 1101); dates are "yyyymmdd", times "hhmm". A null text counts as empty. */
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
 * sends nothing. 1101 (and *record_length 0, the record untouched) when it does not fit; 1009
 * (nothing written) for a null card, PIN or name with a length above 0; 1015 for a null record
 * or record_length. */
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
/* Queries pass the query bytes unchanged (none for a length of 0 or below; a null query with a
 * length above 0: 1009); *count is set to 806, 598 or 583 on success. */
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
 * (1009). Templates missing from a user add are optional and sent as zeros. */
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
 * bytes into card-part bytes 12 and 13 (optional: none when null). */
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
/* kacAddCardFingerPrintVaildEx: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaildEx(int address, char* card, int card_length, char* pin,
                                                          int pin_length, char* name, int name_length, int byte14,
                                                          char byte15, unsigned char* first_template,
                                                          unsigned char* second_template, void* channel,
                                                          unsigned int timeout_ms, unsigned char* validity);
/* kacAddCardFingerPrintVaild: historical spelling, kept for compatibility. */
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

/* Dumps. kacDump460 sends one dump frame (address 16 bits; at most 262 data bytes, more or a
 * null data pointer with a length above 0: 1009) and reads a reply of up to 1024 bytes into
 * `reply` (1025 bytes). The drivers pull the legal-card table or the M5 records into a binary
 * file block by block; after the start command succeeded they return 0 whatever ended the dump,
 * or 1023 when the file cannot be created or written (before that, nothing is created; a null
 * path gives 1023 before anything is sent). kacM5BinToTxt writes one CR LF line per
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
/* DLM transactions. Arguments are used through their low 8 bits (address, command, value
 * bytes); time-outs below 10 ms count as 10 and apply to every read of the exchange.
 * Results: 0; the channel's clear, write or first-read code unchanged (1002, 1004, 1025, ...);
 * 1006 when the reply's CRC is still open after the re-reads (5 re-reads 100 ms apart, 10 re-reads
 * 50 ms apart when polling) or the reader answered status 0x02; 1003 for a reply shorter than 11
 * bytes; 1005 when the byte before the CRC is not 0x03; 1001, 1007, 1008, 1009 for reader
 * status 0x01, 0x03, 0x04, 0x05 (other status bytes count as success).
 * reply_length is the capacity on entry (below 1: 276, or 256 for dlmPollingCommand) and the
 * bytes received on return (left alone on 1006 and on transport failures); the reply buffer
 * must hold capacity + 1 bytes and receives the whole reply frame (data from offset 10).
 * Pointers (every DLM reader, polling and V2T export): a null reply, reply length, output,
 * value, record or count pointer the export writes gives 1015; null data with a length above 0
 * and a null 6-byte parameter block give 1009; nothing is sent or written then. Data a request
 * does not carry (the reads) is not looked at; a null text is an empty one. */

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
/* p1..p5 read back what dlmSetReadCardParameter wrote (p3 and p4 as 4-bit values). */
QELTA_API int32_t QELTA_CALL dlmGetReadCardParameter(int32_t channel, int32_t address, int32_t* p1, int32_t* p2,
                                                     int32_t* p3, int32_t* p4, int32_t* p5, uint32_t timeout_ms);
/* Sends p1, (p3 << 4) + (p4 & 0x0F), p5, p2 and the 6 bytes of block. */
QELTA_API int32_t QELTA_CALL dlmSetReadCardParameter(int32_t channel, int32_t address, int32_t p1, int32_t p2,
                                                     int32_t p3, int32_t p4, int32_t p5, const uint8_t* block,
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
/* dlmDelOntEvent: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL dlmDelOntEvent(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmDelOneCard(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);
/**
 * Extension: one DLM poll that leaves the records in the reader. It polls and decodes exactly as
 * dlmPollingDLM (the same records, the same codes) but sends no acknowledgement, so that the
 * caller can store the records first and then acknowledge each one itself, in order, with
 * dlmDelOneCard (a key below 10) or dlmDelOntEvent (any other key), data byte 0. Until then the
 * reader reports the same records again at the next poll. The acknowledgements carry no record
 * identity: each drops the reader's oldest record.
 * @param[in] channel an open channel
 * @param[in] address the reader's address (its low 8 bits)
 * @param[out] records room for 40 DlmPollRecord (the most a poll reply holds)
 * @param[out] count the number of records decoded
 * @param[in] timeout_ms the poll's time-out in milliseconds
 * @return 0 (also with *count 0: nothing queued); the codes of dlmPollingCommand, and 1010 when
 *   the reply's length byte is below 6 (then *count is untouched); 1015 for a null output.
 */
QELTA_API int32_t QELTA_CALL qeltaDlmPollRecords(int32_t channel, int32_t address, DlmPollRecord* records,
                                                 int32_t* count, uint32_t timeout_ms);

/* Polling of DLM readers and RF-SIM cards alike: a mode of 6 or below (negative ones too) is
 * dlmPollingDLM, any higher mode dlmRFSIMPolling; arguments and result pass through unchanged. */
QELTA_API int32_t QELTA_CALL dlmPolling(int32_t channel, int32_t address, int32_t reserved, DlmPollRecord* records,
                                        int32_t* count, int32_t mode, uint32_t timeout_ms);

/* The reader's RF-SIM mode: a write request, command 0x3F, with the mode byte. */
QELTA_API int32_t QELTA_CALL dlmSetRFSIMMode(int32_t channel, int32_t address, int32_t mode, uint32_t timeout_ms);
/* The reader's RF-SIM parameters: a write request, command 0x41, with the mode byte and the 32
 * bytes of the two-key triple-DES (ECB) decipherment of block (32 bytes) under the card
 * key-encryption key. Codes of dlmHWWriteCommand. */
QELTA_API int32_t QELTA_CALL dlmSetRFSIMParameter(int32_t channel, int32_t address, int32_t mode,
                                                  const uint8_t* block, uint32_t timeout_ms);

/* ---- RF-SIM cards through a card reader ----
 * The RF-SIM frame: 02 00 P, P payload bytes, the XOR of the payload, 03. Reply: 02 00 Q, result
 * byte (offset 3), status byte (offset 4), response data from offset 5 (an APDU's response with
 * its status words), the XOR of the Q bytes from offset 3, 03. The frame carries no address:
 * the address and reserved arguments of the direct exports are ignored.
 * Results: 0; the channel's clear, write or first-read code unchanged; 1106 when the reply's XOR
 * byte does not match after the re-reads (5 re-reads 100 ms apart); 1003 for a reply shorter
 * than 7 bytes; 1005 when the last byte is not 0x03; 1010, 1006, 1007, 1008 for reader status
 * 0x01, 0x05, 0x06, 0x07 (other status bytes count as success). The card's own status words are
 * not examined: a card that refuses a command (for instance 69 88 for a wrong MAC) still gives
 * 0; they are the last two response bytes. Time-outs below 10 ms count as 10 for the reads.
 * Before anything is sent: a null reply buffer, reply length, record array or count gives 1015;
 * a null key, cryptogram or parameter block, or null data of nonzero length, 1009. */

/* One request frame with length payload bytes (more than 255: 1009, nothing sent).
 * reply_length is the capacity on entry (below 1: 276) and the bytes received on return; reply
 * holds capacity + 1 bytes and receives the whole reply frame. */
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommand(int32_t channel, int32_t address, int32_t reserved,
                                                    const uint8_t* payload, int32_t length, uint8_t* reply,
                                                    int32_t* reply_length, uint32_t timeout_ms);
/* The same frame through the serial pass-through of the DLM reader at address: a DLM write
 * request, command 0x3A, carrying the frame (its reply in reply, reply_length as its capacity),
 * a pause of timeout_ms (0: none), then a DLM read request, command 0x3A, whose data are the
 * RF-SIM reply: copied to reply (at most the capacity given on entry, below 1: 276) and counted
 * in *reply_length. More than 249 payload bytes: 1009, nothing sent. Codes of the DLM
 * transactions unchanged, then the checks above. (On Windows its name is type-encoded.) */
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommandIM(void* channel, int address, int reserved, unsigned char* payload,
                                                      int length, unsigned char* reply, int* reply_length,
                                                      unsigned int timeout_ms);

/* Card operations: fixed sequences of requests, each with its own reply capacity; the first
 * failing request ends the operation with its code. reply (at least 121 bytes) holds the reply
 * frame of the last request sent, *reply_length its length (the value on entry is not used).
 * The connect request of an operation carries the low 16 bits of timeout_ms as its wait value.
 * Connect: A2 31 and the wait value, high byte first; disconnect: A2 32 and the value. */
QELTA_API int32_t QELTA_CALL dlmRFSIMConnect(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                             int32_t* reply_length, int32_t wait, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL dlmRFSIMDisConnect(int32_t channel, int32_t address, uint8_t* reply,
                                                int32_t* reply_length, int32_t value, uint32_t timeout_ms);
/* Connect, SELECT of the main application, READ BINARY of file 0x1A (the card number file). */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCard(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                              int32_t* reply_length, uint32_t timeout_ms);
/* Connect, SELECT of the main application, UPDATE BINARY of file 0x1A at offset 0x19 with
 * length bytes of data (none when 0 or below; more than 248: 1009, nothing sent). */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCard(int32_t channel, int32_t address, const uint8_t* data,
                                               int32_t length, uint8_t* reply, int32_t* reply_length,
                                               uint32_t timeout_ms);
/* Connect, SELECT of the second application, READ BINARY of 10 bytes of file 0x15 from 0x0A. */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardGD(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                                int32_t* reply_length, uint32_t timeout_ms);

/* Secured card operations. Keys are 16 bytes, two-key triple DES (K1, K2). A key cryptogram is
 * a card key enciphered by the caller under the card key-encryption key (triple DES, ECB). Each
 * operation asks the card for a fresh challenge (GET CHALLENGE) and MACs its command with it; a
 * GET CHALLENGE reply too short to carry the 4 challenge bytes gives 1003. Secured updates take
 * at most 242 data bytes (more: 1009, nothing sent). Keys, session keys and deciphered values
 * are wiped before the call returns. */
/* Connect, SELECT, GET CHALLENGE, READ BINARY of file 0x1A with a retail MAC under key. */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardSecurity(int32_t channel, int32_t address, const uint8_t* key,
                                                      uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);
/* SELECT, GET CHALLENGE, UPDATE BINARY of file 0x1A at offset 0x14 (selector 9) or 0x18
 * (selector 12) under the key the cryptogram holds. Another selector: 1013, nothing sent. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberSecurity(int32_t channel, int32_t address,
                                                             const uint8_t* cryptogram, const uint8_t* data,
                                                             int32_t length, int32_t selector, uint8_t* reply,
                                                             int32_t* reply_length, uint32_t timeout_ms);
/* Connect, SELECT, GET CHALLENGE, UPDATE BINARY of file 0x1A at the offset (low 8 bits) under
 * the default card key. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardSecurity(int32_t channel, int32_t address, const uint8_t* data,
                                                       int32_t offset, int32_t length, uint8_t* reply,
                                                       int32_t* reply_length, uint32_t timeout_ms);
/* Connect, SELECT, GET CHALLENGE, WRITE KEY: loads the default card key into a card that holds
 * the card transport key. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyDefault(int32_t channel, int32_t address, uint8_t* reply,
                                                     int32_t* reply_length, uint32_t timeout_ms);
/* SELECT, GET CHALLENGE, WRITE KEY: loads the key the cryptogram holds into a card that holds
 * current_key. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeySecurity(int32_t channel, int32_t address, const uint8_t* current_key,
                                                      const uint8_t* cryptogram, uint8_t* reply,
                                                      int32_t* reply_length, uint32_t timeout_ms);
/* SELECT of the NM application, GET CHALLENGE, UPDATE BINARY of NM file 0x16, 0x17 or 0x18
 * (selector 1, 2, 3) under key: the card number is the text's first number_length characters
 * (at most 12, ending at a NUL; a negative length counts as 0) written over "ffffffffffff", as
 * 6 bytes. A selector outside 1..3 or a character that is not a hexadecimal digit: 1013,
 * nothing sent. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberNM(int32_t channel, int32_t address, const uint8_t* key,
                                                       const char* number, int32_t number_length,
                                                       int32_t selector, uint8_t* reply, int32_t* reply_length,
                                                       uint32_t timeout_ms);
/* SELECT of the NM application, GET CHALLENGE, WRITE KEY of NM key 1, 2 or 3 (selector) with
 * new_key (plain) under key. A selector outside 1..3: 1013, nothing sent. */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyNM(int32_t channel, int32_t address, const uint8_t* key,
                                                const uint8_t* new_key, int32_t selector, uint8_t* reply,
                                                int32_t* reply_length, uint32_t timeout_ms);

/* RF-SIM card polling: one card operation by mode, and one DlmPollRecord when the card answered:
 * 7 dlmRFSIMConnect (wait value 500), card field the number in reply bytes 6..9 (signed,
 * little-endian) as "%010d"; 8 dlmRFSIMReadCard, 8 bytes from reply offset 25; 9
 * dlmRFSIMReadCardSecurity with the card transport key, the same; 10 dlmRFSIMReadCardGD, 10
 * bytes from offset 5; 11 dlmRFSIMReadCard, 20 bytes from offset 29; 12 as 9 with those 20
 * bytes. Bytes the reply does not carry stay zero. Key text "0000", address "%04X" of the low 8
 * bits. records: room for one record; *count receives 1. Codes of the operation (outputs
 * untouched); 1010 when the last reply's result byte is not 0 or its Q below 8, or for a mode
 * outside 7..12 (nothing sent). */
QELTA_API int32_t QELTA_CALL dlmRFSIMPolling(int32_t channel, int32_t address, int32_t reserved,
                                             DlmPollRecord* records, int32_t* count, int32_t mode,
                                             uint32_t timeout_ms);

/* Extension: the three fixed keys of the RF-SIM operations, 16 bytes each; a null pointer leaves
 * that key as it is. Returns 0. Defaults:
 *   card key-encryption key  3A7C19E25B40D68F0E91C4572BA8F316
 *   card transport key       404142434445464748494A4B4C4D4E4F
 *   default card key         5C0E8B37D1A2694FF0367ACE1B9D2548
 * Sites set their own: the defaults are public. */
QELTA_API int32_t QELTA_CALL qeltaSetRFSIMKeys(const unsigned char* key_encryption_key,
                                               const unsigned char* transport_key,
                                               const unsigned char* default_card_key);

/* V2T finger-vein readers. A reader speaks its own frame: command, data length (high byte
 * first), data; every request but those sent with cipher selector 99 is zero-filled to whole
 * 16-byte blocks and enciphered with Camellia-128 (ECB) under the session key, and every reply
 * is deciphered with it: result byte (0x00 success, 0x01 failure with the reader's error number
 * in byte 3), data length (high byte first), data.
 * The session key is one for the whole process, shared by every channel and reader. The
 * start-encryption request sends a 512-byte seed block, every byte the seed value, in plain
 * form; host and reader derive the key from it (a bit permutation, twenty rounds of byte
 * operations, a final XOR). Until the first start-encryption of the process there is no key:
 * every V2T exchange is refused with 1110 (QELTA_ERR_V2T_NO_KEY), nothing is sent and no output
 * is written (also with selector 99, whose reply needs the key too). Each start replaces the key
 * as a whole; an exchange running on another thread meanwhile uses the old key or the new one,
 * never a mix, and a replaced key is wiped, as is the key in force when the library is unloaded.
 * Each exchange pauses 10 ms before and 200 ms after sending, reads up to the reply capacity and
 * re-reads the rest up to 3 times, 100 ms apart (time-outs below 10 ms count as 10); a reply
 * shorter than its capacity therefore costs one more read time-out.
 * Results: 0; the channel's clear, write or first-read code unchanged (1002, 1004, 1025, ...);
 * 1110 without a key; 1003 when fewer than 16 bytes arrived; the reader's error number itself
 * (1..255, told from the library's codes by its range) for result 0x01, or 1001 when that
 * number is 0; 1002 for any other result byte; then each command's checks (1103, 1003 below).
 * The cipher selector: 99 sends the request in plain form, any other value enciphers it. */

/* Any command: data_length bytes of data (none when 0 or below; more than 637, or a null data
 * pointer with a positive length: 1009, nothing sent). *reply_length is the capacity on entry
 * (below 1: 276) and the bytes received on return (stored once the reads ended, also with 1003
 * and the reply's result); reply must hold capacity + 1 bytes and receives the deciphered
 * reply. A last block received only in part is deciphered as if completed with zero bytes;
 * only its received part is stored. */
QELTA_API int32_t QELTA_CALL dlmV2THWWriteCommand(int32_t channel, int32_t cipher_selector, int32_t command,
                                                  const uint8_t* data, int32_t data_length, uint8_t* reply,
                                                  int32_t* reply_length, uint32_t timeout_ms);
/* Starts a session: derives the key from the seed block (qeltaSetV2TDerivation), puts it in
 * force, then sends command 0x1F with the seed block in plain form; the reply is deciphered with
 * the new key. The key stays in force also when the reader does not answer. The two reserved
 * values are ignored. A reply that carries data: 1103. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinStartEncrypt(int32_t channel, int32_t reserved1, int32_t reserved2,
                                                          uint32_t timeout_ms);
/* Command 0x10 with 02 00 and the beep value (low 8 bits). A reply that carries data: 1103. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinBeep(int32_t channel, int32_t cipher_selector, int32_t beep_value,
                                                  uint32_t timeout_ms);
/* Command 0x11 with the LED value and mode; mode 2 adds the time value twice. Each used through
 * its low 8 bits. A reply that carries data: 1103. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinLed(int32_t channel, int32_t cipher_selector, int32_t led_value,
                                                 int32_t led_mode, int32_t time_value, uint32_t timeout_ms);
/* Command 0x14: text receives the version text, as many bytes as the low byte of the reply's
 * length field (at most 29 with the 32-byte reply read; room for 255 is always enough), not
 * NUL-terminated. A reply shorter than the text it announces: 1003, nothing written. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinVersion(int32_t channel, int32_t cipher_selector, char* text,
                                                     uint32_t timeout_ms);
/* Command 0x1C with the bank number (low 16 bits, high byte first). A reply that carries data:
 * 1103. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinChangeBank(int32_t channel, int32_t cipher_selector, int32_t bank,
                                                        uint32_t timeout_ms);
/* Command 0x15: template_out (536 bytes) receives the template. A reply whose length field is
 * not 0x021D or whose first data byte is not 0: 1103; one that stops short of the template
 * (fewer than 540 bytes): 1003. Outputs written only on success. */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinGetTemplate(int32_t channel, int32_t cipher_selector,
                                                         uint8_t* template_out, uint32_t timeout_ms);

/* Extension: the settings of the V2T key derivation, which must match the readers'. seed_value
 * (0..255) fills the seed block; bit_permutation has 12 entries, entry j the bit position (0..11)
 * to which the derivation moves bit j of a bit index, each position once; null keeps the
 * current permutation. Defaults: seed value 0xDE, permutation {1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8,
 * 3}. 0, or 1009 for a seed value outside 0..255 or entries that are not such a permutation
 * (nothing changes then). Takes effect at the next start-encryption request. */
QELTA_API int32_t QELTA_CALL qeltaSetV2TDerivation(int32_t seed_value, const uint8_t* bit_permutation);

/* ---- ZWL network control units and the BLX alarm unit ------------------------------------- */
/* Every ZWL command is one transaction in the ZWL frame over TCP: a 12-byte header (02 19 91 07,
 * the data length as 32-bit little-endian, a sequence byte, the command code high byte first, a
 * status byte), then the data; no checksum. The library waits 200 ms after sending, then reads
 * the reply frame (in as many chunks as it arrives, never past its end) within the time-out
 * (below 10 ms counts as 10). The unit's status byte gives 0 (0x00, and 0x05..0xFF), 1001 (0x01:
 * the unit's 16-bit error value is stored in *error_value), 1109 (0x02, e.g. not logged in),
 * 1007 (0x03) or 1011 (0x04). A reply shorter than its header, one that does not start with the
 * fixed bytes 02 19 91 07, or a frame that stays short of the length its header announces before
 * the time-out (also where the bytes received filled the capacity) gives 1103, with the bytes
 * received in the reply length. Transfer codes (1002, 1004, 1025, 1026, ...) are
 * returned as they come. error_value may be null; it is written only for status 0x01. Outputs are
 * written only on success. The library keeps no login state: log in after opening and log out
 * before closing (ksZWLCloseSocket). Passwords are sent as given and never kept.
 * Pointers (every ZWL and BLX export, the receive and discovery exports too): a null output
 * buffer, reply, length, count, value, text or record pointer that the export writes gives 1015
 * (ksReceiveLog needs all seven of its outputs, whatever the event type); null data, users or
 * table bytes with a length or count above 0 give 1009. Both are refused before anything is
 * sent, read or written (a receive export leaves the pushed frame unread). A null pointer with a
 * length of 0 is an empty request; a null password or address text is an empty text. */

/* Opens a TCP connection to a unit at a dotted IPv4 address; port selector 0 = port 3195,
 * 1 = 3196, any other value is the port itself. Codes as qeltaOpenChannel. */
QELTA_API int32_t QELTA_CALL ksZWLOpenSocket(int32_t* channel, const char* address, int32_t port_selector,
                                             uint32_t timeout_ms);
/* One transaction with command code (low 16 bits) and 0..65540 data bytes (else 1009, nothing
 * sent). reply receives the whole frame, header included; *reply_length is its capacity on entry
 * (below 1: 65600) and the bytes received on return; reply must hold capacity + 1 bytes. The part
 * of a frame beyond the capacity is read and dropped (within the time-out, else 1103). */
QELTA_API int32_t QELTA_CALL ksZWLSet(int32_t channel, int32_t command, const uint8_t* data, int32_t length,
                                      uint8_t* reply, int32_t* reply_length, uint32_t* error_value,
                                      uint32_t timeout_ms);
/* Reads one frame the unit pushes, sending nothing; the first 4 bytes of buffer are zeroed
 * first. Lengths and codes as ksZWLSet. */
QELTA_API int32_t QELTA_CALL ksZWLRead(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t* error_value,
                                       uint32_t timeout_ms);
/* Login: `kind` 0 (or less) is the unit's own login (command 0x0101); a kind above 0 logs in as
 * that user kind (command 0x0500 + kind), the logout then uses 0x0508. The password is read from
 * the caller's text and never kept, and the trace shows it masked. Login: command 0x0101 for kind
 * 0 or less, else 0x0500 + kind; the password's bytes without the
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
 * and stores the length; 0, 1012, or 1009 when tail_length is above 0 and tail is null. */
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
/* ksWriteParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksWriteParamenter(int32_t channel, const uint8_t* data, int32_t length,
                                               uint32_t* error_value, uint32_t timeout_ms);
/* ksReadParamenter: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksReadParamenter(int32_t channel, uint8_t* out, int32_t* out_length,
                                              uint32_t* error_value, uint32_t timeout_ms);
/* ksSetDeivePollingID: historical spelling, kept for compatibility. */
QELTA_API int32_t QELTA_CALL ksSetDeivePollingID(int32_t channel, const uint8_t* data, int32_t length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
/* ksGetDeivePollingID: historical spelling, kept for compatibility. */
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

/* Pushed events. A unit sends frames of its own accord on an open connection (logs, record
 * batches, door status words, user-record dumps). Each receive export reads one frame as ksZWLRead
 * does (default capacity 65600, the caller's time-out), decodes it and acknowledges it: a 12-byte
 * frame with command 0x0504 that echoes the frame's sequence byte (offset 8), written after a
 * clear. A failed read (its codes as ksZWLRead) is returned at once: nothing is decoded, written
 * or acknowledged. Otherwise the outputs are written and the acknowledgement's result returned.
 * The library does not look at a pushed frame's command code: call the export that matches the
 * frame expected.
 *
 * Record layout selector: 3 one record behind a flags byte at offset 12; 2 a record count at 12
 * and the records from 14 (no flags); any other a count at 12, flags at 14, records from 15. Flags
 * bit 0: the card field holds packed hexadecimal digits (else raw bytes); bit 1: the frame's last
 * byte is an extra value (logs). A record: address low and high byte, a packed date-time word
 * (32-bit little-endian), the event type; type 0 a 4-byte value, any other type a card field of
 * up to 7 packed or 14 raw bytes ending at a byte 0xFF, then one byte that is skipped. Bytes of a
 * record beyond the frame's end are never read: a log's first record reads them as zero, a batch
 * ends with the last record that lies wholly within the frame. */
QELTA_API int32_t QELTA_CALL ksReceiveACK(int32_t channel, int32_t sequence);
/* The first record of a log frame, decoded when the frame holds more than 16 bytes (else nothing
 * is written): *address (high byte x 100 + low byte while the high byte is 240 or less, else
 * high x 256 + low), date "20YY/MM/DD" (11 bytes), time "HH:MM:SS" (9 bytes), *event_type; for
 * type 0 *value (the 4 value bytes, little-endian), card and *extra untouched; for any other
 * type the card text (16 bytes; packed digits, or the raw bytes) and *extra (the frame's last
 * byte with flags bit 1, else 0), *value untouched. */
QELTA_API int32_t QELTA_CALL ksReceiveLog(int32_t channel, int32_t selector, int32_t* address, char* date, char* time,
                                          int32_t* event_type, char* card, int32_t* extra, uint32_t* value,
                                          uint32_t* error_value, uint32_t timeout_ms);
/* One decoded record of a batch, 70 bytes of zero-terminated texts in zero-filled slots. */
typedef struct QeltaZwlEventRecord {
  char value[10];      /* event type 0: the 4 value bytes "%02X" each, in the order received */
  char date_time[20];  /* "20YY/MM/DD HH:MM:SS" */
  char card[20];       /* event type not 0: the card text */
  char address[10];    /* (high byte x 256 + low byte), "%04X" */
  char event_type[10]; /* "%02X" */
} QeltaZwlEventRecord;
/* A record batch: records has room for 255 records; *count receives the number decoded (1 for
 * selector 3, else as many as the count byte announces and the frame holds; 0 for a frame of 16
 * bytes or less). The acknowledgement's failure code, else 0, or 1010 when no record was decoded
 * (the frame was acknowledged). */
QELTA_API int32_t QELTA_CALL ksReceiveRecord(int32_t channel, int32_t selector, QeltaZwlEventRecord* records,
                                             int32_t* count, uint32_t* error_value, uint32_t timeout_ms);
/**
 * Extension: reads one pushed frame and decodes its records as ksReceiveRecord does, but sends no
 * acknowledgement: the caller stores the records, then answers with ksReceiveACK(channel,
 * *sequence). Until then the unit pushes nothing further. *command tells a pushed frame from the
 * reply of a command that came in its place.
 * @param[in] channel an open ZWL connection
 * @param[in] selector the record layout selector (3, 2 or other; as for ksReceiveRecord)
 * @param[out] records room for 255 QeltaZwlEventRecord
 * @param[out] count the number of records decoded (0 for a frame of 16 bytes or less)
 * @param[out] sequence the frame's sequence byte (offset 8), to echo in the acknowledgement
 * @param[out] command the frame's command code (offsets 9 and 10, high byte first)
 * @param[out] error_value the unit's error value for a frame with status 0x01 (may be null)
 * @param[in] timeout_ms how long to wait for the frame, in milliseconds
 * @return 0 when at least one record was decoded; 1010 when the frame held none (the outputs are
 *   written); the codes of ksZWLRead, nothing written; 1015 for a null output.
 */
QELTA_API int32_t QELTA_CALL qeltaZwlReceivePushed(int32_t channel, int32_t selector, QeltaZwlEventRecord* records,
                                                   int32_t* count, int32_t* sequence, int32_t* command,
                                                   uint32_t* error_value, uint32_t timeout_ms);
/* The door status word (32-bit little-endian at offset 12, bytes beyond the frame as zero), stored
 * when the frame holds more than 12 bytes. */
QELTA_API int32_t QELTA_CALL ksReceiveDoorStatus(int32_t channel, uint32_t* door_status, uint32_t* error_value,
                                                 uint32_t timeout_ms);
/* A user-record dump: the frame's data (out must hold 65588 bytes) and their number, stored when
 * the frame holds more than 14 bytes. */
QELTA_API int32_t QELTA_CALL ksReceiveAllUserRecord(int32_t channel, uint8_t* out, int32_t* length,
                                                    uint32_t* error_value, uint32_t timeout_ms);

/* Discovery and network setup over UDP port 4660, without a connection. Requests go to the
 * limited broadcast 255.255.255.255, port 4660, from a socket bound to port 4660 on every local
 * address with the broadcast and do-not-route options set. Mapping on Linux: with do-not-route
 * the limited broadcast has no route on a host whose only route is a gateway, so the request is
 * sent once out of every interface that is up and broadcast-capable (the interface named per
 * datagram), and the host's own requests coming back are skipped. Setup codes: 1001 socket not
 * created, 1002 broadcast option, 1003 do-not-route option, 1004 bind to port 4660, 1005 the
 * request went out of no interface. The first wait is the time-out in whole seconds (at least
 * 1 s), each further wait 2 s after an answer.
 *
 * Search: result gets one entry per answer in order of arrival, a length byte n and the n bytes
 * of the unit's description (result holds 63500 bytes: at most 254 answers of 249 bytes);
 * *result_length the bytes stored, *unit_count the entries. 0 whether or not a unit answered. */
QELTA_API int32_t QELTA_CALL ksFindZWL(uint8_t* result, int32_t* result_length, int32_t* unit_count,
                                       uint32_t timeout_ms);
/* Gives the unit with this MAC address (12 hexadecimal characters) a new address, subnet mask and
 * gateway (dotted IPv4 texts; one that does not parse, 255.255.255.255 included, gives 1009 and
 * nothing is sent) and a setup text (its first 10 bytes). The first setup answer decides: 0
 * accepted, 1012 the unit answered 1, 1013 any other answer; 1014 no answer before the wait
 * ended. */
QELTA_API int32_t QELTA_CALL ksBroadcastZWLSet(const char* mac, const char* setup_text, const char* address,
                                               const char* mask, const char* gateway, uint32_t timeout_ms);
/* The same settings over an open connection (command 0x0104, 12 bytes in network byte order; the
 * reply is the header alone). An address text shorter than 7 characters gives 1012, a mask text
 * shorter than 7 gives 1013 (nothing sent); a text that does not parse is sent as 255.255.255.255;
 * a gateway text shorter than 7 characters sends 0.0.0.0. */
QELTA_API int32_t QELTA_CALL ksChangeIP(int32_t channel, const char* address, const char* mask, const char* gateway,
                                        uint32_t* error_value, uint32_t timeout_ms);

/* ---- KAC67, JXT and WVK ------------------------------------------------------------------- */

/* Controller variants and units that speak the KAC frame: their exports are commands over the
 * KAC read and write transactions and the KAC poll, with every result code of those (see the
 * KAC section) returned unchanged and no output written on failure. Null pointers follow the
 * KAC section's rule (1015 for outputs, 1009 for missing data). Replies are read with the
 * default capacity of 276 unless an export says otherwise. Exports that unpack a reply field
 * return 1003 when the reply is too short for it. */

/* One decoded KAC67 poll record: text slots, every unused byte 0. */
typedef struct Kac67PollRecord {
  char code[5];          /* short record: its 16-bit value "%04X"; event record: the event code
                            "%04d" (7, 1, 107, 101, 17, 11, 117 or 111) */
  char date_time[20];    /* event record: "2013/05/17 08:30:59"; short record: empty */
  char card[20];         /* event record: its card bytes as they came (at most 15) */
  char address[10];      /* the caller's address argument (low 8 bits), "%04X" */
  char address_again[10];/* the same again */
} Kac67PollRecord;       /* 65 bytes */

/* One decoded JXT poll record. */
typedef struct JxtPollRecord {
  char event[5];           /* the event byte, "%02X" */
  char date_time[20];      /* "2013/05/17 08:30:59" */
  unsigned char data[20];  /* the record's 10 data bytes as they came, then zeros */
  char address[10];        /* the replying unit's address, "%04X" */
  char unused[10];         /* empty */
} JxtPollRecord;           /* 65 bytes */

/* One decoded WVK poll record. */
typedef struct WvkPollRecord {
  char code[5];        /* "00" and the event code "%02X"; a code record: its two code bytes */
  char date_time[20];  /* "20130517083059" */
  char card[20];       /* the card text (not terminated when it fills the slot); empty for a
                          code record */
  char address[10];    /* the replying unit's address, "%04X" */
  char door[10];       /* the door number, flags bits 1..2 plus 1, "%04X" */
  char pairs[3][10];   /* three pairs of further bytes, "%02X%02X" each; empty for a code
                          record */
} WvkPollRecord;       /* 95 bytes */

/* KAC67 clock (read command 0x0C, write command 0x0D): the texts of kacGetDateTime,
 * "20YYMMDDW" (10 bytes with the terminator) and "HHMMSS" (7). kacDlmGetDateTime and
 * kacDlmSetDateTime are the same functions. */
QELTA_API int32_t QELTA_CALL kac67GetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                              uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kac67SetDateTime(int32_t address, const char* date_text, const char* time_text,
                                              int32_t channel, uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDlmGetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                               uint32_t timeout_ms);
QELTA_API int32_t QELTA_CALL kacDlmSetDateTime(int32_t address, const char* date_text, const char* time_text,
                                               int32_t channel, uint32_t timeout_ms);
/* Polls once (polling mode 0) and decodes the records into records, which holds 255 of them;
 * *record_count is the number decoded (a record that would run past the reply ends the list).
 * 0; the polling codes; 1010 when the reply holds no records (payload length below 8), the
 * count then left as it was; 4445 when a fault was caught. */
QELTA_API int32_t QELTA_CALL kac67Polling(int32_t address, int32_t command, Kac67PollRecord* records,
                                          int32_t* record_count, int32_t channel, uint32_t timeout_ms,
                                          int32_t unused);
/* Reads `count` bytes of memory `area` at `memory_address` (write command 0x29; counts above 64
 * travel as 0) into data. *length is the reply capacity on entry (below 1 or above 276: 276)
 * and the count on success. 1010 when the controller answers another count than asked (so
 * always for counts above 64 or below 0); at most `count` bytes are copied, never more than the
 * reply holds (1003). */
QELTA_API int32_t QELTA_CALL kac67GetEEData(int32_t address, uint8_t* data, int32_t* length, int32_t area,
                                            int32_t memory_address, int32_t count, int32_t channel,
                                            uint32_t timeout_ms);
/* Writes `count` bytes of data into memory `area` at `memory_address` (write command 0x28;
 * counts above 32 travel as 0, the data follow in full). 1009 for a negative count, missing
 * data or more than 2029 bytes (nothing sent). */
QELTA_API int32_t QELTA_CALL kac67SetEEData(int32_t address, const uint8_t* data, int32_t area,
                                            int32_t memory_address, int32_t count, int32_t channel,
                                            uint32_t timeout_ms);
/* "<model> V<major>.<minor>", for example "LOV-420PE V01.2A", into text (17 bytes suffice), read
 * from memory area 1, address 0. 1010 when the controller answers another count than 3; 10007
 * for a model code not in the model table (4, 12 and above; the text is not written). */
QELTA_API int32_t QELTA_CALL kac67GetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms);
/* Adds a card (write command 0x2A): 0xFF, the card bytes, 0xFF fill, the PIN text read as a
 * decimal number (low 16 bits, high byte first) in the last two bytes when pin_length is above
 * 0. 1012 for a card above 10 bytes, 1009 for missing card or PIN bytes (nothing sent). The two
 * arguments before the channel are not used. */
QELTA_API int32_t QELTA_CALL kac67AddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, int32_t unused1, int32_t unused2, int32_t channel,
                                          uint32_t timeout_ms);
/* Deletes a card (write command 0x2B): the card bytes in 10 bytes, 0xFF fill. 1012 for a card
 * above 10 bytes, 1009 for missing card bytes (nothing sent). */
QELTA_API int32_t QELTA_CALL kac67DelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                          uint32_t timeout_ms);
/* Deletes every card (write command 0x2E). */
QELTA_API int32_t QELTA_CALL kac67DelAllCard(int32_t address, int32_t channel, uint32_t timeout_ms);
/* The card-reading parameters from memory area 1, address 0x2D (4 bytes, capacity 40), in the
 * order kac67SetReadCardParameter (= kacSetMifare) takes them: p1 byte 0, p2 byte 3, p3 and p4
 * the high and low nibble of byte 1, p5 byte 2. 1010 when the controller answers another count
 * than 4. */
QELTA_API int32_t QELTA_CALL kac67GetReadCardParameter(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3,
                                                       int32_t* p4, int32_t* p5, int32_t channel,
                                                       uint32_t timeout_ms);
/* The same function as kacSetMifare. */
QELTA_API int32_t QELTA_CALL kac67SetReadCardParameter(int32_t address, int32_t p1, int32_t p2, int32_t p3,
                                                       int32_t p4, int32_t p5, const uint8_t* key, int32_t channel,
                                                       uint32_t timeout_ms);
/* Sends the two door relay mode bytes (write command 0x02). kac67GetDoorRelayMode (above) reads
 * them back as kacGetSensor does. */
QELTA_API int32_t QELTA_CALL kac67SetDoorRelayMode(int address, unsigned char first, unsigned char second,
                                                   void* channel, unsigned int timeout_ms);
/* Relay actions (capacity 30): kind 0 write command 0x15 with 00 and value, kind 1 command 0x14
 * with value, kind 2 command 0x17 with value; any other kind 1007, nothing sent. */
QELTA_API int32_t QELTA_CALL kac67RelayAction(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                              uint32_t timeout_ms);
/* The sensor word (read command 0x02): reply data byte 0 + 256 x byte 1. */
QELTA_API int32_t QELTA_CALL kac67GetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms);

/* JXT units: the channel comes first, the unit address second. */
/* The two I/O state bytes (read command 0x04). */
QELTA_API int32_t QELTA_CALL ksJXTReadIO(int32_t channel, int32_t address, uint8_t* first, uint8_t* second,
                                         int32_t unused, uint32_t timeout_ms);
/* The whole reply payload, the command echo first, into out (262 bytes suffice), its length
 * into *out_length; the first 4 bytes of out are zeroed first (read command 0x12). The name
 * keeps its historical spelling. */
QELTA_API int32_t QELTA_CALL ksJXTReadParamenter(int32_t channel, int32_t address, uint8_t* out,
                                                 int32_t* out_length, int32_t unused, uint32_t timeout_ms);
/* The state byte and the 10-byte power block (read command 0x15). */
QELTA_API int32_t QELTA_CALL ksJXTReadPower(int32_t channel, int32_t address, uint8_t* state, uint8_t* power,
                                            int32_t unused, uint32_t timeout_ms);
/* Sends the relay and action bytes (write command 0x02). */
QELTA_API int32_t QELTA_CALL ksJXTSetRelay(int32_t channel, int32_t address, int32_t relay, int32_t action,
                                           uint32_t timeout_ms);
/* Adds a card (write command 0x05, a 16-byte record): the card bytes, card kind + 8, then the
 * validity F0 00 00 00, or with validity switch 1 the value (year within the century + 48) x
 * 2^20 + month x 2^16 + day x 2^11 + hour x 2^6 + minute (each masked to its width) high byte
 * first. 1012 for a card above 11 bytes, 1009 for missing card bytes (nothing sent). */
QELTA_API int32_t QELTA_CALL ksJXTAddCard(int32_t channel, int32_t address, const uint8_t* card, int32_t card_length,
                                          int32_t kind, int32_t validity_switch, int32_t year, int32_t month,
                                          int32_t day, int32_t hour, int32_t minute, uint32_t timeout_ms);
/* Polls once (polling mode 0) and decodes the 16-byte records into records (255 of them).
 * Results as kac67Polling. */
QELTA_API int32_t QELTA_CALL ksJXTPolling(int32_t channel, int32_t address, int32_t command, JxtPollRecord* records,
                                          int32_t* record_count, int32_t unused, uint32_t timeout_ms);

/* WVK units: polls once (polling mode 0) and decodes the records into records (255 of them).
 * digit_mode 1 shows the card bytes as packed hexadecimal digits (a low nibble 0xF ends the
 * text); any other mode copies them. *extra is set to 0 first. Results as kac67Polling. */
QELTA_API int32_t QELTA_CALL wvkPolling(int32_t address, int32_t command, WvkPollRecord* records,
                                        int32_t* record_count, int32_t channel, uint32_t timeout_ms,
                                        int32_t digit_mode, int32_t* extra);

#ifdef __cplusplus
} /* extern "C" */

/* C++ declarations: the type-encoded exports that share a name with a C function. */

/* ---- C++ overloads: TKB ---- */
/* The typed polling command (also the poll of the QV controllers): the 13-byte polling request,
 * a 200 ms pause, one read, and when that does not end with 0x03 one more read after 300 ms.
 * No CRC check. A reply whose first byte is not 0x19: 1003. Status 0x00 -> 0; fewer than 13
 * bytes 1003; no end byte 1005; status 0x01 ->
 * 1001 (error value stored), 0x02 -> 1006, 0x03 -> 1007, 0x04 -> 1008, other bytes 0.
 * channel: the ChannelId as a handle; reply and *reply_length as ksTKBSet (the length is stored
 * after each read). */
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(void* channel, int address, int command, unsigned char* reply,
                                                 int* reply_length, int* error_value, unsigned int timeout_ms);

#endif /* __cplusplus */

#include "qelta_compat.h"

#endif /* QELTA_H */
