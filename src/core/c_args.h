// Arguments as they cross the C boundary. The exports take the system's own types (signed
// 32-bit numbers, a channel handle passed as a pointer by some exports); the families take what
// the frame carries. These say what each cast means, so that the exports read as the frame does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::core {

// A channel number as the channel table takes it. Negative numbers become large ones and are
// refused there as out of range.
constexpr uint32_t channel_arg(int32_t channel) { return static_cast<uint32_t>(channel); }
// A few exports take the channel number in a pointer-sized handle.
inline uint32_t channel_arg(const void* channel) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(channel)); }

// A field the frame carries in one byte or two: the low bits of the argument, as the device
// reads them (an address 0x11F on an 8-bit field is 0x1F).
constexpr uint8_t low8(int32_t value) { return static_cast<uint8_t>(value); }
constexpr uint16_t low16(int32_t value) { return static_cast<uint16_t>(value); }

// Pointers at the C boundary, one rule for every export: a null pointer where the export needs a
// buffer, a count or data of nonzero length is refused before anything is sent or written —
// missing request data with 1009 (DataTooLong), a missing output, count or length with 1015
// (MissingOutput); a null pointer with length 0 is fine.
template <class... Pointers>
constexpr bool outputs_present(const Pointers*... pointers) {
  return ((pointers != nullptr) && ...);
}
constexpr bool data_present(const void* data, int64_t length) { return data != nullptr || length <= 0; }

// The reply capacity a caller's length asks for: the length itself, or the family's default for
// a length below 1.
constexpr size_t capacity_or_default(int32_t length, int32_t family_default) {
  return static_cast<size_t>(length < 1 ? family_default : length);
}

// A count or number the family takes unsigned, bit for bit as the caller passed it.
constexpr uint32_t unsigned_arg(int32_t value) { return static_cast<uint32_t>(value); }

}  // namespace qelta::core
