/*
 * Decides who gets into the site: it checks a password against its PBKDF2 hash, limits repeated
 * failures, and hands out and checks session tokens, with helpers for the TLS files and the
 * session cookie. A login goes through LoginLimiter::attempt, password_matches, succeeded and
 * Sessions::open in that order; later requests pass what session_cookie finds to Sessions::valid.
 * The limiter and the sessions each guard their list with their own mutex, so request threads can
 * share them. Failures are reported by false, an empty string or a reason text.
 */
#include "site_access.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace qelta::gateway {

namespace {

constexpr const char* kHashScheme = "pbkdf2-sha256";
constexpr size_t kKeyBytes = 32;

std::string hex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Takes two digits at a time and demands that both are consumed: "0x" parses as 0 but stops at the
// x, so it is refused. On failure `out` may hold the bytes read so far.
bool unhex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t b = 0;
    auto [p, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    if (ec != std::errc() || p != text.data() + i + 2) return false;
    out.push_back(b);
  }
  return true;
}

bool derive(const std::string& password, const std::vector<uint8_t>& salt, int iterations, uint8_t* key) {
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(), kKeyBytes, key) == 1;
}

std::vector<uint8_t> digest(const std::string& text) {
  std::vector<uint8_t> out(SHA256_DIGEST_LENGTH);
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data());
  return out;
}

// Gives the oldest queued OpenSSL error, then empties the queue so that leftovers do not show up
// in a later reason.
std::string openssl_reason() {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "refused";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

}  // namespace

bool parse_password_hash(const std::string& text, PasswordHash& out, std::string& reason) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find('$', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Exactly four parts: a trailing '$' yields an empty fifth one and is refused.
  if (parts.size() != 4 || parts[0] != kHashScheme) {
    reason = "not a password hash (pbkdf2-sha256$ITERATIONS$SALT$KEY; make one with qelta-gateway login-hash)";
    return false;
  }
  const std::string& count = parts[1];
  int n = 0;
  auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
  // The emptiness test must come before count[0]. A leading zero, trailing text such as "600000x"
  // and a number too large for int are all refused; a minus sign parses but falls below the
  // minimum.
  if (count.empty() || count[0] == '0' || ec != std::errc() || p != count.data() + count.size() ||
      n < kMinHashIterations || n > kMaxHashIterations) {
    reason = "the hash's iteration count is not a number from " + std::to_string(kMinHashIterations) + " to " +
             std::to_string(kMaxHashIterations);
    return false;
  }
  PasswordHash h;
  h.iterations = n;
  if (!unhex(parts[2], h.salt) || h.salt.size() < 16 || h.salt.size() > 64) {
    reason = "the hash's salt is not 16 to 64 bytes in hexadecimal";
    return false;
  }
  if (!unhex(parts[3], h.key) || h.key.size() != kKeyBytes) {
    reason = "the hash's key is not 32 bytes in hexadecimal";
    return false;
  }
  // `out` is written only here, so a refused text leaves the caller's hash as it was.
  out = std::move(h);
  return true;
}

std::string make_password_hash(const std::string& password, int iterations) {
  std::vector<uint8_t> salt(16);
  uint8_t key[kKeyBytes];
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 || !derive(password, salt, iterations, key))
    return {};
  return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" + hex(salt.data(), salt.size()) + "$" +
         hex(key, kKeyBytes);
}

bool password_matches(const PasswordHash& hash, const std::string& password) {
  uint8_t key[kKeyBytes];
  // The size test keeps the comparison within hash.key, and makes a default-constructed
  // PasswordHash, whose key is empty, match no password.
  if (hash.key.size() != kKeyBytes || !derive(password, hash.salt, hash.iterations, key)) return false;
  const bool same = CRYPTO_memcmp(key, hash.key.data(), kKeyBytes) == 0;
  OPENSSL_cleanse(key, sizeof key);
  return same;
}

bool private_file(const std::string& path, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Group read is allowed: 0640 passes, while 0660 and 0644 are refused. stat follows a symbolic
  // link, so the target's mode counts.
  if ((st.st_mode & (S_IROTH | S_IWOTH | S_IWGRP)) != 0) {
    reason = "other users may read or write it (chmod 600, or 640 for the gateway's group)";
    return false;
  }
  return true;
}

bool load_tls_files(ssl_ctx_st* ctx, const std::string& cert_file, const std::string& key_file, std::string& reason) {
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1) {
    reason = "cert_file '" + cert_file + "' is not a usable certificate: " + openssl_reason();
    return false;
  }
  // The certificate is loaded first because the key is checked against it.
  if (SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    reason =
        "key_file '" + key_file + "' is not a usable private key of cert_file '" + cert_file + "': " + openssl_reason();
    return false;
  }
  return true;
}

// Loads the files into a throwaway context, which is freed whatever the result.
bool tls_files_usable(const std::string& cert_file, const std::string& key_file, std::string& reason) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (ctx == nullptr) {
    reason = openssl_reason();
    return false;
  }
  const bool good = load_tls_files(ctx, cert_file, key_file, reason);
  SSL_CTX_free(ctx);
  return good;
}

int64_t LoginLimiter::attempt(int64_t now_ms) {
  std::lock_guard<std::mutex> g(lock_);
  while (!attempts_.empty() && attempts_.front() <= now_ms - kWindowMs) attempts_.pop_front();
  // Rounded up to whole seconds: with the oldest attempt at 0 and now at 10500, 49500 ms are left
  // and 50 is returned. The oldest kept attempt is always younger than the window, so the result
  // is at least 1 and cannot be mistaken for the 0 that means go on.
  if (attempts_.size() >= kFailures) return (attempts_.front() + kWindowMs - now_ms + 999) / 1000;
  // Only admitted attempts are recorded; a refused one does not lengthen the wait.
  attempts_.push_back(now_ms);
  return 0;
}

// Empties the whole window, earlier failures included, not just the attempt that succeeded.
void LoginLimiter::succeeded() {
  std::lock_guard<std::mutex> g(lock_);
  attempts_.clear();
}

std::string Sessions::open(int64_t now_ms) {
  uint8_t random[32];
  if (RAND_bytes(random, sizeof random) != 1) return {};
  std::string token = hex(random, sizeof random);
  OPENSSL_cleanse(random, sizeof random);
  std::lock_guard<std::mutex> g(lock_);
  // Expired sessions go first, so that a live one is ended only when 64 live ones remain.
  std::erase_if(sessions_, [&](const Session& s) { return s.expires_ms <= now_ms; });
  if (sessions_.size() >= kMaxSessions) sessions_.erase(sessions_.begin());
  // Appending keeps the list oldest first, which the eviction above relies on. The expiry is fixed
  // here; valid() does not extend it.
  sessions_.push_back({digest(token), now_ms + lifetime_ms_});
  return token;
}

bool Sessions::valid(const std::string& token, int64_t now_ms) {
  if (token.empty()) return false;
  const auto d = digest(token);
  std::lock_guard<std::mutex> g(lock_);
  bool found = false;
  // Every session is compared, in constant time, whichever matches.
  for (const auto& s : sessions_)
    found |= CRYPTO_memcmp(s.digest.data(), d.data(), d.size()) == 0 && s.expires_ms > now_ms;
  return found;
}

// An unknown or already closed token removes nothing and is no error.
void Sessions::close(const std::string& token) {
  const auto d = digest(token);
  std::lock_guard<std::mutex> g(lock_);
  std::erase_if(sessions_, [&](const Session& s) { return CRYPTO_memcmp(s.digest.data(), d.data(), d.size()) == 0; });
}

std::string session_cookie(const std::string& cookie_header) {
  // The "=" belongs to the compared text, so a cookie whose name merely begins with this one does
  // not match. In "a=1; __Host-qelta-session=abc; b=2" the first pass ends at the ';' after 1, the
  // second finds the name and returns "abc".
  const std::string name = std::string(kSessionCookie) + "=";
  size_t at = 0;
  while (at < cookie_header.size()) {
    while (at < cookie_header.size() && (cookie_header[at] == ' ' || cookie_header[at] == ';')) ++at;
    const size_t end = std::min(cookie_header.find(';', at), cookie_header.size());
    if (cookie_header.compare(at, name.size(), name) == 0)
      return cookie_header.substr(at + name.size(), end - at - name.size());
    at = end;
  }
  return {};
}

}  // namespace qelta::gateway
