// Card lists on the controllers that keep users as records of their own layout and look them up
// one card at a time: TKB user records, ZWL user records and QV floor authorisations. What one
// wanted card becomes on the controller (the record the gateway writes), what a record read back
// holds, and the exchanges of their rows in card_writers.cpp.
//
// TKB user record, 16 bytes (the controller's record layout): leading byte 00; the card packed
// two hex digits a byte in 5 bytes, FF after a shorter card; the PIN field of 4 bytes (its digit
// count, then up to 6 digits packed two a byte); the validity days (first day 2000-01-01, last
// day the one `valid_until` ends; FF FF FF FF without an end); the option byte and the option
// pair, both 00. The controller keeps whole days, so `valid_until` must end a day (23:59).
//
// ZWL user record, 16 bytes (the unit's record layout): head byte 00; the user ID, the card's 4
// bytes (a card of another length is refused: a shorter one would be filled with zeros); the PIN
// field of 5 bytes (its digit count, then up to 8 digits); the validity days as in a TKB record;
// bytes X and Y 00. The user ID is the key of a delete and of a query. A bulk write takes 50.
//
// QV authorisation, 23 bytes: leading byte 00; the card's characters in 12 bytes, zero after a
// shorter card; the floors 1 to 8 (bit 0 floor 1) and 9 to 16 as the two option bytes; 8 extra
// bytes 00. The record's card field (12 bytes) is the key of a delete and of a query.
//
// None of them lists its records: the read-back looks each listed card up in turn (one
// exchange a card), so it finds the listed cards that are missing or differ, but it cannot see
// cards the list lacks (`extra` is null).
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "card_writers.h"
#include "qelta.h"

namespace qelta::gateway {

// ---- TKB ----
constexpr size_t kTkbRecord = 16;
constexpr size_t kTkbCardBytes = 5;
constexpr size_t kTkbBatch = 15;  // 1 + 15 x 16 bytes: the request's length byte holds its data whole
std::string tkb_misfit(const WantedCard& card);
// The description ksTKBInsertMultiUserRecord builds the card's record from.
QeltaTkbUser tkb_user(const WantedCard& card);
// The card a record read back holds; false when the record is not one the gateway writes (its
// size, leading byte, first day or option bytes are others).
bool tkb_held(const uint8_t* record, size_t size, WantedCard& held);
int32_t tkb_write(const Device& device, int32_t channel, uint32_t timeout_ms, const WantedCard* cards, size_t n);
int32_t tkb_delete(const Device& device, int32_t channel, uint32_t timeout_ms, const std::string& card);
int32_t tkb_read(const Device& device, int32_t channel, uint32_t timeout_ms, const std::vector<WantedCard>& wanted,
                 bool first, std::vector<uint8_t>& records, size_t& cards, bool& finished);
nlohmann::json tkb_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                           const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records);

// ---- ZWL ----
constexpr size_t kZwlRecord = 16;
constexpr size_t kZwlIdBytes = 4;
constexpr size_t kZwlBatch = 50;
std::string zwl_misfit(const WantedCard& card);
// The element ksInsertMultiUserRecord builds the card's record from.
QeltaZwlUser zwl_user(const WantedCard& card);
bool zwl_held(const uint8_t* record, size_t size, WantedCard& held);
int32_t zwl_write(const Device& device, int32_t channel, uint32_t timeout_ms, const WantedCard* cards, size_t n);
int32_t zwl_delete(const Device& device, int32_t channel, uint32_t timeout_ms, const std::string& card);
int32_t zwl_read(const Device& device, int32_t channel, uint32_t timeout_ms, const std::vector<WantedCard>& wanted,
                 bool first, std::vector<uint8_t>& records, size_t& cards, bool& finished);
nlohmann::json zwl_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                           const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records);

// ---- QV ----
constexpr size_t kQvRecord = 23;
constexpr size_t kQvCard = 12;
constexpr int kQvFloors = 16;
constexpr size_t kQvBatch = 10;  // 1 + 10 x 23 bytes: the request's length byte holds its data whole
std::string qv_misfit(const WantedCard& card);
// The description ksQVAddAuthorization builds the card's record from.
qeltaQVAuthorization qv_authorization(const WantedCard& card);
// The key of the card's record (its card field) as ksQVDeleteAuthorization takes it.
std::array<uint32_t, 3> qv_key(const std::string& card);
bool qv_held(const uint8_t* record, size_t size, WantedCard& held);
int32_t qv_write(const Device& device, int32_t channel, uint32_t timeout_ms, const WantedCard* cards, size_t n);
int32_t qv_delete(const Device& device, int32_t channel, uint32_t timeout_ms, const std::string& card);
int32_t qv_read(const Device& device, int32_t channel, uint32_t timeout_ms, const std::vector<WantedCard>& wanted,
                bool first, std::vector<uint8_t>& records, size_t& cards, bool& finished);
nlohmann::json qv_compare(const std::string& device, const std::vector<WantedCard>& wanted,
                          const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records);

// The read-back of a card looked up alone, one slot per listed card in list order: a byte 1
// when the controller holds the card (0 when it answered that it has none), the record's length,
// then kLookupRecord bytes of it.
constexpr size_t kLookupRecord = 128;
constexpr size_t kLookupSlot = 2 + kLookupRecord;
using HeldCall = bool (*)(const uint8_t* record, size_t size, WantedCard& held);
// The slots compared with the list: {"matching", "missing", "pin_differs" (a record that holds
// other fields than listed, the PIN by its digest once the store no longer has it), "extra": null}.
nlohmann::json compare_looked_up(const std::string& device, const std::vector<WantedCard>& wanted,
                                 const std::vector<WrittenCard>& written, const std::vector<uint8_t>& slots,
                                 HeldCall held_of);

}  // namespace qelta::gateway
