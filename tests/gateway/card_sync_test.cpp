// Card lists: the form of a list request (each refusal with its reason), the plan that writes
// only the difference and deletes only the gateway's own cards, the read-back's comparison, and
// the CSV file of `send`.
#include "card_sync.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace qelta::gateway {
namespace {

std::string list_with(const nlohmann::json& changes) {
  nlohmann::json j = {{"request_id", "list-1"},
                      {"operator", "alice"},
                      {"version", 3},
                      {"cards", {{{"card", "0a0b0c"}, {"pin", "1234"}}, {{"card", "11223344"}}}},
                      {"timestamp", "2026-12-25T09:40:00Z"},
                      {"signature", std::string(64, 'a')}};
  for (const auto& [key, value] : changes.items()) {
    if (value.is_null())
      j.erase(key);
    else
      j[key] = value;
  }
  return j.dump();
}

TEST(GatewayCardList, FormOfARequest) {
  CardListRequest r;
  std::string reason;
  ASSERT_TRUE(parse_card_list(list_with({}), Family::Kac, r, reason)) << reason;
  EXPECT_EQ(r.version, 3);
  ASSERT_EQ(r.cards.size(), 2u);
  EXPECT_EQ(r.cards[0].card, "0A0B0C");  // hex kept in one case, so the same card compares equal
  EXPECT_EQ(r.cards[0].pin, "1234");
  EXPECT_EQ(r.cards[1].pin, "");
  EXPECT_EQ(r.canonical.find("signature"), std::string::npos);

  struct Case {
    nlohmann::json change;
    std::string reason;
  };
  const Case cases[] = {
      {{{"signature", nullptr}}, "'signature' is missing or not a string"},
      // The signed fields are judged as a command's are.
      {{{"signature", std::string(64, 'A')}}, "signature must be 64 lowercase hexadecimal digits"},
      {{{"operator", "alice bob"}}, "operator must be 1 to 64 of A-Z a-z 0-9 _ - ."},
      {{{"version", 0}}, "'version' must be a positive integer"},
      {{{"version", "3"}}, "'version' must be a positive integer"},
      {{{"cards", "0A0B"}}, "'cards' is missing or not an array"},
      {{{"extra", 1}}, "unknown field 'extra'"},
      {{{"cards", {{{"card", "0A0"}}}}}, "card 1: 'card' must be pairs of hexadecimal digits"},
      {{{"cards", {{{"card", "0G"}}}}}, "card 1: 'card' must be pairs of hexadecimal digits"},
      {{{"cards", {{{"card", "01"}, {"pin", "12a4"}}}}}, "card 1: 'pin' must be decimal digits"},
      {{{"cards", {{{"card", "01"}, {"pin", 1234}}}}}, "card 1: 'pin' must be a string of digits"},
      {{{"cards", {{{"card", "01"}, {"name", "x"}}}}}, "card 1: unknown field 'name'"},
      // 9 card bytes, ':' and 4 PIN bytes (an odd digit takes a byte of its own) fill the 14.
      {{{"cards", {{{"card", "010203040506070809"}, {"pin", "1234567"}}}}}, ""},
      {{{"cards", {{{"card", "010203040506070809"}, {"pin", "123456789"}}}}},
       "card 1: card and PIN do not fit the controller's card record"},
      {{{"cards", {{{"card", "0a0b"}}, {{"card", "0A0B"}}}}}, "card 2: card 0A0B is listed twice"},
      {{{"timestamp", "2026-12-25 09:40:00"}}, "timestamp must be RFC 3339 in UTC (2026-12-25T09:40:00Z)"},
  };
  for (const auto& c : cases) {
    reason.clear();
    EXPECT_EQ(parse_card_list(list_with(c.change), Family::Kac, r, reason), c.reason.empty()) << c.change.dump();
    EXPECT_EQ(reason, c.reason) << c.change.dump();
  }
  // A check carries no list.
  ASSERT_TRUE(
      parse_card_list(list_with({{"check", true}, {"version", nullptr}, {"cards", nullptr}}), Family::Kac, r, reason))
      << reason;
  EXPECT_TRUE(r.check);
  for (const auto& change : {nlohmann::json{{"check", true}}, nlohmann::json{{"check", false}, {"version", nullptr}}}) {
    EXPECT_FALSE(parse_card_list(list_with(change), Family::Kac, r, reason)) << change.dump();
    EXPECT_EQ(reason, "a check is \"check\": true without a version or cards");
  }
  EXPECT_FALSE(parse_card_list("[1]", Family::Kac, r, reason));
  EXPECT_EQ(reason, "not a JSON object");
  // A field given twice could be read two ways, the signer's and the gateway's.
  EXPECT_FALSE(parse_card_list(R"({"version":1,"version":2})", Family::Kac, r, reason));
  EXPECT_EQ(reason, "a field is given twice");
}

// Each family takes the fields its controllers keep, and only cards its record holds whole.
TEST(GatewayCardList, WhatEachFamilyTakes) {
  struct Case {
    Family family;
    nlohmann::json card;
    std::string reason;
  };
  const Case cases[] = {
      {Family::Kac, {{"card", "01"}, {"kind", 1}}, "card 1: family kac takes no 'kind'"},
      {Family::Kac, {{"card", "01"}, {"valid_until", "2027-01-01T00:00"}}, "card 1: family kac takes no 'valid_until'"},
      // KAC67: 10 card bytes, a PIN the controller keeps as a 16-bit number (FFFF: none).
      {Family::Kac67, {{"card", "0102030405060708090A"}, {"pin", "65534"}}, ""},
      {Family::Kac67, {{"card", "0102030405060708090A0B"}}, "card 1: card longer than the controller's 10 bytes"},
      {Family::Kac67,
       {{"card", "01"}, {"pin", "65535"}},
       "card 1: 'pin' must be at most 5 digits and 65534, the controller's largest"},
      {Family::Kac67,
       {{"card", "01"}, {"pin", "70000"}},
       "card 1: 'pin' must be at most 5 digits and 65534, the controller's largest"},
      {Family::Kac67,
       {{"card", "01"}, {"pin", "000001"}},
       "card 1: 'pin' must be at most 5 digits and 65534, the controller's largest"},
      {Family::Kac67, {{"card", "12FF"}}, "card 1: a card may not end in FF, the controller's fill"},
      {Family::Kac67, {{"card", "01"}, {"kind", 1}}, "card 1: family kac67 takes no 'kind'"},
      // JXT: 11 card bytes, a kind sent as kind + 8 in a byte, an end of validity in 2000..2079.
      {Family::Jxt, {{"card", "0102030405060708090A0B"}, {"kind", 247}, {"valid_until", "2079-12-31T23:59"}}, ""},
      {Family::Jxt, {{"card", "0102030405060708090A0B0C"}}, "card 1: card longer than the unit's 11 bytes"},
      {Family::Jxt, {{"card", "01"}, {"pin", "1234"}}, "card 1: family jxt takes no 'pin'"},
      {Family::Jxt, {{"card", "01"}, {"kind", 248}}, "card 1: 'kind' must be 0 to 247"},
      {Family::Jxt, {{"card", "01"}, {"kind", -1}}, "card 1: 'kind' must be 0 to 247"},
      {Family::Jxt, {{"card", "01"}, {"kind", "1"}}, "card 1: 'kind' must be an integer"},
      {Family::Jxt,
       {{"card", "01"}, {"valid_until", "2080-01-01T00:00"}},
       "card 1: 'valid_until' must lie in the years 2000 to 2079"},
      {Family::Jxt, {{"card", "01"}, {"valid_until", "2028-02-29T00:00"}}, ""},
      {Family::Jxt,
       {{"card", "01"}, {"valid_until", "2027-02-29T00:00"}},
       "card 1: 'valid_until' must be a date and time YYYY-MM-DDThh:mm"},
      {Family::Jxt,
       {{"card", "01"}, {"valid_until", "2027-12-31T24:00"}},
       "card 1: 'valid_until' must be a date and time YYYY-MM-DDThh:mm"},
      {Family::Jxt,
       {{"card", "01"}, {"valid_until", "2027-12-31 23:00"}},
       "card 1: 'valid_until' must be a date and time YYYY-MM-DDThh:mm"},
  };
  for (const auto& c : cases) {
    CardListRequest r;
    std::string reason;
    EXPECT_EQ(parse_card_list(list_with({{"cards", {c.card}}}), c.family, r, reason), c.reason.empty())
        << c.card.dump();
    EXPECT_EQ(reason, c.reason) << c.card.dump();
  }
  // The kind and the validity are part of what the store's digest stands for.
  const WantedCard plain{"01", ""}, kind{"01", "", 1}, until{"01", "", 1, "2027-01-01T00:00"};
  EXPECT_NE(pin_digest("u", plain), pin_digest("u", kind));
  EXPECT_NE(pin_digest("u", kind), pin_digest("u", until));
}

// A family without a delete keeps the cards the list dropped, and says so.
TEST(GatewayCardList, PlanOfAFamilyWithoutADelete) {
  const std::string d = "unit-1";
  const std::vector<WrittenCard> written = {{"01", pin_digest(d, {"01", ""}), "written"},
                                            {"02", pin_digest(d, {"02", ""}), "written"}};
  const CardPlan plan = plan_cards(d, {{"01", ""}}, written, false);
  EXPECT_TRUE(plan.writes.empty());
  EXPECT_TRUE(plan.deletes.empty());
  EXPECT_EQ(plan.kept, (std::vector<std::string>{"02"}));
  // With a delete, one whose delete was sent before is in doubt.
  const CardPlan deleting = plan_cards(d, {}, {{"01", "", "deleting"}, {"02", "", "written"}});
  EXPECT_EQ(deleting.deletes, (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(deleting.in_doubt, (std::set<std::string>{"01"}));
}

TEST(GatewayCardList, PlanWritesTheDifferenceAndDeletesOnlyItsOwn) {
  const std::string d = "door-1";
  const std::vector<WantedCard> wanted = {{"01", "1111"}, {"02", "2222"}, {"03", ""}, {"04", "4444"}, {"05", ""}};
  const std::vector<WrittenCard> written = {
      {"01", pin_digest(d, {"01", "1111"}), "written"},  // as wanted: nothing to do
      {"02", pin_digest(d, {"02", "9999"}), "written"},  // its PIN changed: written again
      {"03", pin_digest(d, {"03", ""}), "writing"},      // in doubt after a crash: written again
      {"05", pin_digest(d, {"05", ""}), "deleting"},     // its delete was in doubt, wanted again
      {"06", pin_digest(d, {"06", ""}), "written"},      // gone from the list: deleted
      {"07", pin_digest(d, {"07", ""}), "deleting"},     // its delete in doubt: deleted again
  };
  const CardPlan plan = plan_cards(d, wanted, written);
  std::vector<std::string> writes;
  for (const auto& c : plan.writes) writes.push_back(c.card);
  EXPECT_EQ(writes, (std::vector<std::string>{"02", "03", "04", "05"}));
  EXPECT_EQ(plan.deletes, (std::vector<std::string>{"06", "07"}));
  // A card the gateway never wrote is never deleted, whatever the list says.
  EXPECT_TRUE(plan_cards(d, {}, {}).deletes.empty());
  // The digest stands for the PIN: another device or PIN gives another one.
  EXPECT_NE(pin_digest(d, {"01", "1111"}), pin_digest("door-2", {"01", "1111"}));
  EXPECT_NE(pin_digest(d, {"01", "1111"}), pin_digest(d, {"01", "1112"}));
}

TEST(GatewayCardList, ReadBackComparedWithTheList) {
  const std::string d = "door-1";
  const auto record = [](std::vector<uint8_t> head) {
    head.resize(14, 0xFF);
    head.push_back(0);
    head.push_back(0);
    return head;
  };
  std::vector<uint8_t> records;
  for (const auto& r : {
           record({0x0A, 0x3A, 0x3A, 0x12, 0x3F}),  // card 0A 3A (a ':' byte in it), PIN 123
           record({0x01, 0x3A, 0x47, 0x11}),        // PIN 4711, known by its digest only
           record({0x02, 0x3A, 0x22, 0x22}),        // PIN 2222 where 1111 is wanted
           record({0x05, 0x3A}),                    // not on the list
       })
    records.insert(records.end(), r.begin(), r.end());
  const std::vector<WantedCard> wanted = {{"0A3A", "123"}, {"01", ""}, {"02", "1111"}, {"03", ""}};
  const std::vector<WrittenCard> written = {{"01", pin_digest(d, {"01", "4711"}), "written"}};
  EXPECT_EQ(compare_cards(d, wanted, written, records),
            nlohmann::json::parse(R"({"matching":2,"missing":["03"],"pin_differs":["02"],"extra":["05"]})"));
  EXPECT_EQ(compare_cards(d, {}, {}, {}),
            nlohmann::json::parse(R"({"matching":0,"missing":[],"pin_differs":[],"extra":[]})"));
}

TEST(GatewayCardList, CsvFile) {
  nlohmann::json cards;
  std::string reason;
  ASSERT_TRUE(card_csv("card,pin\r\n0A0B0C,1234\r\n\r\n# a comment\n11223344\n55,\n", cards, reason)) << reason;
  EXPECT_EQ(cards, nlohmann::json::parse(R"([{"card":"0A0B0C","pin":"1234"},{"card":"11223344"},{"card":"55"}])"));
  ASSERT_TRUE(card_csv("", cards, reason));
  EXPECT_TRUE(cards.empty());
  EXPECT_FALSE(card_csv("01,1234\n02,1,2\n", cards, reason));
  EXPECT_EQ(reason, "line 2: more than card and PIN");
  // A first line naming the columns: the kind an integer, an empty value left out.
  ASSERT_TRUE(card_csv("card,kind,valid_until\n0A0B,3,2027-06-30T18:00\n0C0D,,\n", cards, reason)) << reason;
  EXPECT_EQ(cards,
            nlohmann::json::parse(R"([{"card":"0A0B","kind":3,"valid_until":"2027-06-30T18:00"},{"card":"0C0D"}])"));
  struct Bad {
    std::string text, reason;
  };
  for (const auto& b : {
           Bad{"card,name\n01,x\n",
               "line 1: the columns are card, then any of pin, kind, valid_until and floors, each once"},
           Bad{"card,pin,pin\n01,1,2\n",
               "line 1: the columns are card, then any of pin, kind, valid_until and floors, each once"},
           Bad{"card,kind\n01,x1\n", "line 2: the kind must be an integer"},
           Bad{"card,kind\n01,1,2\n", "line 2: more than 2 columns"},
       }) {
    EXPECT_FALSE(card_csv(b.text, cards, reason)) << b.text;
    EXPECT_EQ(reason, b.reason) << b.text;
  }
}

}  // namespace
}  // namespace qelta::gateway
