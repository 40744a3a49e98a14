// Card lists on TKB, ZWL and QV controllers: what a list entry may carry and what fits each record,
// the record bytes a wanted card becomes (built by the library from the gateway's description),
// what a record read back holds, and the comparison of the cards looked up one by one.
#include "card_user_records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "card_sync.h"

namespace qelta::gateway {
namespace {

using Bytes = std::vector<uint8_t>;

std::string list_of(const nlohmann::json& card) {
  return nlohmann::json{{"request_id", "list-1"},
                        {"operator", "alice"},
                        {"version", 1},
                        {"cards", {card}},
                        {"timestamp", "2026-12-25T09:40:00Z"},
                        {"signature", std::string(64, 'a')}}
      .dump();
}

TEST(GatewayCardUserRecords, WhatTkbAndQvTake) {
  struct Case {
    Family family;
    nlohmann::json card;
    std::string reason;
  };
  const Case cases[] = {
      // TKB: 5 card bytes, a PIN of 6 digits at most, an end of validity on a whole day.
      {Family::Tkb, {{"card", "1234567890"}, {"pin", "123456"}, {"valid_until", "2099-12-31T23:59"}}, ""},
      {Family::Tkb, {{"card", "123456789012"}}, "card 1: card longer than the controller's 5 bytes"},
      {Family::Tkb, {{"card", "12FF"}}, "card 1: a card may not end in FF, the controller's fill"},
      {Family::Tkb,
       {{"card", "12"}, {"pin", "1234567"}},
       "card 1: 'pin' must be at most 6 digits, what the controller's PIN field holds"},
      {Family::Tkb,
       {{"card", "12"}, {"valid_until", "2027-03-01T18:00"}},
       "card 1: 'valid_until' must end a day (hh:mm 23:59): the controller keeps whole days"},
      {Family::Tkb,
       {{"card", "12"}, {"valid_until", "2100-01-01T23:59"}},
       "card 1: 'valid_until' must lie in the years 2000 to 2099"},
      {Family::Tkb,
       {{"card", "12"}, {"valid_until", "1999-12-31T23:59"}},
       "card 1: 'valid_until' must lie in the years 2000 to 2099"},
      {Family::Tkb, {{"card", "12"}, {"kind", 1}}, "card 1: family tkb takes no 'kind'"},
      {Family::Tkb, {{"card", "12"}, {"floors", {1}}}, "card 1: family tkb takes no 'floors'"},
      // QV: 12 card characters, floors 1 to 16, nothing else.
      {Family::Qv, {{"card", "ABC123456789"}, {"floors", {16, 1}}}, ""},
      {Family::Qv, {{"card", "12"}, {"floors", nlohmann::json::array()}}, ""},
      {Family::Qv, {{"card", "0102030405060A"}}, "card 1: card longer than the controller's 12 characters"},
      {Family::Qv,
       {{"card", "12"}, {"floors", {17}}},
       "card 1: 'floors' must lie in 1 to 16, the floors the record holds"},
      {Family::Qv,
       {{"card", "12"}, {"floors", {0}}},
       "card 1: 'floors' must be an array of distinct floor numbers from 1"},
      {Family::Qv,
       {{"card", "12"}, {"floors", {2, 2}}},
       "card 1: 'floors' must be an array of distinct floor numbers from 1"},
      {Family::Qv,
       {{"card", "12"}, {"floors", "1"}},
       "card 1: 'floors' must be an array of distinct floor numbers from 1"},
      {Family::Qv, {{"card", "12"}, {"pin", "1"}}, "card 1: family qv takes no 'pin'"},
      {Family::Qv, {{"card", "12"}, {"valid_until", "2027-03-01T23:59"}}, "card 1: family qv takes no 'valid_until'"},
      // ZWL: the 4-byte user ID exactly, a PIN of 8 digits at most, an end of validity on a whole day.
      {Family::Zwl, {{"card", "0A0B0C0D"}, {"pin", "12345678"}, {"valid_until", "2030-06-30T23:59"}}, ""},
      {Family::Zwl, {{"card", "0A0B0C"}}, "card 1: a card must be the unit's 4-byte user ID (8 hex digits)"},
      {Family::Zwl, {{"card", "0A0B0C0D0E"}}, "card 1: a card must be the unit's 4-byte user ID (8 hex digits)"},
      {Family::Zwl,
       {{"card", "0A0B0C0D"}, {"pin", "123456789"}},
       "card 1: 'pin' must be at most 8 digits, what the unit's PIN field holds"},
      {Family::Zwl,
       {{"card", "0A0B0C0D"}, {"valid_until", "2030-06-30T00:00"}},
       "card 1: 'valid_until' must end a day (hh:mm 23:59): the controller keeps whole days"},
      {Family::Zwl, {{"card", "0A0B0C0D"}, {"floors", {1}}}, "card 1: family zwl takes no 'floors'"},
      {Family::Kac, {{"card", "12"}, {"floors", {1}}}, "card 1: family kac takes no 'floors'"},
  };
  for (const auto& c : cases) {
    CardListRequest r;
    std::string reason;
    EXPECT_EQ(parse_card_list(list_of(c.card), c.family, r, reason), c.reason.empty()) << c.card.dump();
    EXPECT_EQ(reason, c.reason) << c.card.dump();
  }
  CardListRequest r;
  std::string reason;
  ASSERT_TRUE(parse_card_list(list_of({{"card", "12"}, {"floors", {9, 1, 3}}}), Family::Qv, r, reason)) << reason;
  EXPECT_EQ(r.cards[0].floors, (std::vector<int>{1, 3, 9}));
  // The floors are part of what the store's digest stands for.
  EXPECT_NE(pin_digest("lift-1", {"12", "", std::nullopt, "", {1}}),
            pin_digest("lift-1", {"12", "", std::nullopt, "", {2}}));
  EXPECT_EQ(pin_digest("lift-1", {"12", ""}), pin_digest("lift-1", {"12", "", std::nullopt, "", {}}));
}

TEST(GatewayCardUserRecords, CsvFloorsColumn) {
  nlohmann::json cards;
  std::string reason;
  ASSERT_TRUE(card_csv("card,floors\n0A0B,1 2 16\n0C0D,\n", cards, reason)) << reason;
  EXPECT_EQ(cards, nlohmann::json::parse(R"([{"card":"0A0B","floors":[1,2,16]},{"card":"0C0D"}])"));
  EXPECT_FALSE(card_csv("card,floors\n01,1 x\n", cards, reason));
  EXPECT_EQ(reason, "line 2: the floors must be numbers separated by spaces");
}

// The TKB record as the library builds it from the gateway's description, byte for byte.
Bytes tkb_record(const WantedCard& card) {
  const QeltaTkbUser u = tkb_user(card);
  uint8_t out[128] = {};
  int32_t n = 0;
  EXPECT_EQ(
      ksTKBConstructRecord(u.leading_byte, u.card_format, u.card_length, u.card, u.second_size, u.second, u.third_size,
                           u.third_kind, u.kind1_byte, u.kind2_text, u.date_flag, u.start_date, u.end_date,
                           u.option_byte, u.option_low, u.option_high, u.extra_length, u.extra, out, &n),
      QELTA_OK);
  return Bytes(out, out + n);
}

TEST(GatewayCardUserRecords, TkbRecordWrittenAndReadBack) {
  struct Case {
    WantedCard card;
    Bytes record;
  };
  const Case cases[] = {
      // Days: first 2000-01-01 (00 21), last 2027-03-01 (27 << 9 | 3 << 5 | 1 = 36 61).
      {{"1234567890", "1234", std::nullopt, "2027-03-01T23:59"},
       {0x00, 0x12, 0x34, 0x56, 0x78, 0x90, 0x04, 0x12, 0x34, 0x00, 0x00, 0x21, 0x36, 0x61, 0x00, 0x00}},
      // A shorter card filled with FF; no PIN; no end of validity.
      {{"0A0B", ""}, {0x00, 0x0A, 0x0B, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      // An odd PIN: its last digit alone in its byte.
      {{"0000000001", "12345", std::nullopt, "2099-12-31T23:59"},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x05, 0x12, 0x34, 0x05, 0x00, 0x21, 0xC7, 0x9F, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tkb_record(c.card), c.record) << c.card.card;
    WantedCard held;
    ASSERT_TRUE(tkb_held(c.record.data(), c.record.size(), held)) << c.card.card;
    EXPECT_EQ(held.card, c.card.card);
    EXPECT_EQ(held.pin, c.card.pin);
    EXPECT_EQ(held.valid_until, c.card.valid_until);
  }
  // Records the gateway does not write: another first day, leading byte, option byte or size.
  const Bytes ours = cases[0].record;
  for (const auto& [at, value] : std::vector<std::pair<size_t, uint8_t>>{{11, 0x22}, {0, 0x01}, {14, 0x01}}) {
    Bytes other = ours;
    other[at] = value;
    WantedCard held;
    EXPECT_FALSE(tkb_held(other.data(), other.size(), held)) << at;
  }
  WantedCard held;
  EXPECT_FALSE(tkb_held(ours.data(), ours.size() - 1, held));
}

TEST(GatewayCardUserRecords, QvRecordWrittenAndReadBack) {
  const WantedCard card{"ABC123", "", std::nullopt, "", {1, 3, 9, 16}};
  const qeltaQVAuthorization a = qv_authorization(card);
  EXPECT_EQ(a.option1, 0x05);  // floors 1 and 3
  EXPECT_EQ(a.option2, 0x81);  // floors 9 and 16
  EXPECT_EQ(a.leading, 0);
  EXPECT_EQ(a.extra_low, 0u);
  EXPECT_EQ(a.extra_high, 0u);
  // The key is the record's card field: 'A' 'B' 'C' '1', '2' '3' 0 0, then zeros.
  EXPECT_EQ(qv_key("ABC123"), (std::array<uint32_t, 3>{0x31434241, 0x00003332, 0}));
  EXPECT_EQ(qv_key("ABC123456789"), (std::array<uint32_t, 3>{0x31434241, 0x35343332, 0x39383736}));

  const Bytes record = {0x00, 'A', 'B', 'C', '1', '2', '3', 0, 0, 0, 0, 0, 0, 0x05, 0x81, 0, 0, 0, 0, 0, 0, 0, 0};
  WantedCard held;
  ASSERT_TRUE(qv_held(record.data(), record.size(), held));
  EXPECT_EQ(held.card, "ABC123");
  EXPECT_EQ(held.floors, (std::vector<int>{1, 3, 9, 16}));
  for (const size_t at : {size_t{0}, size_t{8}, size_t{22}}) {  // leading byte, after the card, extra
    Bytes other = record;
    other[at] = 0x01;
    EXPECT_FALSE(qv_held(other.data(), other.size(), held)) << at;
  }
}

TEST(GatewayCardUserRecords, ZwlRecordWrittenAndReadBack) {
  struct Case {
    WantedCard card;
    Bytes record;
  };
  const Case cases[] = {
      // Days: first 2000-01-01 (00 21), last 2030-06-30 (30 << 9 | 6 << 5 | 30 = 3C DE).
      {{"0A0B0C0D", "12345678", std::nullopt, "2030-06-30T23:59"},
       {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x08, 0x12, 0x34, 0x56, 0x78, 0x00, 0x21, 0x3C, 0xDE, 0x00, 0x00}},
      {{"00000001", "123"},
       {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x12, 0x03, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    const QeltaZwlUser u = zwl_user(c.card);
    uint8_t out[128] = {};
    int32_t n = 0;
    ASSERT_EQ(
        ksConstructRecord(u.head, u.id_format, u.id_length, u.id_text, u.digit_width, u.digit_text, u.option_width,
                          u.option_type, u.option_byte, u.option_text, u.date_switch, u.first_date, u.second_date,
                          u.byte_x, u.byte_y_low, u.byte_y_high, u.tail_length, u.tail, out, &n),
        QELTA_OK);
    EXPECT_EQ(Bytes(out, out + n), c.record) << c.card.card;
    WantedCard held;
    ASSERT_TRUE(zwl_held(c.record.data(), c.record.size(), held)) << c.card.card;
    EXPECT_EQ(held.card, c.card.card);
    EXPECT_EQ(held.pin, c.card.pin);
    EXPECT_EQ(held.valid_until, c.card.valid_until);
  }
  Bytes other = cases[0].record;
  other[15] = 0x01;  // byte Y
  WantedCard held;
  EXPECT_FALSE(zwl_held(other.data(), other.size(), held));
}

// One slot of a read-back (see kLookupSlot).
void slot(Bytes& slots, const Bytes& record) {
  const size_t at = slots.size();
  slots.resize(at + kLookupSlot, 0);
  slots[at] = record.empty() ? 0 : 1;
  slots[at + 1] = static_cast<uint8_t>(record.size());
  std::copy(record.begin(), record.end(), slots.begin() + static_cast<long>(at + 2));
}

TEST(GatewayCardUserRecords, LookedUpCardsComparedWithTheList) {
  const std::string d = "door-1";
  const WantedCard one{"0000000001", "1111"}, two{"0000000002", "2222"}, three{"0000000003", ""},
      four{"0000000004", "4444", std::nullopt, "2027-03-01T23:59"};
  const Bytes r1 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04, 0x11, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  const Bytes r3 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  // Card 4's PIN as listed, its validity not (no end on the controller).
  const Bytes r4 = {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x44, 0x44, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  Bytes slots;
  slot(slots, r1);
  slot(slots, {});  // card 2: the controller has none
  slot(slots, r3);
  slot(slots, r4);
  EXPECT_EQ(
      compare_looked_up(d, {one, two, three, four}, {}, slots, tkb_held),
      nlohmann::json::parse(R"({"matching":2,"missing":["0000000002"],"pin_differs":["0000000004"],"extra":null})"));
  // Once the list is done the store holds no PINs: the digest of what was written stands for them.
  const std::vector<WrittenCard> written = {{one.card, pin_digest(d, one), "written"},
                                            {three.card, pin_digest(d, three), "written"},
                                            {four.card, pin_digest(d, {"0000000004", "9999"}), "written"}};
  WantedCard four_without_pin = four;
  four_without_pin.pin.clear();
  four_without_pin.valid_until.clear();
  EXPECT_EQ(compare_looked_up(
                d, {{one.card, ""}, {three.card, ""}, four_without_pin}, written,
                [&] {
                  Bytes s;
                  slot(s, r1);
                  slot(s, r3);
                  slot(s, r4);
                  return s;
                }(),
                tkb_held),
            nlohmann::json::parse(R"({"matching":2,"missing":[],"pin_differs":["0000000004"],"extra":null})"));
}

}  // namespace
}  // namespace qelta::gateway
