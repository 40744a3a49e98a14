/*
 * Turns the bytes of a signed request into checked fields, and computes the hashes that prove who
 * signed it. parse_request goes from cheap to detailed: size, JSON, unknown fields, the signed
 * fields, then command and args, stopping at the first fault with a reason. The parsers check form
 * only; the caller must pass `canonical` and `signature` to signature_valid before acting on a
 * request. reply_fields is a separate, lenient reading for requests that were refused. The
 * functions keep no state between calls.
 */
#include "command_request.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <ctime>
#include <set>

namespace qelta::gateway {

namespace {

// Spelled out as ASCII ranges so that the locale plays no part. It leaves out '/', '+' and '#',
// which have a meaning in MQTT topics.
bool id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool operator_name(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!id_char(c) && c != '.') return false;
  return true;
}

// Uppercase is refused because signature_valid compares the text byte by byte with lowercase hex.
bool lower_hex(const std::string& s, size_t size) {
  if (s.size() != size) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Gives -1 for a non-digit or a position past the end; the range checks in parse_utc_timestamp all
// refuse that value.
int digits(const std::string& s, size_t at, size_t count) {
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// 2000 and 2024 are leap years, 2100 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool valid_request_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!id_char(c)) return false;
  return true;
}

// The length is tested first, which makes the fixed positions readable: 20 characters is a time
// without a fraction, 30 one with nine fraction digits. `ms` is written only on success.
bool parse_utc_timestamp(const std::string& t, int64_t& ms) {
  // YYYY-MM-DDThh:mm:ss[.f...]Z
  if (t.size() < 20 || t.size() > 30 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t.back() != 'Z')
    return false;
  const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  // A leap second (:60) is refused too.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0)) return false;
  int fraction_ms = 0;
  const size_t end = t.size() - 1;
  if (end > 19) {
    // `end` is the place of the Z, so 20 means a point with no digit after it.
    if (t[19] != '.' || end == 20) return false;
    for (size_t i = 20; i < end; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      // The first three digits count as hundreds, tens and ones: .25 gives 200 + 50 = 250 ms.
      // Later digits are checked but cut off, so .1239 gives 123.
      if (i < 23) fraction_ms += (t[i] - '0') * (i == 20 ? 100 : i == 21 ? 10 : 1);
    }
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
  ms = static_cast<int64_t>(timegm(&tm)) * 1000 + fraction_ms;
  return true;
}

// Expects an object, as erase by key throws on other types. The strict handler also throws on text
// that is not UTF-8, which a document from parse_signed_object can't contain.
std::string canonical_form(const nlohmann::json& request) {
  nlohmann::json copy = request;
  copy.erase("signature");
  // nlohmann's objects keep their keys sorted by byte; dump() without indent writes no
  // whitespace and, without ensure_ascii, UTF-8 as it is.
  return copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

namespace {

std::string lower_hex(const unsigned char* bytes, unsigned int size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

}  // namespace

// An empty result means that OpenSSL failed; signature_valid never takes it for a match.
std::string hmac_sha256_hex(const std::string& key, const std::string& bytes) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(bytes.data()),
           bytes.size(), mac, &size) == nullptr)
    return {};
  return lower_hex(mac, size);
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  return lower_hex(digest, size);
}

// With no keys the answer is false. The sizes are compared first because CRYPTO_memcmp reads the
// same number of bytes from both sides.
bool signature_valid(const std::vector<std::string>& keys, const std::string& bytes, const std::string& signature) {
  bool valid = false;
  for (const auto& key : keys) {
    const std::string expected = hmac_sha256_hex(key, bytes);
    // Every key is tried, so the time taken does not tell which one matched.
    valid |= expected.size() == signature.size() && !expected.empty() &&
             CRYPTO_memcmp(expected.data(), signature.data(), expected.size()) == 0;
  }
  return valid;
}

bool parse_signed_object(const std::string& payload, nlohmann::json& out, std::string& reason) {
  // One set of keys per object still open, so a name may recur in different objects:
  // {"a":{"x":1},"b":{"x":2}} passes, while {"a":1,"a":2} sets `duplicate`. The parsed result
  // alone would not show that a key had been repeated.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  const auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) open_objects.emplace_back();
    if (event == E::object_end && !open_objects.empty()) open_objects.pop_back();
    if (event == E::key && !open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    // True keeps the value; false would drop it from the parsed document.
    return true;
  };
  // The last argument turns exceptions off, so a malformed payload comes back as a discarded
  // value.
  nlohmann::json j = nlohmann::json::parse(payload, watch, false);
  if (j.is_discarded()) {
    reason = "not a JSON document in UTF-8";
    return false;
  }
  if (duplicate) {
    reason = "a field is given twice";
    return false;
  }
  if (!j.is_object()) {
    reason = "not a JSON object";
    return false;
  }
  out = std::move(j);
  return true;
}

bool parse_signed_fields(const nlohmann::json& j, SignedFields& out, std::string& reason) {
  // Presence and type are settled for all four first, so the get<std::string>() calls below cannot
  // throw. On a later refusal `out` may already be partly filled.
  for (const char* field : {"request_id", "operator", "timestamp", "signature"}) {
    if (!j.contains(field) || !j[field].is_string()) {
      reason = std::string("'") + field + "' is missing or not a string";
      return false;
    }
  }
  out.request_id = j["request_id"].get<std::string>();
  if (!valid_request_id(out.request_id)) {
    reason = "request_id must be 1 to 64 of A-Z a-z 0-9 _ -";
    return false;
  }
  out.op = j["operator"].get<std::string>();
  if (!operator_name(out.op)) {
    reason = "operator must be 1 to 64 of A-Z a-z 0-9 _ - .";
    return false;
  }
  out.timestamp = j["timestamp"].get<std::string>();
  if (!parse_utc_timestamp(out.timestamp, out.timestamp_ms)) {
    reason = "timestamp must be RFC 3339 in UTC (2026-12-25T09:40:00Z)";
    return false;
  }
  out.signature = j["signature"].get<std::string>();
  if (!lower_hex(out.signature, 64)) {
    reason = "signature must be 64 lowercase hexadecimal digits";
    return false;
  }
  // Taken from the whole object, so the signature also covers fields this function doesn't look
  // at, such as command and args.
  out.canonical = canonical_form(j);
  return true;
}

// Each field stands on its own: one that is missing or unfit stays empty while the other is still
// returned, and a payload that is no JSON object leaves both empty.
SignedFields reply_fields(const std::string& payload) {
  SignedFields out;
  const auto j = nlohmann::json::parse(payload, nullptr, false);
  if (!j.is_object()) return out;
  if (j.contains("request_id") && j["request_id"].is_string() && valid_request_id(j["request_id"].get<std::string>()))
    out.request_id = j["request_id"].get<std::string>();
  if (j.contains("operator") && j["operator"].is_string() && j["operator"].get<std::string>().size() <= 64)
    out.op = j["operator"].get<std::string>();
  return out;
}

bool parse_request(const std::string& payload, CommandRequest& out, std::string& reason) {
  // Checked before parsing, so an oversized payload costs no parser work.
  if (payload.size() > kMaxRequestBytes) {
    reason = "request longer than " + std::to_string(kMaxRequestBytes) + " bytes";
    return false;
  }
  nlohmann::json j;
  if (!parse_signed_object(payload, j, reason)) return false;
  static const std::set<std::string> kFields = {"request_id", "operator", "command", "args", "timestamp", "signature"};
  for (const auto& [key, value] : j.items()) {
    if (kFields.count(key) == 0) {
      reason = "unknown field '" + key + "'";
      return false;
    }
  }
  if (!parse_signed_fields(j, out, reason)) return false;
  if (!j.contains("command") || !j["command"].is_string()) {
    reason = "'command' is missing or not a string";
    return false;
  }
  out.command = j["command"].get<std::string>();
  if (out.command.empty() || out.command.size() > 64) {
    reason = "command must be 1 to 64 characters";
    return false;
  }
  if (!j.contains("args") || !j["args"].is_object()) {
    reason = "'args' is missing or not an object";
    return false;
  }
  for (const auto& [key, value] : j["args"].items()) {
    // 1 passes but 1.0 does not, nor do null, arrays and nested objects.
    if (!(value.is_string() || value.is_number_integer() || value.is_boolean())) {
      reason = "argument '" + key + "' must be a string, an integer or a boolean";
      return false;
    }
  }
  out.args = j["args"];
  return true;
}

}  // namespace qelta::gateway
