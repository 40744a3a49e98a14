// The process-wide channel table: 256 serial slots (ChannelId 1..255) and 2048 socket slots
// (ChannelId 257..2303), slot 0 of each never issued. Slot allocation and release take the table
// lock (the platform's, 1000 ms waits); transfers and the protocol value read the table without it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/port.h"
#include "core/status.h"

namespace qelta::core {

constexpr uint32_t kSerialSlots = 256;
constexpr uint32_t kSocketSlots = 2048;
constexpr uint32_t kFirstSocketChannel = 256;
constexpr uint32_t kChannelLimit = kFirstSocketChannel + kSocketSlots;  // 2304: first id never valid

// Connect mode 2 asks the TCP open to confirm that the peer keeps the connection.
constexpr int32_t kConnectConfirm = 2;

// Only the low 16 bits of a channel argument name the channel.
constexpr uint32_t channel_number(uint32_t channel) { return channel & 0xFFFFu; }

Status open_channel(int32_t* channel_out, const char* name, int32_t port_or_baud, int32_t connect_mode,
                    uint32_t connect_timeout_ms);
Status close_channel(uint32_t channel);
Status set_protocol(uint32_t channel, int32_t value);
Status get_protocol(uint32_t channel, int32_t& value);
// The protocol value as get_protocol finds it (same 1004 cases), without the get operation's
// 100 ms pause: the KAC transactions read it for every request within their fixed 110 ms.
Status read_protocol(uint32_t channel, int32_t& value);

// What a transfer sees of a slot.
enum class SlotState {
  Free,  // a serial slot that is not open, or a socket slot never used since load
  Open,
  Closed,     // a socket slot that was closed
  OutOfRange  // 2304 and above
};
struct SlotView {
  SlotState state;
  bool serial;
  Port* port;  // set when Open
};
SlotView lookup(uint32_t channel);

// How often the channel's slot has been opened since the library was loaded (wrapping at 2^32);
// 0 for a number outside the table. State kept for a channel by its number can note the count
// when it is set and ignore itself once the slot has been opened again, by whatever party.
uint32_t channel_generation(uint32_t channel);

// Stores an opened port in the lowest free slot of its kind, as the open does; writes the
// ChannelId. Also the seam through which tests place a scripted port in the table.
Status attach_port(std::unique_ptr<Port> port, bool serial, int32_t& channel_out);

}  // namespace qelta::core
