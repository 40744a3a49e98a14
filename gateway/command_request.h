// A command request as an operator sends it on qelta/<site>/<device>/command: one JSON object
// with request_id, operator, command, args, timestamp and signature. The signature is the
// lowercase hex HMAC-SHA256, with one of the operator's keys, over the canonical form: the
// request without `signature`, keys sorted by their UTF-8 bytes, no whitespace, strings as UTF-8
// with only '"', '\' and control characters escaped (\b \f \n \r \t, others \u00xx). Argument
// values are strings, integers or booleans, so that every language writes the same bytes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace qelta::gateway {

constexpr size_t kMaxRequestBytes = 16384;

// What every signed request carries (a command, a card list), beside its own fields.
struct SignedFields {
  std::string request_id;
  std::string op;  // the operator
  std::string timestamp;
  int64_t timestamp_ms = 0;
  std::string signature;
  std::string canonical;  // the bytes the signature covers
};

struct CommandRequest : SignedFields {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

// Parses and checks the form of a request; false with `reason` (a text for the reply) when it
// is refused. Nothing is trusted before the signature is checked.
bool parse_request(const std::string& payload, CommandRequest& out, std::string& reason);

// Parses a signed request (a command, a card list) as one JSON object. A key given twice could be
// read two ways, the signer's and ours, so it is refused like a document that is no object.
bool parse_signed_object(const std::string& payload, nlohmann::json& out, std::string& reason);

// Checks the form of the signed fields of a request object (request_id, operator, timestamp,
// signature) and takes them with the canonical form; false with `reason` when one is refused.
bool parse_signed_fields(const nlohmann::json& request, SignedFields& out, std::string& reason);

// The request id and operator of a refused request, where they have their form, so that its
// reply reaches the request's topic and its audit entry names who sent it.
SignedFields reply_fields(const std::string& payload);

// The canonical form of a request object (its `signature` left out).
std::string canonical_form(const nlohmann::json& request);

// "2026-12-25T09:40:00Z" or with a fraction ("...00.25Z"): ms since the epoch; false for
// anything else (a zone other than Z, a field out of range).
bool parse_utc_timestamp(const std::string& text, int64_t& ms);

// Lowercase hex HMAC-SHA256 of the bytes with the key, and SHA-256 of the bytes.
std::string hmac_sha256_hex(const std::string& key, const std::string& bytes);
std::string sha256_hex(const std::string& bytes);
// Whether the signature is that of the bytes under one of the keys; compares in constant time.
bool signature_valid(const std::vector<std::string>& keys, const std::string& bytes, const std::string& signature);

// Whether a text may be a request id: 1 to 64 of [A-Za-z0-9_-] (it becomes part of a topic).
bool valid_request_id(const std::string& id);

}  // namespace qelta::gateway
