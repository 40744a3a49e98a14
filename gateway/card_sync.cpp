#include "card_sync.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

#include "agent_code.h"
#include "command_request.h"
#include "command_rules.h"
#include "log.h"
#include "qelta.h"

namespace qelta::gateway {

namespace {

constexpr size_t kBulkCards = 15;            // kacAddMultiCardEX takes at most 15 records
constexpr size_t kBulkElement = 88;          // one element of its input
constexpr size_t kCardPart = 14;             // card, ':' and packed PIN fit record bytes 0..13
constexpr int kAttempts = 3;                 // a card that failed this often waits for the next version
constexpr int32_t kCardCountAddress = 0x56;  // the controller's card count in EEPROM, high byte first

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Test hook (the site tests' crash in the middle of a reconciliation):
// QELTA_GATEWAY_TEST_HOLD_CARDS=N holds the worker once N batches are marked written in the
// store, until the process is killed.
void hold_for_test(int batches) {
  static const char* after = std::getenv("QELTA_GATEWAY_TEST_HOLD_CARDS");
  if (after == nullptr || *after == '\0' || batches != std::atoi(after)) return;
  log_warn("card list held for a test", {{"batches", std::to_string(batches)}});
  for (;;) pause();
}

nlohmann::json cards_json(const std::vector<WantedCard>& cards, bool with_pins) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& c : cards) {
    nlohmann::json j = {{"card", c.card}};
    if (with_pins && !c.pin.empty()) j["pin"] = c.pin;
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace

bool card_csv(const std::string& text, nlohmann::json& cards, std::string& reason) {
  cards = nlohmann::json::array();
  size_t line_number = 0, start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line[0] == '#' || (line_number == 1 && line.rfind("card", 0) == 0)) continue;
    const size_t comma = line.find(',');
    nlohmann::json c = {{"card", line.substr(0, comma)}};
    if (comma != std::string::npos) {
      const std::string pin = line.substr(comma + 1);
      if (pin.find(',') != std::string::npos) {
        reason = "line " + std::to_string(line_number) + ": more than card and PIN";
        return false;
      }
      if (!pin.empty()) c["pin"] = pin;
    }
    cards.push_back(std::move(c));
  }
  return true;
}

bool card_sync_supported(Family family) { return family == Family::Kac; }

std::string pin_digest(const std::string& device, const WantedCard& card) {
  return sha256_hex(device + "\n" + card.card + "\n" + card.pin);
}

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
  for (const char* field : {"request_id", "operator", "timestamp", "signature"})
    if (!j.contains(field) || !j[field].is_string()) {
      reason = std::string("'") + field + "' is missing or not a string";
      return false;
    }
  out.check = j.contains("check");
  if (out.check &&
      (!j["check"].is_boolean() || !j["check"].get<bool>() || j.contains("version") || j.contains("cards"))) {
    reason = "a check is \"check\": true without a version or cards";
    return false;
  }
  out.request_id = j["request_id"].get<std::string>();
  if (!valid_request_id(out.request_id)) {
    reason = "request_id must be 1 to 64 of A-Z a-z 0-9 _ -";
    return false;
  }
  out.op = j["operator"].get<std::string>();
  out.timestamp = j["timestamp"].get<std::string>();
  if (!parse_utc_timestamp(out.timestamp, out.timestamp_ms)) {
    reason = "timestamp must be RFC 3339 in UTC (2026-12-25T09:40:00Z)";
    return false;
  }
  out.signature = j["signature"].get<std::string>();
  if (out.check) {
    out.canonical = canonical_form(j);
    return true;
  }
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
  (void)family;  // KAC is the one family written so far; its record limits follow
  std::set<std::string> seen;
  out.cards.clear();
  for (const auto& c : j["cards"]) {
    const size_t n = out.cards.size() + 1;
    const std::string where = "card " + std::to_string(n) + ": ";
    if (!c.is_object() || !c.contains("card") || !c["card"].is_string()) {
      reason = where + "an object with 'card' (hex) is wanted";
      return false;
    }
    for (const auto& [key, value] : c.items())
      if (key != "card" && key != "pin") {
        reason = where + "unknown field '" + key + "'";
        return false;
      }
    WantedCard w{upper(c["card"].get<std::string>()), ""};
    if (c.contains("pin")) {
      if (!c["pin"].is_string()) {
        reason = where + "'pin' must be a string of digits";
        return false;
      }
      w.pin = c["pin"].get<std::string>();
    }
    const bool hex = !w.card.empty() && w.card.size() % 2 == 0 && std::all_of(w.card.begin(), w.card.end(), hex_digit);
    if (!hex) {
      reason = where + "'card' must be pairs of hexadecimal digits";
      return false;
    }
    if (!std::all_of(w.pin.begin(), w.pin.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      reason = where + "'pin' must be decimal digits";
      return false;
    }
    // The card, ':' and the packed PIN share record bytes 0..13.
    if (w.card.size() / 2 + 1 + (w.pin.size() + 1) / 2 > kCardPart) {
      reason = where + "card and PIN do not fit the controller's card record";
      return false;
    }
    if (!seen.insert(w.card).second) {
      reason = where + "card " + w.card + " is listed twice";
      return false;
    }
    out.cards.push_back(std::move(w));
  }
  out.canonical = canonical_form(j);
  return true;
}

CardPlan plan_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                    const std::vector<WrittenCard>& written) {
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
  for (const auto& w : written)
    if (listed.count(w.card) == 0) plan.deletes.push_back(w.card);
  return plan;
}

struct CardSync::Device {
  const gateway::Device* config = nullptr;
  bool has_list = false;
  std::string request_id, digest;
  int64_t version = 0;
  std::vector<WantedCard> wanted;
  bool planned = false;
  CardPlan plan;
  int64_t written = 0, deleted = 0, left = -1, batches = 0;
  std::map<std::string, int32_t> failed;  // card -> the status of its last attempt
  std::map<std::string, int> attempts;
  bool done = false;
  int64_t next_ms = 0;
  // A read-back check asked for (its request), started (the dump begun), and what came back.
  std::string check_id, check_op;
  bool check_started = false;
  std::vector<uint8_t> check_records;
  bool check_pending() const { return !check_id.empty(); }
  bool busy() const { return check_pending() || (has_list && !done); }
};

CardSync::CardSync(const Config& config, Store& store, CommandDesk& desk, Outbox& outbox)
    : config_(config), store_(store), desk_(desk), outbox_(outbox) {
  for (const auto& channel : config.channels)
    for (const auto& d : channel.devices) {
      if (!card_sync_supported(d.family)) continue;
      auto sync = std::make_unique<Device>();
      sync->config = &d;
      devices_[d.id] = std::move(sync);
    }
  for (const auto& record : store_.card_lists()) {
    auto it = devices_.find(record.device);
    if (it != devices_.end()) load(*it->second, record);
  }
}

CardSync::~CardSync() = default;

void CardSync::load(Device& d, const CardListRecord& record) {
  d.has_list = true;
  d.request_id = record.request_id;
  d.digest = record.digest;
  d.version = record.version;
  d.wanted.clear();
  const auto cards = nlohmann::json::parse(record.cards, nullptr, false);
  if (cards.is_array())
    for (const auto& c : cards) d.wanted.push_back({c.value("card", ""), c.value("pin", "")});
  const auto status = nlohmann::json::parse(record.status, nullptr, false);
  d.written = status.is_object() ? status.value("written", int64_t{0}) : 0;
  d.deleted = status.is_object() ? status.value("deleted", int64_t{0}) : 0;
  d.left =
      status.is_object() && status.contains("left") && status["left"].is_number() ? status["left"].get<int64_t>() : -1;
  d.done = status.is_object() && status.value("done", false);
  d.failed.clear();
  d.attempts.clear();
  if (status.is_object() && status.contains("failed") && status["failed"].is_array())
    for (const auto& f : status["failed"]) d.failed[f.value("card", "")] = f.value("status", 0);
  d.planned = false;
  d.batches = 0;
}

CardSync::Device* CardSync::device_of(const std::string& id) {
  const auto it = devices_.find(id);
  return it == devices_.end() ? nullptr : it->second.get();
}

std::string CardSync::status_topic(const std::string& device) const {
  return "qelta/" + config_.site + "/" + device + "/cards/status";
}

std::string CardSync::status_text(const Device& d, int64_t now_ms) const {
  nlohmann::ordered_json j;
  j["device"] = d.config->id;
  j["version"] = d.version;
  j["request_id"] = d.request_id;
  j["wanted"] = d.wanted.size();
  j["written"] = d.written;
  j["deleted"] = d.deleted;
  j["pending"] = d.planned ? d.plan.writes.size() + d.plan.deletes.size() : 0;
  if (d.left >= 0)
    j["left"] = d.left;
  else
    j["left"] = nullptr;
  j["failed"] = nlohmann::json::array();
  for (const auto& [card, status] : d.failed)
    j["failed"].push_back({{"card", card}, {"status", status}, {"status_name", qeltaStatusName(status)}});
  j["done"] = d.done;
  j["time"] = utc_text(now_ms);
  return j.dump();
}

std::vector<Outgoing> CardSync::statuses() {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<Outgoing> out;
  for (const auto& record : store_.card_lists())
    if (device_of(record.device)) out.push_back({status_topic(record.device), record.status, true});
  return out;
}

nlohmann::ordered_json CardSync::status(const std::string& device) {
  std::lock_guard<std::mutex> g(lock_);
  const Device* d = device_of(device);
  if (d == nullptr || !d->has_list) return nullptr;
  return nlohmann::ordered_json::parse(status_text(*d, now_ms()));
}

std::vector<Outgoing> CardSync::receive(const std::string& device, const std::string& payload, int64_t now_ms) {
  CardListRequest request;
  std::string reason;
  const nlohmann::json fields = nlohmann::json::object();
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
  if (!parse_card_list(payload, d ? d->family : Family::Kac, request, reason)) {
    // The reply goes to the request id when it is one (it names the topic); the audit always.
    const auto j = nlohmann::json::parse(payload, nullptr, false);
    request = CardListRequest{};
    if (j.is_object() && j.contains("request_id") && j["request_id"].is_string() &&
        valid_request_id(j["request_id"].get<std::string>()))
      request.request_id = j["request_id"].get<std::string>();
    if (j.is_object() && j.contains("operator") && j["operator"].is_string() &&
        j["operator"].get<std::string>().size() <= 64)
      request.op = j["operator"].get<std::string>();
    return refuse(reason);
  }
  const Operator* op = config_.find_operator(request.op);
  if (!op) return refuse("unknown operator '" + request.op + "'");
  if (!signature_valid(op->keys, request.canonical, request.signature))
    return refuse("signature does not match the operator's key");
  if (!d) return refuse("unknown device '" + device + "'");
  if (!command_allowed(config_, request.op, "cards", *d))
    return refuse("operator '" + request.op + "' may not send 'cards' to '" + device + "'");
  const int64_t window_ms = static_cast<int64_t>(config_.commands.window_s) * 1000;
  if (request.timestamp_ms < now_ms - window_ms || request.timestamp_ms > now_ms + window_ms)
    return refuse("timestamp outside the window of " + std::to_string(config_.commands.window_s) + " s");

  std::lock_guard<std::mutex> g(lock_);
  Device* sync = device_of(device);
  if (!sync) return refuse(std::string("card lists are not written to family ") + family_name(d->family) + " yet");
  if (request.check) {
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
    return out;
  }
  const std::string digest = request_digest(device, request.canonical);
  if (sync->has_list && request.version == sync->version && digest == sync->digest) {
    // A redelivery: answered again, nothing changes.
    return {desk_.reply(device, request.request_id, "accepted", {{"version", request.version}}, now_ms)};
  }
  if (sync->has_list && request.version <= sync->version)
    return refuse("version " + std::to_string(request.version) + " is not newer than the held version " +
                  std::to_string(sync->version));

  Device next;
  next.config = sync->config;
  next.has_list = true;
  next.request_id = request.request_id;
  next.digest = digest;
  next.version = request.version;
  next.wanted = request.cards;
  const nlohmann::json args = {{"version", request.version}, {"cards", request.cards.size()}};
  std::vector<Outgoing> out;
  out.push_back(desk_.reply(device, request.request_id, "accepted", {{"version", request.version}}, now_ms));
  out.push_back(desk_.audit(device, request.request_id, request.op, "cards", args, "accepted", fields, now_ms));
  CardListRecord record{device,
                        request.request_id,
                        digest,
                        request.version,
                        now_ms,
                        cards_json(request.cards, true).dump(),
                        status_text(next, now_ms)};
  std::string error;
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
  return out;
}

int64_t CardSync::next_due(const Channel& channel, const std::function<bool(const std::string&)>& ready) {
  std::lock_guard<std::mutex> g(lock_);
  int64_t due = INT64_MAX;
  for (const auto& d : channel.devices) {
    const Device* sync = device_of(d.id);
    if (sync && sync->busy() && ready(d.id)) due = std::min(due, sync->next_ms);
  }
  return due;
}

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
  const gateway::Device& dev = *sync->config;
  const std::string& id = dev.id;
  const uint32_t timeout = static_cast<uint32_t>(dev.timeout_ms > 0 ? dev.timeout_ms : channel.timeout_ms);
  if (sync->check_pending()) return check_step(*sync, io, timeout, g, now_ms, clock);
  if (!sync->planned) {
    sync->plan = plan_cards(id, sync->wanted, store_.written_cards(id));
    // Cards that failed often enough wait for the next version.
    std::erase_if(sync->plan.writes, [&](const WantedCard& c) { return sync->failed.count(c.card) != 0; });
    std::erase_if(sync->plan.deletes, [&](const std::string& c) { return sync->failed.count(c) != 0; });
    sync->planned = true;
  }
  const int32_t ch = io.id();
  const int64_t version = sync->version;
  std::string error;
  const auto mark = [&](const std::vector<WrittenCard>& rows, const std::string& cards) {
    error.clear();
    if (!store_.mark_cards(id, rows, status_text(*sync, now_ms), cards, error))
      log_error("card state not stored", {{"device", id}, {"error", error}});
    return error.empty();
  };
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
    const size_t n = std::min(kBulkCards, sync->plan.writes.size());
    const std::vector<WantedCard> batch(sync->plan.writes.begin(), sync->plan.writes.begin() + static_cast<long>(n));
    std::vector<WrittenCard> rows;
    std::vector<std::string> names;
    std::vector<uint8_t> elements(n * kBulkElement, 0);
    for (size_t i = 0; i < n; ++i) {
      rows.push_back({batch[i].card, pin_digest(id, batch[i]), "writing"});
      names.push_back(batch[i].card);
      uint8_t* e = elements.data() + i * kBulkElement;
      const auto card = hex_bytes(batch[i].card);
      put32(e + 8, static_cast<uint32_t>(card.size()));
      std::memcpy(e + 12, card.data(), card.size());
      put32(e + 32, static_cast<uint32_t>(batch[i].pin.size()));
      std::memcpy(e + 36, batch[i].pin.data(), batch[i].pin.size());
    }
    // Marked before the exchange: after a crash these are in doubt and written again.
    if (!mark(rows, "")) return false;
    g.unlock();
    const int32_t status = with_agent_code(ch, dev.agent_code, [&] {
      return kacAddMultiCardEX(dev.address, static_cast<int32_t>(n), elements.data(), ch, timeout);
    });
    g.lock();
    if (sync->version != version) return true;  // a new list came meanwhile: planned again
    if (status == QELTA_OK) {
      for (auto& r : rows) r.state = "written";
      sync->plan.writes.erase(sync->plan.writes.begin(), sync->plan.writes.begin() + static_cast<long>(n));
      sync->written += static_cast<int64_t>(n);
      for (const auto& c : names) sync->attempts.erase(c);
      if (mark(rows, "")) hold_for_test(static_cast<int>(++sync->batches));
    } else {
      failed(names, status);
      mark({}, "");
    }
    touched = n;
  } else if (!sync->plan.deletes.empty()) {
    const std::string card = sync->plan.deletes.front();
    if (!mark({{card, "", "deleting"}}, "")) return false;
    const auto bytes = hex_bytes(card);
    g.unlock();
    const int32_t status = with_agent_code(ch, dev.agent_code, [&] {
      return kacDelCard(dev.address, bytes.data(), static_cast<int32_t>(bytes.size()), ch, timeout);
    });
    g.lock();
    if (sync->version != version) return true;
    if (status == QELTA_OK) {
      sync->plan.deletes.erase(sync->plan.deletes.begin());
      ++sync->deleted;
      sync->attempts.erase(card);
      mark({{card, "", ""}}, "");
    } else {
      failed({card}, status);
      mark({}, "");
    }
  } else {
    // Done: the controller's count tells how many cards it holds that the gateway did not write.
    uint8_t bytes[2] = {};
    int32_t count = 0;
    g.unlock();
    const int32_t status = with_agent_code(ch, dev.agent_code, [&] {
      return kacGetEEData(dev.address, bytes, &count, kCardCountAddress, 2, ch, timeout);
    });
    g.lock();
    if (sync->version != version) return true;
    int64_t ours = 0;
    for (const auto& w : store_.written_cards(id)) ours += w.state == "written";
    sync->left = status == QELTA_OK && count == 2 ? std::max<int64_t>(0, bytes[0] * 256 + bytes[1] - ours) : -1;
    sync->done = true;
    // Every card is written: the PINs leave the store (the written cards keep their digests).
    mark({}, cards_json(sync->wanted, false).dump());
    log_info("card list done", {{"device", id},
                                {"version", std::to_string(version)},
                                {"written", std::to_string(sync->written)},
                                {"deleted", std::to_string(sync->deleted)},
                                {"failed", std::to_string(sync->failed.size())}});
  }
  now_ms = clock.wall_ms();
  sync->next_ms = now_ms + static_cast<int64_t>(touched) * 1000 / config_.commands.cards_per_second;
  outbox_.push({{status_topic(id), status_text(*sync, now_ms), true}});
  return true;
}

namespace {

constexpr size_t kRecord = 16;
constexpr int32_t kDumpReply = 1024;
constexpr size_t kDumpLeastBlock = 6;  // a shorter block ends the dump

// The block bytes of a dump reply of n bytes: after three payload bytes at 13 (short form, the
// length byte at 9 not zero) or 15 (long form), the CRC and end byte after them.
std::pair<size_t, size_t> dump_block(const uint8_t* reply, size_t n) {
  const uint8_t length = reply[9];
  const size_t offset = length != 0 ? 13 : 15;
  const size_t available = n >= offset + 3 ? n - 3 - offset : 0;
  const size_t count = length != 0 ? std::min<size_t>(length >= 3 ? length - 3u : 0u, available) : available;
  return {offset, count};
}

// The PIN digits packed after the ':' up to the 0xFF fill (a last odd digit stored as dF).
std::string unpacked_pin(const uint8_t* from, const uint8_t* end) {
  while (end > from && *(end - 1) == 0xFF) --end;
  std::string pin = hex_text(from, static_cast<size_t>(end - from));
  if (!pin.empty() && pin.back() == 'F') pin.pop_back();
  return pin;
}

}  // namespace

nlohmann::json compare_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                             const std::vector<WrittenCard>& written, const std::vector<uint8_t>& records) {
  std::map<std::string, const WantedCard*> listed;
  for (const auto& c : wanted) listed[c.card] = &c;
  std::map<std::string, std::string> digests;  // of the cards the gateway wrote
  for (const auto& w : written)
    if (w.state == "written") digests[w.card] = w.pin_digest;
  std::set<std::string> seen;
  nlohmann::json extra = nlohmann::json::array(), differs = nlohmann::json::array();
  for (size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
    const uint8_t* r = records.data() + at;
    // The card is the bytes before a ':'; a card byte may itself be ':', so a listed card wins.
    std::string card;
    size_t colon = kCardPart;
    for (size_t i = 1; i < kCardPart; ++i) {
      if (r[i] != ':') continue;
      const std::string candidate = hex_text(r, i);
      if (colon == kCardPart || listed.count(candidate) != 0) {
        card = candidate;
        colon = i;
      }
      if (listed.count(candidate) != 0) break;
    }
    if (colon == kCardPart) continue;  // not a card record
    const auto it = listed.find(card);
    if (it == listed.end()) {
      extra.push_back(card);
      continue;
    }
    seen.insert(card);
    const WantedCard held{card, unpacked_pin(r + colon + 1, r + kCardPart)};
    const auto digest = digests.find(card);
    const bool same = it->second->pin.empty() && digest != digests.end() ? digest->second == pin_digest(device, held)
                                                                         : it->second->pin == held.pin;
    if (!same) differs.push_back(card);
  }
  nlohmann::json missing = nlohmann::json::array();
  for (const auto& c : wanted)
    if (seen.count(c.card) == 0) missing.push_back(c.card);
  return {{"matching", seen.size() - differs.size()}, {"missing", missing}, {"pin_differs", differs}, {"extra", extra}};
}

bool CardSync::check_step(Device& d, ChannelIo& io, uint32_t timeout, std::unique_lock<std::mutex>& g, int64_t& now_ms,
                          Clock& clock) {
  const gateway::Device& dev = *d.config;
  const int32_t ch = io.id();
  uint8_t reply[kDumpReply + 1] = {};
  int32_t n = 0;
  const uint8_t start[] = {0x01, 0x01}, next[] = {0x02};  // start a legal-card dump; the next block
  const bool starting = !d.check_started;
  g.unlock();
  const int32_t status = starting ? kacDump460(dev.address, ch, start, 2, reply, &n, 0, timeout)
                                  : kacDump460(dev.address, ch, next, 1, reply, &n, 0, timeout);
  g.lock();
  now_ms = clock.wall_ms();
  size_t touched = 1;
  bool finished = status != QELTA_OK;
  if (status == QELTA_OK && starting) {
    d.check_started = true;
  } else if (status == QELTA_OK) {
    const auto [offset, count] = dump_block(reply, static_cast<size_t>(std::max(n, 0)));
    if (count < kDumpLeastBlock) {
      finished = true;
    } else {
      d.check_records.insert(d.check_records.end(), reply + offset, reply + offset + count);
      touched = count / kRecord;
    }
  } else {
    io.drain(50, timeout);
  }
  if (finished) {
    nlohmann::json result = nlohmann::json::object();
    if (status == QELTA_OK) result = compare_cards(dev.id, d.wanted, store_.written_cards(dev.id), d.check_records);
    nlohmann::json extra = status_json(status, Family::Kac);
    const std::string state = status == QELTA_OK ? "done" : "failed";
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
    d.check_id.clear();
    d.check_records.clear();
  }
  d.next_ms = now_ms + static_cast<int64_t>(touched) * 1000 / config_.commands.cards_per_second;
  return true;
}

}  // namespace qelta::gateway
