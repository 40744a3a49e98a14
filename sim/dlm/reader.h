// A simulated DLM reader: answers DLM requests addressed to it on a serial bus or a TCP link.
// It keeps its settings, the 57MF enrolment state and a buffer of card reads and events that it
// reports when polled and drops only as the host acknowledges them, oldest first. Each request
// runs through the reader's command table, keyed by request kind and command byte.
//
// Reply frame, as this reader builds it: 24 00 addr 00 kind command status 00 L aux data 03
// CRC (low byte first); L = data bytes + 1, aux is the record count in poll replies.
//
// A reader may carry an RF-SIM module: frames that start with 02 on the same line are handed to
// it, and so is the serial pass-through (write 3A) when it carries such a frame; a read 3A then
// answers what the module replied.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/link/fault.h"
#include "sim/link/request_log.h"
#include "sim/link/serve.h"
#include "sim/link/stream.h"

namespace qelta::sim::dlm {

constexpr uint8_t kReadRequest = 0x00, kWriteRequest = 0x01, kPollRequest = 0x10, kRestartRequest = 0x11;

class Reader {
 public:
  struct Request {
    uint8_t kind;  // 00 read, 01 write, 10 poll, 11 restart
    uint8_t command;
    std::vector<uint8_t> data;
  };
  // What a handler answers: the status byte, the reply data and the byte after the length.
  struct Reply {
    uint8_t status = 0x00;
    std::vector<uint8_t> data;
    uint8_t aux = 0x00;
  };
  // Runs with the reader's lock held.
  using Handler = std::function<Reply(Reader&, const Request&)>;
  // The RF-SIM module: one RF-SIM request frame in, its reply frame out (empty: no answer). It
  // applies the fault's status and check-byte parts to the frame it builds.
  using RfsimModule = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& frame, const Fault& fault)>;

  explicit Reader(uint8_t address = 1);

  // Serves one link until it closes; the reader must outlive the server that runs it.
  Session session();

  // Command table. Replaces an earlier entry for the kind and command and returns it.
  Handler on(uint8_t kind, uint8_t command, Handler handler);
  void attach_rfsim(RfsimModule module);

  // Buffered records, reported in this order. Card subtypes 01, 02 and 05 carry their bytes
  // (at most 20); other subtypes carry two bytes of their own.
  void add_event(uint16_t value);
  void add_card(uint8_t subtype, const std::vector<uint8_t>& card);
  // A record of any shape, sent as given after the three leading bytes.
  void add_raw_record(const std::vector<uint8_t>& body);
  size_t pending() const;
  void set_records_per_poll(int count);

  // Misbehaviour: each queued fault is spent on one reply, first queued first (the status
  // byte, a damaged CRC, a length byte claiming 254 data bytes, stray bytes, pieces, silence).
  void add_fault(const Fault& fault);

  // What the reader saw and holds.
  std::vector<Request> requests() const;
  // How many older requests the log dropped to keep its limit.
  size_t requests_dropped() const { return requests_.dropped(); }
  void clear_requests();
  uint8_t address() const;
  uint8_t led() const;
  uint8_t buzzer() const;
  int restarts() const;
  std::vector<uint8_t> card_parameters() const;    // the 10 bytes last set
  std::vector<uint8_t> finger_parameters() const;  // the 8 bytes last set
  std::vector<uint8_t> pass_through() const;       // the last serial pass-through line
  std::vector<uint8_t> release_code() const;       // 10 bytes
  uint8_t rfsim_mode() const;                      // command 3F
  std::vector<uint8_t> rfsim_parameters() const;   // command 41: the mode and 32 bytes

 private:
  void install_commands();
  // The reply to a whole DLM request (empty: not for this reader).
  std::vector<uint8_t> answer(const uint8_t* request, size_t length, const Fault& fault);
  std::vector<uint8_t> answer_rfsim(const std::vector<uint8_t>& frame, const Fault& fault);
  Sizing size_request(std::span<const uint8_t> in) const;
  Reply poll();
  Reply pass_through_write(const Request& r);
  std::vector<uint8_t> parameter_block() const;
  void push_record(std::vector<uint8_t> body);

  mutable std::recursive_mutex lock_;  // handlers may call the locking accessors
  std::map<uint16_t, Handler> handlers_;
  FaultQueue faults_;
  RfsimModule rfsim_;
  std::vector<uint8_t> rfsim_answer_;  // what the module answered to the last pass-through
  uint8_t address_;
  uint8_t status_[2] = {0x00, 0x00};
  uint8_t release_code_[10] = {};
  uint8_t led_ = 0, buzzer_ = 0, duplex_time_ = 5, security_ = 3;
  std::vector<uint8_t> card_parameters_;
  std::vector<uint8_t> finger_parameters_;
  std::vector<uint8_t> pass_through_;
  uint8_t rfsim_mode_ = 0;
  std::vector<uint8_t> rfsim_parameters_;
  int scans_ = 0;  // 57MF enrolment: 0 none, 1 first scan taken, 2 template ready
  std::vector<uint8_t> template_;
  std::deque<std::vector<uint8_t>> records_;
  size_t reported_ = 0;  // records of the last poll not yet acknowledged
  uint16_t sequence_ = 0;
  int records_per_poll_ = 8;
  int restarts_ = 0;
  RequestLog<Request> requests_;
};

}  // namespace qelta::sim::dlm
