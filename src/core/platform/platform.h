// The platform layer: the only code that calls the operating system. POSIX lives in posix/;
// a Win32 build provides the same functions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/datagrams.h"
#include "core/port.h"
#include "core/status.h"

namespace qelta::core::platform {

void sleep_ms(uint32_t ms);
int64_t monotonic_ms();
int64_t monotonic_us();  // the same clock in microseconds, for trace time stamps
int64_t epoch_us();      // wall-clock time in microseconds since 1970 (UTC), for capture files

// The value of an environment variable; empty when it is not set.
std::string environment_value(const char* name);
LocalTime local_time();

// The device path of a serial port name ("COM3", upper case) that no setting maps elsewhere;
// `port_number` is its number, 0 when the name is not COM followed by 1..255. Empty when the
// name names no port on this platform.
std::string default_serial_path(const char* upper_case_name, int32_t port_number);

// Opens a serial device for reading and writing: raw, 8 data bits, no parity, one stop bit, the
// given baud rate. Reads end when the requested size has arrived, 50 ms after a byte with no
// further byte, or 1000 ms + 50 ms per requested byte after they started. Returns nullptr when
// the device does not open.
std::unique_ptr<Port> open_serial(const std::string& device_path, int32_t baud);

// Connects a TCP stream to a dotted IPv4 address, waiting at most `timeout_ms`. With
// `confirm_peer_keeps` it then waits 1000 ms and fails with PeerClosed when the peer has dropped
// the connection. Codes: Open (no socket), Transfer (no connection), Timeout, Wait, PeerClosed.
Status connect_tcp(const char* dotted_address, uint16_t port, bool confirm_peer_keeps, uint32_t timeout_ms,
                   std::unique_ptr<Port>& out);

// A UDP socket bound to `port` on every local address with SO_BROADCAST and SO_DONTROUTE set.
// Its broadcast goes to 255.255.255.255 once out of every interface that is up, broadcast-capable
// and not the loopback, the interface named per datagram: with do-not-route the limited broadcast
// has no route of its own on a host whose only route is a gateway.
DatagramsOpen open_udp(uint16_t port, std::unique_ptr<Datagrams>& out);

// The channel table's lock, one for the process, made when the library is loaded. lock_table
// waits at most `timeout_ms` and is true when the lock is held; unlock_table releases it and is
// false when that fails.
bool lock_table(uint32_t timeout_ms);
bool unlock_table();

// The error number the platform gives for purging a port that is not open.
int32_t invalid_handle_error();

}  // namespace qelta::core::platform
