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
 *
 * @section qelta_groups Reading the reference
 * Every export, record, field and constant below belongs to one page per family (the Modules
 * list): @ref qelta_channels, @ref qelta_tkb, @ref qelta_kr, @ref qelta_qv, @ref qelta_kac,
 * @ref qelta_kac_cards, @ref qelta_dlm, @ref qelta_rfsim, @ref qelta_v2t, @ref qelta_zwl,
 * @ref qelta_blx, @ref qelta_kac67, @ref qelta_jxt, @ref qelta_wvk, and @ref qelta_extensions,
 * @ref qelta_status, @ref qelta_sizes, @ref qelta_placeholders. A family's page says what its
 * exports share (frame, common arguments, the codes of every exchange, pointer rules); each
 * entry then gives what the export does, each argument as [in], [out] or [in,out] with its unit
 * and the capacity its buffer needs, and the codes it returns with their meaning there. Entries
 * name their thread and buffer rules where they differ from the sections above.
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
/** The calling convention of every export: __stdcall on 32-bit Windows, the platform's own elsewhere. */
#define QELTA_CALL
/** Marks an export: imported from QELTA.dll on Windows, default visibility elsewhere. */
#define QELTA_API __attribute__((visibility("default")))
#endif

/** @defgroup qelta_status Status codes
 * What every export returns: #QELTA_OK or one of the codes below, whose text qeltaStatusText()
 * gives. A code says what went wrong, not in which family; where one number has several
 * meanings (1006: the reply's CRC never closed, or status 0x02 of a DLM reader, a QV controller
 * or the typed TKB poll) each export's own @c return says which apply there. Three kinds decide
 * what the host does next: the device answered and said no (fix the request: agent code, login,
 * address, arguments; a retry gets the same answer), the line failed (retry, then close and open
 * the channel again), or the arguments were refused before anything was sent. Codes 1..1000 are
 * not listed: they are the platform error number of a failed serial clear, passed through (EBADF,
 * 9, for a serial slot that is not open).
 *
 * qeltaStatusName(), qeltaStatusClass() and qeltaStatusTextFor() give a code's name, its class
 * (what to do next: #QELTA_CLASS_CHANNEL means reopen the channel) and the text that fits the
 * family whose export returned it; qeltaStatusText() gives the one text that names every meaning.
 * @{ */
#define QELTA_OK 0 /**< success: the exchange completed and the outputs are written */
/** the device answered with status 0x01 ("error"; TKB, QV and ZWL devices also give their 16-bit error value),
 * a V2T reader answered failure with error number 0; at open, a serial port name whose fourth character is not
 * a digit */
#define QELTA_ERR_DEVICE_ERROR 1001
/** the transfer or the connection failed (a TCP channel that is not connected, a write or read that failed);
 * for a V2T reader also a result byte other than success or failure; retry, then reopen */
#define QELTA_ERR_TRANSFER 1002
/** nothing was received or written, or the reply is too short for the field an export reads (the line failed) */
#define QELTA_ERR_NO_DATA 1003
/** the channel is not open or its number is outside the channel table: open it (again) first */
#define QELTA_ERR_CHANNEL 1004
/** the reply does not end with its frame's end byte: noise, a wrong baud rate or a reply cut short */
#define QELTA_ERR_END_BYTE 1005
/** the reply's CRC did not close after the re-reads (noise, a wrong baud rate); for DLM readers, QV controllers
 * and the typed TKB poll also device status 0x02, for an RF-SIM reader status 0x05 */
#define QELTA_ERR_CRC 1006
/** the device answered with status 0x03 (an RF-SIM reader: 0x06); refused before sending: more than 65540 bytes
 * of QV data, an unknown kind of KAC67 relay action */
#define QELTA_ERR_STATUS_3 1007
#define QELTA_ERR_STATUS_4 1008 /**< the device answered with status 0x04 (an RF-SIM reader: 0x07) */
/** refused before sending: request data longer than the frame or work area allows, or data missing (a null
 * pointer with a length above 0); a DLM reader's status 0x05 */
#define QELTA_ERR_DATA_TOO_LONG 1009
/** a poll or record reply without records: the device had nothing queued; a KAC67 read answered with another
 * count than asked; an RF-SIM reader's status 0x01 */
#define QELTA_ERR_NO_RECORDS 1010
#define QELTA_ERR_ZWL_STATUS_4 1011 /**< a ZWL unit answered with status 0x04 */
/** refused before sending: a count or size above a limit; also a full channel table at open, and a ZWL unit's
 * setup answer 1 */
#define QELTA_ERR_LIMIT 1012
/** refused before sending: a number out of range (ZWL table number, RF-SIM selector, a ZWL setup mask text) or
 * a card number that is not hexadecimal; any other ZWL setup answer */
#define QELTA_ERR_RANGE 1013
#define QELTA_ERR_NO_ANSWER 1014 /**< no answer came before the wait ended (ZWL network setup over UDP) */
/** refused: a null pointer where the export needs an output buffer, a count or a length (nothing sent, nothing
 * written) */
#define QELTA_ERR_MISSING_OUTPUT 1015
#define QELTA_ERR_READ_RESULT 1022 /**< serial read: the completed read could not be fetched (the line failed) */
/** a file does not open, cannot be created or cannot be written (KAC dumps) */
#define QELTA_ERR_FILE_OPEN 1023
/** time-out: the TCP connect was not made, or a transfer was still pending when the time-out ended (no device
 * at that address, a wrong IP address or port) */
#define QELTA_ERR_TIMEOUT 1025
#define QELTA_ERR_WAIT 1026 /**< the wait for a connect or a transfer failed (the line failed) */
/** serial write: the completed write could not be fetched (the line failed) */
#define QELTA_ERR_WRITE_RESULT 1032
/** refused before sending: card and PIN do not fit the card record (card length plus PIN length above 14) */
#define QELTA_ERR_CARD_PIN_LENGTH 1101
#define QELTA_ERR_NAME_LENGTH 1102 /**< refused before sending: a name longer than 16 characters */
/** a reply shorter than its header, not starting with its frame's fixed bytes, or with data where none belongs
 * (the line failed) */
#define QELTA_ERR_SHORT_REPLY 1103
/** the device answered with status 0x02; an RF-SIM reply whose XOR byte is wrong */
#define QELTA_ERR_STATUS_2 1106
#define QELTA_ERR_ZWL_STATUS_2 1109 /**< a ZWL unit answered with status 0x02 (for example: not logged in) */
/** V2T: no session key yet (no start-encryption in this process); nothing sent, nothing written */
#define QELTA_ERR_V2T_NO_KEY 1110
/** the channel table's lock was not obtained within 1000 ms (open and close) */
#define QELTA_ERR_LOCK 1125
#define QELTA_ERR_UNLOCK 1126 /**< releasing the channel table's lock failed */
/** opening the serial device or creating the socket failed (a port that does not exist or is in use) */
#define QELTA_ERR_OPEN 1201
/** connect mode 2: the peer closed the new TCP connection at once (it takes one connection at a time) */
#define QELTA_ERR_PEER_CLOSED 1202
/** a serial transfer completed with zero bytes: nothing answered on the line; for the KAC master fingerprint
 * query a reply of 14 bytes or fewer */
#define QELTA_ERR_ZERO_TRANSFER 2225
/** a fault was caught during a KAC polling exchange */
#define QELTA_ERR_POLL_FAULT 4444
/** a fault was caught while decoding polled records (KAC and the KAC-frame variants) */
#define QELTA_ERR_DECODE_FAULT 4445
#define QELTA_ERR_RQF_NOTHING 9001 /**< KAC RQF transaction: nothing was received after the re-reads */
/** KAC67 version: the controller's model code is not in the model table (the text is not written) */
#define QELTA_ERR_UNKNOWN_MODEL 10007
/** @} */

/** @defgroup qelta_sizes Buffer sizes and address ranges
 * The sizes of the buffers the exports write, in bytes, the capacities a reply length below 1
 * selects, and the highest device address each family's frame carries. A reply buffer holds one
 * byte more than the capacity passed (the byte after the received data is set to 0); the sizes
 * here already count every byte an export may write.
 * @{ */
#define QELTA_DEFAULT_REPLY_CAPACITY 65600 /**< capacity selected by a *reply_length below 1 */
#define QELTA_TKB_UNPACK_SIZE 255          /**< TKB "unpack" outputs: at most 255 data bytes */
#define QELTA_TKB_POLL_RECORD_SIZE 70      /**< one ksTKBPolling text record (QeltaTkbPollRecord) */
#define QELTA_TKB_POLL_RECORDS 255         /**< records one ksTKBPolling call can write */
#define QELTA_QV_POLL_RECORD_SIZE 72       /**< one ksQVPolling text record (QeltaQvPollRecord) */
#define QELTA_QV_POLL_RECORDS 255          /**< records one ksQVPolling call can write (QeltaQvPollRecord entries) */
#define QELTA_QV_INFO_SIZE 27              /**< ksQVGetInfo, ksQVReadDeviceInfo */
#define QELTA_CLOCK_DATE_SIZE 14           /**< TKB, KR, QV, ZWL clock reads: "2013/05/17 5 " */
#define QELTA_CLOCK_TIME_SIZE 9            /**< TKB, KR, QV, ZWL clock reads: "08:30:59" */
#define QELTA_KAC_REPLY_CAPACITY 276       /**< KAC reply capacity selected by a length below 1 */
#define QELTA_KAC_DATA_SIZE 260            /**< kacHWReadCommandEX output */
#define QELTA_KAC_POLL_RECORDS 255         /**< KacPollRecord entries kacPolling can write */
#define QELTA_KAC_DATE_SIZE 10             /**< kacGetDateTime date "20yymmddw" */
#define QELTA_KAC_TIME_SIZE 7              /**< kacGetDateTime time "hhmmss" */
#define QELTA_KAC_VERSION_SIZE 30          /**< kacGetVersion text */
#define QELTA_KAC_DUMP_REPLY_SIZE 1025     /**< kacDump460 reply buffer */
#define QELTA_DLM_REPLY_CAPACITY 276       /**< DLM reply capacity selected by a length below 1 */
#define QELTA_DLM_DATA_SIZE 254            /**< dlmHWReadCommandEX output */
#define QELTA_DLM_POLL_RECORDS 40          /**< DlmPollRecord entries a poll can write */
#define QELTA_DLM_RELEASE_CODE_SIZE 10     /**< dlmGetReleaseCode text: 9 characters and the terminator */
#define QELTA_ZWL_DATA_SIZE 267            /**< ZWL configuration reads and BLX status */
#define QELTA_ZWL_USER_SIZE 115            /**< ksQueryUserRecord output */
#define QELTA_ZWL_RECORD_SIZE 128          /**< ksConstructRecord output */
#define QELTA_ZWL_FIND_RESULT_SIZE 63500   /**< ksFindZWL result */
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/** @defgroup qelta_channels Channels, raw transfer and the date-time text
 * Opening and closing the serial ports and TCP connections every family talks over, the raw
 * reads, writes and clears of a channel, the per-channel KAC protocol value, and the text of a
 * packed event date-time word.
 *
 * Names: "COMn" (any letter case; the fourth character must be a digit, else 1001) opens a
 * serial port at the given baud rate, 8N1; any other name is a dotted IPv4 address (no host-name
 * lookup) and the number is the TCP port. Names are cut to 16 characters. On POSIX, COMn is
 * `/dev/ttyS(n-1)` unless qeltaSetSerialPortPath() mapped it elsewhere. Connect mode 2 waits
 * 1000 ms to see that the peer keeps the connection. The ChannelId is written only on success.
 * Close and the protocol get and set pause 100 ms first. Opening and closing take the channel
 * table's lock (1125 when it was not obtained in 1000 ms); any thread may open and close.
 *
 * Raw reads: the length is the capacity on entry (below 1 selects the export's default) and the
 * count on return; the buffer holds capacity + 1 bytes. One chunk is read (a serial read asks
 * for at most 1280 bytes). Clears: serial ports discard both buffers; on a TCP channel nothing
 * happens. A serial slot that is not open answers EBADF (9), the POSIX error for purging an
 * invalid handle.
 * @{ */
/** Opens a serial port ("COM3" and a baud rate) or a TCP connection ("192.168.1.20" and a port) and hands out
 * its ChannelId.
 * @param[out] channel receives the ChannelId (1..255 serial slots, 257..2303 TCP slots, lowest free first);
 *   written only on success
 * @param[in] name the port name "COMn" or a dotted IPv4 address; at most 16 characters are used
 * @param[in] port_or_baud the baud rate for a serial port (8N1), the TCP port for an address
 * @return 0 open; 1001 a "COM" name without a digit in fourth place; 1002 not connected; 1012 the channel table
 *   is full; 1015 a null `channel`; 1025 the connect was not made in time; 1026 the wait for it failed; 1125
 *   the table's lock was not obtained; 1201 the serial device or socket did not open.
 */
QELTA_API int32_t QELTA_CALL qeltaOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/** Alias of qeltaOpenChannel(): the same entry point under this name.
 * @copydoc qeltaOpenChannel */
QELTA_API int32_t QELTA_CALL ksQVOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/** Alias of qeltaOpenChannel(): the same entry point under this name.
 * @copydoc qeltaOpenChannel */
QELTA_API int32_t QELTA_CALL ksTKBOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/** Alias of qeltaOpenChannel(): the same entry point under this name.
 * @copydoc qeltaOpenChannel */
QELTA_API int32_t QELTA_CALL dlmOpenChannel(int32_t* channel, const char* name, int32_t port_or_baud);
/** qeltaOpenChannel with a connect mode and a connect time-out of its own.
 * @param[out] channel receives the ChannelId; written only on success
 * @param[in] name the port name "COMn" or a dotted IPv4 address; at most 16 characters are used
 * @param[in] port_or_baud the baud rate for a serial port (8N1), the TCP port for an address
 * @param[in] connect_mode 2: after the connect, wait 1000 ms to see that the peer keeps the connection (for
 *   peers that take one connection at a time); any other value: plain connect
 * @param[in] connect_timeout_ms time-out of the TCP connect, in milliseconds; not used for serial ports
 * @return the codes of qeltaOpenChannel, and 1202 in connect mode 2 when the peer closed the connection at
 *   once.
 */
QELTA_API int32_t QELTA_CALL ksTKBOpenChannelEX(int32_t* channel, const char* name, int32_t port_or_baud,
                                                int32_t connect_mode, uint32_t connect_timeout_ms);
/** qeltaOpenChannel with the KAC order of arguments (the ChannelId last).
 * @param[in] name the port name "COMn" or a dotted IPv4 address; at most 16 characters are used
 * @param[in] port_or_baud the baud rate for a serial port (8N1), the TCP port for an address
 * @param[out] channel receives the ChannelId; written only on success
 * @return the codes of qeltaOpenChannel.
 */
QELTA_API int32_t QELTA_CALL kacOpenChannel(const char* name, int32_t port_or_baud, int32_t* channel);
/** ksTKBOpenChannelEX with the KAC order of arguments.
 * @param[in] name the port name "COMn" or a dotted IPv4 address; at most 16 characters are used
 * @param[in] port_or_baud the baud rate for a serial port (8N1), the TCP port for an address
 * @param[in] connect_mode 2: wait 1000 ms after the connect to see that the peer keeps the connection; any
 *   other value: plain connect
 * @param[out] channel receives the ChannelId; written only on success
 * @param[in] connect_timeout_ms time-out of the TCP connect, in milliseconds; not used for serial ports
 * @return the codes of ksTKBOpenChannelEX.
 */
QELTA_API int32_t QELTA_CALL kacOpenChannelEX(const char* name, int32_t port_or_baud, int32_t connect_mode,
                                              int32_t* channel, uint32_t connect_timeout_ms);
/** Closes the serial port or TCP connection of a channel and frees its slot, after a 100 ms pause.
 * A KAC agent code given to the channel with qeltaSetChannelAgentCode() ends with it. Log out of a ZWL unit
 * before closing.
 * @param[in] channel the ChannelId to close
 * @return 0 closed; 1002 a serial slot that is not open or a socket slot never used; 1004 a closed socket slot
 *   or an id of 2304 and above; 1125 the table's lock was not obtained.
 */
QELTA_API int32_t QELTA_CALL qeltaCloseChannel(int32_t channel);
/** Alias of qeltaCloseChannel(): the same entry point under this name.
 * @copydoc qeltaCloseChannel */
QELTA_API int32_t QELTA_CALL kacCloseChannel(int32_t channel);
/** Alias of qeltaCloseChannel(): the same entry point under this name.
 * @copydoc qeltaCloseChannel */
QELTA_API int32_t QELTA_CALL ksQVCloseChannel(int32_t channel);
/** Alias of qeltaCloseChannel(): the same entry point under this name.
 * @copydoc qeltaCloseChannel */
QELTA_API int32_t QELTA_CALL ksTKBCloseChannel(int32_t channel);
/** Alias of qeltaCloseChannel(): the same entry point under this name.
 * @copydoc qeltaCloseChannel */
QELTA_API int32_t QELTA_CALL ksZWLCloseSocket(int32_t channel);
/** Alias of qeltaCloseChannel(): the same entry point under this name.
 * @copydoc qeltaCloseChannel */
QELTA_API int32_t QELTA_CALL dlmCloseChannel(int32_t channel);

/** @name Per-channel protocol value
 * The per-channel protocol value survives close and reopen of the same slot; only KAC frames
 * read it: set 2 for controllers that frame with start byte 0x59 and end byte 0x07 (the serial
 * sessions of some KAC card and biometric controllers), leave the default for 0x19 ... 0x03.
 * 0 or 1004.
 */
/** @{ */
/** Sets the channel's protocol value: 2 for controllers that frame with start byte 0x59 and end byte 0x07,
 * anything else for 0x19 ... 0x03.
 * @param[in] channel the ChannelId; any slot of the table, open or not
 * @param[in] value the protocol value; only KAC frames read it
 * @return 0; 1004 a number outside the channel table.
 */
QELTA_API int32_t QELTA_CALL qeltaSetProtocol(int32_t channel, int32_t value);
/** qeltaSetProtocol with the KAC order of arguments.
 * @param[in] value the protocol value (2: 0x59 ... 0x07 framing)
 * @param[in] channel the ChannelId; any slot of the table
 * @return 0; 1004 a number outside the channel table.
 */
QELTA_API int32_t QELTA_CALL kacSetProtocol(int32_t value, int32_t channel);
/** @} */
/** Writes the start and end bytes the protocol value selects (0x59 and 7 for value 2, else 0x19
 * and 3), also when the get fails; 1015 (nothing written) when either pointer is null.
 * @param[out] header_byte receives the start byte of the channel's KAC frames (0x59 or 0x19)
 * @param[out] trailer_byte receives the end byte (7 or 3)
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @return 0; 1004 a number outside the channel table (the bytes are written all the same); 1015 a null pointer.
 */
QELTA_API int32_t QELTA_CALL kacGetProtocol(int32_t* header_byte, int32_t* trailer_byte, void* channel);

/** Extension: maps COM`port_number` (1..255) to a device path, e.g. /dev/ttyUSB0 or a
 * pseudo-terminal; an empty path restores the default `/dev/ttyS(n-1)`. The map is process-wide
 * and read at open: set it before opening the port; a channel already open keeps its device.
 * @ingroup qelta_extensions
 * @param[in] port_number the n of COMn, 1..255
 * @param[in] device_path the device path, at most 254 characters; "" restores the default
 * @return 0; 1012 a number outside 1..255, a null path or a path above 254 characters (nothing changes).
 */
QELTA_API int32_t QELTA_CALL qeltaSetSerialPortPath(int32_t port_number, const char* device_path);

/** Reads one chunk of what the channel received, sending nothing (default capacity 65600).
 * On failure the length is left alone.
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @param[out] buffer receives the bytes and a 0 after them; holds *length + 1 bytes
 * @param[in,out] length capacity on entry (below 1: 65600), the bytes received on return
 * @param[in] timeout_ms time-out of the read, in milliseconds; below 10 counts as 10
 * @return 0; 1003 nothing arrived (also a TCP peer that closed); 1015 a null buffer or length; transfer codes
 *   1002, 1004, 1022, 1025, 1026, 2225 as they come.
 */
QELTA_API int32_t QELTA_CALL ksReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
/** Alias of ksReadData(): the same entry point under this name.
 * @copydoc ksReadData */
QELTA_API int32_t QELTA_CALL ksTKBReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
/** Reads one chunk of what the channel received, sending nothing (default capacity 65530).
 * On failure the length is left alone.
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @param[out] buffer receives the bytes and a 0 after them; holds *length + 1 bytes
 * @param[in,out] length capacity on entry (below 1: 65530), the bytes received on return
 * @param[in] timeout_ms time-out of the read, in milliseconds; below 10 counts as 10
 * @return the codes of ksReadData().
 */
QELTA_API int32_t QELTA_CALL qeltaReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
/** Reads one chunk of what the channel received, sending nothing (KAC order of arguments, default capacity
 * 276).
 * On failure the length is left alone.
 * @param[out] buffer receives the bytes and a 0 after them; holds *length + 1 bytes
 * @param[in,out] length capacity on entry (below 1: 276), the bytes received on return
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @param[in] timeout_ms time-out of the read, in milliseconds; below 10 counts as 10
 * @return the codes of ksReadData().
 */
QELTA_API int32_t QELTA_CALL kacReadData(uint8_t* buffer, int32_t* length, int32_t channel, uint32_t timeout_ms);
/** Reads one chunk of what the channel received, sending nothing (default capacity 276).
 * The length is set to 0 first, so it reads 0 after a failure.
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @param[out] buffer receives the bytes and a 0 after them; holds capacity + 1 bytes
 * @param[in,out] length capacity on entry (below 1: 276), the bytes received on return, 0 on failure
 * @param[in] timeout_ms time-out of the read, in milliseconds; below 10 counts as 10
 * @return the codes of ksReadData().
 */
QELTA_API int32_t QELTA_CALL dlmReadData(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t timeout_ms);
/** Writes the caller's bytes to the channel as they are, without framing.
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @param[in] buffer the bytes to write; may be null only with a length of 0 or below
 * @param[in] length the number of bytes to write
 * @param[out] written receives the number of bytes written
 * @param[in] unused not used; any value
 * @return 0; 1003 nothing was written; 1009 a null buffer with a length above 0; 1015 a null `written`; the
 *   transfer's code (1002, 1004, 1025, ...).
 */
QELTA_API int32_t QELTA_CALL qeltaWriteData(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written,
                                            int32_t unused);
/** Alias of qeltaWriteData(): the same entry point under this name.
 * @copydoc qeltaWriteData */
QELTA_API int32_t QELTA_CALL ksTKBWriteData(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written,
                                            int32_t unused);
/** Alias of qeltaWriteData(): the same entry point under this name.
 * @copydoc qeltaWriteData */
QELTA_API int32_t QELTA_CALL ksWriteData(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written,
                                         int32_t unused);
/** Alias of qeltaWriteData(): the same entry point under this name.
 * @copydoc qeltaWriteData */
QELTA_API int32_t QELTA_CALL dlmWriteData(int32_t channel, const uint8_t* buffer, int32_t length, int32_t* written,
                                          int32_t unused);
/** qeltaWriteData with the KAC order of arguments.
 * @param[in] buffer the bytes to write; may be null only with a length of 0 or below
 * @param[in] length the number of bytes to write
 * @param[out] written receives the number of bytes written
 * @param[in] channel the ChannelId of the channel (from qeltaOpenChannel or an alias)
 * @return the codes of qeltaWriteData().
 */
QELTA_API int32_t QELTA_CALL kacWriteData(const uint8_t* buffer, int32_t length, int32_t* written, int32_t channel);
/** Alias of qeltaClearBuffer(): the same entry point under this name.
 * @copydoc qeltaClearBuffer */
QELTA_API int32_t QELTA_CALL kacClearBuffer(int32_t channel);
/** Discards what a serial port holds in both directions; on a TCP channel it does nothing.
 * @param[in] channel the ChannelId
 * @return 0 (always for a TCP channel); EBADF (9) for a serial slot that is not open; another platform error
 *   number (1..1000) when the clear failed.
 */
QELTA_API int32_t QELTA_CALL qeltaClearBuffer(int32_t channel);
/** Alias of qeltaClearBuffer(): the same entry point under this name.
 * @copydoc qeltaClearBuffer */
QELTA_API int32_t QELTA_CALL ksClearBuffer(int32_t channel);
/** Alias of qeltaClearBuffer(): the same entry point under this name.
 * @copydoc qeltaClearBuffer */
QELTA_API int32_t QELTA_CALL ksTKBClearBuffer(int32_t channel);
/** Alias of qeltaClearBuffer(): the same entry point under this name.
 * @copydoc qeltaClearBuffer */
QELTA_API int32_t QELTA_CALL dlmClearBuffer(int32_t channel);

/** Formats a packed event date-time word (the 32-bit word of ZWL and KAC event records) as text:
 * format 0 "2013/05/17 08:30:59" (needs 20 bytes), format 1 "20130517 083059" (16 bytes), any
 * other format an empty text. Sends nothing; safe from any thread.
 * @param[in] packed the packed date-time word
 * @param[out] text receives the zero-terminated text: 20 bytes for format 0, 16 for format 1
 * @param[in] format 0 "YYYY/MM/DD hh:mm:ss", 1 "YYYYMMDD hhmmss", any other an empty text
 * @return 0; 1009 a null `packed`; 1015 a null `text`.
 */
QELTA_API int32_t QELTA_CALL qeltaKelIntToStr(const uint32_t* packed, char* text, int32_t format);

/** @} */

/** @defgroup qelta_extensions Extensions
 * Exports this library adds to the historical interface: the version, the frame trace, the
 * status vocabulary (in @ref qelta_status), and the settings that used to be built in: the
 * serial port map (qeltaSetSerialPortPath()), per-channel KAC agent codes
 * (qeltaSetChannelAgentCode(), qeltaClearChannelAgentCode()), the RF-SIM keys
 * (qeltaSetRFSIMKeys()) and the V2T key derivation (qeltaSetV2TDerivation()); and event reading
 * that leaves the acknowledgement to the host, once it has stored the events
 * (qeltaDlmPollRecords(), qeltaZwlReceivePushed()).
 * @{ */

/** @name Version
 * The library's version at compile time; qeltaGetVersion() gives the same numbers at run time. */
/** @{ */
#define QELTA_VERSION_MAJOR 2          /**< major version: changes when the interface breaks */
#define QELTA_VERSION_MINOR 0          /**< minor version: new exports, nothing removed */
#define QELTA_VERSION_PATCH 0          /**< patch version: fixes only */
#define QELTA_VERSION_BUILD 1          /**< build number of the release */
#define QELTA_VERSION_STRING "2.0.0.1" /**< the four numbers as text, "major.minor.patch.build" */
/** @} */

/** @} */

/** @addtogroup qelta_status
 * @{ */

/** A static, zero-terminated English text for `code` (any value this library returns; where one
 * number has several meanings the text names each). Codes 1..1000 are a platform error number
 * from a serial clear; codes the library never returns give "unknown status code". Never null;
 * the text must not be freed or changed.
 * Safe from any thread.
 * @param[in] code any status code, also one the library never returns
 * @return the text; never null.
 */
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

/** @} */

/** @addtogroup qelta_sizes
 * @{ */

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
/** @} */

/** @addtogroup qelta_status
 * @{ */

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
/** @} */

/** @addtogroup qelta_extensions
 * @{ */

/** Tells the library's version at run time (the numbers of #QELTA_VERSION_STRING) and the build's own version
 * text.
 * Writes the four version numbers (2, 0, 0, 1) through the pointers that are not null, and into
 * `text` (when not null) the build's own version text, such as "2.0.0.1 (git 694d02e,
 * RelWithDebInfo, GNU 12.2.0)", zero-terminated and cut to text_size - 1 characters (64 bytes
 * always suffice for the numbers part). 0; 1012 when text is given with a text_size below 1
 * (nothing written).
 * Any pointer may be null. Safe from any thread.
 * @param[out] major receives #QELTA_VERSION_MAJOR
 * @param[out] minor receives #QELTA_VERSION_MINOR
 * @param[out] patch receives #QELTA_VERSION_PATCH
 * @param[out] build receives #QELTA_VERSION_BUILD
 * @param[out] text receives the version text, zero-terminated, cut to text_size - 1 characters
 * @param[in] text_size the size of `text` in bytes
 * @return 0; 1012 `text` given with a text_size below 1 (nothing written).
 */
QELTA_API int32_t QELTA_CALL qeltaGetVersion(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build, char* text,
                                             int32_t text_size);

/** @name Trace directions
 * The `direction` a #QeltaTraceCallback receives, and how secret bytes show. */
/** @{ */
#define QELTA_TRACE_WRITTEN 1           /**< host -> device: one frame as written to the channel */
#define QELTA_TRACE_READ 2              /**< device -> host: one chunk as the channel delivered it */
#define QELTA_TRACE_DATAGRAM_SENT 3     /**< a UDP datagram sent (channel 0) */
#define QELTA_TRACE_DATAGRAM_RECEIVED 4 /**< a UDP datagram received (channel 0) */
#define QELTA_TRACE_MASK_BYTE 0x2A      /**< what a secret byte shows as in the trace ('*') */
/** @} */

/** The host's trace callback, installed with qeltaSetTrace().
 * Called for every frame written and every chunk read on any channel, and for every UDP
 * datagram, on the thread of the call that moves the bytes, before the call returns. `bytes`
 * (count bytes) are valid during the call only. time_us is a monotonic time in microseconds.
 * Secrets never reach it: the password bytes of ZWL login and password-change frames, the
 * enciphered key records of RF-SIM WRITE KEY commands and the deciphered RF-SIM parameter block
 * come with each byte replaced by #QELTA_TRACE_MASK_BYTE (the device
 * still receives them as they are). The callback must not call the library on the same channel.
 * @param[in] context the context pointer given to qeltaSetTrace(), unchanged
 * @param[in] channel the ChannelId the bytes moved on; 0 for UDP datagrams
 * @param[in] direction one of the trace directions (#QELTA_TRACE_WRITTEN ... #QELTA_TRACE_DATAGRAM_RECEIVED)
 * @param[in] bytes the bytes as they moved, secrets masked; valid during the call only
 * @param[in] count the number of bytes
 * @param[in] time_us a monotonic time in microseconds */
typedef void(QELTA_CALL* QeltaTraceCallback)(void* context, int32_t channel, int32_t direction, const uint8_t* bytes,
                                             int32_t count, uint64_t time_us);

/** Installs the process's trace callback, which sees every frame and chunk moved on every channel.
 * Installs `callback` (with `context`, handed back unchanged) for the whole process, replacing
 * the one before, including the built-in trace; null turns the trace off. Off by default, and
 * then a transfer pays one atomic load. Always 0.
 * Without code changes: QELTA_TRACE=stderr (or QELTA_TRACE=path, appended to that file) in the
 * environment when the library loads turns on a built-in trace, one line a frame or chunk:
 * @code
 * qelta <seconds>.<microseconds> ch <channel> -> | <- | => | <= <count>: <hex bytes>
 * @endcode
 * The callback runs on the thread that moves the bytes; install it before the host's threads
 * start using channels, or accept that a transfer running meanwhile may still reach the old one.
 * @param[in] callback the callback; null turns the trace off
 * @param[in] context handed back to the callback unchanged
 * @return 0, always.
 */
QELTA_API int32_t QELTA_CALL qeltaSetTrace(QeltaTraceCallback callback, void* context);

/** Trace file format for qeltaSetTraceFile: the hex lines of the built-in trace, appended. */
#define QELTA_TRACE_FORMAT_TEXT 1
/** Trace file format for qeltaSetTraceFile: a pcapng capture on link type 147 (LINKTYPE_USER0),
 * for Wireshark with tools/wireshark/qelta.lua. */
#define QELTA_TRACE_FORMAT_PCAPNG 2

/**
 * @brief Sends the frame trace to a file (extension).
 *
 * Replaces the sink before it (a callback of qeltaSetTrace or an earlier file) for the whole
 * process. In the pcapng format the file is created anew and holds one packet per frame written,
 * per chunk read and per datagram; each packet begins with a 16-byte header (version 1; direction
 * as QELTA_TRACE_ constants, 0 for a note; transport 1 serial, 2 TCP, 3 UDP; the QELTA_FAMILY_ of
 * the export; the channel id and the exchange number, 32 bits little-endian; the length of the
 * peer name), then the peer name ("COM3", "127.0.0.1:4001"), then the bytes; the block's time
 * stamp is the wall-clock time. Secret bytes and the checksum of a frame that carries them are
 * QELTA_TRACE_MASK_BYTE, as in the callback trace: besides the secrets named at
 * QeltaTraceCallback, both traces mask the KAC agent-code bytes (3 to 5) of requests and replies
 * that carry a code, and the CRC or XOR byte of every frame with a masked secret. Every packet is flushed as it is
 * written, so a file cut short holds every packet before the last whole. When the next packet would take the file past
 * max_bytes, a last packet with the comment "capture stopped: the file reached its size limit" is written and nothing
 * more. QELTA_TRACE=pcapng:FILE in the environment does the same when the library loads, with the default limit.
 *
 * @param[in] path the file; null or empty turns the trace off. "stderr" and "stdout" name those
 *            streams in the text format.
 * @param[in] format QELTA_TRACE_FORMAT_TEXT or QELTA_TRACE_FORMAT_PCAPNG.
 * @param[in] max_bytes the most bytes a pcapng file may take; below 1 means 64 MiB (67108864).
 *            The text format ignores it.
 * @return QELTA_OK; QELTA_ERR_RANGE for another format (the trace is left as it was);
 *         QELTA_ERR_FILE_OPEN when the file does not open (likewise).
 */
QELTA_API int32_t QELTA_CALL qeltaSetTraceFile(const char* path, int32_t format, int32_t max_bytes);

/** @} */

/* The placeholder exports (fnTKB3, nTKB3, class CTKB3, ...) are declared in qelta_compat.h,
 * included at the end of this header. */

/** @defgroup qelta_tkb TKB system controllers
 * TKB controllers answer on a serial bus or behind a TCP connection at a 16-bit device address
 * (the low 16 bits of `address`). Every export is one exchange on the channel: use a channel from
 * one thread at a time. Common arguments:
 *   - `channel`: a ChannelId from the open exports
 *   - `error_value`: receives the controller's 16-bit error value when it answers status 0x01
 *     (result 1001); untouched otherwise; may be null
 *   - `timeout_ms`: time-out of every read, in ms; below 10 counts as 10
 *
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
 * A ksTKBSet transaction costs at least 110 ms of protocol pauses.
 * @{ */

/** Sends one TKB command with data and returns the controller's whole reply frame; the other TKB exports are
 * built on it.
 * One command with data (request kind 0x02). reply: *reply_length + 1 bytes, *reply_length is
 * the capacity on entry (below 1: 65600) and the bytes received on return (left alone on 1006
 * and on channel failures). data_length above 65540: 1009, nothing sent.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the command code
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 65540
 * @param[out] reply receives the reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 65540 data bytes; 1015 a null reply or length; otherwise the codes of every TKB
 *   exchange (see @ref qelta_tkb).
 */
QELTA_API int32_t QELTA_CALL ksTKBSet(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                      int32_t data_length, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
                                      uint32_t timeout_ms);
/** Sends a TKB polling request without data and returns the reply frame; ksTKBPolling() decodes it into
 * records.
 * A polling request without data (kind 0x10), re-reading up to 10 times 50 ms apart until the
 * CRC closes. Once it closes, status 0x00 is success even for a reply of fewer than 13 bytes.
 * Reply buffer and length as ksTKBSet. (A typed C++ overload of the same name follows at the end
 * of this header.)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the controller's polling command code (0x20 for the event queue)
 * @param[out] reply receives the reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 (status 0x00 once the CRC closed, also for a reply of fewer than 13 bytes); 1015 a null reply or
 *   length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(int32_t channel, int32_t address, int32_t command, uint8_t* reply,
                                                 int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);
/** Collects one reply without sending anything: one read, no CRC check; a reply whose first
 * byte is not 0x19 is no frame (1103). The reply buffer's first 4 bytes are zeroed first (it
 * must hold at least 4 and *reply_length + 1 bytes).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[out] reply receives the bytes read; holds at least 4 and *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply that does not start with 0x19; 1015 a null reply or length; the channel's read codes;
 *   the controller's status bytes as in every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBRead(int32_t channel, uint8_t* reply, int32_t* reply_length, int32_t* error_value,
                                       uint32_t timeout_ms);

/** One ksTKBPolling record (QELTA_TKB_POLL_RECORD_SIZE bytes): pass an array of
 * QELTA_TKB_POLL_RECORDS of these, cast to char*, as `records`. Every field is zero-terminated.
 */
typedef struct QeltaTkbPollRecord {
  char data[10];  /**< the extra byte of records of other kinds (extra_byte 1) */
  char time[20];  /**< "20YY/MM/DD HH:MI:SS" */
  char card[20];  /**< card digits */
  char value[10]; /**< record value, "%04X" */
  char kind[10];  /**< record kind, "%02X" */
} QeltaTkbPollRecord;

/** Event polling (events are gone from the controller once polled): one C-named
 * ksTKBPollingCommand with `command` (the controller's polling command code, e.g. 0x20 for the
 * event queue), its records decoded into
 * `records`, 70 bytes per record (at most 255 records, 17850 bytes), each five zero-terminated
 * texts: data (10 bytes at 0), time "20YY/MM/DD HH:MI:SS" (20 at 10), card digits (20 at 30),
 * record value "%04X" (10 at 50), kind "%02X" (10 at 60). bcd_digits 1: card digits are packed
 * BCD, otherwise characters; extra_byte 1: records of kinds other than 0x00 carry one more byte
 * (shown as the data text). *count receives the records decoded; records that lie past the
 * bytes received are not reported. 1010 (count 0) when the reply holds no complete record.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the controller's polling command code (0x20 for the event queue)
 * @param[out] records an array of #QELTA_TKB_POLL_RECORDS QeltaTkbPollRecord (17850 bytes), cast to char*
 * @param[out] count receives the number of records decoded
 * @param[in] bcd_digits 1: the card digits are packed BCD; any other value: characters
 * @param[in] extra_byte 1: records of kinds other than 0x00 carry one more byte, shown as the data text
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the reply holds no complete record (count 0); 1015 a null records or count; otherwise the
 *   codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                          int32_t* count, int32_t bcd_digits, int32_t extra_byte, int32_t* error_value,
                                          uint32_t timeout_ms);

/** @name Memory tables
 * Tables. Table ids 1..10 name the controller's memory tables (largest lengths 3841, 19200,
 * 1778, 8192, 480, 240, 180, 6272, 3315, 3072); any other id is sent as its own two low bytes
 * and allows 240. Only the low 8 bits of a length travel. A length above the table's largest:
 * 1012, nothing sent.
 * Read outputs (here and below, "unpack"): `output` must hold 255 bytes (a reply carries at
 * most 255 data bytes); its first 4 bytes are zeroed, then the reply's data are copied and
 * their count stored through the length pointer.
 */
/** @{ */
/** Reads from one of the controller's memory tables.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] table_id the table, 1..10, or any other id sent as its two low bytes
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[in,out] length the bytes wanted on entry (at most the table's largest length; the low 8 bits travel),
 *   the data bytes stored on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above the table's largest (nothing sent); 1015 a null output or length; otherwise
 *   the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadTable(int32_t channel, int32_t address, int32_t table_id, uint8_t* output,
                                            int32_t* length, int32_t* error_value, uint32_t timeout_ms);
/** Writes into one of the controller's memory tables.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] table_id the table, 1..10, or any other id sent as its two low bytes
 * @param[in] data the bytes to write
 * @param[in] length the number of bytes (at most the table's largest length; the low 8 bits travel)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above the table's largest; 1009 null data with a length above 0 (nothing sent then);
 *   otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteTable(int32_t channel, int32_t address, int32_t table_id, const uint8_t* data,
                                             int32_t length, int32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @name Matrix tables
 * Matrix reads and writes send the caller's request data unchanged; writes above 302 bytes:
 * 1012.
 */
/** @{ */
/** Reads a part of the controller's access matrix named by the caller's request bytes.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] request the request bytes, sent as they are
 * @param[in] request_length the number of request bytes
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null request with a length above 0; 1015 a null output or length; otherwise the codes of
 *   every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBMatrixReadTable(int32_t channel, int32_t address, const uint8_t* request,
                                                  int32_t request_length, uint8_t* output, int32_t* length,
                                                  int32_t* error_value, uint32_t timeout_ms);
/** Writes a part of the controller's access matrix.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the matrix bytes, sent as they are
 * @param[in] length the number of bytes, at most 302
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 302 bytes; 1009 null data with a length above 0 (nothing sent then); otherwise the
 *   codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBMatrixWriteTable(int32_t channel, int32_t address, const uint8_t* data,
                                                   int32_t length, int32_t* error_value, uint32_t timeout_ms);
/** @} */

/** One user of ksTKBInsertMultiUserRecord(), and how its record is built.
 * Card field (card_format 1: packed hexadecimal pairs, a last odd digit completed with F, then
 * 0xFF bytes up to card_length characters; any other format: the text's bytes, card_length
 * bytes long). A card_length below 2 means the text's length. A field above 128 bytes: 1012.
 * User description: 228 bytes per user, the inputs of ksTKBConstructRecord.
 */
typedef struct QeltaTkbUser {
  int32_t leading_byte; /**< the record's first byte */
  int32_t card_format;  /**< 1: the card as packed hexadecimal pairs; other: the text's bytes */
  int32_t card_length;  /**< the card field's length in characters; below 2 the text's length */
  char card[20];        /**< the card number text */
  int32_t second_size;  /**< the second field's size in bytes */
  char second[12];      /**< the second field's digit text */
  int32_t third_size;   /**< the third field's size in bytes; 0: no third field */
  int32_t third_kind;   /**< the third field's kind: 1 carries kind1_byte, 2 kind2_text */
  int32_t kind1_byte;   /**< the byte of a kind-1 third field */
  char kind2_text[64];  /**< the text of a kind-2 third field */
  int32_t date_flag;    /**< 1: validity days from start_date and end_date */
  char start_date[10];  /**< first validity day, "YYYYMMDD" */
  char end_date[10];    /**< last validity day, "YYYYMMDD" */
  int32_t option_byte;  /**< the option byte; 225 leaves it out */
  int32_t option_low;   /**< low part of the option pair; 225 leaves the pair out */
  int32_t option_high;  /**< high part: option_high * 4 + option_low is sent */
  int32_t extra_length; /**< the number of extra bytes, at most 64 */
  uint8_t extra[64];    /**< extra bytes at the end of the record */
} QeltaTkbUser;

/** Builds one user record into `output` (128 bytes) and stores its length; returns 0, or 1012
 * when the record would be longer than 128 bytes, 1009 for a null `extra` with extra_length
 * above 0, 1015 for a null `output` or `record_length` (nothing written on any of them). Fields in order: the leading
 * byte; the card field; the second field (at least second_size bytes: the second text's length,
 * then the text packed two digits a byte); the third field when third_size > 0 (third_kind,
 * then for kind 1 kind1_byte, for kind 2 the text cut to fit the field); when date_flag is 1
 * four validity bytes from two YYYYMMDD texts (FF FF FF FF unless both have 8 characters); the
 * option byte unless it is 225; (option_high * 4 + option_low) unless option_low is 225;
 * extra_length bytes of extra data. Bytes a field's size covers but does not write are left as
 * `output` held them.
 * @param[in] leading_byte the record's first byte
 * @param[in] card_format 1: the card text as packed hexadecimal pairs (a last odd digit completed with F, then
 *   0xFF up to card_length characters); other: the text's bytes
 * @param[in] card_length the card field's length in characters; below 2 the text's length
 * @param[in] card the card number text; null is an empty text
 * @param[in] second_size the second field's size in bytes (at least the text's length byte and packed digits)
 * @param[in] second the second field's digit text, packed two digits a byte
 * @param[in] third_size the third field's size in bytes; 0 or below: no third field
 * @param[in] third_kind the third field's kind byte: 1 carries kind1_byte, 2 the kind2 text
 * @param[in] kind1_byte the byte of a kind-1 third field
 * @param[in] kind2_text the text of a kind-2 third field, cut to fit the field
 * @param[in] date_flag 1: four validity bytes from start_date and end_date
 * @param[in] start_date the first validity day, "YYYYMMDD"
 * @param[in] end_date the last validity day, "YYYYMMDD"
 * @param[in] option_byte the option byte; 225 leaves it out
 * @param[in] option_low the low part of the option pair; 225 leaves the pair out
 * @param[in] option_high the high part: (option_high * 4 + option_low) is sent
 * @param[in] extra_length the number of extra bytes at the end
 * @param[in] extra the extra bytes; may be null with an extra_length of 0
 * @param[out] output receives the record; holds #QELTA_ZWL_RECORD_SIZE (128) bytes
 * @param[out] record_length receives the record's length in bytes
 * @return 0; 1012 the record would be longer than 128 bytes; 1009 a null extra with extra_length above 0; 1015
 *   a null output or record_length (nothing written on any of them). Sends nothing; safe from
 *   any thread.
 */
QELTA_API int32_t QELTA_CALL ksTKBConstructRecord(int32_t leading_byte, int32_t card_format, int32_t card_length,
                                                  const char* card, int32_t second_size, const char* second,
                                                  int32_t third_size, int32_t third_kind, int32_t kind1_byte,
                                                  const char* kind2_text, int32_t date_flag, const char* start_date,
                                                  const char* end_date, int32_t option_byte, int32_t option_low,
                                                  int32_t option_high, int32_t extra_length, const uint8_t* extra,
                                                  uint8_t* output, int32_t* record_length);
/** Inserts `user_count` users (at most 255, else 1012); a record above 128 bytes or an
 * extra_length above 64: 1012, nothing sent.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] user_count the number of users, at most 255
 * @param[in] users the users, user_count QeltaTkbUser elements
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 255 users, a record above 128 bytes or an extra_length above 64; 1009 null users
 *   with a count above 0 (nothing sent then); otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBInsertMultiUserRecord(int32_t channel, int32_t address, int32_t user_count,
                                                        const QeltaTkbUser* users, int32_t* error_value,
                                                        uint32_t timeout_ms);
/** Deletes the user with this card from the controller.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] card_format 1: the card text as packed hexadecimal pairs; other: the text's bytes (as in the user
 *   record)
 * @param[in] card_length the card field's length in characters; below 2 the text's length
 * @param[in] card the card number text
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a card field above 128 bytes (nothing sent); otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBDeleteUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                   int32_t card_length, const char* card, int32_t* error_value,
                                                   uint32_t timeout_ms);
/** Deletes every user from the controller.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBDeleteAllUserRecord(int32_t channel, int32_t address, int32_t* error_value,
                                                      uint32_t timeout_ms);
/** Looks a user up by card; unpacks the controller's record into `output` (255 bytes).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] card_format 1: the card text as packed hexadecimal pairs; other: the text's bytes
 * @param[in] card_length the card field's length in characters; below 2 the text's length
 * @param[in] card the card number text
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a card field above 128 bytes (nothing sent); 1015 a null output or length; otherwise the
 *   codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBQueryUserRecord(int32_t channel, int32_t address, int32_t card_format,
                                                  int32_t card_length, const char* card, uint8_t* output,
                                                  int32_t* length, int32_t* error_value, uint32_t timeout_ms);

/* Parameters and polling identity: opaque byte blocks; reads unpack into a 255-byte output. */
/** Reads the controller's parameter block (command 0x01), an opaque byte block the host keeps and writes back.
 * The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadParamenter(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms);
/** Writes the controller's parameter block (command 0x02), sent as the caller gives it. The name keeps its
 * historical spelling.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the parameter block
 * @param[in] length its length in bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 null data with a length above 0; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteParamenter(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                  int32_t* error_value, uint32_t timeout_ms);
/** Initialises the controller (command 0x03).
 * Sends the value's low byte.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] value the initialisation selector; its low byte is sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBInitial(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                          uint32_t timeout_ms);
/** Reads the controller's information block (command 0x04).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBGetInfo(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                          int32_t* error_value, uint32_t timeout_ms);
/** Writes the controller's second parameter block (command 0x0D), sent as the caller gives it. The name keeps
 * its historical spelling.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the parameter block
 * @param[in] length its length in bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 null data with a length above 0; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteOtherParamenter(int32_t channel, int32_t address, const uint8_t* data,
                                                       int32_t length, int32_t* error_value, uint32_t timeout_ms);
/** Reads a part of the controller's second parameter block that the request bytes name (command 0x0E). The name
 * keeps its historical spelling.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] request the request bytes, sent as they are
 * @param[in] request_length the number of request bytes
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null request with a length above 0; 1015 a null output or length; otherwise the codes of
 *   every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadOtherParamenter(int32_t channel, int32_t address, const uint8_t* request,
                                                      int32_t request_length, uint8_t* output, int32_t* length,
                                                      int32_t* error_value, uint32_t timeout_ms);
/** Writes the controller's polling identity (command 0x0F), an opaque block.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the identity bytes
 * @param[in] length their number
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 null data with a length above 0; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWritePollingID(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                 int32_t* error_value, uint32_t timeout_ms);
/** Reads the controller's polling identity (command 0x10).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadPollingID(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms);
/** @name Polling time-out
 * The polling time-out travels as 16 bits, little-endian.
 */
/** @{ */
/** Sets the controller's polling time-out (command 0x11).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] value the time-out in the controller's units; its low 16 bits are sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWritePollingIDTimeout(int32_t channel, int32_t address, int32_t value,
                                                        int32_t* error_value, uint32_t timeout_ms);
/** Reads the controller's polling time-out (command 0x12).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] value receives the 16-bit value
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply too short for the two bytes; 1015 a null value; otherwise the codes of every TKB
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadPollingIDTimeout(int32_t channel, int32_t address, int32_t* value,
                                                       int32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @name Anti-passback
 * Anti-passback setting: the low byte of the value.
 */
/** @{ */
/** Sets the anti-passback setting (command 0x17).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] value the setting; its low byte is sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteAnti(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms);
/** Reads the anti-passback setting (command 0x18).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] value receives the setting byte
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply too short for the byte; 1015 a null value; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadAnti(int32_t channel, int32_t address, int32_t* value, int32_t* error_value,
                                           uint32_t timeout_ms);
/** @} */

/** @name Devices behind the controller
 * Devices behind the controller. selector1 and selector2 (low bytes) pick the device, item (low
 * byte) its data item.
 * Writes above 273 data bytes: 1009, nothing sent. Reads unpack into a 255-byte output.
 */
/** @{ */
/** Asks the controller for the devices attached to it (command 0x13).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] first the first selector byte (low byte)
 * @param[in] second the second selector byte (low byte)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBSearchDevice(int32_t channel, int32_t address, int32_t first, int32_t second,
                                               uint8_t* output, int32_t* length, int32_t* error_value,
                                               uint32_t timeout_ms);
/** Reads the kinds of the devices attached to the controller (command 0x14).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadDeviceType(int32_t channel, int32_t address, uint8_t* output, int32_t* length,
                                                 int32_t* error_value, uint32_t timeout_ms);
/** Writes one data item of a device behind the controller (command 0x19).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] item the data item (low byte)
 * @param[in] data the item's bytes
 * @param[in] length their number, at most 273
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 273 bytes or null data with a length above 0 (nothing sent); otherwise the codes of
 *   every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteDevice(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                              int32_t item, const uint8_t* data, int32_t length, int32_t* error_value,
                                              uint32_t timeout_ms);
/** Reads one data item of a device behind the controller (command 0x1A).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] item the data item (low byte)
 * @param[out] output receives the reply data; holds 255 bytes (its first 4 bytes are zeroed first)
 * @param[out] length receives the number of data bytes stored in output
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output or length; otherwise the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadDevice(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                             int32_t item, uint8_t* output, int32_t* length, int32_t* error_value,
                                             uint32_t timeout_ms);
/** @} */

/** @name Clock
 * Clock. Writes take the date as YYYYMMDDW (W the day of week) and the time as HHMMSS; each
 * piece is read as hexadecimal, so decimal digits become BCD. Reads give the date as
 * "2013/05/17 5 " (14-byte buffer) and the time as "08:30:59" (9-byte buffer).
 */
/** @{ */
/** Sets the controller's clock (command 0x15).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] date the date, "YYYYMMDDW" (W the day of week)
 * @param[in] time the time, "HHMMSS"
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every TKB exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBWriteTime(int32_t channel, int32_t address, const char* date, const char* time,
                                            int32_t* error_value, uint32_t timeout_ms);
/** Reads the controller's clock (command 0x16).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] date receives "YYYY/MM/DD W " (#QELTA_CLOCK_DATE_SIZE, 14 bytes)
 * @param[out] time receives "hh:mm:ss" (#QELTA_CLOCK_TIME_SIZE, 9 bytes)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply too short for the 7 clock bytes; 1015 a null text; otherwise the codes of every TKB
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL ksTKBReadTime(int32_t channel, int32_t address, char* date, char* time,
                                           int32_t* error_value, uint32_t timeout_ms);
/** @} */

/** Restarts the controller at the low 8 bits of `address`; reads at most 30 reply bytes.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the controller's address; its low 8 bits are sent
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1006 the reply's CRC never closed; 1103 fewer than 13 bytes; 1005 no end byte; 1001, 1106, 1007,
 *   1008 for status 0x01..0x04; the channel's codes.
 */
QELTA_API int32_t QELTA_CALL ksTKBRestart(int32_t channel, int32_t address, uint32_t timeout_ms);
/** @} */

/** @defgroup qelta_kr KR I/O units
 * KR I/O units (relays, sensors, readers), reached through the device items of the TKB
 * controller at `address`;
 * selector1 and selector2 (low bytes) select the unit. Reads first clear their output (value 0; krReadTime the
 * first 4
 * bytes of both texts; krReadInfo clears nothing) and return 0 with that output when the reply
 * carries a value of another length. Pulse and door-sensor times travel as time x 100, low 16
 * bits. Codes are those of ksTKBReadDevice and ksTKBWriteDevice; a null value, output or text
 * buffer of a read: 1015, nothing sent. The channel rules are those of the TKB exports.
 * @{ */
/** Reads the relay state byte of the KR unit (item 3).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] value receives the byte (0 when the reply carries another length)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null value; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadRelayStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                               int32_t* value, int32_t* error_value, uint32_t timeout_ms);
/** Reads the sensor state byte of the KR unit (item 4).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] value receives the byte (0 when the reply carries another length)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null value; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadSensorStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                int32_t* value, int32_t* error_value, uint32_t timeout_ms);
/** Reads the reader state byte of the KR unit (item 50).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] value receives the byte (0 when the reply carries another length)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null value; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadReaderStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                int32_t* value, int32_t* error_value, uint32_t timeout_ms);
/** Reads the 32-bit card-reading setting of the KR unit (item 54, little-endian).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] value receives the value (0 when the reply does not carry exactly 4 bytes)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null value; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadMiare(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                         int32_t* value, int32_t* error_value, uint32_t timeout_ms);
/** Reads the KR unit's 49-byte information block (item 100); a reply of another length leaves output untouched
 * and returns 0.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] output receives the 49 bytes; holds 49
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null output; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadInfo(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                        uint8_t* output, int32_t* error_value, uint32_t timeout_ms);
/** Reads the KR unit's clock (item 12); the texts are those of ksTKBReadTime(), empty when the reply carries
 * another length.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[out] date receives "YYYY/MM/DD W " (14 bytes)
 * @param[out] time receives "hh:mm:ss" (9 bytes)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null text; otherwise the codes of ksTKBReadDevice().
 */
QELTA_API int32_t QELTA_CALL krReadTime(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                        char* date, char* time, int32_t* error_value, uint32_t timeout_ms);
/** Writes the KR unit's sensor setting (item 6, 16 bits little-endian).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] value the setting; its low 16 bits are sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteSensor(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                           int32_t value, int32_t* error_value, uint32_t timeout_ms);
/** Sets the KR unit's door-sensor time (item 19).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] time the time, sent as time x 100, low 16 bits, little-endian
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteDoorSensorTime(int32_t channel, int32_t address, int32_t selector1,
                                                   int32_t selector2, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms);
/** Switches the KR unit's door relay (item 21).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] value the relay byte
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteDoorRelay(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                              int32_t value, int32_t* error_value, uint32_t timeout_ms);
/** Switches the KR unit's alarm relay (item 23).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] value the relay byte
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteAlarmRelay(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                               int32_t value, int32_t* error_value, uint32_t timeout_ms);
/** Writes the KR unit's reader setting (item 50, 16 bits little-endian).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] value the setting; its low 16 bits are sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteReaderStatus(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                                 int32_t value, int32_t* error_value, uint32_t timeout_ms);
/** Sets the pulse time of one relay of the KR unit (item 7).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] relay the relay number (one byte)
 * @param[in] time the pulse time, sent as time x 100, low 16 bits, little-endian
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteRelayPulseTime(int32_t channel, int32_t address, int32_t selector1,
                                                   int32_t selector2, int32_t relay, int32_t time, int32_t* error_value,
                                                   uint32_t timeout_ms);
/** Sets the KR unit's clock (item 13); the texts are those of ksTKBWriteTime().
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] selector1 first selector of the KR unit behind the controller (low byte)
 * @param[in] selector2 second selector of the KR unit (low byte)
 * @param[in] date the date, "YYYYMMDDW"
 * @param[in] time the time, "HHMMSS"
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of ksTKBWriteDevice().
 */
QELTA_API int32_t QELTA_CALL krWriteTime(int32_t channel, int32_t address, int32_t selector1, int32_t selector2,
                                         const char* date, const char* time, int32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @defgroup qelta_qv QV elevator controllers
 * QV controllers decide which floors a card may select. Their commands travel in the TKB request
 * frame (kind 0x02); each export is one exchange on the channel (one thread at a time per
 * channel). Common arguments: the channel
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
 * ksQVReadParameter, 227 for ksQVMatrixReadTable and ksQVSub.
 * @{ */

/** Sends one QV command with data and returns the controller's whole reply frame. Pauses 210 ms, plus 300 ms
 * when the first read lacks the end byte. On Windows its name is type-encoded.
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the command code
 * @param[out] data the request data; may be null with a length of 0 or below
 * @param[in] length the number of data bytes, at most 65540
 * @param[out] reply receives the reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1007 more than 65540 data bytes (nothing sent); 1009 null data with a length above 0; 1015 a null
 *   reply or length; otherwise the codes of every QV exchange (see @ref qelta_qv).
 */
QELTA_API int32_t QELTA_CALL ksQVSet(void* channel, int32_t address, int32_t command, uint8_t* data, int32_t length,
                                     uint8_t* reply, int32_t* reply_length, int32_t* error_value, uint32_t timeout_ms);

/** One ksQVPolling record (QELTA_QV_POLL_RECORD_SIZE bytes): pass an array of
 * QELTA_QV_POLL_RECORDS of these, cast to char*, as `records`. Every field is zero-terminated.
 */
typedef struct QeltaQvPollRecord {
  char value[12];  /**< kind 0x00: the 24-bit value as 6 hex digits */
  char time[20];   /**< "2013/05/17 08:30:59" */
  char card[20];   /**< other kinds: up to 12 card characters */
  char record[10]; /**< record byte, 2 hex digits */
  char kind[10];   /**< kind, 2 hex digits */
} QeltaQvPollRecord;

/** Polls the controller once and decodes its event records into text records; events are gone from the
 * controller once polled. One typed TKB polling command with `command` (reply capacity 1024); records not fully
 * received are not decoded and only the records decoded are written.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the controller's polling command code (0x01 for the event queue)
 * @param[out] records an array of #QELTA_QV_POLL_RECORDS QeltaQvPollRecord (72 x 255 bytes), cast to char*
 * @param[out] count receives the number of records decoded
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 no record was decoded (count 0); 1015 a null records or count; the codes of the typed polling
 *   command with the outputs untouched: 1006 status 0x02, 1003 a reply below 13 bytes, 1005, 1001, 1007, 1008,
 *   the channel's codes.
 */
QELTA_API int32_t QELTA_CALL ksQVPolling(int32_t channel, int32_t address, int32_t command, char* records,
                                         int32_t* count, int32_t* error_value, uint32_t timeout_ms);

/** Initialises the controller.
 * Command 0x01: the value's low byte.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] value the initialisation selector; its low byte is sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVInitialize(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                            uint32_t timeout_ms);
/** Reads the controller's information block.
 * Command 0x02, unpack (27 bytes).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] out receives the data; holds #QELTA_QV_INFO_SIZE (27) bytes
 * @param[out] length receives the number of data bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVGetInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                         int32_t* error_value, uint32_t timeout_ms);

/** Authorization description of ksQVAddAuthorization (32 bytes, host byte order).
 */
typedef struct qeltaQVAuthorization {
  int32_t leading;     /**< low byte: the record's leading byte */
  char card[12];       /**< card text, zero-terminated unless it fills all 12 bytes */
  int32_t option1;     /**< low byte: first option byte */
  int32_t option2;     /**< low byte: second option byte */
  uint32_t extra_low;  /**< extra bytes 0..3, little-endian */
  uint32_t extra_high; /**< extra bytes 4..7, little-endian */
} qeltaQVAuthorization;

/** Adds authorizations (card and the floors it may select) to the controller.
 * Command 0x03: the count byte, then one 23-byte record per description (leading byte, card
 * field of 12 bytes zero-padded, two option bytes, 8 extra bytes). 1012 for a count outside
 * 0..255 (nothing sent). `descriptions`: `count` qeltaQVAuthorization entries.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] count the number of descriptions, 0..255
 * @param[in] descriptions `count` qeltaQVAuthorization entries
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 0..255; 1009 null descriptions with a count above 0 (nothing sent then);
 *   otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVAddAuthorization(int32_t channel, int32_t address, int32_t count,
                                                  const void* descriptions, int32_t* error_value, uint32_t timeout_ms);
/** @name Removal and lookup by key
 * Commands 0x04 and 0x05: the key is three 32-bit numbers, sent as 12 bytes, each little-endian
 * (the record's card field). The query unpacks the record (115 bytes).
 */
/** @{ */
/** Deletes the authorization whose card field is the key (command 0x04).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] key the key: three 32-bit numbers (12 bytes)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null key; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVDeleteAuthorization(int32_t channel, int32_t address, const uint32_t* key,
                                                     int32_t* error_value, uint32_t timeout_ms);
/** Reads the authorization whose card field is the key (command 0x05).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] key the key: three 32-bit numbers (12 bytes)
 * @param[out] out receives the record; holds 115 bytes
 * @param[out] length receives the number of data bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null key; 1015 a null out or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVQueryAuthorization(int32_t channel, int32_t address, const uint32_t* key, uint8_t* out,
                                                    int32_t* length, int32_t* error_value, uint32_t timeout_ms);
/** @} */
/** Deletes every authorization.
 * Command 0x06.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVDeleteAllAuthorization(int32_t channel, int32_t address, int32_t* error_value,
                                                        uint32_t timeout_ms);
/** Writes one of the controller's tables, the caller's bytes as they are.
 * Command 0x07: the caller's bytes; 1012 for a length above 244 (nothing sent).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the table bytes, sent as they are
 * @param[in] length their number, at most 244
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above 244; 1009 null data with a length above 0 (nothing sent then); otherwise the
 *   codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVWriteTable(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                            int32_t* error_value, uint32_t timeout_ms);
/** Reads a table (command 0x08) or the parameters (ksQVReadParameter(), command 0x0C): `buffer` holds `*length`
 * request bytes, of which the first 4 are sent (zero past `*length`); on success it receives the data (267
 * bytes) and `*length` their count.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in,out] buffer the request bytes on entry; the reply data on success; holds 267 bytes
 * @param[in,out] length the number of request bytes on entry (at most 244), the data bytes on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above 244; 1015 a null buffer or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVReadTable(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                           int32_t* error_value, uint32_t timeout_ms);
/** Writes entries of the controller's floor matrix (command 0x09).
 * Command 0x09: the count byte, then 3 bytes per entry; 1012 for a count outside 0..81. The
 * fifth argument is ignored.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] count the number of entries, 0..81
 * @param[in] entries the entries, 3 bytes each
 * @param[in] unused not used; any value
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 0..81; 1009 null entries with a count above 0 (nothing sent then); otherwise
 *   the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVMatrixWriteTable(int32_t channel, int32_t address, int32_t count,
                                                  const uint8_t* entries, int32_t unused, int32_t* error_value,
                                                  uint32_t timeout_ms);
/** Reads entries of the controller's floor matrix (command 0x0A).
 * Command 0x0A: the count byte, then 2 bytes per entry taken from `buffer`; on success the data
 * (227 bytes) come back in `buffer`. 1012 for a count outside 0..255.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] count the number of entries asked for, 0..255
 * @param[in,out] buffer on entry the entries asked for, 2 bytes each; on success the reply data; holds 227
 *   bytes
 * @param[out] length receives the number of data bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 0..255; 1015 a null buffer or length; otherwise the codes of every QV
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVMatrixReadTable(int32_t channel, int32_t address, int32_t count, uint8_t* buffer,
                                                 int32_t* length, int32_t* error_value, uint32_t timeout_ms);
/** Writes the controller's parameters (command 0x0B), the caller's bytes as they are.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] data the parameter bytes
 * @param[in] length their number, at most 65540
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1007 more than 65540 bytes (nothing sent); 1009 null data with a length above 0; otherwise the
 *   codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVWriteParameter(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                                int32_t* error_value, uint32_t timeout_ms);
/** Reads the controller's parameters (command 0x0C), as ksQVReadTable() does a table.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in,out] buffer the request bytes on entry; the reply data on success; holds 267 bytes
 * @param[in,out] length the number of request bytes on entry (at most 280), the data bytes on return
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above 280; 1015 a null buffer or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVReadParameter(int32_t channel, int32_t address, uint8_t* buffer, int32_t* length,
                                               int32_t* error_value, uint32_t timeout_ms);
/** Reads the information block of the devices attached to the controller.
 * Command 0x0D, unpack (27 bytes).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] out receives the data; holds #QELTA_QV_INFO_SIZE (27) bytes
 * @param[out] length receives the number of data bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVReadDeviceInfo(int32_t channel, int32_t address, uint8_t* out, int32_t* length,
                                                int32_t* error_value, uint32_t timeout_ms);
/** Sets the controller's clock.
 * Command 0x0E: `date` YYYYMMDDW and `time` HHMMSS, each piece read as hex, so decimal digits
 * travel as the 7 BCD bytes year, month, day, day of week, hour, minute, second.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] date the date, "YYYYMMDDW" (W the day of week)
 * @param[in] time the time, "HHMMSS"
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVSetTime(int32_t channel, int32_t address, const char* date, const char* time,
                                         int32_t* error_value, uint32_t timeout_ms);
/** Reads the controller's clock.
 * Command 0x0F: `date` (14 bytes) receives "2013/05/17 5 " (day of week and a trailing space),
 * `time` (9 bytes) "08:30:59". 1003 when the reply lacks the 7 clock bytes.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[out] date receives "YYYY/MM/DD W " (14 bytes)
 * @param[out] time receives "hh:mm:ss" (9 bytes)
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the 7 clock bytes; 1015 a null text; otherwise the codes of every QV
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVGetTime(int32_t channel, int32_t address, char* date, char* time, int32_t* error_value,
                                         uint32_t timeout_ms);
/** Releases the controller's alarm.
 * Command 0x10: the value's low byte.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] value the release value; its low byte is sent
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVReleaseAlarm(int32_t channel, int32_t address, int32_t value, int32_t* error_value,
                                              uint32_t timeout_ms);
/** Sets the public floors, which every card may select.
 * Command 0x12: the caller's bytes; 1012 for a length above 280. The fifth argument is ignored.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] length the number of data bytes, at most 280
 * @param[in] data the floor bytes, as the controller expects them
 * @param[in] unused not used; any value
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length above 280; 1009 null data with a length above 0 (nothing sent then); otherwise the
 *   codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVPublicFloor(int32_t channel, int32_t address, int32_t length, const uint8_t* data,
                                             int32_t unused, int32_t* error_value, uint32_t timeout_ms);
/** Sends settings to a reader attached to the controller.
 * Command 0x13: first byte, (length + 1) low byte, second byte, then the data; 1012 for a
 * length outside 0..277. The reply capacity is the default 65600.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] first the first selector byte
 * @param[in] second the second selector byte
 * @param[in] data the reader's setting bytes
 * @param[in] length their number, 0..277
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a length outside 0..277; 1009 null data with a length above 0 (nothing sent then); otherwise
 *   the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVSetReader(int32_t channel, int32_t address, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, int32_t* error_value,
                                           uint32_t timeout_ms);
/** Sends any QV command with the caller's bytes and unpacks the reply's data.
 * Pass-through: the caller's command code and `*data_length` bytes (1012 above 280), unpack
 * (227 bytes). The first 4 bytes of `out` are set to 0 before anything else but the pointer
 * checks.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address device address of the controller (its low 16 bits are sent)
 * @param[in] command the command code
 * @param[in] data the request bytes
 * @param[in] data_length the number of request bytes (at most 280), read through the pointer
 * @param[out] out receives the reply data; holds 227 bytes
 * @param[out] length receives the number of data bytes
 * @param[out] error_value receives the controller's 16-bit error value when it answers status 0x01 (1001);
 *   untouched otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 280 request bytes; 1009 null data with a length above 0; 1015 a null data_length,
 *   out or length; otherwise the codes of every QV exchange.
 */
QELTA_API int32_t QELTA_CALL ksQVSub(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                     const int32_t* data_length, uint8_t* out, int32_t* length, int32_t* error_value,
                                     uint32_t timeout_ms);
/** Builds one 23-byte authorization record without any exchange: leading byte, the card text's
 * characters (at most 12; the rest of the card field is not written), the option bytes and,
 * when `extra_length` is above 0, that many extra bytes (at most 8). `*record_length` is always
 * 23. 0; 1009 for a null `extra` with extra_length above 0, 1015 for a null `record` or
 * `record_length` (nothing written then). (On Windows: _ksQVConstructRecord@32.)
 * @param[in] leading the record's leading byte (low byte)
 * @param[in] card the card text; at most 12 characters are used
 * @param[in] option1 the first option byte (low byte)
 * @param[in] option2 the second option byte (low byte)
 * @param[in] extra_length the number of extra bytes, at most 8
 * @param[in] extra the extra bytes; may be null with an extra_length of 0
 * @param[out] record receives the 23-byte record; holds 23 bytes
 * @param[out] record_length receives 23
 * @return 0; 1009 a null extra with extra_length above 0; 1015 a null record or record_length (nothing written
 *   then).
 */
QELTA_API int32_t QELTA_CALL ksQVConstructRecord(int32_t leading, const char* card, int32_t option1, int32_t option2,
                                                 int32_t extra_length, const uint8_t* extra, uint8_t* record,
                                                 int32_t* record_length);
/** @} */

/** @defgroup qelta_kac KAC access controllers
 * KAC door controllers on an RS-485 bus or behind a TCP converter: the transactions, the agent
 * code, event polling and the controller's configuration (clock, memories, parameter blocks,
 * version, sensors, relays, readers). Cards, biometric users and dumps: @ref qelta_kac_cards.
 *
 * KAC transactions. Every KAC export takes the controller address first (low 8 bits used) and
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
 * may be null.
 *
 * Threads: a channel carries one exchange at a time. The agent code of kacSetAgentCode() is one
 * for the whole process: controllers with different agent codes served at once from several
 * threads each need a channel with its own code (qeltaSetChannelAgentCode()).
 * @{ */

/** Sends a KAC read request (no data: data and data_length are ignored) for a command and returns the
 * controller's whole reply frame; the agent code goes into the request, scrambled.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the command code
 * @param[in] data ignored: a read carries no data
 * @param[in] data_length ignored
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction (see @ref qelta_kac).
 */
QELTA_API int32_t QELTA_CALL kacHWReadCommand(int32_t address, int32_t command, const uint8_t* data,
                                              int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                              int32_t channel, uint32_t timeout_ms);
/** Sends a KAC write request with up to 2033 data bytes (the long frame form above 254) and returns the reply
 * frame; the agent code goes into the request, scrambled.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the command code
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 2033
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 2033 bytes, a negative length or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacHWWriteCommand(int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               int32_t channel, uint32_t timeout_ms);
/** Sends a KAC read/write request with up to 254 data bytes and returns the reply frame. It never carries the
 * agent code, so a controller accepts it whatever its code.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the command code
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 254
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 254 bytes, a negative length or missing data (nothing sent); otherwise the codes of
 *   every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacHWRWCommand(int32_t address, int32_t command, const uint8_t* data, int32_t data_length,
                                            uint8_t* reply, int32_t* reply_length, int32_t channel,
                                            uint32_t timeout_ms);
/** Sends a KAC request of the caller's frame type (the RQF transaction) and returns the reply frame.
 * RQF: the caller's frame type, always 0x19/0x03 framing, up to 261 data bytes (more: 1009,
 * nothing sent). Pauses 200 ms after the clear and 500 ms after the write; up to 6 re-reads
 * without a pause. Leading bytes before the reply's 0x91 start byte are dropped and the frame
 * is moved to the start of the buffer; bytes after its declared length are cut off.
 * 9001 when nothing was received.
 * @param[in] frame_type the frame type byte of the request
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the command code
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 261
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 9001 nothing was received; 1009 more than 261 bytes (nothing sent); otherwise the codes of every
 *   KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacHWRWCommandRQF(int32_t frame_type, int32_t address, int32_t command,
                                               const uint8_t* data, int32_t data_length, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms);
/** kacHWReadCommand() that returns only the reply's data.
 * Read, returning only the reply data (after the command echo) in output, which must hold 260
 * bytes (the most a 276-byte reply carries, short or long form). Its first 4 bytes and the
 * count are set to 0 first; on failure the count stays 0.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the command code
 * @param[in] data ignored: a read carries no data
 * @param[in] data_length ignored
 * @param[out] output receives the reply data after the command echo; holds #QELTA_KAC_DATA_SIZE (260) bytes
 * @param[out] output_count receives the number of data bytes; 0 on failure
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacHWReadCommandEX(int32_t address, int32_t command, const uint8_t* data,
                                                int32_t data_length, uint8_t* output, int32_t* output_count,
                                                int32_t channel, uint32_t timeout_ms);
/** Restarts the controller.
 * It sends the fixed request `19 00 AA 00 00 00 11 FE 01 00 CRC 03` (AA the address) whatever the protocol
 * value and agent code; reply capacity 30, end byte 0x03.
 * @param[in] address the controller's address (low 8 bits)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1006, 1103, 1005 a broken reply; 1001, 1106, 1007, 1008 the controller's status; the channel's
 *   codes.
 */
QELTA_API int32_t QELTA_CALL kacRestart(int32_t address, int32_t channel, uint32_t timeout_ms);
/** Sets the agent code the KAC read, write and RQF requests of every channel carry (the code a controller is
 * set up with).
 * Sets the process-wide agent code store (5 bytes, cleared first) from count bytes: a count
 * above 5 stores 5 bytes, a negative count none. Three zero bytes switch scrambling off. Sends
 * nothing; the address, channel and time-out are ignored. Always 0.
 * Process-wide: see qeltaSetChannelAgentCode() for controllers with different codes served at once.
 * @param[in] address ignored
 * @param[in] code the code bytes; may be null with a count of 0 or below
 * @param[in] count the number of bytes; above 5 stores 5, negative none
 * @param[in] channel ignored
 * @param[in] timeout_ms ignored
 * @return 0, always.
 */
QELTA_API int32_t QELTA_CALL kacSetAgentCode(int32_t address, const uint8_t* code, int32_t count, int32_t channel,
                                             uint32_t timeout_ms);
/** Gives `channel` an agent code of its own: the KAC read, write and RQF exchanges on that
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
 * channel number outside the channel table (nothing changes).
 * @ingroup qelta_extensions
 * @param[in] channel the ChannelId
 * @param[in] code the code bytes; null removes the channel's own code
 * @param[in] length the number of bytes; below 1 removes the channel's own code, above 5 takes the first 5
 * @return 0; 1004 a channel number outside the channel table (nothing changes).
 */
QELTA_API int32_t QELTA_CALL qeltaSetChannelAgentCode(int32_t channel, const unsigned char* code, int32_t length);
/** Removes the channel's own agent code (see qeltaSetChannelAgentCode). 0; 1004 as above.
 * @ingroup qelta_extensions
 * @param[in] channel the ChannelId
 * @return 0; 1004 a channel number outside the channel table.
 */
QELTA_API int32_t QELTA_CALL qeltaClearChannelAgentCode(int32_t channel);
/** Reads the controller's agent code (command 0x42) into output (3 bytes); count 3 on success.
 * On failure the count holds 0 or the number of reply bytes received.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] output receives the 3 code bytes; holds 3 bytes
 * @param[out] output_count receives 3 on success; 0 or the reply bytes received on failure
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetAgentCode(int32_t address, uint8_t* output, int32_t* output_count, int32_t channel,
                                             uint32_t timeout_ms);

/** Sends one KAC polling request (or only listens) and returns the reply frame; kacPolling() decodes it.
 * Polling (`command`: the polling command code of the request, 0x00 for the event queue).
 * Modes: 0x10 listen only (no request, no clear, the time-out is used as given, 0
 * included); 0x11 request with frame type 0x1F; any other: frame type 0x10. Up to 10 re-reads,
 * 50 ms apart. Results as the transactions; 4444 when a fault was caught.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the polling command code (0x00 for the event queue)
 * @param[in] mode 0x10 listen only (no request, no clear, the time-out as given); 0x11 request with frame type
 *   0x1F; any other: frame type 0x10
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read, in milliseconds; below 10 counts as 10 except in mode 0x10
 * @return 0; 4444 a fault was caught; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacPollingCommand(int32_t address, int32_t command, int32_t mode, uint8_t* reply,
                                               int32_t* reply_length, int32_t channel, uint32_t timeout_ms);

/** One decoded event: text fields, every unused byte 0. A field that fills all its bytes has no
 * terminating zero (date_time always fills its 19): copy or print each with its size, e.g.
 * printf("%.19s", r.date_time). Record formats (kacPolling options): 1 cards of 10 bytes shown as
 * a 20-digit decimal number; 2 card bytes as they are; 3 as 2, polled with frame type 0x1F and
 * with no-card records showing their head byte.
 */
typedef struct KacPollRecord {
  char head[2];       /**< record byte 7 (no-card records, format 3) or "00" as hex; else empty */
  char event[2];      /**< the event byte (no-card records: record byte 8) as hex */
  char gap1;          /**< 0, a separator */
  char date_time[19]; /**< "2013/05/17 08:30:59" */
  char gap2;          /**< 0, a separator */
  char card[20];      /**< format 1: a 10-byte card with bytes 8, 9 zero as a 20-digit decimal
                         number; otherwise the card bytes themselves (at most 10 in format 1,
                         20 in others) */
  char address[10];   /**< the replying controller's address, "%04X" */
  char door[10];      /**< door number, "%04X" */
} KacPollRecord;      /**< 65 bytes */

/** Polls once and decodes the events; events are gone from the controller once polled. `command`
 * is the polling command code of the request (0x00 for the event queue). options: low nibble
 * the record format (1, 2, 3 or other; 3 polls with frame type 0x1F), high nibble 1
 * (options & 0xF0 == 0x10) listen only.
 * The channel is cleared first, also in listen-only polling. records must hold 255 records;
 * *record_count is the number decoded (a record that would run past the reply ends the list).
 * 0, the polling codes, 1010 when the reply holds no records (payload length below 8),
 * 4445 when a fault was caught. On failure the count is left as it was.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the polling command code (0x00 for the event queue)
 * @param[out] records receives the decoded events; holds #QELTA_KAC_POLL_RECORDS (255) records
 * @param[out] record_count receives the number of records decoded; left as it was on failure
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @param[in] options low nibble the record format (1, 2, 3); high nibble 1 listen only
 * @return 0; 1010 the reply holds no records; 4444 a fault caught while polling; 4445 a fault caught while
 *   decoding; otherwise the codes of kacPollingCommand().
 */
QELTA_API int32_t QELTA_CALL kacPolling(int32_t address, int32_t command, KacPollRecord* records, int32_t* record_count,
                                        int32_t channel, uint32_t timeout_ms, int32_t options);

/* KAC configuration, cards, biometric users, dumps */
/* Every export below returns the code of its exchange: 0; 1001, 1106, 1007, 1008 for the
 * controller's status bytes 0x01 to 0x04; 1005, 1006, 1103 for a broken reply; the channel's
 * codes. Further codes are named per export. Outputs are written on success only unless said.
 * Exports that unpack reply fields return 1003 when the reply holds fewer data than they take. */

/** @name Clock
 * Clock: date text "20yymmddw" (10 bytes with the zero), time text "hhmmss" (7 bytes).
 */
/** @{ */
/** Reads the controller's clock.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] date_text receives "20yymmddw"; holds #QELTA_KAC_DATE_SIZE (10) bytes
 * @param[out] time_text receives "hhmmss"; holds #QELTA_KAC_TIME_SIZE (7) bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the 7 clock bytes; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                            uint32_t timeout_ms);
/** Sets the controller's clock.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] date_text the date, "20yymmddw" (w the day of week), each pair sent as a BCD byte
 * @param[in] time_text the time, "hhmmss"
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null text; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetDateTime(int32_t address, const char* date_text, const char* time_text,
                                            int32_t channel, uint32_t timeout_ms);
/** @} */

/** @name Memories
 * Memories: EEPROM addresses are 16 bits, RAM and flash addresses 24 bits. A read asks for count
 * bytes (1..256) and copies at most count bytes into `data` (which holds count bytes); *data_count
 * is set to 0 first and then to the bytes copied. A write sends count (1..256) bytes. Counts
 * outside 1..256: 1012 for reads and for writes below 1, 1009 for writes above 256; nothing is
 * sent then.
 */
/** @{ */
/** Reads bytes of the controller's EEPROM.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives the bytes; holds `count` bytes
 * @param[out] data_count set to 0 first, then to the bytes copied
 * @param[in] ee_address the EEPROM address (16 bits)
 * @param[in] count the bytes wanted, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 1..256 (nothing sent); otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetEEData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ee_address,
                                          int32_t count, int32_t channel, uint32_t timeout_ms);
/** Writes bytes into the controller's EEPROM.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the bytes to write
 * @param[in] ee_address the EEPROM address (16 bits)
 * @param[in] count the bytes to write, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count below 1; 1009 a count above 256 or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetEEData(int32_t address, const uint8_t* data, int32_t ee_address, int32_t count,
                                          int32_t channel, uint32_t timeout_ms);
/** Reads bytes of the controller's RAM.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives the bytes; holds `count` bytes
 * @param[out] data_count set to 0 first, then to the bytes copied
 * @param[in] ram_address the RAM address (24 bits)
 * @param[in] count the bytes wanted, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 1..256 (nothing sent); otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetRAMData(int32_t address, uint8_t* data, int32_t* data_count, int32_t ram_address,
                                           int32_t count, int32_t channel, uint32_t timeout_ms);
/** Writes bytes into the controller's RAM.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the bytes to write
 * @param[in] ram_address the RAM address (24 bits)
 * @param[in] count the bytes to write, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count below 1; 1009 a count above 256 or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetRAMData(int32_t address, const uint8_t* data, int32_t ram_address, int32_t count,
                                           int32_t channel, uint32_t timeout_ms);
/** Reads bytes of the controller's flash memory.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives the bytes; holds `count` bytes
 * @param[out] data_count set to 0 first, then to the bytes copied
 * @param[in] flash_address the flash address (24 bits)
 * @param[in] count the bytes wanted, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count outside 1..256 (nothing sent); otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetFlashData(int32_t address, uint8_t* data, int32_t* data_count, int32_t flash_address,
                                             int32_t count, int32_t channel, uint32_t timeout_ms);
/** Writes bytes into the controller's flash memory.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the bytes to write
 * @param[in] flash_address the flash address (24 bits)
 * @param[in] count the bytes to write, 1..256
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a count below 1; 1009 a count above 256 or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetFlashData(int32_t address, const uint8_t* data, int32_t flash_address, int32_t count,
                                             int32_t channel, uint32_t timeout_ms);
/** @} */

/** @name Parameter blocks
 * Parameter blocks (0x12) and system parameter blocks (0x14). A get copies all reply data into
 * `data` (room for 262 bytes); *data_count is set to 0 first. A set sends at most 280 bytes (more,
 * a negative length or missing data: 1009, nothing sent). kacSetLanMode is a one-byte parameter
 * write.
 */
/** @{ */
/** Reads the controller's parameter block (command 0x12).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives all reply data; holds 262 bytes
 * @param[out] data_count set to 0 first, then to the bytes copied
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                            uint32_t timeout_ms);
/** Writes the controller's parameter block (command 0x12).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the block
 * @param[in] length its length, at most 280
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 280 bytes, a negative length or missing data (nothing sent); otherwise the codes of
 *   every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetParaData(int32_t address, const uint8_t* data, int32_t length, int32_t channel,
                                            uint32_t timeout_ms);
/** Sets the controller's LAN mode: a one-byte parameter write.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] mode the mode byte
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetLanMode(int32_t address, int32_t mode, int32_t channel, uint32_t timeout_ms);
/** Reads the controller's system parameter block (command 0x14).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives all reply data; holds 262 bytes
 * @param[out] data_count set to 0 first, then to the bytes copied
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetSysParaData(int32_t address, uint8_t* data, int32_t* data_count, int32_t channel,
                                               uint32_t timeout_ms);
/** Writes the controller's system parameter block (command 0x14).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the block
 * @param[in] length its length, at most 280
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 280 bytes, a negative length or missing data (nothing sent); otherwise the codes of
 *   every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetSysParaData(int32_t address, const uint8_t* data, int32_t length, int32_t channel,
                                               uint32_t timeout_ms);
/** @} */

/** Reads the controller's model and firmware version as text.
 * Version text such as "LOV-7000PK V01.05 2013/05/17" (at most 29 characters; `text` holds 30).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] text receives the text; holds #QELTA_KAC_VERSION_SIZE (30) bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the 7 version bytes; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms);
/** Reads the controller's door sensor byte.
 * Sensor byte, zero-extended. kac67GetDoorRelayMode is the same function.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] value receives the byte, zero-extended
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply without data; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms);
/** Alias of kacGetSensor(): the same entry point under this name.
 * @copydoc kacGetSensor */
QELTA_API int32_t QELTA_CALL kac67GetDoorRelayMode(int32_t address, int32_t* value, void* channel, uint32_t timeout_ms);
/** Switches one of the controller's relays.
 * Relay 0x10 or 0x20 switches by command 0x15 (the action is not sent); others by 0x02.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] relay the relay byte; 0x10 and 0x20 are the relays of command 0x15
 * @param[in] action the action byte (not sent for relays 0x10 and 0x20)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacRelayAction(int32_t address, int32_t relay, int32_t action, int32_t channel,
                                            uint32_t timeout_ms);
/** @name Reader settings
 * Reader settings: at most 1918 (kacSetReader) or 1917 (kacSetReaderRW) data bytes; more, a
 * negative length or missing data: 1009.
 */
/** @{ */
/** Sends settings to the controller's readers (command 0x11).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] byte1 the first selector byte
 * @param[in] byte2 the second selector byte
 * @param[in] data the setting bytes
 * @param[in] length their number, at most 1918
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 1918 bytes, a negative length or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetReader(int32_t address, int32_t byte1, int32_t byte2, const uint8_t* data,
                                          int32_t length, int32_t channel, uint32_t timeout_ms);
/** Sends settings to the controller's readers (command 0x19).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] byte1 the first selector byte
 * @param[in] byte2 the second selector byte
 * @param[in] byte3 the third selector byte
 * @param[in] data the setting bytes
 * @param[in] length their number, at most 1917
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 1917 bytes, a negative length or missing data (nothing sent); otherwise the codes
 *   of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetReaderRW(int32_t address, int32_t byte1, int32_t byte2, int32_t byte3,
                                            const uint8_t* data, int32_t length, int32_t channel, uint32_t timeout_ms);
/** @} */
/** @name Mifare reading parameters
 * Mifare reading parameters p1..p5 (p3 and p4 share a byte: p3 in the high nibble) and, when
 * setting, the caller's 6-byte key (the controller never returns it; no key: 1009).
 */
/** @{ */
/** Reads the controller's Mifare reading parameters.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] p1 receives data byte 0
 * @param[out] p2 receives data byte 3
 * @param[out] p3 receives the high nibble of data byte 1
 * @param[out] p4 receives the low nibble of data byte 1
 * @param[out] p5 receives data byte 2
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply with fewer than 4 data bytes; otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacGetMifare(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3, int32_t* p4,
                                          int32_t* p5, int32_t channel, uint32_t timeout_ms);
/** Sets the controller's Mifare reading parameters and the card key.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] p1 the first parameter byte
 * @param[in] p2 the second parameter byte
 * @param[in] p3 the high nibble of the shared byte
 * @param[in] p4 the low nibble of the shared byte
 * @param[in] p5 the fifth parameter byte
 * @param[in] key the 6-byte card key
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null key (nothing sent); otherwise the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacSetMifare(int32_t address, int32_t p1, int32_t p2, int32_t p3, int32_t p4, int32_t p5,
                                          const uint8_t* key, int32_t channel, uint32_t timeout_ms);
/** @} */
/** Initialises a part of the controller.
 * Kind 3 or 4 sends the byte with command 0x03 or 0x09; any other kind sends nothing (0).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] kind 3 (command 0x03) or 4 (command 0x09); any other kind sends nothing
 * @param[in] value the byte sent
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 (also for a kind that sends nothing), or the codes of every KAC transaction.
 */
QELTA_API int32_t QELTA_CALL kacInitial(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                        uint32_t timeout_ms);

/** @} */

/** @defgroup qelta_kac_cards KAC cards, biometric users and dumps
 * The card tables, the fingerprint and finger-vein users and the dumps of a KAC controller.
 * Every export here returns the code of its exchange: 0; 1001, 1106, 1007, 1008 for the
 * controller's status bytes 0x01 to 0x04; 1005, 1006, 1103 for a broken reply; the channel's
 * codes; the pointer rules and the transactions are those of @ref qelta_kac. Further codes are
 * named per export; outputs are written on success only unless said.
 * @{ */

/** @name Cards
 * Cards. byte14 and byte15 are stored as bytes 14 and 15 of the card record as given: what they
 * select (door and time-zone groups, card options) is the controller's configuration.
 * A card record holds the card bytes, ':', the PIN packed from hexadecimal digits ("123"
 * gives 12 3F), 0xFF fill up to byte 13, then bytes 14 and 15, and with a name (length 1 or more,
 * cut to 16, padded with spaces) 16 more bytes. Card, ':' and packed PIN must fit bytes 0..13:
 * else 1101 and nothing is sent. Negative lengths count as 0. A null card, PIN or name with a
 * length above 0: 1009, nothing sent.
 */
/** @{ */
/** Adds a card (16-byte record, no name) to the controller's card table.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits ("123" packs as 12 3F); may be null with a length of 0
 * @param[in] pin_length the number of PIN characters
 * @param[in] byte14 byte 14 of the record (door and time-zone groups, as the controller is configured)
 * @param[in] byte15 byte 15 of the record (card options)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 card, ':' and packed PIN do not fit bytes 0..13; 1009 a null card or PIN with a length above
 *   0 (nothing sent); otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                        int32_t pin_length, int32_t byte14, int32_t byte15, int32_t channel,
                                        uint32_t timeout_ms);
/** Adds a card with a name (32-byte record) to the controller's card table.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits; may be null with a length of 0
 * @param[in] pin_length the number of PIN characters
 * @param[in] name the name; cut to 16 characters, padded with spaces
 * @param[in] name_length the number of name characters; 0 or below: no name, a 16-byte record
 * @param[in] byte14 byte 14 of the record
 * @param[in] byte15 byte 15 of the record
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 the card part does not fit; 1009 a null card, PIN or name with a length above 0 (nothing
 *   sent); otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddCardEX(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, int32_t channel, uint32_t timeout_ms);
/** Removes a card from the controller's card table.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null card with a length above 0 (nothing sent); otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacDelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                        uint32_t timeout_ms);
/** @} */
/** @name Z cards
 * Z cards: a card number of at most 10 and a PIN of at most 4 hexadecimal digits (more: 1101;
 * a null text with a length above 0: 1009).
 */
/** @{ */
/** Adds a Z card: an 8-byte record of the packed card number, the packed PIN and byte 7.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card number as hexadecimal digits, at most 10
 * @param[in] card_length the number of card characters
 * @param[in] pin the PIN as hexadecimal digits, at most 4
 * @param[in] pin_length the number of PIN characters
 * @param[in] byte7 byte 7 of the record
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 more than 10 card or 4 PIN digits; 1009 a null text with a length above 0 (nothing sent);
 *   otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddZCard(int32_t address, const char* card, int32_t card_length, const char* pin,
                                         int32_t pin_length, int32_t byte7, int32_t channel, uint32_t timeout_ms);
/** Removes a Z card.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card number as hexadecimal digits, at most 10
 * @param[in] card_length the number of card characters
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 more than 10 digits; 1009 a null text with a length above 0 (nothing sent); otherwise the
 *   codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacDelZCard(int32_t address, const char* card, int32_t card_length, int32_t channel,
                                         uint32_t timeout_ms);
/** @} */
/** @name Visitor cards
 * Visitor cards live in controller RAM at (slot + 1) * 32. The card text has at most 14
 * characters (more: 1101); dates are "yyyymmdd", times "hhmm". A null text counts as empty.
 */
/** @{ */
/** Writes a visitor card with its validity period into a RAM slot of the controller (32 bytes).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card text, at most 14 characters
 * @param[in] byte14 byte 14 of the record
 * @param[in] byte15 byte 15 of the record
 * @param[in] first_date the first day, "yyyymmdd"
 * @param[in] first_time the first time, "hhmm"
 * @param[in] second_date the last day, "yyyymmdd"
 * @param[in] second_time the last time, "hhmm"
 * @param[in] byte26 byte 26 of the record
 * @param[in] value the 16-bit value at bytes 27 and 28, little-endian
 * @param[in] slot the slot index; the record goes to RAM address (slot + 1) * 32
 * @param[in] byte29 byte 29 of the record
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 a card text above 14 characters (nothing sent); otherwise the codes of kacSetRAMData().
 */
QELTA_API int32_t QELTA_CALL kacAddVisitorCard(int32_t address, const char* card, int32_t byte14, int32_t byte15,
                                               const char* first_date, const char* first_time, const char* second_date,
                                               const char* second_time, int32_t byte26, int32_t value, int32_t slot,
                                               int32_t byte29, int32_t channel, uint32_t timeout_ms);
/** Clears a visitor card's RAM slot (32 zero bytes).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] slot the slot index
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of kacSetRAMData().
 */
QELTA_API int32_t QELTA_CALL kacDelVisitorCard(int32_t address, int32_t slot, int32_t channel, uint32_t timeout_ms);
/** @} */
/** @name Stored card count
 * The stored card count (EEPROM 0x56, high byte first); always written with a 1000 ms time-out.
 */
/** @{ */
/** Removes every card: sets the stored card count to 0.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] unused_timeout_ms not used: the write always waits 1000 ms
 * @return 0, or the codes of kacSetEEData().
 */
QELTA_API int32_t QELTA_CALL kacDelAllCard(int32_t address, int32_t channel, uint32_t unused_timeout_ms);
/** Sets the stored card count.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] count the count, stored high byte first
 * @param[in] unused_timeout_ms not used: the write always waits 1000 ms
 * @return 0, or the codes of kacSetEEData().
 */
QELTA_API int32_t QELTA_CALL kacSetCardCount(int32_t address, int32_t channel, int32_t count,
                                             uint32_t unused_timeout_ms);
/** @} */
/** Bulk add of at most 15 cards (more: 1012) from 88-byte elements: 32-bit little-endian fields
 * at 8 card length, 12 card bytes (20), 32 PIN length, 36 PIN text (20), 56 name length, 60 name
 * (20), 80 byte 14, 84 byte 15. A PIN longer than its field or a card that does not fit: 1101;
 * no elements for a count above 0: 1009.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] count the number of elements, at most 15
 * @param[in] elements `count` 88-byte elements
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 15 cards; 1101 a PIN longer than its field or a card that does not fit; 1009 no
 *   elements for a count above 0 (nothing sent); otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddMultiCardEX(int32_t address, int32_t count, const uint8_t* elements, int32_t channel,
                                               uint32_t timeout_ms);
/** Builds a card record into `record` (32 bytes of room) and sets *record_length to 16 or 32;
 * sends nothing. 1101 (and *record_length 0, the record untouched) when it does not fit; 1009
 * (nothing written) for a null card, PIN or name with a length above 0; 1015 for a null record
 * or record_length.
 * @param[in] unused1 not used
 * @param[in] unused2 not used
 * @param[in] card_length the number of card bytes
 * @param[in] card the card bytes, unconverted
 * @param[in] pin_length the number of PIN characters
 * @param[in] pin the PIN as hexadecimal digits
 * @param[in] name_length the number of name characters; 0 or below: no name
 * @param[in] name the name; cut to 16 characters, padded with spaces
 * @param[in] byte14 byte 14 of the record
 * @param[in] byte15 byte 15 of the record
 * @param[out] record receives the record; holds 32 bytes
 * @param[out] record_length receives 16 or 32; 0 when it does not fit
 * @return 0; 1101 it does not fit; 1009 a null card, PIN or name with a length above 0; 1015 a null record or
 *   record_length. Sends nothing; safe from any thread.
 */
QELTA_API int32_t QELTA_CALL ksConstructRecordLOV(int32_t unused1, int32_t unused2, int32_t card_length,
                                                  const uint8_t* card, int32_t pin_length, const char* pin,
                                                  int32_t name_length, const char* name, int32_t byte14, int32_t byte15,
                                                  uint8_t* record, int32_t* record_length);

/** @name Biometric users
 * Biometric users. Elements: fingerprint 806 bytes (card part 0..13, bytes 14/15, name at 18,
 * templates of 386 bytes at 34 and 420); vein 1112 bytes (card part, bytes 14/15, template byte
 * at 20, name at 24, templates of 536 bytes at 40 and 576). Inserts take up to 81 fingerprint,
 * 59 vein or 114 one-template vein users (more, or no users for a count above 0: 1009, nothing
 * sent).
 */
/** @{ */
/** Inserts fingerprint users (806-byte elements), at most 81 at a time.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] unused1 not used; any value
 * @param[in] unused2 not used; any value
 * @param[in] count the number of users, at most 81
 * @param[in] users `count` 806-byte elements
 * @param[in] unused3 not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 81 users or none for a count above 0 (nothing sent); otherwise the codes of the
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL kacFingerPrinterInsertMultiUser(int32_t address, int32_t channel, int32_t unused1,
                                                             int32_t unused2, int32_t count, const uint8_t* users,
                                                             int32_t unused3, uint32_t timeout_ms);
/** Inserts finger-vein users with two templates (1112-byte elements), at most 59 at a time.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] unused1 not used; any value
 * @param[in] unused2 not used; any value
 * @param[in] count the number of users, at most 59
 * @param[in] users `count` 1112-byte elements
 * @param[in] unused3 not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 59 users or none for a count above 0 (nothing sent); otherwise the codes of the
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUser(int32_t address, int32_t channel, int32_t unused1, int32_t unused2,
                                                    int32_t count, const uint8_t* users, int32_t unused3,
                                                    uint32_t timeout_ms);
/** Inserts finger-vein users with one template, at most 114 at a time.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] unused1 not used; any value
 * @param[in] unused2 not used; any value
 * @param[in] count the number of users, at most 114
 * @param[in] users `count` elements
 * @param[in] unused3 not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 114 users or none for a count above 0 (nothing sent); otherwise the codes of the
 *   exchange.
 */
QELTA_API int32_t QELTA_CALL kacVenaInsertMultiUserOne(int32_t address, int32_t channel, int32_t unused1,
                                                       int32_t unused2, int32_t count, const uint8_t* users,
                                                       int32_t unused3, uint32_t timeout_ms);
/** @} */
/** @name Biometric queries
 * Queries pass the query bytes unchanged (none for a length of 0 or below; a null query with a
 * length above 0: 1009); *count is set to 806, 598 or 583 on success.
 */
/** @{ */
/** Reads a fingerprint user's two templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] query_length the number of query bytes
 * @param[in] query the query bytes (the user's card part), sent as they are
 * @param[out] first_template receives the first template; holds 386 bytes
 * @param[out] second_template receives the second template; holds 386 bytes
 * @param[out] count receives 806 on success
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null query with a length above 0; 1003 a reply too short for the templates; otherwise the
 *   codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                                       const uint8_t* query, uint8_t* first_template,
                                                       uint8_t* second_template, int32_t* count, int32_t unused,
                                                       uint32_t timeout_ms);
/** Reads a finger-vein user with two templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] query_length the number of query bytes
 * @param[in] query the query bytes, sent as they are
 * @param[out] user receives the user; holds 552 bytes
 * @param[in] unused1 not used; any value
 * @param[out] count receives 598 on success
 * @param[in] unused2 not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null query with a length above 0; 1003 a reply too short for the user; otherwise the codes
 *   of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacVenaQueryUser(int32_t address, int32_t channel, int32_t query_length,
                                              const uint8_t* query, uint8_t* user /* 552 bytes */, int32_t unused1,
                                              int32_t* count, int32_t unused2, uint32_t timeout_ms);
/** Reads a finger-vein user with one template.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] query_length the number of query bytes
 * @param[in] query the query bytes, sent as they are
 * @param[out] user receives the user; holds 537 bytes
 * @param[out] count receives 583 on success
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null query with a length above 0; 1003 a reply too short for the user; otherwise the codes
 *   of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacVenaQueryUserOne(int32_t address, int32_t channel, int32_t query_length,
                                                 const uint8_t* query, uint8_t* user /* 537 bytes */, int32_t* count,
                                                 int32_t unused, uint32_t timeout_ms);
/** @} */
/** @name Master fingerprints
 * Master fingerprints: two 386-byte templates. The query returns 2225 for a reply of 14 bytes or
 * fewer and 1003 for one too short for both templates; the update refuses missing templates
 * (1009). Templates missing from a user add are optional and sent as zeros.
 */
/** @{ */
/** Reads the controller's two master fingerprint templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[out] first_template receives the first template; holds 386 bytes
 * @param[out] second_template receives the second template; holds 386 bytes
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 2225 a reply of 14 bytes or fewer; 1003 a reply too short for both templates; otherwise the codes
 *   of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacFingerPrinterQueryMasterFP(int32_t address, int32_t channel, uint8_t* first_template,
                                                           uint8_t* second_template, int32_t unused,
                                                           uint32_t timeout_ms);
/** Replaces the controller's two master fingerprint templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] first_template the first template, 386 bytes
 * @param[in] second_template the second template, 386 bytes
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a missing template (nothing sent); otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacFingerPrinterUpdateMasterFP(int32_t address, int32_t channel,
                                                            const uint8_t* first_template,
                                                            const uint8_t* second_template, int32_t unused,
                                                            uint32_t timeout_ms);
/** Deletes every fingerprint user from the controller.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacFingerPrinterDeleteFP(int32_t address, int32_t channel, int32_t unused,
                                                      uint32_t timeout_ms);
/** @} */
/** @name Single-user biometric adds
 * Single-user adds: 1101 when card length + PIN characters exceed 14 or the card, ':' and packed
 * PIN do not fit 14 bytes; 1102 for a name above 16. The Vaild variants put the two validity
 * bytes into card-part bytes 12 and 13 (optional: none when null).
 */
/** @{ */
/** Adds a card with a name and two fingerprint templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[in] name the name, at most 16 characters
 * @param[in] name_length the number of name characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[in] first_template the first template, 386 bytes; optional (null sends zeros)
 * @param[in] second_template the second template, 386 bytes; optional (null sends zeros)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 card and PIN above 14 or not fitting 14 bytes; 1102 a name above 16; 1009 a null card, PIN or
 *   name with a length above 0; otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintEx(int32_t address, const uint8_t* card, int32_t card_length,
                                                     const char* pin, int32_t pin_length, const char* name,
                                                     int32_t name_length, int32_t byte14, int32_t byte15,
                                                     const uint8_t* first_template, const uint8_t* second_template,
                                                     int32_t channel, uint32_t timeout_ms);
/** Adds a card with two fingerprint templates, without a name.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[in] first_template the first template, 386 bytes; optional (null sends zeros)
 * @param[in] second_template the second template, 386 bytes; optional (null sends zeros)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 card and PIN do not fit; 1009 a null card or PIN with a length above 0; otherwise the codes
 *   of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrint(int32_t address, const uint8_t* card, int32_t card_length,
                                                   const char* pin, int32_t pin_length, int32_t byte14, int32_t byte15,
                                                   const uint8_t* first_template, const uint8_t* second_template,
                                                   int32_t channel, uint32_t timeout_ms);
/** @} */
/** kacAddCardFingerPrintEx() with two validity bytes in card-part bytes 12 and 13. The name keeps its
 * historical spelling.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[out] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[out] name the name, at most 16 characters
 * @param[in] name_length the number of name characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[out] first_template the first template, 386 bytes; optional
 * @param[out] second_template the second template, 386 bytes; optional
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @param[out] validity the two validity bytes; optional (none when null)
 * @return the codes of kacAddCardFingerPrintEx().
 */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaildEx(int address, char* card, int card_length, char* pin,
                                                          int pin_length, char* name, int name_length, int byte14,
                                                          char byte15, unsigned char* first_template,
                                                          unsigned char* second_template, void* channel,
                                                          unsigned int timeout_ms, unsigned char* validity);
/** kacAddCardFingerPrint() with two validity bytes in card-part bytes 12 and 13. The name keeps its historical
 * spelling.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[out] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[out] first_template the first template, 386 bytes; optional
 * @param[out] second_template the second template, 386 bytes; optional
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @param[out] validity the two validity bytes; optional (none when null)
 * @return the codes of kacAddCardFingerPrint().
 */
QELTA_API int32_t QELTA_CALL kacAddCardFingerPrintVaild(int address, char* card, int card_length, char* pin,
                                                        int pin_length, int byte14, char byte15,
                                                        unsigned char* first_template, unsigned char* second_template,
                                                        void* channel, unsigned int timeout_ms,
                                                        unsigned char* validity);
/** Adds a card with a name and two finger-vein templates.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[in] name the name, at most 16 characters
 * @param[in] name_length the number of name characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[in] first_template the first template, 536 bytes; optional (null sends zeros)
 * @param[in] second_template the second template, 536 bytes; optional (null sends zeros)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 card and PIN do not fit; 1102 a name above 16; 1009 a null card, PIN or name with a length
 *   above 0; otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddVenaEx(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                          int32_t byte15, const uint8_t* first_template, const uint8_t* second_template,
                                          int32_t channel, uint32_t timeout_ms);
/** Adds a card with a name and one finger-vein template.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, unconverted
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as hexadecimal digits
 * @param[in] pin_length the number of PIN characters
 * @param[in] name the name, at most 16 characters
 * @param[in] name_length the number of name characters
 * @param[in] byte14 byte 14 of the card part
 * @param[in] byte15 byte 15 of the card part
 * @param[in] template_byte the template byte of the element
 * @param[in] vein_template the template, 536 bytes; optional (null sends zeros)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1101 card and PIN do not fit; 1102 a name above 16; 1009 a null card, PIN or name with a length
 *   above 0; otherwise the codes of the exchange.
 */
QELTA_API int32_t QELTA_CALL kacAddVenaExOne(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                             int32_t pin_length, const char* name, int32_t name_length, int32_t byte14,
                                             int32_t byte15, int32_t template_byte, const uint8_t* vein_template,
                                             int32_t channel, uint32_t timeout_ms);

/** @name Dumps
 * Dumps. kacDump460 sends one dump frame (address 16 bits; at most 262 data bytes, more or a
 * null data pointer with a length above 0: 1009) and reads a reply of up to 1024 bytes into
 * `reply` (1025 bytes). The drivers pull the legal-card table or the M5 records into a binary
 * file block by block; after the start command succeeded they return 0 whatever ended the dump,
 * or 1023 when the file cannot be created or written (before that, nothing is created; a null
 * path gives 1023 before anything is sent). kacM5BinToTxt writes one CR LF line per
 * 20-byte record; 1023 when the input does not open (the output is then not touched) or the
 * output cannot be created or written.
 */
/** @{ */
/** Sends one dump frame and reads its reply.
 * @param[in] address the controller's address; 16 bits travel in a dump frame
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] data the dump request bytes, at most 262
 * @param[in] length their number
 * @param[out] reply receives the reply (up to 1024 bytes); holds #QELTA_KAC_DUMP_REPLY_SIZE (1025) bytes
 * @param[out] reply_length receives the number of bytes received (left alone when the CRC did not close)
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 262 bytes or null data with a length above 0 (nothing sent); otherwise the codes of
 *   the exchange.
 */
QELTA_API int32_t QELTA_CALL kacDump460(int32_t address, int32_t channel, const uint8_t* data, int32_t length,
                                        uint8_t* reply, int32_t* reply_length, int32_t unused, uint32_t timeout_ms);
/** Pulls the controller's legal-card table into a binary file, block by block.
 * @param[in] address the controller's address; 16 bits travel in a dump frame
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] path the file to create
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 once the start command succeeded (whatever ended the dump); 1023 a null path, or a file that cannot
 *   be created or written; before the start, the codes of its exchange.
 */
QELTA_API int32_t QELTA_CALL kacDumpLegalCard(int32_t address, int32_t channel, const char* path, int32_t unused,
                                              uint32_t timeout_ms);
/** Pulls the controller's M5 records into a binary file, block by block.
 * @param[in] address the controller's address; 16 bits travel in a dump frame
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] path the file to create
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 once the start command succeeded; 1023 a null path, or a file that cannot be created or written;
 *   before the start, the codes of its exchange.
 */
QELTA_API int32_t QELTA_CALL kacM5DumpFile(int32_t address, int32_t channel, const char* path, int32_t unused,
                                           uint32_t timeout_ms);
/** Converts an M5 dump file into text, one CR LF line per 20-byte record. Sends nothing.
 * @param[in] dump_path the binary dump file to read
 * @param[in] text_path the text file to create
 * @param[in] unused1 not used; any value
 * @param[in] unused2 not used; any value
 * @return 0; 1023 the input does not open (the output is not touched) or the output cannot be created or
 *   written.
 */
QELTA_API int32_t QELTA_CALL kacM5BinToTxt(const char* dump_path, const char* text_path, int32_t unused1,
                                           int32_t unused2);
/** @} */
/** @} */

/** @defgroup qelta_dlm DLM readers
 * DLM card and fingerprint readers on a serial bus: the transactions, the reader's settings,
 * fingerprint enrolment, event polling and the reader's RF-SIM settings. RF-SIM cards read
 * through a reader: @ref qelta_rfsim; V2T finger-vein readers: @ref qelta_v2t. Each export is
 * one exchange on the channel (one thread at a time per channel).
 *
 * DLM transactions. Arguments are used through their low 8 bits (address, command, value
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
 * does not carry (the reads) is not looked at; a null text is an empty one.
 *
 * Reader commands: each one transaction, its code returned; outputs written only on success.
 * A reply too short to carry the field a command reads gives 1003. 32-bit outputs receive one
 * reply byte, zero-extended.
 * @{ */

/** Sends a DLM read request for a command and returns the reader's whole reply frame.
 * A read request for the command. data and data_length are ignored: a read carries no data.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] command the command code (low 8 bits)
 * @param[in] data ignored: a read carries no data
 * @param[in] data_length ignored
 * @param[out] reply receives the whole reply frame (data from offset 10); holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return (left
 *   alone on 1006 and on transport failures)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction (see @ref qelta_dlm).
 */
QELTA_API int32_t QELTA_CALL dlmHWReadCommand(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                              int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                              uint32_t timeout_ms);
/** Sends a DLM write request with data and returns the reader's whole reply frame.
 * A write request carrying data_length bytes of data (none when 0 or below). More than 254
 * bytes: 1009, nothing sent.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] command the command code (low 8 bits)
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 254
 * @param[out] reply receives the whole reply frame (data from offset 10); holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity of reply on entry (below 1 selects 276), the bytes received on return (left
 *   alone on 1006 and on transport failures)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 254 bytes or null data with a length above 0 (nothing sent); otherwise the codes of
 *   every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmHWWriteCommand(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                               int32_t data_length, uint8_t* reply, int32_t* reply_length,
                                               uint32_t timeout_ms);
/** dlmHWReadCommand with a reply buffer of its own; out (254 bytes) receives the reply's data
 * bytes and *out_length their count (0 and the first 4 bytes of out cleared on entry, and left so
 * on failure). A reply whose length byte is 0, or claims more data than it holds: 1003.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] command the command code (low 8 bits)
 * @param[in] data ignored: a read carries no data
 * @param[in] data_length ignored
 * @param[out] out receives the reply's data bytes; holds #QELTA_DLM_DATA_SIZE (254) bytes
 * @param[out] out_length receives the number of data bytes; 0 on failure
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply whose length byte is 0 or claims more data than it holds; otherwise the codes of
 *   every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmHWReadCommandEX(int32_t channel, int32_t address, int32_t command, const uint8_t* data,
                                                int32_t data_length, uint8_t* out, int32_t* out_length,
                                                uint32_t timeout_ms);
/** A poll request; reserved is ignored. Part of dlmPollingDLM, which decodes the reply.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] reserved not used; any value
 * @param[out] reply receives the reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 256), the bytes received on return
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction (10 re-reads 50 ms apart).
 */
QELTA_API int32_t QELTA_CALL dlmPollingCommand(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                               int32_t* reply_length, uint32_t timeout_ms);
/** Restarts the reader: a 200 ms pause after the request, reads of at most 30 bytes.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmRestart(int32_t channel, int32_t address, uint32_t timeout_ms);

/** Reads the reader's status byte (read 0x04).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] status receives the byte, zero-extended
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null status; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetStatus(int32_t channel, int32_t address, int32_t* status, uint32_t timeout_ms);
/** Sets the reader's status (write 0x04 with the two bytes).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] first the first byte
 * @param[in] second the second byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetStatus(int32_t channel, int32_t address, int32_t first, int32_t second,
                                          uint32_t timeout_ms);
/** Reads the reader's release code (read 0x64, reply bytes 22 to 31).
 * release_code: 10 bytes.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] release_code receives the 10 bytes; holds #QELTA_DLM_RELEASE_CODE_SIZE (10)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null buffer; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetReleaseCode(int32_t channel, int32_t address, uint8_t* release_code,
                                               uint32_t timeout_ms);
/** Sets the reader's release code (write 0x16).
 * Sends the characters of the text (without its NUL); more than 254 characters: 1009, nothing
 * sent. A null text sends an empty one.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] text the code as text
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 254 characters (nothing sent); otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetReleaseCode(int32_t channel, int32_t address, const char* text, uint32_t timeout_ms);
/** Switches the reader's LED and buzzer (write 0x17).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] led the LED setting byte
 * @param[in] buzzer the buzzer setting byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetLedBuzzer(int32_t channel, int32_t address, int32_t led, int32_t buzzer,
                                             uint32_t timeout_ms);
/** Reads the reader's duplex time (read 0x64, reply byte 32).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] duplex_time receives the byte, zero-extended
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null pointer; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetDuplexTime(int32_t channel, int32_t address, int32_t* duplex_time,
                                              uint32_t timeout_ms);
/** Sets the reader's duplex time (write 0x18).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] duplex_time the time byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetDuplexTime(int32_t channel, int32_t address, int32_t duplex_time,
                                              uint32_t timeout_ms);
/** p1..p5 read back what dlmSetReadCardParameter wrote (p3 and p4 as 4-bit values).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] p1 receives the first parameter byte
 * @param[out] p2 receives the second parameter byte
 * @param[out] p3 receives the high nibble of the shared byte
 * @param[out] p4 receives the low nibble of the shared byte
 * @param[out] p5 receives the fifth parameter byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null pointer; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetReadCardParameter(int32_t channel, int32_t address, int32_t* p1, int32_t* p2,
                                                     int32_t* p3, int32_t* p4, int32_t* p5, uint32_t timeout_ms);
/** Sets the reader's card-reading parameters (write 0x36, 10 bytes).
 * Sends p1, (p3 << 4) + (p4 & 0x0F), p5, p2 and the 6 bytes of block.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] p1 the first parameter byte
 * @param[in] p2 the second parameter byte
 * @param[in] p3 the high nibble of the shared byte
 * @param[in] p4 the low nibble of the shared byte
 * @param[in] p5 the fifth parameter byte
 * @param[in] block the 6-byte parameter block (a card key)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null block (nothing sent); otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetReadCardParameter(int32_t channel, int32_t address, int32_t p1, int32_t p2,
                                                     int32_t p3, int32_t p4, int32_t p5, const uint8_t* block,
                                                     uint32_t timeout_ms);
/** Reads the reader's two fingerprint parameter bytes (read 0x37).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] first receives reply byte 10
 * @param[out] second receives reply byte 11
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null pointer; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetFingerParameter(int32_t channel, int32_t address, int32_t* first, int32_t* second,
                                                   uint32_t timeout_ms);
/** Sets the reader's fingerprint parameters (write 0x37).
 * Sends the two bytes, then the 6 bytes of block.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] first the first byte
 * @param[in] second the second byte
 * @param[in] block the 6-byte parameter block
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null block (nothing sent); otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetFingerParameter(int32_t channel, int32_t address, int32_t first, int32_t second,
                                                   const uint8_t* block, uint32_t timeout_ms);
/** Reads the reader's fingerprint security level (read 0x64, reply byte 40).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] level receives the level, zero-extended
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; 1015 a null level; otherwise the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmGetFingersSecurity(int32_t channel, int32_t address, int32_t* level,
                                                   uint32_t timeout_ms);
/** Sets the reader's fingerprint security level (write 0x38).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] level the level byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetFingersSecurity(int32_t channel, int32_t address, int32_t level,
                                                   uint32_t timeout_ms);
/** Gives the reader a new bus address (write 0x5A).
 * The reader answers at the new identifier afterwards.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] new_id the new address byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetDeviceID(int32_t channel, int32_t address, int32_t new_id, uint32_t timeout_ms);
/** Tests the reader's serial pass-through (write 0x3A).
 * Serial pass-through test: always the 9 bytes "00123456\n"; the two values are ignored.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] unused1 not used; any value
 * @param[in] unused2 not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmSetSend232(int32_t channel, int32_t address, int32_t unused1, int32_t unused2,
                                           uint32_t timeout_ms);
/** @name 57MF fingerprint enrolment
 * 57MF fingerprint enrolment: delete the template, take the first and the second scan, fetch
 * the template (386 bytes into template_out; *length is set to 386).
 */
/** @{ */
/** Deletes the enrolment template (write 0x4A).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlm57MFFingerDel(int32_t channel, int32_t address, uint32_t timeout_ms);
/** Takes the first scan of the finger (write 0x4B).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlm57MFFingerFirst(int32_t channel, int32_t address, uint32_t timeout_ms);
/** Takes the second scan of the finger (write 0x4C).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlm57MFFingerSecond(int32_t channel, int32_t address, uint32_t timeout_ms);
/** Fetches the enrolled template (read 0x4A).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[out] template_out receives the template; holds 386 bytes
 * @param[out] length receives 386
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short for the template; 1015 a null pointer; otherwise the codes of every DLM
 *   transaction.
 */
QELTA_API int32_t QELTA_CALL dlm57MFFingerGet(int32_t channel, int32_t address, uint8_t* template_out, int32_t* length,
                                              uint32_t timeout_ms);
/** @} */

/** One decoded DLM record, as dlmPollingDLM() writes it.
 * One record per card read or event the reader reported, in reply order. The
 * reader keeps its records until they are acknowledged: each delivered record is acknowledged at
 * once (dlmDelOneCard for a key below 10, else dlmDelOntEvent, data byte 0, 1000 ms time-out);
 * acknowledgement failures are not reported. Text fields are NUL-terminated and zero-filled.
 */
typedef struct DlmPollRecord {
  char time[20];    /**< host local time at decoding, "YYYY/MM/DD hh:mm:ss" */
  uint8_t card[20]; /**< card bytes of a card read (at most 20), zero otherwise; not terminated */
  char address[8];  /**< reader address, "%04X" of its low 8 bits */
  char key[8];      /**< event value or card subtype, "%04X" */
} DlmPollRecord;

/** @name Polling
 * records: room for one DlmPollRecord per record; a 256-byte poll reply holds at most 40, so 40
 * records always suffice. *count receives the number delivered. mode is not examined. 0; the
 * codes of dlmPollingCommand; 1010 when the reply's length byte is below 6 (count untouched).
 * A record of an unknown type, or one the reply cuts off, ends the records delivered.
 */
/** @{ */
/** Polls the reader once, decodes its records and acknowledges each one delivered.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] reserved ignored
 * @param[out] records receives the records; 40 (#QELTA_DLM_POLL_RECORDS) always suffice
 * @param[out] count receives the number delivered
 * @param[in] mode not examined
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the reply's length byte is below 6 (count untouched); 1015 a null records or count; otherwise
 *   the codes of dlmPollingCommand().
 */
QELTA_API int32_t QELTA_CALL dlmPollingDLM(int32_t channel, int32_t address, int32_t reserved, DlmPollRecord* records,
                                           int32_t* count, int32_t mode, uint32_t timeout_ms);
/** dlmPollingDLM() with mode 1; it polls exactly as dlmPollingDLM() does.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] reserved ignored
 * @param[out] records receives the records; 40 always suffice
 * @param[out] count receives the number delivered
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of dlmPollingDLM().
 */
QELTA_API int32_t QELTA_CALL dlmPollingCompress(int32_t channel, int32_t address, int32_t reserved,
                                                DlmPollRecord* records, int32_t* count, uint32_t timeout_ms);
/** dlmPollingDLM() with mode 0; it polls exactly as dlmPollingDLM() does.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] reserved ignored
 * @param[out] records receives the records; 40 always suffice
 * @param[out] count receives the number delivered
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of dlmPollingDLM().
 */
QELTA_API int32_t QELTA_CALL dlmPollingUnCompress(int32_t channel, int32_t address, int32_t reserved,
                                                  DlmPollRecord* records, int32_t* count, uint32_t timeout_ms);
/** @} */
/** @name Acknowledgements
 * A delivered record is acknowledged so that the reader drops it: write command 0x00 (event) or
 * 0x05 (card) with one data byte. dlmPollingDLM() does this for every record it delivers.
 */
/** @{ */
/** Acknowledges an event record (write 0x00). The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] value the data byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmDelOntEvent(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);
/** Acknowledges a card record (write 0x05).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] value the data byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every DLM transaction.
 */
QELTA_API int32_t QELTA_CALL dlmDelOneCard(int32_t channel, int32_t address, int32_t value, uint32_t timeout_ms);
/** @} */

/**
 * Extension: one DLM poll that leaves the records in the reader. It polls and decodes exactly as
 * dlmPollingDLM (the same records, the same codes) but sends no acknowledgement, so that the
 * caller can store the records first and then acknowledge each one itself, in order, with
 * dlmDelOneCard (a key below 10) or dlmDelOntEvent (any other key), data byte 0. Until then the
 * reader reports the same records again at the next poll. The acknowledgements carry no record
 * identity: each drops the reader's oldest record.
 * @ingroup qelta_extensions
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

/** Polling of DLM readers and RF-SIM cards alike: a mode of 6 or below (negative ones too) is
 * dlmPollingDLM, any higher mode dlmRFSIMPolling; arguments and result pass through unchanged.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] reserved passed on
 * @param[out] records receives the records (room for 40, or one for RF-SIM modes)
 * @param[out] count receives the number delivered
 * @param[in] mode 6 or below: a DLM reader's poll; 7..12: an RF-SIM card operation (see dlmRFSIMPolling())
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the result of dlmPollingDLM() or dlmRFSIMPolling(), unchanged.
 */
QELTA_API int32_t QELTA_CALL dlmPolling(int32_t channel, int32_t address, int32_t reserved, DlmPollRecord* records,
                                        int32_t* count, int32_t mode, uint32_t timeout_ms);

/** The reader's RF-SIM mode: a write request, command 0x3F, with the mode byte.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] mode the mode byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of dlmHWWriteCommand().
 */
QELTA_API int32_t QELTA_CALL dlmSetRFSIMMode(int32_t channel, int32_t address, int32_t mode, uint32_t timeout_ms);
/** The reader's RF-SIM parameters: a write request, command 0x41, with the mode byte and the 32
 * bytes of the two-key triple-DES (ECB) decipherment of block (32 bytes) under the card
 * key-encryption key. Codes of dlmHWWriteCommand.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address reader address on the bus (low 8 bits are sent)
 * @param[in] mode the mode byte
 * @param[in] block the 32-byte parameter block, enciphered under the card key-encryption key
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null block; otherwise the codes of dlmHWWriteCommand().
 */
QELTA_API int32_t QELTA_CALL dlmSetRFSIMParameter(int32_t channel, int32_t address, int32_t mode, const uint8_t* block,
                                                  uint32_t timeout_ms);

/** @} */

/** @defgroup qelta_rfsim RF-SIM cards
 * RF-SIM cards (SIM cards with a contactless interface) read and written through a card reader,
 * directly on its channel or through the serial pass-through of a DLM reader.
 *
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
 * a null key, cryptogram or parameter block, or null data of nonzero length, 1009.
 * The three fixed keys are process-wide settings (qeltaSetRFSIMKeys()).
 * @{ */

/** One request frame with length payload bytes (more than 255: 1009, nothing sent).
 * reply_length is the capacity on entry (below 1: 276) and the bytes received on return; reply
 * holds capacity + 1 bytes and receives the whole reply frame.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored: the RF-SIM frame carries no address
 * @param[in] reserved ignored
 * @param[in] payload the payload bytes
 * @param[in] length their number, at most 255
 * @param[out] reply receives the whole reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 276), the bytes received on return
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 255 bytes or null data with a length above 0 (nothing sent); otherwise the codes of
 *   every RF-SIM exchange (see @ref qelta_rfsim).
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommand(int32_t channel, int32_t address, int32_t reserved,
                                                    const uint8_t* payload, int32_t length, uint8_t* reply,
                                                    int32_t* reply_length, uint32_t timeout_ms);
/** The same frame through the serial pass-through of the DLM reader at address: a DLM write
 * request, command 0x3A, carrying the frame (its reply in reply, reply_length as its capacity),
 * a pause of timeout_ms (0: none), then a DLM read request, command 0x3A, whose data are the
 * RF-SIM reply: copied to reply (at most the capacity given on entry, below 1: 276) and counted
 * in *reply_length. More than 249 payload bytes: 1009, nothing sent. Codes of the DLM
 * transactions unchanged, then the checks above. (On Windows its name is type-encoded.)
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] address the DLM reader's address (low 8 bits)
 * @param[in] reserved ignored
 * @param[out] payload the payload bytes
 * @param[in] length their number, at most 249
 * @param[out] reply receives the RF-SIM reply; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 276), the bytes copied on return
 * @param[in] timeout_ms the pause between the two DLM requests and the time-out of each read, in milliseconds
 *   (0: no pause)
 * @return 0; 1009 more than 249 payload bytes (nothing sent); the codes of the DLM transactions unchanged, then
 *   those of every RF-SIM exchange.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMHWWriteCommandIM(void* channel, int address, int reserved, unsigned char* payload,
                                                      int length, unsigned char* reply, int* reply_length,
                                                      unsigned int timeout_ms);

/** @name Card operations
 * Card operations: fixed sequences of requests, each with its own reply capacity; the first
 * failing request ends the operation with its code. reply (at least 121 bytes) holds the reply
 * frame of the last request sent, *reply_length its length (the value on entry is not used).
 * The connect request of an operation carries the low 16 bits of timeout_ms as its wait value.
 * Connect: A2 31 and the wait value, high byte first; disconnect: A2 32 and the value.
 */
/** @{ */
/** Connects to the card in the field (A2 31 and the wait value).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] reserved ignored
 * @param[out] reply receives the reply frame; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] wait the wait value, low 16 bits, high byte first
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every RF-SIM exchange.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMConnect(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                             int32_t* reply_length, int32_t wait, uint32_t timeout_ms);
/** Disconnects from the card (A2 32 and the value).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[out] reply receives the reply frame; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] value the value sent
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every RF-SIM exchange.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMDisConnect(int32_t channel, int32_t address, uint8_t* reply, int32_t* reply_length,
                                                int32_t value, uint32_t timeout_ms);
/** @} */
/** Connect, SELECT of the main application, READ BINARY of file 0x1A (the card number file).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] reserved ignored
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCard(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                              int32_t* reply_length, uint32_t timeout_ms);
/** Connect, SELECT of the main application, UPDATE BINARY of file 0x1A at offset 0x19 with
 * length bytes of data (none when 0 or below; more than 248: 1009, nothing sent).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] data the bytes to write
 * @param[in] length their number, at most 248
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 248 bytes (nothing sent); the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCard(int32_t channel, int32_t address, const uint8_t* data, int32_t length,
                                               uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);
/** Connect, SELECT of the second application, READ BINARY of 10 bytes of file 0x15 from 0x0A.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] reserved ignored
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardGD(int32_t channel, int32_t address, int32_t reserved, uint8_t* reply,
                                                int32_t* reply_length, uint32_t timeout_ms);

/** @name Secured card operations
 * Keys are 16 bytes, two-key triple DES (K1, K2). A key cryptogram is
 * a card key enciphered by the caller under the card key-encryption key (triple DES, ECB). Each
 * operation asks the card for a fresh challenge (GET CHALLENGE) and MACs its command with it; a
 * GET CHALLENGE reply too short to carry the 4 challenge bytes gives 1003. Secured updates take
 * at most 242 data bytes (more: 1009, nothing sent). Keys, session keys and deciphered values
 * are wiped before the call returns. */
/** @{ */
/** Connect, SELECT, GET CHALLENGE, READ BINARY of file 0x1A with a retail MAC under key.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] key the 16-byte card key
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null key; 1003 a GET CHALLENGE reply too short; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMReadCardSecurity(int32_t channel, int32_t address, const uint8_t* key,
                                                      uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);
/** SELECT, GET CHALLENGE, UPDATE BINARY of file 0x1A at offset 0x14 (selector 9) or 0x18
 * (selector 12) under the key the cryptogram holds. Another selector: 1013, nothing sent.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] cryptogram the 16-byte cryptogram of the card key
 * @param[in] data the card number bytes
 * @param[in] length their number, at most 242
 * @param[in] selector 9 (offset 0x14) or 12 (offset 0x18)
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1013 another selector; 1009 more than 242 bytes or a null cryptogram (nothing sent); 1003 a GET
 *   CHALLENGE reply too short; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberSecurity(int32_t channel, int32_t address,
                                                             const uint8_t* cryptogram, const uint8_t* data,
                                                             int32_t length, int32_t selector, uint8_t* reply,
                                                             int32_t* reply_length, uint32_t timeout_ms);
/** Connect, SELECT, GET CHALLENGE, UPDATE BINARY of file 0x1A at the offset (low 8 bits) under
 * the default card key.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] data the bytes to write
 * @param[in] offset the offset in file 0x1A (low 8 bits)
 * @param[in] length their number, at most 242
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 242 bytes (nothing sent); 1003 a GET CHALLENGE reply too short; the code of the
 *   first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardSecurity(int32_t channel, int32_t address, const uint8_t* data,
                                                       int32_t offset, int32_t length, uint8_t* reply,
                                                       int32_t* reply_length, uint32_t timeout_ms);
/** Connect, SELECT, GET CHALLENGE, WRITE KEY: loads the default card key into a card that holds
 * the card transport key.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a GET CHALLENGE reply too short; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyDefault(int32_t channel, int32_t address, uint8_t* reply,
                                                     int32_t* reply_length, uint32_t timeout_ms);
/** SELECT, GET CHALLENGE, WRITE KEY: loads the key the cryptogram holds into a card that holds
 * current_key.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] current_key the 16-byte key the card holds
 * @param[in] cryptogram the 16-byte cryptogram of the new key
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null key or cryptogram; 1003 a GET CHALLENGE reply too short; the code of the first request
 *   that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeySecurity(int32_t channel, int32_t address, const uint8_t* current_key,
                                                      const uint8_t* cryptogram, uint8_t* reply, int32_t* reply_length,
                                                      uint32_t timeout_ms);
/** SELECT of the NM application, GET CHALLENGE, UPDATE BINARY of NM file 0x16, 0x17 or 0x18
 * (selector 1, 2, 3) under key: the card number is the text's first number_length characters
 * (at most 12, ending at a NUL; a negative length counts as 0) written over "ffffffffffff", as
 * 6 bytes. A selector outside 1..3 or a character that is not a hexadecimal digit: 1013,
 * nothing sent.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] key the 16-byte NM key
 * @param[in] number the card number as hexadecimal digits, at most 12
 * @param[in] number_length the number of characters to take
 * @param[in] selector 1, 2 or 3: NM file 0x16, 0x17 or 0x18
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1013 a selector outside 1..3 or a character that is not a hexadecimal digit; 1009 a null key
 *   (nothing sent then); 1003 a GET CHALLENGE reply too short; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteCardNumberNM(int32_t channel, int32_t address, const uint8_t* key,
                                                       const char* number, int32_t number_length, int32_t selector,
                                                       uint8_t* reply, int32_t* reply_length, uint32_t timeout_ms);
/** SELECT of the NM application, GET CHALLENGE, WRITE KEY of NM key 1, 2 or 3 (selector) with
 * new_key (plain) under key. A selector outside 1..3: 1013, nothing sent.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address ignored
 * @param[in] key the 16-byte NM key the card holds
 * @param[in] new_key the 16-byte new key, plain
 * @param[in] selector 1, 2 or 3: NM key 1, 2 or 3
 * @param[out] reply receives the reply frame of the last request; holds at least 121 bytes
 * @param[out] reply_length receives its length
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1013 a selector outside 1..3; 1009 a null key (nothing sent then); 1003 a GET CHALLENGE reply too
 *   short; the code of the first request that failed.
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMWriteKeyNM(int32_t channel, int32_t address, const uint8_t* key,
                                                const uint8_t* new_key, int32_t selector, uint8_t* reply,
                                                int32_t* reply_length, uint32_t timeout_ms);
/** @} */

/** RF-SIM card polling: one card operation by mode, and one DlmPollRecord when the card answered:
 * 7 dlmRFSIMConnect (wait value 500), card field the number in reply bytes 6..9 (signed,
 * little-endian) as "%010d"; 8 dlmRFSIMReadCard, 8 bytes from reply offset 25; 9
 * dlmRFSIMReadCardSecurity with the card transport key, the same; 10 dlmRFSIMReadCardGD, 10
 * bytes from offset 5; 11 dlmRFSIMReadCard, 20 bytes from offset 29; 12 as 9 with those 20
 * bytes. Bytes the reply does not carry stay zero. Key text "0000", address "%04X" of the low 8
 * bits. records: room for one record; *count receives 1. Codes of the operation (outputs
 * untouched); 1010 when the last reply's result byte is not 0 or its Q below 8, or for a mode
 * outside 7..12 (nothing sent).
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] address the reader's address; shown in the record
 * @param[in] reserved ignored
 * @param[out] records receives one DlmPollRecord
 * @param[out] count receives 1
 * @param[in] mode 7..12: the card operation
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the card did not answer with a record, or a mode outside 7..12 (nothing sent); otherwise the
 *   code of the card operation (outputs untouched).
 */
QELTA_API int32_t QELTA_CALL dlmRFSIMPolling(int32_t channel, int32_t address, int32_t reserved, DlmPollRecord* records,
                                             int32_t* count, int32_t mode, uint32_t timeout_ms);

/** Extension: the three fixed keys of the RF-SIM operations, 16 bytes each; a null pointer leaves
 * that key as it is. Returns 0. Defaults:
 *   card key-encryption key  3A7C19E25B40D68F0E91C4572BA8F316
 *   card transport key       404142434445464748494A4B4C4D4E4F
 *   default card key         5C0E8B37D1A2694FF0367ACE1B9D2548
 * Sites set their own: the defaults are public.
 * Process-wide, shared by every channel: set the keys before the RF-SIM operations that use them.
 * @ingroup qelta_extensions
 * @param[in] key_encryption_key the card key-encryption key, 16 bytes; null keeps it
 * @param[in] transport_key the card transport key, 16 bytes; null keeps it
 * @param[in] default_card_key the default card key, 16 bytes; null keeps it
 * @return 0, always.
 */
QELTA_API int32_t QELTA_CALL qeltaSetRFSIMKeys(const unsigned char* key_encryption_key,
                                               const unsigned char* transport_key,
                                               const unsigned char* default_card_key);
/** @} */

/** @defgroup qelta_v2t V2T finger-vein readers
 * A V2T reader speaks its own frame: command, data length (high byte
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
 * The cipher selector: 99 sends the request in plain form, any other value enciphers it.
 * @{ */

/** Any command: data_length bytes of data (none when 0 or below; more than 637, or a null data
 * pointer with a positive length: 1009, nothing sent). *reply_length is the capacity on entry
 * (below 1: 276) and the bytes received on return (stored once the reads ended, also with 1003
 * and the reply's result); reply must hold capacity + 1 bytes and receives the deciphered
 * reply. A last block received only in part is deciphered as if completed with zero bytes;
 * only its received part is stored.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99 sends the request in plain form; any other value enciphers it
 * @param[in] command the command byte
 * @param[in] data the request data; may be null with a length of 0 or below
 * @param[in] data_length the number of data bytes, at most 637
 * @param[out] reply receives the deciphered reply; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 276), the bytes received on return
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1110 no session key yet; 1009 more than 637 bytes or null data with a length above 0 (nothing
 *   sent); otherwise the codes of every V2T exchange (see @ref qelta_v2t).
 */
QELTA_API int32_t QELTA_CALL dlmV2THWWriteCommand(int32_t channel, int32_t cipher_selector, int32_t command,
                                                  const uint8_t* data, int32_t data_length, uint8_t* reply,
                                                  int32_t* reply_length, uint32_t timeout_ms);
/** Starts a session: derives the key from the seed block (qeltaSetV2TDerivation), puts it in
 * force, then sends command 0x1F with the seed block in plain form; the reply is deciphered with
 * the new key. The key stays in force also when the reader does not answer. The two reserved
 * values are ignored. A reply that carries data: 1103.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] reserved1 ignored
 * @param[in] reserved2 ignored
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply that carries data; otherwise the codes of every V2T exchange (never 1110).
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinStartEncrypt(int32_t channel, int32_t reserved1, int32_t reserved2,
                                                          uint32_t timeout_ms);
/** Sounds the reader's beeper.
 * Command 0x10 with 02 00 and the beep value (low 8 bits). A reply that carries data: 1103.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99: plain request; any other value: enciphered
 * @param[in] beep_value the beep value (low 8 bits)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply that carries data; otherwise the codes of every V2T exchange.
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinBeep(int32_t channel, int32_t cipher_selector, int32_t beep_value,
                                                  uint32_t timeout_ms);
/** Switches the reader's LED.
 * Command 0x11 with the LED value and mode; mode 2 adds the time value twice. Each used through
 * its low 8 bits. A reply that carries data: 1103.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99: plain request; any other value: enciphered
 * @param[in] led_value the LED value
 * @param[in] led_mode the LED mode; 2 adds the time value twice
 * @param[in] time_value the time value for mode 2
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply that carries data; otherwise the codes of every V2T exchange.
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinLed(int32_t channel, int32_t cipher_selector, int32_t led_value,
                                                 int32_t led_mode, int32_t time_value, uint32_t timeout_ms);
/** Reads the reader's version text.
 * Command 0x14: text receives the version text, as many bytes as the low byte of the reply's
 * length field (at most 29 with the 32-byte reply read; room for 255 is always enough), not
 * NUL-terminated. A reply shorter than the text it announces: 1003, nothing written.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99: plain request; any other value: enciphered
 * @param[out] text receives the text, not NUL-terminated; 255 bytes always suffice
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply shorter than the text it announces (nothing written); otherwise the codes of every
 *   V2T exchange.
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinVersion(int32_t channel, int32_t cipher_selector, char* text,
                                                     uint32_t timeout_ms);
/** Switches the reader to another template bank.
 * Command 0x1C with the bank number (low 16 bits, high byte first). A reply that carries data:
 * 1103.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99: plain request; any other value: enciphered
 * @param[in] bank the bank number (low 16 bits)
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply that carries data; otherwise the codes of every V2T exchange.
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinChangeBank(int32_t channel, int32_t cipher_selector, int32_t bank,
                                                        uint32_t timeout_ms);
/** Reads the template of the finger on the reader.
 * Command 0x15: template_out (536 bytes) receives the template. A reply whose length field is
 * not 0x021D or whose first data byte is not 0: 1103; one that stops short of the template
 * (fewer than 540 bytes): 1003. Outputs written only on success.
 * @param[in] channel the ChannelId of the open channel the reader is reached on
 * @param[in] cipher_selector 99: plain request; any other value: enciphered
 * @param[out] template_out receives the template; holds 536 bytes
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1103 a reply whose length field is not 0x021D or whose first data byte is not 0; 1003 a reply
 *   short of the template; otherwise the codes of every V2T exchange.
 */
QELTA_API int32_t QELTA_CALL dlmV2TFingerVeinGetTemplate(int32_t channel, int32_t cipher_selector,
                                                         uint8_t* template_out, uint32_t timeout_ms);

/** Extension: the settings of the V2T key derivation, which must match the readers'. seed_value
 * (0..255) fills the seed block; bit_permutation has 12 entries, entry j the bit position (0..11)
 * to which the derivation moves bit j of a bit index, each position once; null keeps the
 * current permutation. Defaults: seed value 0xDE, permutation {1, 7, 4, 9, 5, 6, 10, 2, 11, 0, 8,
 * 3}. 0, or 1009 for a seed value outside 0..255 or entries that are not such a permutation
 * (nothing changes then). Takes effect at the next start-encryption request.
 * Process-wide, shared by every channel; takes effect at the next start-encryption request.
 * @ingroup qelta_extensions
 * @param[in] seed_value the seed byte, 0..255
 * @param[in] bit_permutation 12 entries, each bit position 0..11 once; null keeps the current one
 * @return 0; 1009 a seed value outside 0..255 or entries that are not such a permutation (nothing changes).
 */
QELTA_API int32_t QELTA_CALL qeltaSetV2TDerivation(int32_t seed_value, const uint8_t* bit_permutation);
/** @} */

/** @defgroup qelta_zwl ZWL network control units
 * ZWL units control doors and attached devices over TCP: the session, memory tables, user
 * records, configuration, the events the unit pushes, and discovery and network setup over UDP.
 * The BLX alarm unit behind a ZWL unit: @ref qelta_blx.
 *
 * Every ZWL command is one transaction in the ZWL frame over TCP: a 12-byte header (02 19 91 07,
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
 * length of 0 is an empty request; a null password or address text is an empty text.
 * Threads: a connection carries one exchange at a time, and a unit pushes its events on the same
 * connection: serve commands and receive exports of one unit from one thread.
 * @{ */

/** Opens a TCP connection to a unit at a dotted IPv4 address; port selector 0 = port 3195,
 * 1 = 3196, any other value is the port itself. Codes as qeltaOpenChannel.
 * @param[out] channel receives the ChannelId; written only on success
 * @param[in] address the unit's dotted IPv4 address
 * @param[in] port_selector 0: port 3195; 1: port 3196; any other value: the port itself
 * @param[in] timeout_ms time-out of the connect, in milliseconds
 * @return the codes of qeltaOpenChannel().
 */
QELTA_API int32_t QELTA_CALL ksZWLOpenSocket(int32_t* channel, const char* address, int32_t port_selector,
                                             uint32_t timeout_ms);
/** Sends one ZWL command with data and returns the unit's whole reply frame; the other ZWL commands are built
 * on it.
 * One transaction with command code (low 16 bits) and 0..65540 data bytes (else 1009, nothing
 * sent). reply receives the whole frame, header included; *reply_length is its capacity on entry
 * (below 1: 65600) and the bytes received on return; reply must hold capacity + 1 bytes. The part
 * of a frame beyond the capacity is read and dropped (within the time-out, else 1103).
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] command the command code (low 16 bits)
 * @param[in] data the request data; may be null with a length of 0
 * @param[in] length the number of data bytes, 0..65540
 * @param[out] reply receives the whole frame, header included; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 65540 bytes or null data with a length above 0 (nothing sent); 1015 a null reply or
 *   length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksZWLSet(int32_t channel, int32_t command, const uint8_t* data, int32_t length,
                                      uint8_t* reply, int32_t* reply_length, uint32_t* error_value,
                                      uint32_t timeout_ms);
/** Reads one frame the unit pushes, sending nothing; the first 4 bytes of buffer are zeroed
 * first. Lengths and codes as ksZWLSet.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] buffer receives the frame; holds *length + 1 bytes
 * @param[in,out] length capacity on entry (below 1: 65600), the bytes received on return
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null buffer or length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksZWLRead(int32_t channel, uint8_t* buffer, int32_t* length, uint32_t* error_value,
                                       uint32_t timeout_ms);
/** @name Session
 * Login: `kind` 0 (or less) is the unit's own login (command 0x0101); a kind above 0 logs in as
 * that user kind (command 0x0500 + kind), the logout then uses 0x0508. The password is read from
 * the caller's text and never kept, and the trace shows it masked. Login: command 0x0101 for kind
 * 0 or less, else 0x0500 + kind; the password's bytes without the
 * terminator. Logout: 0x0102 for kind 0 or less, else 0x0508; a successful logout returns after
 * a further 100 ms. Password change: command 0x0103 with the new password's bytes.
 */
/** @{ */
/** Logs in to the unit, as the unit itself or as a kind of user.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] kind 0 or below: the unit's own login (0x0101); above 0: that user kind (0x0500 + kind)
 * @param[in] password the password text; sent without its terminator, never kept, masked in the trace
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 logged in; a refusal as the unit's status byte gives it (1001 with the error value, 1109,
 *   1007, 1011); otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksLoginZWL(int32_t channel, int32_t kind, const char* password, uint32_t* error_value,
                                        uint32_t timeout_ms);
/** Logs out of the unit (0x0102, or 0x0508 for a user kind); a successful logout returns after a further 100
 * ms.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] kind the kind given to the login
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksLogoutZWL(int32_t channel, int32_t kind, uint32_t* error_value, uint32_t timeout_ms);
/** Changes the unit's password (0x0103); the unit must be logged in to.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] password the new password text; never kept, masked in the trace
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1109 status 0x02 (for example: not logged in); otherwise the codes of every ZWL transaction.
 */
QELTA_API int32_t QELTA_CALL ksChangeZWLPassword(int32_t channel, const char* password, uint32_t* error_value,
                                                 uint32_t timeout_ms);
/** @} */
/** @name Memory tables
 * Memory tables 1..10 (sizes 3841, 19200, 1778, 8192, 480, 240, 180, 6272, 3315, 3072 bytes),
 * counted in bytes from the start of the table. A table number outside 1..10 gives 1013, or
 * 1012 when the count is also above 240; a count outside 0..size gives 1012; nothing is sent
 * then. Read: *count is the bytes wanted on entry and the bytes stored on return (at most the
 * count wanted; out must hold that many).
 */
/** @{ */
/** Reads from one of the unit's memory tables.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] table the table number, 1..10
 * @param[out] out receives the bytes; holds *count bytes
 * @param[in,out] count the bytes wanted on entry (0..the table's size), the bytes stored on return
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1013 a table outside 1..10; 1012 a count outside 0..size (nothing sent then); 1015 a null out or
 *   count; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksZWLReadTable(int32_t channel, int32_t table, uint8_t* out, int32_t* count,
                                            uint32_t* error_value, uint32_t timeout_ms);
/** Writes into one of the unit's memory tables.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] table the table number, 1..10
 * @param[in] data the bytes to write
 * @param[in] count their number, 0..the table's size
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1013 a table outside 1..10; 1012 a count outside 0..size; 1009 null data with a count above 0
 *   (nothing sent then); otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksZWLWriteTable(int32_t channel, int32_t table, const uint8_t* data, int32_t count,
                                             uint32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @name User records
 * User records. A record is: the head byte; the user ID (id_format 1: ceil(L/2) bytes decoded
 * from hexadecimal digit pairs, else L bytes of text then zeros; L = id_length when 2 or more,
 * else the text's length); the digit field (a length byte n, ceil(n/2) bytes decoded from the
 * hexadecimal digit text, zeros up to digit_width); when option_width > 0 the option field
 * (option_type, then for type 1 the option byte, for type 2 the option text, zeros up to
 * option_width); when date_switch is 1 the date range of two YYYYMMDD texts (4 bytes, FF FF FF FF
 * unless both are 8 characters); byte_x unless it is 225; (byte_y_high * 4 + byte_y_low) unless
 * byte_y_low is 225; tail_length bytes of tail. A record holds at most 128 bytes: a longer one,
 * or option content wider than option_width, gives 1012 and nothing is written or sent.
 * ksConstructRecord composes into record (128 bytes; filler bytes are skipped, so zero it first)
 * and stores the length; 0, 1012, or 1009 when tail_length is above 0 and tail is null.
 */
/** @{ */
/** Builds one user record into the caller's buffer, as ksInsertUserRecord() sends it. Sends nothing.
 * @param[in] head the head byte
 * @param[in] id_format 1: the ID from hexadecimal digit pairs; other: the text's bytes, then zeros
 * @param[in] id_length the ID's length L; below 2 the text's length
 * @param[in] id_text the user ID text
 * @param[in] digit_width the digit field's width in bytes
 * @param[in] digit_text the digit field's hexadecimal digit text
 * @param[in] option_width the option field's width; 0 or below: no option field
 * @param[in] option_type the option type: 1 carries option_byte, 2 option_text
 * @param[in] option_byte the option byte of type 1
 * @param[in] option_text the option text of type 2
 * @param[in] date_switch 1: a date range from first_date and second_date
 * @param[in] first_date the first day, "YYYYMMDD"
 * @param[in] second_date the last day, "YYYYMMDD"
 * @param[in] byte_x a byte of its own; 225 leaves it out
 * @param[in] byte_y_low low part of a byte pair; 225 leaves it out
 * @param[in] byte_y_high high part: byte_y_high * 4 + byte_y_low is sent
 * @param[in] tail_length the number of tail bytes
 * @param[in] tail the tail bytes; may be null with a tail_length of 0
 * @param[out] record receives the record; holds #QELTA_ZWL_RECORD_SIZE (128) bytes; zero it first
 * @param[out] record_length receives the record's length
 * @return 0; 1012 a record above 128 bytes or option content wider than option_width; 1009 tail_length above 0
 *   with a null tail; 1015 a null record or record_length. Sends nothing; safe from any
 *   thread.
 */
QELTA_API int32_t QELTA_CALL ksConstructRecord(int32_t head, int32_t id_format, int32_t id_length, const char* id_text,
                                               int32_t digit_width, const char* digit_text, int32_t option_width,
                                               int32_t option_type, int32_t option_byte, const char* option_text,
                                               int32_t date_switch, const char* first_date, const char* second_date,
                                               int32_t byte_x, int32_t byte_y_low, int32_t byte_y_high,
                                               int32_t tail_length, const uint8_t* tail, uint8_t* record,
                                               int32_t* record_length);
/** Adds one user to the unit: the record ksConstructRecord() builds from the same arguments.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] head the head byte
 * @param[in] id_format 1: the ID from hexadecimal digit pairs; other: the text's bytes
 * @param[in] id_length the ID's length; below 2 the text's length
 * @param[in] id_text the user ID text
 * @param[in] digit_width the digit field's width in bytes
 * @param[in] digit_text the digit field's hexadecimal digit text
 * @param[in] option_width the option field's width; 0 or below: none
 * @param[in] option_type the option type: 1 carries option_byte, 2 option_text
 * @param[in] option_byte the option byte of type 1
 * @param[in] option_text the option text of type 2
 * @param[in] date_switch 1: a date range
 * @param[in] first_date the first day, "YYYYMMDD"
 * @param[in] second_date the last day, "YYYYMMDD"
 * @param[in] byte_x a byte of its own; 225 leaves it out
 * @param[in] byte_y_low low part of a byte pair; 225 leaves it out
 * @param[in] byte_y_high high part of the byte pair
 * @param[in] tail_length the number of tail bytes
 * @param[in] tail the tail bytes
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a record above 128 bytes; 1009 a null tail with tail_length above 0 (nothing sent then);
 *   otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksInsertUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch, const char* first_date,
                                                const char* second_date, int32_t byte_x, int32_t byte_y_low,
                                                int32_t byte_y_high, int32_t tail_length, const uint8_t* tail,
                                                uint32_t* error_value, uint32_t timeout_ms);
/** Replaces a user on the unit with the record ksConstructRecord() builds from the same arguments.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] head the head byte
 * @param[in] id_format 1: the ID from hexadecimal digit pairs; other: the text's bytes
 * @param[in] id_length the ID's length; below 2 the text's length
 * @param[in] id_text the user ID text
 * @param[in] digit_width the digit field's width in bytes
 * @param[in] digit_text the digit field's hexadecimal digit text
 * @param[in] option_width the option field's width; 0 or below: none
 * @param[in] option_type the option type: 1 carries option_byte, 2 option_text
 * @param[in] option_byte the option byte of type 1
 * @param[in] option_text the option text of type 2
 * @param[in] date_switch 1: a date range
 * @param[in] first_date the first day, "YYYYMMDD"
 * @param[in] second_date the last day, "YYYYMMDD"
 * @param[in] byte_x a byte of its own; 225 leaves it out
 * @param[in] byte_y_low low part of a byte pair; 225 leaves it out
 * @param[in] byte_y_high high part of the byte pair
 * @param[in] tail_length the number of tail bytes
 * @param[in] tail the tail bytes
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a record above 128 bytes; 1009 a null tail with tail_length above 0 (nothing sent then);
 *   otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksUpdateUserRecord(int32_t channel, int32_t head, int32_t id_format, int32_t id_length,
                                                const char* id_text, int32_t digit_width, const char* digit_text,
                                                int32_t option_width, int32_t option_type, int32_t option_byte,
                                                const char* option_text, int32_t date_switch, const char* first_date,
                                                const char* second_date, int32_t byte_x, int32_t byte_y_low,
                                                int32_t byte_y_high, int32_t tail_length, const uint8_t* tail,
                                                uint32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @name Removal and lookup by ID
 * Removal and lookup name the user by ID alone: id_format 1 sends ceil(id_length/2) decoded
 * bytes, any other format exactly id_length bytes (the text, then zeros); above 128 bytes 1012.
 * Lookup stores the user's data (at most 115 bytes; out must hold 115) and its length.
 */
/** @{ */
/** Removes the user with this ID.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] id_format 1: ceil(id_length/2) bytes from hexadecimal pairs; other: id_length bytes of text
 * @param[in] id_length the ID's length
 * @param[in] id_text the user ID text
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 an ID above 128 bytes (nothing sent); otherwise the codes of every ZWL transaction (see @ref
 *   qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksDeleteUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                                const char* id_text, uint32_t* error_value, uint32_t timeout_ms);
/** Reads the user with this ID.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] id_format 1: ceil(id_length/2) bytes from hexadecimal pairs; other: id_length bytes of text
 * @param[in] id_length the ID's length
 * @param[in] id_text the user ID text
 * @param[out] out receives the user's data; holds #QELTA_ZWL_USER_SIZE (115) bytes
 * @param[out] out_length receives its length
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 an ID above 128 bytes (nothing sent); 1015 a null out or out_length; otherwise the codes of
 *   every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksQueryUserRecord(int32_t channel, int32_t id_format, int32_t id_length,
                                               const char* id_text, uint8_t* out, int32_t* out_length,
                                               uint32_t* error_value, uint32_t timeout_ms);
/** @} */
/** One user of the bulk inserts: the ksConstructRecord arguments 1..18 in a 228-byte element
 * (integers 32-bit little-endian, texts zero-terminated within their slots; tail_length at most
 * 64, else 1012).
 */
typedef struct QeltaZwlUser {
  int32_t head;         /**< the head byte */
  int32_t id_format;    /**< the ID's format (1: hexadecimal pairs) */
  int32_t id_length;    /**< the ID's length */
  char id_text[20];     /**< the user ID text */
  int32_t digit_width;  /**< the digit field's width */
  char digit_text[12];  /**< the digit field's digit text */
  int32_t option_width; /**< the option field's width */
  int32_t option_type;  /**< the option type (1 byte, 2 text) */
  int32_t option_byte;  /**< the option byte of type 1 */
  char option_text[64]; /**< the option text of type 2 */
  int32_t date_switch;  /**< 1: a date range */
  char first_date[10];  /**< first day, "YYYYMMDD" */
  char second_date[10]; /**< last day, "YYYYMMDD" */
  int32_t byte_x;       /**< a byte of its own; 225 leaves it out */
  int32_t byte_y_low;   /**< low part of a byte pair; 225 leaves it out */
  int32_t byte_y_high;  /**< high part of the byte pair */
  int32_t tail_length;  /**< the number of tail bytes, at most 64 */
  uint8_t tail[64];     /**< the tail bytes */
} QeltaZwlUser;
/** @name Bulk inserts
 * Bulk inserts: the count (ksInsertAllUserRecord 4 bytes little-endian, ksInsertMultiUserRecord
 * one byte, more than 255 elements 1012), then one record per element. 1012 when the request
 * would exceed 65600 bytes, 1009 above 65540 data bytes; nothing is sent then.
 */
/** @{ */
/** Adds users to the unit, the count sent as 4 bytes.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] count the number of elements, at most 255
 * @param[in] elements `count` QeltaZwlUser elements
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 255 elements, a tail above 64 bytes or a request above 65600 bytes; 1009 above
 *   65540 data bytes or null elements with a count above 0 (nothing sent then); otherwise the codes of every
 *   ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksInsertAllUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                   uint32_t* error_value, uint32_t timeout_ms);
/** Adds users to the unit, the count sent as one byte.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] count the number of elements, at most 255
 * @param[in] elements `count` QeltaZwlUser elements
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 255 elements, a tail above 64 bytes or a request above 65600 bytes; 1009 above
 *   65540 data bytes or null elements with a count above 0 (nothing sent then); otherwise the codes of every
 *   ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksInsertMultiUserRecord(int32_t channel, int32_t count, const QeltaZwlUser* elements,
                                                     uint32_t* error_value, uint32_t timeout_ms);
/** Removes every user from the unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksDeleteAllUserRecord(int32_t channel, uint32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @name Configuration
 * Configuration. Reply-data exports zero the first 4 bytes of out, copy the reply data (at most
 * 267 bytes; out must hold 267) and store their number in *out_length.
 */
/** @{ */
/** Asks whether the unit answers.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 the unit answered; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksIsZWLOnLine(int32_t channel, uint32_t* error_value, uint32_t timeout_ms);
/** Initialises the unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] initial the initialisation selector
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksInitialZWL(int32_t channel, int32_t initial, uint32_t* error_value, uint32_t timeout_ms);
/** Reads the unit's information block.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] out receives the reply data; holds #QELTA_ZWL_DATA_SIZE (267) bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksGetZWLInfo(int32_t channel, uint8_t* out, int32_t* out_length, uint32_t* error_value,
                                          uint32_t timeout_ms);
/** @} */
/** @name Parameters and polling ID
 * The caller's bytes are sent as they are (0..65540, else 1009). */
/** @{ */
/** Writes the unit's parameter block. The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] data the parameter bytes
 * @param[in] length their number, 0..65540
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 65540 bytes or null data with a length above 0 (nothing sent); otherwise the codes
 *   of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksWriteParamenter(int32_t channel, const uint8_t* data, int32_t length,
                                               uint32_t* error_value, uint32_t timeout_ms);
/** Reads the unit's parameter block. The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] out receives the reply data; holds 267 bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksReadParamenter(int32_t channel, uint8_t* out, int32_t* out_length, uint32_t* error_value,
                                              uint32_t timeout_ms);
/** Writes the unit's polling identity. The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] data the identity bytes
 * @param[in] length their number, 0..65540
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 more than 65540 bytes or null data with a length above 0 (nothing sent); otherwise the codes
 *   of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksSetDeivePollingID(int32_t channel, const uint8_t* data, int32_t length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
/** Reads the unit's polling identity. The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] out receives the reply data; holds 267 bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksGetDeivePollingID(int32_t channel, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @name Polling time-out and attached devices
 * Polling time-out: 16 bits, little-endian on the wire. The get gives 1003 when the reply does
 * not carry the two bytes.
 */
/** @{ */
/** Sets the unit's polling time-out.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] polling_timeout the time-out in the unit's units; the low 16 bits travel
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksSetZWLPollingTimeout(int32_t channel, int32_t polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms);
/** Reads the unit's polling time-out.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] polling_timeout receives the 16-bit value
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the two bytes; 1015 a null pointer; otherwise the codes of every ZWL
 *   transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksGetZWLPollingTimeout(int32_t channel, int32_t* polling_timeout, uint32_t* error_value,
                                                    uint32_t timeout_ms);
/** Asks the unit for the devices attached to it.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] first the first selector byte
 * @param[in] second the second selector byte
 * @param[out] out receives the reply data; holds 267 bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksSearchZWLDevice(int32_t channel, int32_t first, int32_t second, uint8_t* out,
                                               int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms);
/** Reads the kinds of the devices attached to the unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] out receives the reply data; holds 267 bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksGetZWLDeviceType(int32_t channel, uint8_t* out, int32_t* out_length,
                                                uint32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @name Clock
 * Clock. Write: date "20YYMMDDW" (9 characters, W the day of the week) and time "HHMMSS"
 * (6 characters), each group sent as a BCD byte; shorter texts give 1012, nothing sent. Read:
 * date "20YY/MM/DD W " (needs 14 bytes) and time "HH:MM:SS" (needs 9 bytes); 1003 when the reply
 * does not carry the 7 clock bytes.
 */
/** @{ */
/** Sets the unit's clock.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] date the date, "20YYMMDDW" (9 characters, W the day of week)
 * @param[in] time the time, "HHMMSS" (6 characters)
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a shorter text (nothing sent); otherwise the codes of every ZWL transaction (see @ref
 *   qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksWriteZWLDateTime(int32_t channel, const char* date, const char* time,
                                                uint32_t* error_value, uint32_t timeout_ms);
/** Reads the unit's clock.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] date receives "20YY/MM/DD W "; holds 14 bytes
 * @param[out] time receives "HH:MM:SS"; holds 9 bytes
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the 7 clock bytes; 1015 a null text; otherwise the codes of every ZWL
 *   transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksReadZWLDateTime(int32_t channel, char* date, char* time, uint32_t* error_value,
                                               uint32_t timeout_ms);
/** @} */
/** @name Pass-through to attached devices
 * Pass-through to a device attached to the unit: device number (16 bits), two address bytes.
 * Write: at most 255 data bytes (else 1012, nothing sent). Read: reply data as above.
 */
/** @{ */
/** Writes data to a device attached to the unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] device the device number (16 bits)
 * @param[in] first the first address byte
 * @param[in] second the second address byte
 * @param[in] data the bytes to write
 * @param[in] length their number, at most 255
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 more than 255 bytes; 1009 null data with a length above 0 (nothing sent then); otherwise the
 *   codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksWriteDevice(int32_t channel, int32_t device, int32_t first, int32_t second,
                                           const uint8_t* data, int32_t length, uint32_t* error_value,
                                           uint32_t timeout_ms);
/** Reads data from a device attached to the unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] device the device number (16 bits)
 * @param[in] first the first address byte
 * @param[in] second the second address byte
 * @param[out] out receives the reply data; holds 267 bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksReadDevice(int32_t channel, int32_t device, int32_t first, int32_t second, uint8_t* out,
                                          int32_t* out_length, uint32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @} */

/** @defgroup qelta_blx BLX alarm unit
 * The BLX alarm unit behind a ZWL unit, named by its unit number: release an alarm (release
 * value), switch alarm outputs (two 16-bit values), read the status (reply data as the ZWL
 * configuration reads). Every export is one ZWL transaction on the unit's connection, with the
 * codes of @ref qelta_zwl.
 * @{ */
/** Releases an alarm of the BLX unit.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] unit the BLX unit number
 * @param[in] value the release value
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksBLXAlarmRelease(int32_t channel, int32_t unit, int32_t value, uint32_t* error_value,
                                               uint32_t timeout_ms);
/** Switches the BLX unit's alarm outputs.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] unit the BLX unit number
 * @param[in] first the first 16-bit output value
 * @param[in] second the second 16-bit output value
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksBLXAlarmOnOff(int32_t channel, int32_t unit, int32_t first, int32_t second,
                                             uint32_t* error_value, uint32_t timeout_ms);
/** Reads the BLX unit's status.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] unit the BLX unit number
 * @param[out] out receives the reply data; holds #QELTA_ZWL_DATA_SIZE (267) bytes
 * @param[out] out_length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1015 a null out or out_length; otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksBLXAlarmGetStatus(int32_t channel, int32_t unit, uint8_t* out, int32_t* out_length,
                                                 uint32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @addtogroup qelta_zwl
 * @{ */

/** @name Pushed events
 * A unit sends frames of its own accord on an open connection (logs, record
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
 * ends with the last record that lies wholly within the frame.
 */
/** @{ */
/** Acknowledges a pushed frame by hand: the 12-byte frame with command 0x0504 and the sequence byte, written
 * after a clear.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] sequence the pushed frame's sequence byte (offset 8)
 * @return 0; the channel's clear or write code.
 */
QELTA_API int32_t QELTA_CALL ksReceiveACK(int32_t channel, int32_t sequence);
/** The first record of a log frame, decoded when the frame holds more than 16 bytes (else nothing
 * is written): *address (high byte x 100 + low byte while the high byte is 240 or less, else
 * high x 256 + low), date "20YY/MM/DD" (11 bytes), time "HH:MM:SS" (9 bytes), *event_type; for
 * type 0 *value (the 4 value bytes, little-endian), card and *extra untouched; for any other
 * type the card text (16 bytes; packed digits, or the raw bytes) and *extra (the frame's last
 * byte with flags bit 1, else 0), *value untouched.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] selector the record layout selector (3, 2 or another)
 * @param[out] address receives the record's address
 * @param[out] date receives "20YY/MM/DD"; holds 11 bytes
 * @param[out] time receives "HH:MM:SS"; holds 9 bytes
 * @param[out] event_type receives the event type
 * @param[out] card receives the card text for types other than 0; holds 16 bytes
 * @param[out] extra receives the extra value (flags bit 1) or 0, for types other than 0
 * @param[out] value receives the 4 value bytes, little-endian, for type 0
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 or the acknowledgement's code; the codes of ksZWLRead() when the read failed (nothing written or
 *   acknowledged); 1015 a null output (the frame is left unread).
 */
QELTA_API int32_t QELTA_CALL ksReceiveLog(int32_t channel, int32_t selector, int32_t* address, char* date, char* time,
                                          int32_t* event_type, char* card, int32_t* extra, uint32_t* value,
                                          uint32_t* error_value, uint32_t timeout_ms);
/** One decoded record of a batch, 70 bytes of zero-terminated texts in zero-filled slots.
 */
typedef struct QeltaZwlEventRecord {
  char value[10];      /**< event type 0: the 4 value bytes "%02X" each, in the order received */
  char date_time[20];  /**< "20YY/MM/DD HH:MM:SS" */
  char card[20];       /**< event type not 0: the card text */
  char address[10];    /**< (high byte x 256 + low byte), "%04X" */
  char event_type[10]; /**< "%02X" */
} QeltaZwlEventRecord;
/** A record batch: records has room for 255 records; *count receives the number decoded (1 for
 * selector 3, else as many as the count byte announces and the frame holds; 0 for a frame of 16
 * bytes or less). The acknowledgement's failure code, else 0, or 1010 when no record was decoded
 * (the frame was acknowledged).
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] selector the record layout selector (3, 2 or another)
 * @param[out] records receives the records; holds 255 QeltaZwlEventRecord
 * @param[out] count receives the number decoded
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 no record was decoded (the frame was acknowledged); the acknowledgement's code; the codes of
 *   ksZWLRead() when the read failed; 1015 a null records or count.
 */
QELTA_API int32_t QELTA_CALL ksReceiveRecord(int32_t channel, int32_t selector, QeltaZwlEventRecord* records,
                                             int32_t* count, uint32_t* error_value, uint32_t timeout_ms);
/**
 * Extension: reads one pushed frame and decodes its records as ksReceiveRecord does, but sends no
 * acknowledgement: the caller stores the records, then answers with ksReceiveACK(channel,
 * *sequence). Until then the unit pushes nothing further. *command tells a pushed frame from the
 * reply of a command that came in its place.
 * @ingroup qelta_extensions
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
/** The door status word (32-bit little-endian at offset 12, bytes beyond the frame as zero), stored
 * when the frame holds more than 12 bytes.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] door_status receives the door status word
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 or the acknowledgement's code; the codes of ksZWLRead() when the read failed; 1015 a null
 *   door_status.
 */
QELTA_API int32_t QELTA_CALL ksReceiveDoorStatus(int32_t channel, uint32_t* door_status, uint32_t* error_value,
                                                 uint32_t timeout_ms);
/** A user-record dump: the frame's data (out must hold 65588 bytes) and their number, stored when
 * the frame holds more than 14 bytes.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[out] out receives the frame's data; holds 65588 bytes
 * @param[out] length receives their number
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0 or the acknowledgement's code; the codes of ksZWLRead() when the read failed; 1015 a null out or
 *   length.
 */
QELTA_API int32_t QELTA_CALL ksReceiveAllUserRecord(int32_t channel, uint8_t* out, int32_t* length,
                                                    uint32_t* error_value, uint32_t timeout_ms);
/** @} */

/** @name Discovery and network setup
 * Over UDP port 4660, without a connection. Requests go to the
 * limited broadcast 255.255.255.255, port 4660, from a socket bound to port 4660 on every local
 * address with the broadcast and do-not-route options set. Mapping on Linux: with do-not-route
 * the limited broadcast has no route on a host whose only route is a gateway, so the request is
 * sent once out of every interface that is up and broadcast-capable (the interface named per
 * datagram), and the host's own requests coming back are skipped. Setup codes: 1001 socket not
 * created, 1002 broadcast option, 1003 do-not-route option, 1004 bind to port 4660, 1005 the
 * request went out of no interface. The first wait is the time-out in whole seconds (at least
 * 1 s), each further wait 2 s after an answer. These exports use no channel and may run on
 * any thread; each binds UDP port 4660, so run one at a time (another bound meanwhile gets 1004).
 */
/** @{ */
/** Searches the network for units.
 * Result gets one entry per answer in order of arrival, a length byte n and the n bytes
 * of the unit's description (result holds 63500 bytes: at most 254 answers of 249 bytes);
 * *result_length the bytes stored, *unit_count the entries. 0 whether or not a unit answered.
 * @param[out] result receives the entries; holds #QELTA_ZWL_FIND_RESULT_SIZE (63500) bytes
 * @param[out] result_length receives the bytes stored
 * @param[out] unit_count receives the number of entries
 * @param[in] timeout_ms the first wait, in milliseconds, counted in whole seconds (at least 1 s)
 * @return 0 whether or not a unit answered; 1001..1005 a setup step failed (see above); 1015 a null output.
 */
QELTA_API int32_t QELTA_CALL ksFindZWL(uint8_t* result, int32_t* result_length, int32_t* unit_count,
                                       uint32_t timeout_ms);
/** Gives the unit with this MAC address (12 hexadecimal characters) a new address, subnet mask and
 * gateway (dotted IPv4 texts; one that does not parse, 255.255.255.255 included, gives 1009 and
 * nothing is sent) and a setup text (its first 10 bytes). The first setup answer decides: 0
 * accepted, 1012 the unit answered 1, 1013 any other answer; 1014 no answer before the wait
 * ended.
 * @param[in] mac the unit's MAC address, 12 hexadecimal characters
 * @param[in] setup_text the setup text; its first 10 bytes are sent
 * @param[in] address the new dotted IPv4 address
 * @param[in] mask the new subnet mask
 * @param[in] gateway the new gateway
 * @param[in] timeout_ms the first wait, in milliseconds, counted in whole seconds (at least 1 s)
 * @return 0 the unit accepted; 1012 it answered 1; 1013 any other answer; 1014 no answer before the wait ended;
 *   1009 an address that does not parse (nothing sent); 1001..1005 a setup step failed.
 */
QELTA_API int32_t QELTA_CALL ksBroadcastZWLSet(const char* mac, const char* setup_text, const char* address,
                                               const char* mask, const char* gateway, uint32_t timeout_ms);
/** The same settings over an open connection (command 0x0104, 12 bytes in network byte order; the
 * reply is the header alone). An address text shorter than 7 characters gives 1012, a mask text
 * shorter than 7 gives 1013 (nothing sent); a text that does not parse is sent as 255.255.255.255;
 * a gateway text shorter than 7 characters sends 0.0.0.0.
 * @param[in] channel the ChannelId of the open TCP connection to the unit
 * @param[in] address the new dotted IPv4 address, at least 7 characters
 * @param[in] mask the new subnet mask, at least 7 characters
 * @param[in] gateway the new gateway; shorter than 7 characters sends 0.0.0.0
 * @param[out] error_value receives the unit's 16-bit error value when it answers status 0x01 (1001); untouched
 *   otherwise; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 an address text shorter than 7; 1013 a mask text shorter than 7 (nothing sent then);
 *   otherwise the codes of every ZWL transaction (see @ref qelta_zwl).
 */
QELTA_API int32_t QELTA_CALL ksChangeIP(int32_t channel, const char* address, const char* mask, const char* gateway,
                                        uint32_t* error_value, uint32_t timeout_ms);
/** @} */
/** @} */

/** @defgroup qelta_kac67 KAC67 controllers
 * KAC67 door controllers: clock, memory, version, cards, card-reading parameters, relays and
 * sensors, and event polling. JXT units: @ref qelta_jxt; WVK units: @ref qelta_wvk.
 *
 * Controller variants and units that speak the KAC frame (KAC67, JXT and WVK): their exports are commands over the
 * KAC read and write transactions and the KAC poll, with every result code of those (see the
 * KAC section) returned unchanged and no output written on failure. Null pointers follow the
 * KAC section's rule (1015 for outputs, 1009 for missing data). Replies are read with the
 * default capacity of 276 unless an export says otherwise. Exports that unpack a reply field
 * return 1003 when the reply is too short for it. Channel and thread rules are those of the KAC
 * exports (one exchange at a time per channel; the agent code is the KAC one).
 * @{ */

/** One decoded KAC67 poll record: text slots, every unused byte 0.
 */
typedef struct Kac67PollRecord {
  char code[5];           /**< short record: its 16-bit value "%04X"; event record: the event code
                             "%04d" (7, 1, 107, 101, 17, 11, 117 or 111) */
  char date_time[20];     /**< event record: "2013/05/17 08:30:59"; short record: empty */
  char card[20];          /**< event record: its card bytes as they came (at most 15) */
  char address[10];       /**< the caller's address argument (low 8 bits), "%04X" */
  char address_again[10]; /**< the same again */
} Kac67PollRecord;        /**< 65 bytes */

/** One decoded JXT poll record, as ksJXTPolling() writes it.
 * @ingroup qelta_jxt
 */
typedef struct JxtPollRecord {
  char event[5];          /**< the event byte, "%02X" */
  char date_time[20];     /**< "2013/05/17 08:30:59" */
  unsigned char data[20]; /**< the record's 10 data bytes as they came, then zeros */
  char address[10];       /**< the replying unit's address, "%04X" */
  char unused[10];        /**< empty */
} JxtPollRecord;          /**< 65 bytes */

/** One decoded WVK poll record, as wvkPolling() writes it.
 * @ingroup qelta_wvk
 */
typedef struct WvkPollRecord {
  char code[5];       /**< "00" and the event code "%02X"; a code record: its two code bytes */
  char date_time[20]; /**< "20130517083059" */
  char card[20];      /**< the card text (not terminated when it fills the slot); empty for a
                         code record */
  char address[10];   /**< the replying unit's address, "%04X" */
  char door[10];      /**< the door number, flags bits 1..2 plus 1, "%04X" */
  char pairs[3][10];  /**< three pairs of further bytes, "%02X%02X" each; empty for a code
                         record */
} WvkPollRecord;      /**< 95 bytes */

/** @name Clock
 * KAC67 clock (read command 0x0C, write command 0x0D): the texts of kacGetDateTime,
 * "20YYMMDDW" (10 bytes with the terminator) and "HHMMSS" (7). kacDlmGetDateTime and
 * kacDlmSetDateTime are the same functions.
 */
/** @{ */
/** Reads the KAC67 controller's clock (read command 0x0C).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] date_text receives "20YYMMDDW"; holds 10 bytes
 * @param[out] time_text receives "HHMMSS"; holds 7 bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 the reply lacks the clock bytes; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67GetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                              uint32_t timeout_ms);
/** Sets the KAC67 controller's clock (write command 0x0D).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] date_text the date, "20YYMMDDW"
 * @param[in] time_text the time, "HHMMSS"
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a null text; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67SetDateTime(int32_t address, const char* date_text, const char* time_text,
                                              int32_t channel, uint32_t timeout_ms);
/** kac67GetDateTime() under another name, for DLM-type KAC controllers.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] date_text receives "20YYMMDDW"; holds 10 bytes
 * @param[out] time_text receives "HHMMSS"; holds 7 bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of kac67GetDateTime().
 */
QELTA_API int32_t QELTA_CALL kacDlmGetDateTime(int32_t address, char* date_text, char* time_text, int32_t channel,
                                               uint32_t timeout_ms);
/** kac67SetDateTime() under another name, for DLM-type KAC controllers.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] date_text the date, "20YYMMDDW"
 * @param[in] time_text the time, "HHMMSS"
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of kac67SetDateTime().
 */
QELTA_API int32_t QELTA_CALL kacDlmSetDateTime(int32_t address, const char* date_text, const char* time_text,
                                               int32_t channel, uint32_t timeout_ms);
/** @} */
/** Polls once (polling mode 0) and decodes the records into records, which holds 255 of them;
 * *record_count is the number decoded (a record that would run past the reply ends the list).
 * 0; the polling codes; 1010 when the reply holds no records (payload length below 8), the
 * count then left as it was; 4445 when a fault was caught.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the polling command code
 * @param[out] records receives the records; holds 255 Kac67PollRecord
 * @param[out] record_count receives the number decoded; left as it was for 1010
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @param[in] unused not used
 * @return 0; 1010 the reply holds no records; 4445 a fault was caught; otherwise the codes of
 *   kacPollingCommand().
 */
QELTA_API int32_t QELTA_CALL kac67Polling(int32_t address, int32_t command, Kac67PollRecord* records,
                                          int32_t* record_count, int32_t channel, uint32_t timeout_ms, int32_t unused);
/** Reads `count` bytes of memory `area` at `memory_address` (write command 0x29; counts above 64
 * travel as 0) into data. *length is the reply capacity on entry (below 1 or above 276: 276)
 * and the count on success. 1010 when the controller answers another count than asked (so
 * always for counts above 64 or below 0); at most `count` bytes are copied, never more than the
 * reply holds (1003).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] data receives the bytes; holds `count` bytes
 * @param[in,out] length the reply capacity on entry (below 1 or above 276: 276), the count on success
 * @param[in] area the memory area
 * @param[in] memory_address the address within the area
 * @param[in] count the bytes wanted, 0..64
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the controller answered another count; 1003 a reply shorter than the count; otherwise the
 *   codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67GetEEData(int32_t address, uint8_t* data, int32_t* length, int32_t area,
                                            int32_t memory_address, int32_t count, int32_t channel,
                                            uint32_t timeout_ms);
/** Writes `count` bytes of data into memory `area` at `memory_address` (write command 0x28;
 * counts above 32 travel as 0, the data follow in full). 1009 for a negative count, missing
 * data or more than 2029 bytes (nothing sent).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] data the bytes to write
 * @param[in] area the memory area
 * @param[in] memory_address the address within the area
 * @param[in] count the number of bytes, at most 2029 (above 32 the count byte travels as 0)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1009 a negative count, missing data or more than 2029 bytes (nothing sent); otherwise the codes of
 *   the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67SetEEData(int32_t address, const uint8_t* data, int32_t area, int32_t memory_address,
                                            int32_t count, int32_t channel, uint32_t timeout_ms);
/** Reads the KAC67 controller's model and firmware version as text.
 * "MODEL Vmajor.minor", for example "LOV-420PE V01.2A", into text (17 bytes suffice), read
 * from memory area 1, address 0. 1010 when the controller answers another count than 3; 10007
 * for a model code not in the model table (4, 12 and above; the text is not written).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] text receives the text; 17 bytes suffice
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the controller answered another count than 3; 10007 a model code not in the model table (text
 *   not written); otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67GetVersion(int32_t address, char* text, int32_t channel, uint32_t timeout_ms);
/** Adds a card (write command 0x2A): 0xFF, the card bytes, 0xFF fill, the PIN text read as a
 * decimal number (low 16 bits, high byte first) in the last two bytes when pin_length is above
 * 0. 1012 for a card above 10 bytes, 1009 for missing card or PIN bytes (nothing sent). The two
 * arguments before the channel are not used.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, at most 10
 * @param[in] card_length the number of card bytes
 * @param[in] pin the PIN as a decimal text
 * @param[in] pin_length the number of PIN characters; 0 or below: no PIN
 * @param[in] unused1 not used
 * @param[in] unused2 not used
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a card above 10 bytes; 1009 missing card or PIN bytes (nothing sent then); otherwise the
 *   codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67AddCard(int32_t address, const uint8_t* card, int32_t card_length, const char* pin,
                                          int32_t pin_length, int32_t unused1, int32_t unused2, int32_t channel,
                                          uint32_t timeout_ms);
/** Deletes a card (write command 0x2B): the card bytes in 10 bytes, 0xFF fill. 1012 for a card
 * above 10 bytes, 1009 for missing card bytes (nothing sent).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] card the card bytes, at most 10
 * @param[in] card_length the number of card bytes
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a card above 10 bytes; 1009 missing card bytes (nothing sent then); otherwise the codes of
 *   the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67DelCard(int32_t address, const uint8_t* card, int32_t card_length, int32_t channel,
                                          uint32_t timeout_ms);
/** Deletes every card (write command 0x2E).
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67DelAllCard(int32_t address, int32_t channel, uint32_t timeout_ms);
/** Reads the KAC67 controller's card-reading parameters.
 * The card-reading parameters from memory area 1, address 0x2D (4 bytes, capacity 40), in the
 * order kac67SetReadCardParameter (= kacSetMifare) takes them: p1 byte 0, p2 byte 3, p3 and p4
 * the high and low nibble of byte 1, p5 byte 2. 1010 when the controller answers another count
 * than 4.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] p1 receives byte 0
 * @param[out] p2 receives byte 3
 * @param[out] p3 receives the high nibble of byte 1
 * @param[out] p4 receives the low nibble of byte 1
 * @param[out] p5 receives byte 2
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1010 the controller answered another count than 4; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67GetReadCardParameter(int32_t address, int32_t* p1, int32_t* p2, int32_t* p3,
                                                       int32_t* p4, int32_t* p5, int32_t channel, uint32_t timeout_ms);
/** Sets the KAC67 controller's card-reading parameters and the card key.
 * The same function as kacSetMifare.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] p1 the first parameter byte
 * @param[in] p2 the second parameter byte
 * @param[in] p3 the high nibble of the shared byte
 * @param[in] p4 the low nibble of the shared byte
 * @param[in] p5 the fifth parameter byte
 * @param[in] key the 6-byte card key
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of kacSetMifare().
 */
QELTA_API int32_t QELTA_CALL kac67SetReadCardParameter(int32_t address, int32_t p1, int32_t p2, int32_t p3, int32_t p4,
                                                       int32_t p5, const uint8_t* key, int32_t channel,
                                                       uint32_t timeout_ms);
/** Sends the two door relay mode bytes (write command 0x02). kac67GetDoorRelayMode (above) reads
 * them back as kacGetSensor does.
 * @param[in] address the controller's address (low 8 bits)
 * @param[in] first the first mode byte
 * @param[in] second the second mode byte
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67SetDoorRelayMode(int address, unsigned char first, unsigned char second,
                                                   void* channel, unsigned int timeout_ms);
/** Switches one of the KAC67 controller's relays.
 * Relay actions (capacity 30): kind 0 write command 0x15 with 00 and value, kind 1 command 0x14
 * with value, kind 2 command 0x17 with value; any other kind 1007, nothing sent.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] kind 0 command 0x15; 1 command 0x14; 2 command 0x17
 * @param[in] value the value sent
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1007 any other kind (nothing sent); otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67RelayAction(int32_t address, int32_t kind, int32_t value, int32_t channel,
                                              uint32_t timeout_ms);
/** Reads the KAC67 controller's sensor word.
 * The sensor word (read command 0x02): reply data byte 0 + 256 x byte 1.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[out] value receives the word
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply with fewer than 2 data bytes; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL kac67GetSensor(int32_t address, int32_t* value, int32_t channel, uint32_t timeout_ms);

/** @} */

/** @defgroup qelta_jxt JXT units
 * JXT I/O and card units that speak the KAC frame: I/O and power state, relays, cards, event
 * polling. The channel comes first, the unit address second; the codes and rules are those of
 * @ref qelta_kac67.
 * @{ */
/** Reads the unit's two I/O state bytes (read command 0x04).
 * The two I/O state bytes (read command 0x04).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[out] first receives the first state byte
 * @param[out] second receives the second state byte
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL ksJXTReadIO(int32_t channel, int32_t address, uint8_t* first, uint8_t* second,
                                         int32_t unused, uint32_t timeout_ms);
/** Reads the unit's parameters: the whole reply payload, the command echo first, into out; the first 4 bytes of
 * out are zeroed first (read command 0x12). The name keeps its historical spelling.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[out] out receives the payload; 262 bytes suffice
 * @param[out] out_length receives its length
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL ksJXTReadParamenter(int32_t channel, int32_t address, uint8_t* out, int32_t* out_length,
                                                 int32_t unused, uint32_t timeout_ms);
/** Reads the unit's power state (read command 0x15).
 * The state byte and the 10-byte power block (read command 0x15).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[out] state receives the state byte
 * @param[out] power receives the 10-byte power block; holds 10 bytes
 * @param[in] unused not used; any value
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply too short; otherwise the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL ksJXTReadPower(int32_t channel, int32_t address, uint8_t* state, uint8_t* power,
                                            int32_t unused, uint32_t timeout_ms);
/** Switches a relay of the unit (write command 0x02).
 * Sends the relay and action bytes (write command 0x02).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[in] relay the relay byte
 * @param[in] action the action byte
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0, or the codes of the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL ksJXTSetRelay(int32_t channel, int32_t address, int32_t relay, int32_t action,
                                           uint32_t timeout_ms);
/** Adds a card (write command 0x05, a 16-byte record): the card bytes, card kind + 8, then the
 * validity F0 00 00 00, or with validity switch 1 the value (year within the century + 48) x
 * 2^20 + month x 2^16 + day x 2^11 + hour x 2^6 + minute (each masked to its width) high byte
 * first. 1012 for a card above 11 bytes, 1009 for missing card bytes (nothing sent).
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[in] card the card bytes, at most 11
 * @param[in] card_length the number of card bytes
 * @param[in] kind the card kind (sent as kind + 8)
 * @param[in] validity_switch 1: the validity value from year, month, day, hour and minute (as above); any
 *   other value: the validity F0 00 00 00
 * @param[in] year the year (within the century)
 * @param[in] month the month
 * @param[in] day the day
 * @param[in] hour the hour
 * @param[in] minute the minute
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1012 a card above 11 bytes; 1009 missing card bytes (nothing sent then); otherwise the codes of
 *   the KAC transactions.
 */
QELTA_API int32_t QELTA_CALL ksJXTAddCard(int32_t channel, int32_t address, const uint8_t* card, int32_t card_length,
                                          int32_t kind, int32_t validity_switch, int32_t year, int32_t month,
                                          int32_t day, int32_t hour, int32_t minute, uint32_t timeout_ms);
/** Polls the JXT unit once (polling mode 0) and decodes its 16-byte records.
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] address the unit's address (low 8 bits)
 * @param[in] command the polling command code
 * @param[out] records receives the records; holds 255 JxtPollRecord
 * @param[out] record_count receives the number decoded
 * @param[in] unused not used
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return the codes of kac67Polling().
 */
QELTA_API int32_t QELTA_CALL ksJXTPolling(int32_t channel, int32_t address, int32_t command, JxtPollRecord* records,
                                          int32_t* record_count, int32_t unused, uint32_t timeout_ms);

/** @} */

/** @defgroup qelta_wvk WVK units
 * WVK units that speak the KAC frame: event polling. The codes and rules are those of
 * @ref qelta_kac67.
 * @{ */

/** Polls a WVK unit once (polling mode 0) and decodes the records into records (255 of them).
 * digit_mode 1 shows the card bytes as packed hexadecimal digits (a low nibble 0xF ends the
 * text); any other mode copies them. *extra is set to 0 first. Results as kac67Polling.
 * @param[in] address controller address on the bus (low 8 bits are sent)
 * @param[in] command the polling command code
 * @param[out] records receives the records; holds 255 WvkPollRecord
 * @param[out] record_count receives the number decoded
 * @param[in] channel the ChannelId of the open channel the controller is reached on
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @param[in] digit_mode 1: the card bytes as packed hexadecimal digits; any other value: copied
 * @param[out] extra set to 0 first
 * @return the codes of kac67Polling().
 */
QELTA_API int32_t QELTA_CALL wvkPolling(int32_t address, int32_t command, WvkPollRecord* records, int32_t* record_count,
                                        int32_t channel, uint32_t timeout_ms, int32_t digit_mode, int32_t* extra);
/** @} */

#ifdef __cplusplus
} /* extern "C" */

/* C++ declarations: the type-encoded exports that share a name with a C function. */

/* ---- C++ overloads: TKB ---- */
/** The typed polling command (also the poll of the QV controllers): the 13-byte polling request,
 * a 200 ms pause, one read, and when that does not end with 0x03 one more read after 300 ms.
 * No CRC check. A reply whose first byte is not 0x19: 1003. Status 0x00 -> 0; fewer than 13
 * bytes 1003; no end byte 1005; status 0x01 ->
 * 1001 (error value stored), 0x02 -> 1006, 0x03 -> 1007, 0x04 -> 1008, other bytes 0.
 * channel: the ChannelId as a handle; reply and *reply_length as ksTKBSet (the length is stored
 * after each read).
 * @ingroup qelta_tkb
 * @param[in] channel the ChannelId as a pointer-sized handle
 * @param[in] address the controller's device address (low 16 bits)
 * @param[in] command the polling command code
 * @param[out] reply receives the reply frame; holds *reply_length + 1 bytes
 * @param[in,out] reply_length capacity on entry (below 1: 65600), the bytes received on return (stored after
 *   each read)
 * @param[out] error_value receives the controller's 16-bit error value for status 0x01; may be null
 * @param[in] timeout_ms time-out of every read of the exchange, in milliseconds; below 10 counts as 10
 * @return 0; 1003 a reply below 13 bytes or not starting with 0x19; 1005 no end byte; 1001, 1006, 1007, 1008
 *   for status 0x01..0x04; the channel's codes.
 */
QELTA_API int32_t QELTA_CALL ksTKBPollingCommand(void* channel, int address, int command, unsigned char* reply,
                                                 int* reply_length, int* error_value, unsigned int timeout_ms);

#endif /* __cplusplus */

#include "qelta_compat.h"

#endif /* QELTA_H */
