// Card lists: the form of a list request (each refusal with its reason), the plan that writes
// only the difference and deletes only the gateway's own cards, the read-back's comparison, and
// the CSV file of `send`.
#include "card_sync.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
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
}

}  // namespace
}  // namespace qelta::gateway
