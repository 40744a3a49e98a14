// Who may see the site's page when the endpoint is reached from the network: its certificate and
// key (TLS), the operator's password hash, the rate of failed logins, and the sessions a login
// opens. A password and a session token are never logged or kept: the gateway keeps the
// password's salted hash (read from a file or a variable) and a digest of each token.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

struct ssl_ctx_st;

namespace qelta::gateway {

// A password hash in its text form, "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>":
// PBKDF2-HMAC-SHA256 over the password with the salt (16 to 64 bytes), a 32-byte key.
struct PasswordHash {
  int iterations = 0;
  std::vector<uint8_t> salt, key;
};
constexpr int kHashIterations = 600000;  // what a new hash gets
constexpr int kMinHashIterations = 100000;
constexpr int kMaxHashIterations = 100000000;
// False with the reason when the text is not such a hash.
bool parse_password_hash(const std::string& text, PasswordHash& out, std::string& reason);
// A new hash of `password` with a random salt; empty when the random source fails.
std::string make_password_hash(const std::string& password, int iterations = kHashIterations);
// Whether `password` is the one hashed (the keys compared in constant time).
bool password_matches(const PasswordHash& hash, const std::string& password);

// A file that holds a secret: refused (false, with the reason) when other users may read it or
// anyone but its owner may write it.
bool private_file(const std::string& path, std::string& reason);

// Loads the certificate chain and its private key into `ctx` (TLS 1.2 at least); false with the
// reason when a file cannot be read or the key is not the certificate's.
bool load_tls_files(ssl_ctx_st* ctx, const std::string& cert_file, const std::string& key_file, std::string& reason);
// The same check without a server (for `check`).
bool tls_files_usable(const std::string& cert_file, const std::string& key_file, std::string& reason);

// Failed logins: at most kFailures in any kWindowMs. An attempt is counted as it begins (so that
// attempts at once cannot pass the limit together) and forgotten when it succeeds. The time is
// the caller's, so that a test runs it on a virtual clock.
class LoginLimiter {
 public:
  static constexpr size_t kFailures = 5;
  static constexpr int64_t kWindowMs = 60000;
  // 0 when the attempt may go on (it is counted), else the seconds until one may.
  int64_t attempt(int64_t now_ms);
  void succeeded();

 private:
  std::mutex lock_;
  std::deque<int64_t> attempts_;  // the times of the counted attempts in the window, oldest first
};

// Open sessions: a random token for the browser's cookie, of which only a digest is kept, with
// its expiry. At most kMaxSessions at once: a new one ends the oldest.
class Sessions {
 public:
  static constexpr size_t kMaxSessions = 64;
  explicit Sessions(int64_t lifetime_ms) : lifetime_ms_(lifetime_ms) {}
  // The new session's token (64 hex digits); empty when the random source fails.
  std::string open(int64_t now_ms);
  bool valid(const std::string& token, int64_t now_ms);
  void close(const std::string& token);
  int64_t lifetime_ms() const { return lifetime_ms_; }

 private:
  struct Session {
    std::vector<uint8_t> digest;
    int64_t expires_ms;
  };
  const int64_t lifetime_ms_;
  std::mutex lock_;
  std::vector<Session> sessions_;  // oldest first
};

// The session cookie's name and its value in a Cookie header (empty when it has none).
constexpr const char* kSessionCookie = "__Host-qelta-session";
std::string session_cookie(const std::string& cookie_header);

}  // namespace qelta::gateway
