// A simulated RF-SIM card in the field of a card reader. The reader part takes RF-SIM request
// frames (02 00 P payload XOR 03), activates and deactivates the card and passes APDUs to it;
// the card runs each APDU through its instruction table and answers its response and status
// words. It is reached directly on the reader's line or through a DLM reader's serial
// pass-through (insert_into).
//
// The card holds three applications: the main one (file 1A, 93 bytes, with the card number
// fields at 0x14 and 0x18; its card key guards secure messaging and key loading), a second one
// (file 15) and the NM application (files 16, 17, 18 and keys 1 to 3; key 1 guards its secure
// messaging). Commands with secure messaging must follow a GET CHALLENGE and carry a MAC chained
// to that challenge: a command without a fresh challenge is refused with 69 82, a wrong MAC with
// 69 88; either way the challenge is spent. WRITE KEY deciphers and stores the new key.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/dlm/card_crypto.h"
#include "sim/dlm/reader.h"
#include "sim/link/fault.h"

namespace qelta::sim::dlm {

class RfsimCard {
 public:
  // A card as it leaves the factory: every key set to the transport key.
  explicit RfsimCard(const CardKey& transport_key, uint32_t serial = 12345);
  RfsimCard(const RfsimCard&) = delete;
  RfsimCard& operator=(const RfsimCard&) = delete;

  // Makes the card the RF-SIM module of the reader (its line and its pass-through).
  void insert_into(Reader& reader);
  // One RF-SIM request frame in, the reader's reply frame out.
  std::vector<uint8_t> answer(const std::vector<uint8_t>& frame, const Fault& fault);

  struct Exchange {
    std::vector<uint8_t> apdu;
    uint16_t status_words;
  };
  std::vector<Exchange> exchanges() const;  // every APDU the card answered, in order
  void clear_exchanges();
  void set_in_field(bool present);
  std::vector<uint8_t> file(uint8_t short_id) const;
  void set_file(uint8_t short_id, const std::vector<uint8_t>& content);
  CardKey card_key() const;
  CardKey nm_key(int number) const;  // 1..3

 private:
  enum class Application { None, Main, Second, Nm };
  struct Apdu {
    uint8_t cla, ins, p1, p2;
    std::vector<uint8_t> data;  // Lc bytes
    std::optional<size_t> le;   // 0 stands for "all"
  };
  struct Response {
    uint16_t sw = 0x9000;
    std::vector<uint8_t> data;
  };
  using Instruction = Response (RfsimCard::*)(const Apdu&);

  std::vector<uint8_t> run_apdu(const std::vector<uint8_t>& bytes);
  Response select(const Apdu& a);
  Response read_binary(const Apdu& a);
  Response update_binary(const Apdu& a);
  Response get_challenge(const Apdu& a);
  Response write_key(const Apdu& a);
  // The secure messaging check: the MAC over `covered` and the key of the application.
  uint16_t check_mac(const std::vector<uint8_t>& covered, const uint8_t* mac,
                     const std::optional<std::array<uint8_t, 4>>& challenge) const;
  std::vector<uint8_t>* find_file(uint8_t short_id);

  mutable std::mutex lock_;
  std::map<uint8_t, Instruction> instructions_;
  bool in_field_ = true, active_ = false;
  Application application_ = Application::None;
  uint32_t serial_;
  CardKey card_key_;
  std::array<CardKey, 3> nm_keys_;
  std::optional<std::array<uint8_t, 4>> challenge_;
  std::map<uint8_t, std::vector<uint8_t>> files_;  // by short identifier (each in one application)
  std::vector<Exchange> exchanges_;
};

}  // namespace qelta::sim::dlm
