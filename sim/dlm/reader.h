// A simulated DLM reader: answers DLM requests addressed to it on a serial bus or a TCP link.
// It keeps its settings, the 57MF enrolment state and a buffer of card reads and events that it
// reports when polled and drops only as the host acknowledges them, oldest first.
//
// Reply frame, as this reader builds it: 24 00 addr 00 kind command status 00 L aux data 03
// CRC (low byte first); L = data bytes + 1, aux is the record count in poll replies.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/link/stream.h"

namespace qelta::sim::dlm {

class Reader {
 public:
  struct Request {
    uint8_t kind;  // 00 read, 01 write, 10 poll, 11 restart
    uint8_t command;
    std::vector<uint8_t> data;
  };

  explicit Reader(uint8_t address = 1);

  // Serves one link until it closes; the reader must outlive the server that runs it.
  Session session();

  // Buffered records, reported in this order. Card subtypes 01, 02 and 05 carry their bytes
  // (at most 20); other subtypes carry two bytes of their own.
  void add_event(uint16_t value);
  void add_card(uint8_t subtype, const std::vector<uint8_t>& card);
  // A record of any shape, sent as given after the three leading bytes.
  void add_raw_record(const std::vector<uint8_t>& body);
  size_t pending() const;
  void set_records_per_poll(int count);

  // Misbehaviour: replies written in pieces (cuts as offsets, gap_ms apart; empty cuts stop it),
  // the next `replies` replies sent with a wrong CRC or with the given status byte.
  void split_replies(const std::vector<size_t>& cuts, int gap_ms);
  void corrupt_crc(int replies);
  void answer_status(uint8_t status, int replies);

  // What the reader saw and holds.
  std::vector<Request> requests() const;
  void clear_requests();
  uint8_t address() const;
  uint8_t led() const;
  uint8_t buzzer() const;
  int restarts() const;
  std::vector<uint8_t> card_parameters() const;    // the 10 bytes last set
  std::vector<uint8_t> finger_parameters() const;  // the 8 bytes last set
  std::vector<uint8_t> pass_through() const;       // the last serial pass-through line
  std::vector<uint8_t> release_code() const;       // 10 bytes

 private:
  struct Reply {
    std::vector<uint8_t> frame;
    std::vector<size_t> cuts;
    int gap_ms = 0;
  };
  bool answer(const uint8_t* request, size_t length, Reply& reply);
  std::vector<uint8_t> handle(const Request& r, uint8_t& status, uint8_t& aux);
  std::vector<uint8_t> handle_read(uint8_t command, uint8_t& status);
  std::vector<uint8_t> handle_write(const Request& r, uint8_t& status);
  std::vector<uint8_t> poll(uint8_t& count);
  std::vector<uint8_t> parameter_block() const;
  void push_record(std::vector<uint8_t> body);

  mutable std::mutex lock_;
  uint8_t address_;
  uint8_t status_[2] = {0x00, 0x00};
  uint8_t release_code_[10] = {};
  uint8_t led_ = 0, buzzer_ = 0, duplex_time_ = 5, security_ = 3;
  std::vector<uint8_t> card_parameters_;
  std::vector<uint8_t> finger_parameters_;
  std::vector<uint8_t> pass_through_;
  int scans_ = 0;  // 57MF enrolment: 0 none, 1 first scan taken, 2 template ready
  std::vector<uint8_t> template_;
  std::deque<std::vector<uint8_t>> records_;
  size_t reported_ = 0;  // records of the last poll not yet acknowledged
  uint16_t sequence_ = 0;
  int records_per_poll_ = 8;
  int restarts_ = 0;
  std::vector<size_t> cuts_;
  int gap_ms_ = 0;
  int corrupt_ = 0;
  int forced_replies_ = 0;
  uint8_t forced_status_ = 0;
  std::vector<Request> requests_;
};

}  // namespace qelta::sim::dlm
