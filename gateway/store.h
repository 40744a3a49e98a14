// The local event store: an SQLite database in WAL mode. A worker appends the events of one poll
// in one transaction before it polls that device again; the sinks read what follows their
// cursor and move it once a batch is delivered, so an event survives restarts of the gateway and
// outages of a broker until every sink has it.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "clock.h"
#include "config.h"
#include "devices.h"

namespace qelta::gateway {

struct StoredEvent {
  int64_t seq = 0;
  std::string device;
  std::string doc;  // the JSON document, one line
};

// Where an event came from, as the document names it.
struct Origin {
  std::string gateway, site, device, family, channel;
  int address = 0;
};

// One command request as the store keeps it. `state` is received (stored, not yet sent),
// running (handed to the device), or the outcome: done, failed, refused, expired, unknown (it was
// running when the gateway stopped, so whether the device acted is not known). `request` holds the
// signed request only while it waits to run (it may carry a PIN); `reply` is the last reply sent.
struct CommandRecord {
  std::string request_id, digest, op, device, command, state;
  int64_t received_ms = 0, expires_ms = 0;
  std::string request, reply;
};

// A device's wanted card list as the store keeps it (see card_sync.h): the latest accepted
// version, its cards as a JSON array (PINs only until the list is done), and its status document.
struct CardListRecord {
  std::string device, request_id, digest;
  int64_t version = 0, received_ms = 0;
  std::string cards, status;
};

// A card the gateway wrote to a controller. `state`: writing (marked before the exchange),
// written (after it succeeded), deleting (marked before its delete).
struct WrittenCard {
  std::string card, pin_digest, state;
};

class Store {
 public:
  // Opens (creating when missing) the database at `path`; nullptr and `error` on failure.
  static std::unique_ptr<Store> open(const std::string& path, bool sync_full, std::string& error);
  // Opens an existing store for queries only (after, seq_before_time, last_seq, cursor, depth):
  // nothing is created or written, and a missing file or one that holds no store is refused.
  static std::unique_ptr<Store> open_read_only(const std::string& path, std::string& error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Stores the events of one poll in one transaction and gives each the next sequence number.
  // An event that its device keeps until it is acknowledged (Event::acknowledgement) is also
  // marked unacknowledged in the same transaction. False (nothing stored, `error` set) when the
  // database refused.
  // `first_seq` (may be null) receives the first event's number; the others follow it.
  bool append(const Origin& origin, const std::vector<Event>& events, int64_t host_ms, std::string& error,
              int64_t* first_seq = nullptr);

  std::vector<StoredEvent> after(int64_t seq, int limit);
  // Newest first: events with since < seq < before (before 0: no upper bound), of one device and
  // one card when those are not empty, at most `limit`.
  std::vector<StoredEvent> newest(int64_t since, int64_t before, const std::string& device, const std::string& card,
                                  int limit);
  // The first sequence number stored at or after the host time (ms since the epoch), less one.
  int64_t seq_before_time(int64_t host_ms);
  int64_t last_seq();
  int64_t cursor(const std::string& sink);
  bool set_cursor(const std::string& sink, int64_t seq);
  // Events after the cursor of the sink.
  int64_t depth(const std::string& sink);
  // Deletes events that every named sink has and that are older than the host time.
  int64_t prune(const std::vector<std::string>& sinks, int64_t older_than_ms);
  // Waits until an event after `seq` is stored or the time passes.
  void wait_after(int64_t seq, int timeout_ms);
  void wake();

  // Events stored but not yet marked acknowledged to their device, oldest first: after a crash,
  // what the device may still hold. `identity` is the event's content (identity()).
  struct Unacknowledged {
    int64_t seq;
    std::string identity;
    bool telling = false;  // its acknowledgement was about to be sent: the device may have heard it
  };
  std::vector<Unacknowledged> unacknowledged(const std::string& device);
  // The acknowledgement of this event is about to be sent.
  bool telling(int64_t seq);
  // The device has been told that the event is stored.
  bool mark_acknowledged(int64_t seq);
  // What tells two events of one device apart, as far as their content goes.
  static std::string identity(const Event& event);
  // Commands. A record is written (and flushed) before its command reaches the device; false
  // when the request id is already taken or the database refused (`error` says which).
  // `audit` (when not empty) is the audit entry written in the same transaction (one flush).
  bool add_command(const CommandRecord& record, const std::string& audit, std::string& error);
  bool find_command(const std::string& request_id, CommandRecord& out);
  bool set_command_state(const std::string& request_id, const std::string& state, const std::string& reply,
                         const std::string& audit, int64_t host_ms, std::string& error);
  // Records in that state, oldest first.
  std::vector<CommandRecord> commands_in_state(const std::string& state);
  // The audit log: documents in the order they were written.
  bool add_audit(const std::string& doc, int64_t host_ms, std::string& error);
  std::vector<StoredEvent> audit_after(int64_t host_ms, int64_t seq, int limit);
  // Drops audit entries and finished commands older than the time, a command's record only once
  // its request is past the timestamp window at `now_ms`; the count dropped.
  int64_t prune_commands(int64_t older_than_ms, int64_t now_ms);
  const std::string& id() const { return id_; }

  // Card lists. The list with the audit entry of its acceptance, in one transaction.
  bool put_card_list(const CardListRecord& record, const std::string& audit, std::string& error);
  bool find_card_list(const std::string& device, CardListRecord& out);
  std::vector<CardListRecord> card_lists();
  // Sets (or, with an empty state, drops) the rows of the written cards of a device, the list's
  // status (and, when not empty, its cards) in one transaction.
  bool mark_cards(const std::string& device, const std::vector<WrittenCard>& rows, const std::string& status,
                  const std::string& cards, std::string& error);
  std::vector<WrittenCard> written_cards(const std::string& device);

  // The document of one event (what sinks publish); also used by tests.
  static std::string document(const Origin& origin, const Event& event, const std::string& key, int64_t seq,
                              int64_t host_ms);

 private:
  explicit Store(sqlite3* db);
  // The highest sequence number handed out, also where pruning removed it (on `db`).
  static int64_t highest_seq(sqlite3* db);
  bool exec(const char* sql, std::string& error);
  bool insert_command(const CommandRecord& record, std::string& error);  // lock_ held
  struct Append;
  // Writes the appends of a batch in one transaction (lock_ held).
  bool commit(std::vector<std::shared_ptr<Append>>& batch, std::string& error);

  // Appends from many workers wait here; one of them commits all that are waiting in one
  // transaction (one flush to disk for many polls).
  std::mutex queue_lock_;
  std::condition_variable committed_;
  std::vector<std::shared_ptr<Append>> queue_;
  bool committing_ = false;

  std::mutex lock_;  // the writing connection
  sqlite3* db_ = nullptr;
  // Sinks and queries read on a connection of their own, so that they never wait for a commit's
  // flush (write-ahead logging lets readers go on while a writer commits).
  std::mutex read_lock_;
  sqlite3* reader_ = nullptr;
  std::mutex wait_lock_;
  std::condition_variable appended_;
  std::atomic<int64_t> last_seq_{0};
  std::string id_;
};

// Host time texts: "2026-12-25T09:40:00.123Z".
std::string utc_text(int64_t ms);
// Parses "--since": a sequence number, a UTC time "YYYY-MM-DDThh:mm:ss[Z]" (or with a space), or
// an age "90s", "15m", "2h", "7d". Returns false for anything else.
struct Since {
  bool by_seq = false;
  int64_t value = 0;  // seq, or host ms
};
bool parse_since(const std::string& text, int64_t now, Since& out);

}  // namespace qelta::gateway
