/*
 * Turns signed card lists from operators into the cards a controller holds, and reads them back on
 * request. receive() judges a payload, stores an accepted list and wakes the channel's worker.
 * That worker asks next_due() when to come back and calls step(), which makes at most one
 * exchange: a check block, a batch of writes, one delete or the closing count. The store is marked
 * before a write or delete goes out, so a restart can tell finished cards from doubtful ones. The
 * devices' state is shared under lock_, which is released during an exchange; a changed version
 * afterwards means a newer list replaced the one being worked on.
 */
#include "card_sync.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "agent_code.h"
#include "command_request.h"
#include "command_rules.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

constexpr int kAttempts = 3;  // a card that failed this often waits for the next version

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Changes a to f and leaves other characters as they are, so a wrong letter is still there for the
// hex test that follows. One spelling per card lets duplicates and stored rows be found by plain
// comparison.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Test hook (the site tests' crash in the middle of a reconciliation):
// QELTA_GATEWAY_TEST_HOLD_CARDS=N holds the worker once N batches are marked written in the
// store, =deleted:N once the controller answered the Nth delete and before the store hears of
// it, until the process is killed.
void hold_for_test(const std::string& point, int n) {
  // Read once, at the first call; a later change of the environment has no effect.
  static const char* hook = std::getenv("QELTA_GATEWAY_TEST_HOLD_CARDS");
  if (hook == nullptr || *hook == '\0') return;
  const std::string text = hook;
  // "3" holds at the point "written" when n is 3; "deleted:2" holds at the point "deleted" when n
  // is 2.
  const size_t colon = text.find(':');
  const std::string at = colon == std::string::npos ? "written" : text.substr(0, colon);
  if (at != point || n != std::atoi(text.c_str() + (colon == std::string::npos ? 0 : colon + 1))) return;
  log_warn("card list held for a test", {{point == "written" ? "batches" : point, std::to_string(n)}});
  for (;;) pause();
}

// Optional fields are written only when they are set, and load() takes a missing key as not given.
// With with_pins false the same list is made without its PINs, for the store once the list is
// done.
nlohmann::json cards_json(const std::vector<WantedCard>& cards, bool with_pins) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : cards) {
    nlohmann::json j = {{"card", c.card}};
    if (with_pins && !c.pin.empty()) j["pin"] = c.pin;
    if (c.kind) j["kind"] = *c.kind;
    if (!c.valid_until.empty()) j["valid_until"] = c.valid_until;
    if (!c.floors.empty()) j["floors"] = c.floors;
    out.push_back(std::move(j));
  }
  return out;
}

// An empty text passes, which is how a card without a PIN gets through parse_card_list.
bool digits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// "YYYY-MM-DDThh:mm", a day of the calendar.
bool valid_until_form(const std::string& s) {
  // Length and separators come first: the fixed positions below are then within the text, and once
  // they are known to be digits std::stoi cannot throw.
  if (s.size() != 16 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15})
    if (s[i] < '0' || s[i] > '9') return false;
  const int year = std::stoi(s.substr(0, 4)), month = std::stoi(s.substr(5, 2)), day = std::stoi(s.substr(8, 2));
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it indexes kDays. February has 29 there, so the leap year rule has
  // to follow on its own line.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  // 2024-02-29 and 2000-02-29 pass; 2023-02-29 and 2100-02-29 are refused.
  if (month == 2 && day == 29 && (year % 4 != 0 || (year % 100 == 0 && year % 400 != 0))) return false;
  // 23:59 is the last minute taken; 24:00 is refused.
  return std::stoi(s.substr(11, 2)) < 24 && std::stoi(s.substr(14, 2)) < 60;
}

// Distinct floor numbers from 1, kept in ascending order.
bool floors_of(const nlohmann::json& j, std::vector<int>& floors) {
  if (!j.is_array()) return false;
  for (const auto& f : j) {
    // The range is tested on 64 bits before the value is narrowed to int, so a large number is
    // refused instead of being cut to some other floor.
    if (!f.is_number_integer() || f.get<int64_t>() < 1 || f.get<int64_t>() > INT_MAX) return false;
    floors.push_back(f.get<int>());
  }
  // Sorting brings equal numbers together, so one look at neighbours finds a repeat: 3, 1, 3
  // becomes 1, 3, 3 and is refused.
  std::sort(floors.begin(), floors.end());
  return std::adjacent_find(floors.begin(), floors.end()) == floors.end();
}

}  // namespace

// Reads text into the same array of card objects that parse_card_list takes under 'cards'. Without
// a header line the columns are card and PIN. Only the shape is judged here, along with the
// numbers in kind and floors; hex digits, PIN and date are copied as they stand. On failure cards
// may hold the lines read so far.
bool card_csv(const std::string& text, nlohmann::json& cards, std::string& reason) {
  cards = nlohmann::json::array();
  std::vector<std::string> columns = {"card", "pin"};
  size_t line_number = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Counted before blank lines and comments are skipped, so that the number in a message is the
    // line's place in the text.
    ++line_number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> values;
    // Splits at every comma and keeps empty values: "04A1,,3" gives "04A1", "" and "3", so later
    // values stay under their own column.
    for (size_t at = 0;;) {
      const size_t comma = line.find(',', at);
      values.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Only the very first line can name the columns; a comment above it would make the header an
    // ordinary card line. No valid card number is mistaken for a header, as "r" is not a hex
    // digit.
    if (line_number == 1 && line.rfind("card", 0) == 0) {
      static const std::set<std::string> kColumns = {"pin", "kind", "valid_until", "floors"};
      std::set<std::string> named;
      // The first name must be exactly "card", the others must be known, and the insert into named
      // fails on a repeat: "card,pin,pin" is refused.
      for (size_t i = 0; i < values.size(); ++i)
        if ((i == 0 && values[i] != "card") || (i > 0 && kColumns.count(values[i]) == 0) ||
            !named.insert(values[i]).second) {
          reason = "line 1: the columns are card, then any of pin, kind, valid_until and floors, each once";
          return false;
        }
      columns = values;
      continue;
    }
    if (values.size() > columns.size()) {
      // A line may have fewer values than there are columns, but not more, as columns[i] below is
      // looked up for every value.
      reason = "line " + std::to_string(line_number) + ": more than " +
               (columns.size() == 2 && columns[1] == "pin" ? std::string("card and PIN")
                                                           : std::to_string(columns.size()) + " columns");
      return false;
    }
    nlohmann::json c = {{"card", values[0]}};
    for (size_t i = 1; i < values.size(); ++i) {
      // An empty value leaves the field out instead of setting it to "". The difference matters to
      // parse_card_list, which refuses a field the family does not take by its key, whatever its
      // value.
      if (values[i].empty()) continue;
      if (columns[i] == "floors") {
        // Floor numbers separated by spaces ("1 2 16").
        c["floors"] = nlohmann::json::array();
        std::istringstream in(values[i]);
        for (std::string floor; in >> floor;) {
          char* rest = nullptr;
          const long number = std::strtol(floor.c_str(), &rest, 10);
          // strtol stops at the first character it cannot use, so anything but the end of the text
          // there means the word was not a whole number: "2x" stops at "x".
          if (*rest != '\0' || number < 1 || number > INT_MAX) {
            reason = "line " + std::to_string(line_number) + ": the floors must be numbers separated by spaces";
            return false;
          }
          c["floors"].push_back(number);
        }
        continue;
      }
      if (columns[i] != "kind") {
        c[columns[i]] = values[i];
        continue;
      }
      char* rest = nullptr;
      const long kind = std::strtol(values[i].c_str(), &rest, 10);
      if (*rest != '\0' || kind < INT_MIN || kind > INT_MAX) {
        reason = "line " + std::to_string(line_number) + ": the kind must be an integer";
        return false;
      }
      c["kind"] = kind;
    }
    cards.push_back(std::move(c));
  }
  return true;
}

// Checks from the outside in: size before parsing, the signed fields before the rest, then card by
// card. The first fault ends it with a reason, and out may then be partly filled, so callers must
// not use it after false.
bool parse_card_list(const std::string& payload, Family family, CardListRequest& out, std::string& reason) {
  if (payload.size() > kMaxCardListBytes) {
    reason = "list longer than " + std::to_string(kMaxCardListBytes) + " bytes";
    return false;
  }
  nlohmann::json j;
  if (!parse_signed_object(payload, j, reason)) return false;
  static const std::set<std::string> kFields = {"request_id", "operator",  "version", "cards",
                                                "timestamp",  "signature", "check"};
  for (const auto& [key, value] : j.items())
    if (kFields.count(key) == 0) {
      reason = "unknown field '" + key + "'";
      return false;
    }
  if (!parse_signed_fields(j, out, reason)) return false;
  out.check = j.contains("check");
  // The field's presence makes it a check, so "check": false is refused too instead of being read
  // as a list.
  if (out.check &&
      (!j["check"].is_boolean() || !j["check"].get<bool>() || j.contains("version") || j.contains("cards"))) {
    reason = "a check is \"check\": true without a version or cards";
    return false;
  }
  if (out.check) return true;
  if (!j.contains("version") || !j["version"].is_number_integer() || j["version"].get<int64_t>() < 1) {
    reason = "'version' must be a positive integer";
    return false;
  }
  out.version = j["version"].get<int64_t>();
  if (!j.contains("cards") || !j["cards"].is_array()) {
    reason = "'cards' is missing or not an array";
    return false;
  }
  if (j["cards"].size() > kMaxCardsPerList) {
    reason = "more than " + std::to_string(kMaxCardsPerList) + " cards";
    return false;
  }
  // Null for a family without a writer. The family's own rules are then skipped here, and
  // receive() refuses such a device later.
  const CardWriter* writer = card_writer(family);
  std::set<std::string> seen;
  out.cards.clear();
  for (const auto& c : j["cards"]) {
    // Cards are counted from 1 in messages; each one accepted so far is in out.cards, so its size
    // plus one is the place of this card.
    const size_t n = out.cards.size() + 1;
    const std::string where = "card " + std::to_string(n) + ": ";
    if (!c.is_object() || !c.contains("card") || !c["card"].is_string()) {
      reason = where + "an object with 'card' (hex) is wanted";
      return false;
    }
    for (const auto& [key, value] : c.items()) {
      const bool known = key == "card" || key == "pin" || key == "kind" || key == "valid_until" || key == "floors";
      if (!known) {
        reason = where + "unknown field '" + key + "'";
        return false;
      }
      // A field the family's controllers do not keep would be dropped on the way: refused.
      if (writer && ((key == "pin" && !writer->pin) || (key == "kind" && !writer->kind) ||
                     (key == "valid_until" && !writer->valid_until) || (key == "floors" && !writer->floors))) {
        reason = where + "family " + family_name(family) + " takes no '" + key + "'";
        return false;
      }
    }
    // Made uppercase before the duplicate test, so that "04a1" and "04A1" count as the same card.
    WantedCard w{upper(c["card"].get<std::string>()), ""};
    if (c.contains("pin")) {
      if (!c["pin"].is_string()) {
        reason = where + "'pin' must be a string of digits";
        return false;
      }
      w.pin = c["pin"].get<std::string>();
    }
    if (c.contains("kind")) {
      // Compared as a 64-bit number first, because get<int>() alone would cut a value that does
      // not fit.
      if (!c["kind"].is_number_integer() || c["kind"].get<int64_t>() < INT_MIN || c["kind"].get<int64_t>() > INT_MAX) {
        reason = where + "'kind' must be an integer";
        return false;
      }
      w.kind = c["kind"].get<int>();
    }
    if (c.contains("valid_until")) {
      if (!c["valid_until"].is_string() || !valid_until_form(c["valid_until"].get<std::string>())) {
        reason = where + "'valid_until' must be a date and time YYYY-MM-DDThh:mm";
        return false;
      }
      w.valid_until = c["valid_until"].get<std::string>();
    }
    if (c.contains("floors") && !floors_of(c["floors"], w.floors)) {
      reason = where + "'floors' must be an array of distinct floor numbers from 1";
      return false;
    }
    // An odd number of digits is refused: two digits make one byte, and "04A" would leave half of
    // one.
    const bool hex = !w.card.empty() && w.card.size() % 2 == 0 && std::all_of(w.card.begin(), w.card.end(), hex_digit);
    if (!hex) {
      reason = where + "'card' must be pairs of hexadecimal digits";
      return false;
    }
    if (!digits(w.pin)) {
      reason = where + "'pin' must be decimal digits";
      return false;
    }
    // A card the family's record cannot hold whole is refused, never cut.
    const std::string misfit = writer ? writer->misfit(w) : "";
    if (!misfit.empty()) {
      reason = where + misfit;
      return false;
    }
    // A card listed twice could carry two PINs, with nothing to say which is meant, so the whole
    // list is refused.
    if (!seen.insert(w.card).second) {
      reason = where + "card " + w.card + " is listed twice";
      return false;
    }
    out.cards.push_back(std::move(w));
  }
  return true;
}

// Compares the list with what the store says was written; the controller itself is not asked. Say
// A and B are wanted and the store has A and C as written: with A's digest unchanged, B is to be
// written and C deleted, or kept where can_delete is false. A row's state must be "written" to
// spare a wanted card another write.
CardPlan plan_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                    const std::vector<WrittenCard>& written, bool can_delete) {
  std::map<std::string, const WrittenCard*> by_card;
  for (const auto& w : written) by_card[w.card] = &w;
  CardPlan plan;
  std::set<std::string> listed;
  for (const auto& c : wanted) {
    listed.insert(c.card);
    const auto it = by_card.find(c.card);
    // New, changed, or in doubt (marked writing or deleting when the gateway stopped).
    if (it == by_card.end() || it->second->state != "written" || it->second->pin_digest != pin_digest(device, c))
      plan.writes.push_back(c);
  }
  for (const auto& w : written) {
    if (listed.count(w.card) != 0) continue;
    if (!can_delete) {
      plan.kept.push_back(w.card);
      continue;
    }
    plan.deletes.push_back(w.card);
    // The delete may already have gone out before a stop. step() uses this mark to take the
    // controller's answer that the card is absent as success.
    if (w.state == "deleting") plan.in_doubt.insert(w.card);
  }
  return plan;
}

// What is known of one controller: its current list, the progress on it and a check in hand. A new
// list replaces the whole of it, so counters and failures start afresh; config and writer are
// carried over.
struct CardSync::Device {
  const gateway::Device* config = nullptr;
  const CardWriter* writer = nullptr;
  bool has_list = false;
  std::string request_id, digest;
  int64_t version = 0;
  std::vector<WantedCard> wanted;
  // False makes the next step() build the plan again from the store.
  bool planned = false;
  CardPlan plan;
  // left is -1 while the number of foreign cards is unknown, which the status shows as null.
  // batches only counts for the test hook.
  int64_t written = 0, deleted = 0, left = -1, batches = 0;
  std::map<std::string, int32_t> failed;  // card -> the status of its last attempt
  // Failed tries of cards still in the plan. These are not stored, so after a restart the count
  // begins again, while the cards in failed stay given up.
  std::map<std::string, int> attempts;
  std::vector<std::string> kept;  // the gateway's cards the list dropped that the family cannot delete
  bool done = false;
  // Wall clock time before which no exchange is due; 0 means at once.
  int64_t next_ms = 0;
  // A read-back check asked for (its request), started (the dump begun), and what came back.
  std::string check_id, check_op;
  bool check_started = false;
  std::vector<uint8_t> check_records;
  bool check_pending() const { return !check_id.empty(); }
  bool busy() const { return check_pending() || (has_list && !done); }
};

// Makes an entry for each configured device whose family has a writer, then takes up the stored
// lists, so unfinished work goes on after a restart. The entries point into config, which must
// therefore outlive this object. Stored lists of devices without an entry are passed over.
CardSync::CardSync(const Config& config, Store& store, CommandDesk& desk, Outbox& outbox)
    : config_(config), store_(store), desk_(desk), outbox_(outbox) {
  for (const auto& channel : config.channels)
    for (const auto& d : channel.devices) {
      const CardWriter* writer = card_writer(d.family);
      if (!writer) continue;
      auto sync = std::make_unique<Device>();
      sync->config = &d;
      sync->writer = writer;
      devices_[d.id] = std::move(sync);
    }
  for (const auto& record : store_.card_lists()) {
    auto it = devices_.find(record.device);
    if (it != devices_.end()) load(*it->second, record);
  }
}

// Defined here because Device is complete only in this file, and destroying the entries needs the
// complete type.
CardSync::~CardSync() = default;

// Rebuilds a list from its stored form. The status is the text status_text() wrote, so the field
// names of the two must stay in step. The plan is not stored: planned is cleared, and step() works
// it out again from the rows marked in the store.
void CardSync::load(Device& d, const CardListRecord& record) {
  d.has_list = true;
  d.request_id = record.request_id;
  d.digest = record.digest;
  d.version = record.version;
  d.wanted.clear();
  const auto cards = nlohmann::json::parse(record.cards, nullptr, false);
  if (cards.is_array())
    for (const auto& c : cards) {
      WantedCard w{c.value("card", ""), c.value("pin", "")};
      if (c.contains("kind") && c["kind"].is_number_integer()) w.kind = c["kind"].get<int>();
      w.valid_until = c.value("valid_until", "");
      if (c.contains("floors") && c["floors"].is_array())
        for (const auto& f : c["floors"])
          if (f.is_number_integer()) w.floors.push_back(f.get<int>());
      d.wanted.push_back(std::move(w));
    }
  const auto status = nlohmann::json::parse(record.status, nullptr, false);
  d.written = status.is_object() ? status.value("written", int64_t{0}) : 0;
  d.deleted = status.is_object() ? status.value("deleted", int64_t{0}) : 0;
  d.left =
      status.is_object() && status.contains("left") && status["left"].is_number() ? status["left"].get<int64_t>() : -1;
  // A finished list stays finished, so it causes no exchange after a restart. Its stored cards
  // have lost their PINs by then, and writes planned from them would go out without PINs.
  d.done = status.is_object() && status.value("done", false);
  d.failed.clear();
  d.attempts.clear();
  if (status.is_object() && status.contains("failed") && status["failed"].is_array())
    for (const auto& f : status["failed"]) d.failed[f.value("card", "")] = f.value("status", 0);
  d.kept.clear();
  if (status.is_object() && status.contains("kept") && status["kept"].is_array())
    for (const auto& k : status["kept"])
      if (k.is_string()) d.kept.push_back(k.get<std::string>());
  d.planned = false;
  d.batches = 0;
}

// Null for an unknown device and for one whose family has no writer. Callers hold lock_ for as
// long as they use the result.
CardSync::Device* CardSync::device_of(const std::string& id) {
  const auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : it->second.get();
}

std::string CardSync::status_topic(const std::string& device) const {
  return "qelta/" + config_.site + "/" + device + "/cards/status";
}

// This text is both published and stored, and load() reads its counters, failures, kept cards and
// done mark back.
std::string CardSync::status_text(const Device& d, int64_t now_ms) const {
  nlohmann::ordered_json j;
  j["device"] = d.config->id;
  j["version"] = d.version;
  j["request_id"] = d.request_id;
  j["wanted"] = d.wanted.size();
  j["written"] = d.written;
  j["deleted"] = d.deleted;
  // 0 until the first step() has made the plan, so 0 alone does not mean finished; done tells
  // that.
  j["pending"] = d.planned ? d.plan.writes.size() + d.plan.deletes.size() : 0;
  if (d.left >= 0)
    j["left"] = d.left;
  else
    j["left"] = nullptr;
  j["failed"] = nlohmann::json::array();
  for (const auto& [card, status] : d.failed)
    j["failed"].push_back({{"card", card}, {"status", status}, {"status_name", qeltaStatusName(status)}});
  // Where the family has no delete: the gateway's cards the list dropped, still on the controller.
  if (!d.writer->remove) j["kept"] = d.kept;
  j["done"] = d.done;
  j["time"] = utc_text(now_ms);
  return j.dump();
}

// Gives the stored texts as they are, with the time they were made, not a fresh one.
std::vector<Outgoing> CardSync::statuses() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Outgoing> out;
  for (const auto& record : store_.card_lists())
    if (device_of(record.device)) out.push_back({status_topic(record.device), record.status, true});
  return out;
}

// A JSON null when the device has no entry or has not been given a list.
nlohmann::ordered_json CardSync::status(const std::string& device) {
  std::lock_guard<std::mutex> g(lock_);
  const Device* d = device_of(device);
  if (d == nullptr || !d->has_list) return nullptr;
  return nlohmann::ordered_json::parse(status_text(*d, now_ms()));
}

void CardSync::on_accept(const Channel& channel, std::function<void()> wake) {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& d : channel.devices) wakes_[d.id] = wake;
}

// Judges a payload in a fixed order: form, operator, signature, device, permission, time, and
// then, under the lock, what the device holds. What is returned is for the caller to send; the
// results of the work itself come later through outbox_.
std::vector<Outgoing> CardSync::receive(const std::string& device, const std::string& payload, int64_t now_ms) {
  CardListRequest request;
  std::string reason;
  const nlohmann::json fields = nlohmann::json::object();
  // Works on whatever request holds when it is called, so a reply is made only once a request id
  // is known, while the audit entry is made in every case. If the store cannot take the entry,
  // that is logged and the refusal still goes out.
  const auto refuse = [&](const std::string& why) {
    std::vector<Outgoing> out;
    const nlohmann::json extra = {{"reason", why}};
    if (!request.request_id.empty()) out.push_back(desk_.reply(device, request.request_id, "refused", extra, now_ms));
    out.push_back(desk_.audit(device, request.request_id, request.op, "cards",
                              {{"version", request.version}, {"cards", request.cards.size()}}, "refused", extra,
                              now_ms));
    std::string error;
    if (!store_.add_audit(out.back().payload, now_ms, error)) log_error("audit entry not stored", {{"error", error}});
    log_warn("card list refused", {{"device", device}, {"request_id", request.request_id}, {"reason", why}});
    return out;
  };
  const gateway::Device* d = config_.find_device(device);
  // An unknown device has no family to parse by, so one is filled in; the device is refused by
  // name further down, after the signature.
  if (!parse_card_list(payload, d ? d->family : Family::Kac, request, reason)) {
    // The reply goes to the request id when it is one (it names the topic); the audit always.
    request = CardListRequest{};
    // Only the signed part is filled in again. Version and cards stay empty from the line above,
    // so no half-read list reaches the audit.
    static_cast<SignedFields&>(request) = reply_fields(payload);
    return refuse(reason);
  }
  const Operator* op = config_.find_operator(request.op);
  if (!op) return refuse("unknown operator '" + request.op + "'");
  if (!signature_valid(op->keys, request.canonical, request.signature))
    return refuse("signature does not match the operator's key");
  // Has to come before the permission test, which dereferences d.
  if (!d) return refuse("unknown device '" + device + "'");
  if (!command_allowed(config_, request.op, "cards", *d))
    return refuse("operator '" + request.op + "' may not send 'cards' to '" + device + "'");
  // Both ends count as inside: with a window of 30 s, a timestamp exactly 30000 ms old is still
  // taken.
  const int64_t window_ms = static_cast<int64_t>(config_.commands.window_s) * 1000;
  if (request.timestamp_ms < now_ms - window_ms || request.timestamp_ms > now_ms + window_ms)
    return refuse("timestamp outside the window of " + std::to_string(config_.commands.window_s) + " s");

  std::unique_lock<std::mutex> g(lock_);
  Device* sync = device_of(device);
  // The worker is woken outside the lock: its wait looks at the lists under its own.
  const auto wake = [&](std::vector<Outgoing> out) {
    // The function is copied while the lock is held, as on_accept() may replace the entry once it
    // is released. With no entry for the device, nobody is woken and the work waits for the
    // worker's next look.
    const auto it = wakes_.find(device);
    const std::function<void()> w = it == wakes_.end() ? nullptr : it->second;
    g.unlock();
    if (w) w();
    return out;
  };
  if (!sync) return refuse(std::string("card lists are not written to family ") + family_name(d->family) + " yet");
  // A check is only noted here; check_step() does the reading and sends the outcome under the same
  // request id. A device has one check at a time.
  if (request.check) {
    if (!sync->writer->read_back)
      return refuse(std::string("family ") + family_name(d->family) + " has no read-back of its cards");
    if (!sync->has_list) return refuse("no card list is held for '" + device + "'");
    if (sync->check_pending()) return refuse("busy: a check of '" + device + "' is running");
    sync->check_id = request.request_id;
    sync->check_op = request.op;
    sync->check_started = false;
    sync->check_records.clear();
    std::vector<Outgoing> out;
    out.push_back(desk_.reply(device, request.request_id, "accepted", {{"check", true}}, now_ms));
    out.push_back(
        desk_.audit(device, request.request_id, request.op, "cards", {{"check", true}}, "accepted", fields, now_ms));
    std::string error;
    if (!store_.add_audit(out.back().payload, now_ms, error)) log_error("audit entry not stored", {{"error", error}});
    return wake(std::move(out));
  }
  // With version 7 held, the same request again is answered and nothing more happens, a different
  // list numbered 7 is refused below, and version 8 is taken.
  const std::string digest = request_digest(device, request.canonical);
  if (sync->has_list && request.version == sync->version && digest == sync->digest) {
    // A redelivery: answered again, nothing changes.
    return {desk_.reply(device, request.request_id, "accepted", {{"version", request.version}}, now_ms)};
  }
  if (sync->has_list && request.version <= sync->version)
    return refuse("version " + std::to_string(request.version) + " is not newer than the held version " +
                  std::to_string(sync->version));

  // Built beside the held list, so that if the store refuses it the old one stays as it was.
  Device next;
  next.config = sync->config;
  next.writer = sync->writer;
  next.has_list = true;
  next.request_id = request.request_id;
  next.digest = digest;
  next.version = request.version;
  next.wanted = request.cards;
  next.next_ms = sync->next_ms;  // the rate goes on from the last exchange, whatever list it wrote
  const nlohmann::json args = {{"version", request.version}, {"cards", request.cards.size()}};
  std::vector<Outgoing> out;
  out.push_back(desk_.reply(device, request.request_id, "accepted", {{"version", request.version}}, now_ms));
  out.push_back(desk_.audit(device, request.request_id, request.op, "cards", args, "accepted", fields, now_ms));
  // The PINs are stored with the list, as a restart before the end still has to write them. The
  // status is made from next, which is why its config and writer are set first.
  CardListRecord record{device,
                        request.request_id,
                        digest,
                        request.version,
                        now_ms,
                        cards_json(request.cards, true).dump(),
                        status_text(next, now_ms)};
  std::string error;
  // The list and its audit entry go to the store in one call, before the acceptance is returned.
  // On failure the prepared answers are dropped and a refusal goes out instead.
  if (!store_.put_card_list(record, out.back().payload, error)) {
    log_error("card list not stored", {{"device", device}, {"error", error}});
    return refuse("the gateway's store refused the list");
  }
  *sync = std::move(next);
  out.push_back({status_topic(device), record.status, true});
  log_info("card list accepted", {{"device", device},
                                  {"request_id", request.request_id},
                                  {"version", std::to_string(request.version)},
                                  {"cards", std::to_string(request.cards.size())}});
  return wake(std::move(out));
}

// The earliest time any ready device of the channel has work, which may lie in the past, or
// INT64_MAX for none. ready() runs under lock_, so it must not call back into this object.
int64_t CardSync::next_due(const Channel& channel, const std::function<bool(const std::string&)>& ready) {
  std::lock_guard<std::mutex> g(lock_);
  int64_t due = INT64_MAX;
  for (const auto& d : channel.devices) {
    const Device* sync = device_of(d.id);
    if (sync && sync->busy() && ready(d.id)) due = std::min(due, sync->next_ms);
  }
  return due;
}

// Does one piece of work for the first device that is due, in the channel's order. False means
// that none was due or that the store could not be marked, in which case nothing was sent.
bool CardSync::step(const Channel& channel, ChannelIo& io, Clock& clock,
                    const std::function<bool(const std::string&)>& ready) {
  int64_t now_ms = clock.wall_ms();
  std::unique_lock<std::mutex> g(lock_);
  Device* sync = nullptr;
  for (const auto& d : channel.devices) {
    Device* s = device_of(d.id);
    if (s && s->busy() && s->next_ms <= now_ms && ready(d.id)) {
      sync = s;
      break;
    }
  }
  if (!sync) return false;
  // These references stay good while the lock is released, since a new list keeps the device's
  // config and writer.
  const gateway::Device& dev = *sync->config;
  const CardWriter& writer = *sync->writer;
  const std::string& id = dev.id;
  const uint32_t timeout = static_cast<uint32_t>(dev.timeout_ms > 0 ? dev.timeout_ms : channel.timeout_ms);
  // A check goes ahead of the list, even one still being written.
  if (sync->check_pending()) return check_step(*sync, io, timeout, g, now_ms, clock);
  if (!sync->planned) {
    sync->plan = plan_cards(id, sync->wanted, store_.written_cards(id), writer.remove != nullptr);
    // Cards that failed often enough wait for the next version.
    std::erase_if(sync->plan.writes, [&](const WantedCard& c) { return sync->failed.count(c.card) != 0; });
    std::erase_if(sync->plan.deletes, [&](const std::string& c) { return sync->failed.count(c) != 0; });
    // Copied out of the plan because the status and load() work with the device's own list of kept
    // cards.
    sync->kept = sync->plan.kept;
    if (!sync->kept.empty())
      log_warn("cards the family cannot delete stay on the controller",
               {{"device", id}, {"cards", std::to_string(sync->kept.size())}});
    sync->planned = true;
  }
  const int32_t ch = io.id();
  // Remembered to be compared after each exchange. If it has changed, plan and counters belong to
  // another list and must not be touched with this result.
  const int64_t version = sync->version;
  // A KAC-frame exchange carries the device's agent code.
  const auto exchange = [&](const std::function<int32_t()>& call) {
    return family_row(dev.family).kac_frame ? with_agent_code(ch, dev.agent_code, call) : call();
  };
  std::string error;
  // Stores card states together with the current status. Before an exchange a false result stops
  // the step. After a write it is only logged: the row still says "writing", and a plan made after
  // a restart writes the card once more.
  const auto mark = [&](const std::vector<WrittenCard>& rows, const std::string& cards) {
    error.clear();
    if (!store_.mark_cards(id, rows, status_text(*sync, now_ms), cards, error))
      log_error("card state not stored", {{"device", id}, {"error", error}});
    return error.empty();
  };
  // Each card of a failed batch is charged one attempt. With kAttempts at 3, the first two
  // failures leave it in the plan for another try; the third moves it to failed with its last
  // status and takes it out of both plan lists.
  const auto failed = [&](const std::vector<std::string>& cards, int32_t status) {
    for (const auto& c : cards)
      if (++sync->attempts[c] >= kAttempts) sync->failed[c] = status;
    std::erase_if(sync->plan.writes, [&](const WantedCard& c) { return sync->failed.count(c.card) != 0; });
    std::erase_if(sync->plan.deletes, [&](const std::string& c) { return sync->failed.count(c) != 0; });
    io.drain(50, timeout);
    log_warn("cards not written",
             {{"device", id}, {"cards", std::to_string(cards.size())}, {"status", std::to_string(status)}});
  };
  size_t touched = 1;

  if (!sync->plan.writes.empty()) {
    // With a batch size of 10, 23 cards go out as 10, 10 and 3 in three steps.
    const size_t n = std::min(writer.batch, sync->plan.writes.size());
    // A copy, because receive() may replace the plan while the lock is released.
    const std::vector<WantedCard> batch(sync->plan.writes.begin(), sync->plan.writes.begin() + static_cast<long>(n));
    std::vector<WrittenCard> rows;
    std::vector<std::string> names;
    for (const auto& c : batch) {
      rows.push_back({c.card, pin_digest(id, c), "writing"});
      names.push_back(c.card);
    }
    // Marked before the exchange: after a crash these are in doubt and written again.
    if (!mark(rows, "")) return false;
    // Released so that lists can be received and the status asked for while the controller
    // answers.
    g.unlock();
    const int32_t status = exchange([&] { return writer.write(dev, ch, timeout, batch.data(), n); });
    g.lock();
    // The rows stay marked "writing", so the new plan writes them again if they are still wanted
    // and otherwise deletes them or lists them as kept.
    if (sync->version != version) return true;  // a new list came meanwhile: planned again
    if (status == QELTA_OK) {
      for (auto& r : rows) r.state = "written";
      // The first n entries are still this batch, as the unchanged version shows that the plan was
      // not replaced.
      sync->plan.writes.erase(sync->plan.writes.begin(), sync->plan.writes.begin() + static_cast<long>(n));
      sync->written += static_cast<int64_t>(n);
      for (const auto& c : names) sync->attempts.erase(c);
      if (mark(rows, "")) hold_for_test("written", static_cast<int>(++sync->batches));
    } else {
      failed(names, status);
      // Stores the new status alone; the batch's rows keep the state "writing", which leaves them
      // in doubt.
      mark({}, "");
    }
    touched = n;
  } else if (!sync->plan.deletes.empty()) {
    // Deletes start once no write is left in the plan, and go one card to a step.
    const std::string card = sync->plan.deletes.front();
    if (!mark({{card, "", "deleting"}}, "")) return false;
    g.unlock();
    int32_t status = exchange([&] { return writer.remove(dev, ch, timeout, card); });
    g.lock();
    if (sync->version != version) return true;
    // A delete sent before whose outcome was not heard (a crash, a lost reply): the controller
    // lacking the card means it went then.
    if (status == writer.absent && sync->plan.in_doubt.count(card) != 0) status = QELTA_OK;
    if (status == QELTA_OK) {
      // One more than the counter, which still lacks this delete.
      hold_for_test("deleted", static_cast<int>(sync->deleted + 1));
      sync->plan.deletes.erase(sync->plan.deletes.begin());
      ++sync->deleted;
      sync->attempts.erase(card);
      sync->plan.in_doubt.erase(card);
      mark({{card, "", ""}}, "");
    } else {
      // After any other failure the delete may have been carried out with its reply lost, so a
      // later "absent" is to be taken as success.
      if (status != writer.absent) sync->plan.in_doubt.insert(card);
      failed({card}, status);
      mark({}, "");
    }
  } else {
    // Done: the controller's count tells how many cards it holds that the gateway did not write.
    int64_t count = 0;
    int32_t status = QELTA_OK;
    if (writer.count) {
      g.unlock();
      status = exchange([&] { return writer.count(dev, ch, timeout, count); });
      g.lock();
      if (sync->version != version) return true;
    }
    // Only rows marked "written" count as the gateway's own; those of given-up writes are not
    // included.
    int64_t ours = 0;
    for (const auto& w : store_.written_cards(id)) ours += w.state == "written";
    // With 120 cards on the controller and 100 of them ours, 20 are left. A count below ours gives
    // 0, and a failed count or a family without one gives -1, without keeping the list from being
    // done.
    sync->left = writer.count && status == QELTA_OK ? std::max<int64_t>(0, count - ours) : -1;
    // Set before the mark below, so that the stored status already says done and a restart does
    // not begin the list again.
    sync->done = true;
    // Every card is written: the PINs leave the store (the written cards keep their digests).
    mark({}, cards_json(sync->wanted, false).dump());
    log_info("card list done", {{"device", id},
                                {"version", std::to_string(version)},
                                {"written", std::to_string(sync->written)},
                                {"deleted", std::to_string(sync->deleted)},
                                {"failed", std::to_string(sync->failed.size())}});
  }
  // Read again, so that the pause runs from the end of the exchange and not from its start.
  now_ms = clock.wall_ms();
  // The pause grows with the cards sent: 10 cards at 5 a second put the next exchange 2000 ms
  // later, a single delete 200 ms. cards_per_second must not be 0.
  sync->next_ms = now_ms + static_cast<int64_t>(touched) * 1000 / config_.commands.cards_per_second;
  outbox_.push({{status_topic(id), status_text(*sync, now_ms), true}});
  return true;
}

// Fetches one part of the controller's cards per call and gathers it in check_records until
// read_back reports the end. It is entered with the lock held, gives it up for the exchange and
// returns with it held again.
bool CardSync::check_step(Device& d, ChannelIo& io, uint32_t timeout, std::unique_lock<std::mutex>& g, int64_t& now_ms,
                          Clock& clock) {
  const gateway::Device& dev = *d.config;
  const int32_t ch = io.id();
  // Tells read_back whether to begin the dump or go on with it. check_started is set only after a
  // good first answer.
  const bool starting = !d.check_started;
  size_t cards = 0;
  bool finished = false;
  const size_t before = d.check_records.size();
  g.unlock();
  const auto read = [&] {
    return d.writer->read_back(dev, ch, timeout, d.wanted, starting, d.check_records, cards, finished);
  };
  const int32_t status = family_row(dev.family).kac_frame ? with_agent_code(ch, dev.agent_code, read) : read();
  g.lock();
  now_ms = clock.wall_ms();
  // Paced by the cards a block brought; a request that brought none counts as one.
  const size_t touched = d.check_records.size() > before ? cards : 1;
  if (status == QELTA_OK && starting) d.check_started = true;
  // One failure ends the check; unlike a write it is not tried again, and the operator gets a
  // "failed" reply.
  if (status != QELTA_OK) {
    finished = true;
    io.drain(50, timeout);
  }
  if (finished) {
    nlohmann::json result = nlohmann::json::object();
    // Compared with the store's written rows as they are now, not as they were when the check
    // began.
    if (status == QELTA_OK) result = d.writer->compare(dev.id, d.wanted, store_.written_cards(dev.id), d.check_records);
    nlohmann::json extra = status_json(status, dev.family);
    const std::string state = status == QELTA_OK ? "done" : "failed";
    // The audit gets numbers where the reply gets the cards themselves: a "missing" array of two
    // cards becomes 2. The loop reads result, so it has to run before result is moved into extra.
    nlohmann::json audit_extra = extra;
    if (status == QELTA_OK)
      for (const char* k : {"matching", "missing", "pin_differs", "extra"})
        audit_extra[k] = result[k].is_array() ? nlohmann::json(result[k].size()) : result[k];
    extra["result"] = std::move(result);
    std::vector<Outgoing> out;
    out.push_back(desk_.reply(dev.id, d.check_id, state, extra, now_ms));
    out.push_back(desk_.audit(dev.id, d.check_id, d.check_op, "cards", {{"check", true}}, state, audit_extra, now_ms));
    std::string error;
    if (!store_.add_audit(out.back().payload, now_ms, error)) log_error("audit entry not stored", {{"error", error}});
    log_info("card check done", {{"device", dev.id}, {"request_id", d.check_id}, {"status", std::to_string(status)}});
    outbox_.push(std::move(out));
    // An empty id ends the check, and the next step() goes on with the list if that is not done.
    // It is cleared last, as the reply, audit and log above still use it.
    d.check_id.clear();
    d.check_records.clear();
  }
  // The same pace as for writes: a block that brought 8 cards at 4 a second delays the next
  // exchange by 2000 ms.
  d.next_ms = now_ms + static_cast<int64_t>(touched) * 1000 / config_.commands.cards_per_second;
  return true;
}

}  // namespace qelta::gateway
