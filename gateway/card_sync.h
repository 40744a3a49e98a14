// Card lists kept in sync: an operator publishes a device's whole wanted card list, signed like a
// command (rule `cards`), on qelta/<site>/<device>/cards; the gateway keeps the latest accepted
// version in its store and, between two polls of the device's channel and at a bounded rate,
// writes only the difference between that list and what it last wrote to the controller (the
// bulk write where the family has one). A card leaves a controller only when the gateway wrote it
// there and the new list lacks it; cards it never wrote are left and counted. Progress and outcome
// are a retained document on qelta/<site>/<device>/cards/status.
//
// A list request: {"request_id", "operator", "version" (a positive integer), "cards": [{"card":
// hex, and where the family has them "pin": digits, "kind": an integer, "valid_until":
// "YYYY-MM-DDThh:mm", "floors": [floor numbers]}, ...], "timestamp", "signature"}, signed over its canonical form as a
// command is. What each family takes and writes is its row in card_writers.h. A PIN is never logged, published or put
// in the audit; the store holds it only until its card is written (then a digest of card and PIN stands for it).
//
// Writes survive restarts without being sent twice: a batch is marked `writing` in the store
// before its exchange and `written` after it, in one transaction each. A batch still `writing`
// at a start is written again: the controller replaces a card it holds by the same record, so
// the list ends the same, but those cards (one batch at most) go over the bus twice.
// A delete is marked `deleting` before its exchange; one sent again after a crash (or after a
// reply that never came) whose answer is that the controller lacks the card has reached its
// goal and counts as deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "card_writers.h"
#include "clock.h"
#include "command_desk.h"
#include "command_link.h"
#include "command_request.h"
#include "config.h"
#include "devices.h"
#include "store.h"

namespace qelta::gateway {

constexpr size_t kMaxCardListBytes = 4 * 1024 * 1024;
constexpr size_t kMaxCardsPerList = 65535;  // the controller's card count is 16 bits

// Parses a list request and checks its form (not its signature); false with the reason. A
// request with "check": true (and no version or cards) asks for the read-back check instead: the
// controller's cards read back (the legal-card dump, one block between two polls) and compared
// with the held list, the differences in the reply, nothing written.
struct CardListRequest : SignedFields {
  int64_t version = 0;
  std::vector<WantedCard> cards;
  bool check = false;
};
bool parse_card_list(const std::string& payload, Family family, CardListRequest& out, std::string& reason);

// A card list file, one card a line: "card[,pin]" (card in hex); blank lines and lines starting
// with '#' are skipped. A first line starting with "card" names the columns instead: "card"
// first, then any of "pin", "kind" (an integer), "valid_until" and "floors" (floor numbers
// separated by spaces). The `cards` array of a list request.
bool card_csv(const std::string& text, nlohmann::json& cards, std::string& reason);

// What reconciling a device needs to do: the cards to write (new, changed, or in doubt after a
// crash) and the gateway's own cards the list no longer has, which are deleted (`deletes`,
// `in_doubt` those whose delete was sent before and not confirmed) or, for a family without a
// delete, stay on the controller (`kept`).
struct CardPlan {
  std::vector<WantedCard> writes;
  std::vector<std::string> deletes;
  std::set<std::string> in_doubt;
  std::vector<std::string> kept;
};
CardPlan plan_cards(const std::string& device, const std::vector<WantedCard>& wanted,
                    const std::vector<WrittenCard>& written, bool can_delete = true);

class CardSync {
 public:
  // Loads the lists the store holds. `desk` makes the replies and audit entries.
  CardSync(const Config& config, Store& store, CommandDesk& desk, Outbox& outbox);
  ~CardSync();

  // Called, outside the lock, after a list or a check for one of the channel's devices was
  // accepted (the channel worker's wake-up, so that it comes to the list before the next poll).
  // Null takes it back.
  void on_accept(const Channel& channel, std::function<void()> wake);

  // A list arrived (the link's thread): judged, stored and audited; the reply and audit to publish.
  std::vector<Outgoing> receive(const std::string& device, const std::string& payload, int64_t now_ms);

  // Between two polls of the channel (its worker): one exchange for one device of the channel
  // whose list is not done and whose rate allows it. True when it touched the bus.
  // The rate counts from the end of the exchange.
  bool step(const Channel& channel, ChannelIo& io, Clock& clock,
            const std::function<bool(const std::string& device)>& ready);
  // When the next step of the channel is due (ms since the epoch); INT64_MAX when none is.
  int64_t next_due(const Channel& channel, const std::function<bool(const std::string& device)>& ready);

  std::string status_topic(const std::string& device) const;
  // The statuses of the lists the store holds, for publishing at start.
  std::vector<Outgoing> statuses();
  // One device's list status (the document of its status topic, as of now); null when it has no list.
  nlohmann::ordered_json status(const std::string& device);

 private:
  struct Device;
  Device* device_of(const std::string& id);
  bool check_step(Device& d, ChannelIo& io, uint32_t timeout, std::unique_lock<std::mutex>& g, int64_t& now_ms,
                  Clock& clock);
  void load(Device& d, const CardListRecord& record);
  std::string status_text(const Device& d, int64_t now_ms) const;

  const Config& config_;
  Store& store_;
  CommandDesk& desk_;
  Outbox& outbox_;
  std::mutex lock_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
  std::map<std::string, std::function<void()>> wakes_;  // by device
};

}  // namespace qelta::gateway
