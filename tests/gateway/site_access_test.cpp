// Who may see the site's page: the password hash's text form against a vector computed apart,
// the failed-login limit on virtual time, the sessions, what `check` accepts for the endpoint's
// address, TLS and login, and the login over TLS as a client sees it (no browser).
#include "site_access.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "clock.h"
#include "config.h"
#include "http.h"

namespace qelta::gateway {
namespace {

using json = nlohmann::json;

// PBKDF2-HMAC-SHA256, 100000 iterations, password "correct horse battery", salt the bytes 0..15,
// computed with Python's hashlib.pbkdf2_hmac.
const std::string kVector =
    "pbkdf2-sha256$100000$000102030405060708090a0b0c0d0e0f$"
    "c8d122ecdb9477cd48a6b1750c5985c0b8b05158d040d20517ccdb49865de436";
// The password kVector was derived from. The TLS tests log in with it as well, because their hash
// file holds kVector; the two constants can only change together.
const std::string kPassword = "correct horse battery";

TEST(PasswordHash, KnownVectorMatchesOnlyItsPassword) {
  PasswordHash h;
  std::string reason;
  ASSERT_TRUE(parse_password_hash(kVector, h, reason)) << reason;
  EXPECT_EQ(h.iterations, 100000);
  EXPECT_TRUE(password_matches(h, kPassword));
  // Nothing at all, one letter in the other case, a space too many and a letter too few: no
  // trimming or case folding may creep into the comparison.
  for (const char* wrong : {"", "correct horse batterY", "correct horse battery ", "correct horse batter"})
    EXPECT_FALSE(password_matches(h, wrong)) << wrong;
  // Upper-case hexadecimal is the same hash.
  std::string upper = kVector;
  // "pbkdf2-sha256" takes 13 characters, so the first '$' is at index 13. Searching from 14 finds
  // the second, at index 20, and only the salt and key after it change case.
  for (size_t i = upper.find('$', 14); i < upper.size(); ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  ASSERT_TRUE(parse_password_hash(upper, h, reason)) << reason;
  EXPECT_TRUE(password_matches(h, kPassword));
}

TEST(PasswordHash, MadeHashesAreSaltedAndVerify) {
  // The lowest count that is accepted, 100000 as the pattern below shows, which keeps the test
  // quick.
  const std::string a = make_password_hash("s3cret", kMinHashIterations);
  const std::string b = make_password_hash("s3cret", kMinHashIterations);
  // 32 digits are a salt of 16 bytes, 64 digits a key of 32. The '$' is escaped because it
  // otherwise means the end of the text.
  EXPECT_TRUE(std::regex_match(a, std::regex("pbkdf2-sha256\\$100000\\$[0-9a-f]{32}\\$[0-9a-f]{64}"))) << a;
  EXPECT_NE(a, b);  // a salt of its own each
  PasswordHash h;
  std::string reason;
  ASSERT_TRUE(parse_password_hash(a, h, reason)) << reason;
  EXPECT_TRUE(password_matches(h, "s3cret"));
  // A line break at the end counts as part of the password.
  EXPECT_FALSE(password_matches(h, "s3cret\n"));
  // A new hash gets the full count.
  EXPECT_EQ(make_password_hash("x").rfind("pbkdf2-sha256$600000$", 0), 0u);
}

TEST(PasswordHash, MalformedTextsAreRefusedWithTheirReason) {
  // Salt and key are those of kVector, so in the rows that use them the text would be valid but
  // for the one thing changed.
  const std::string salt = "000102030405060708090a0b0c0d0e0f";
  const std::string key = "c8d122ecdb9477cd48a6b1750c5985c0b8b05158d040d20517ccdb49865de436";
  // The count must be plain digits: a leading zero, a sign, a trailing letter or no digits are
  // refused, and so are 99999, one below the minimum, and 100000000000, which does not fit in 32
  // bits. In the row ending in "g" the key keeps its 64 characters, so only the bad digit can be
  // the cause.
  const struct {
    std::string text;
    // Only a part of the reason, looked up with find(), so the wording around it may change.
    const char* reason;
  } cases[] = {
      {"", "not a password hash"},
      {kPassword, "not a password hash"},
      {"pbkdf2-sha1$100000$" + salt + "$" + key, "not a password hash"},
      {"pbkdf2-sha256$100000$" + salt, "not a password hash"},
      {"pbkdf2-sha256$100000$" + salt + "$" + key + "$", "not a password hash"},
      {"pbkdf2-sha256$99999$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$0100000$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$+100000$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$100000x$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$100000000000$" + salt + "$" + key, "iteration count"},
      {"pbkdf2-sha256$100000$" + salt.substr(2) + "$" + key, "salt"},         // 15 bytes
      {"pbkdf2-sha256$100000$" + salt.substr(1) + "$" + key, "salt"},         // odd digits
      {"pbkdf2-sha256$100000$" + std::string(130, 'a') + "$" + key, "salt"},  // 65 bytes
      {"pbkdf2-sha256$100000$" + salt + "$" + key.substr(2), "key"},
      {"pbkdf2-sha256$100000$" + salt + "$" + key + "00", "key"},
      {"pbkdf2-sha256$100000$" + salt + "$" + key.substr(1) + "g", "key"},
      {"pbkdf2-sha256$100000$" + salt + "$" + key + " ", "key"},
  };
  for (const auto& c : cases) {
    // New for each row, so that no key from an earlier row can make the match below succeed.
    PasswordHash h;
    std::string reason;
    EXPECT_FALSE(parse_password_hash(c.text, h, reason)) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    EXPECT_FALSE(password_matches(h, kPassword)) << c.text;  // an unparsed hash opens nothing
  }
}

// Five failures in a minute pass; the sixth waits until the oldest leaves the minute; a success
// forgets them.
TEST(LoginLimiter, FiveAttemptsAMinuteOnVirtualTime) {
  VirtualClock clock;
  LoginLimiter limiter;
  // The time of the first counted attempt; the moments further down are set relative to it.
  const int64_t t0 = clock.wall_ms();
  for (int i = 0; i < 5; ++i) {
    // 0 means go ahead, any other result is the number of seconds to wait. An accepted attempt is
    // counted at once, before anyone knows whether the password is right. These five fall at 0, 1,
    // 2, 3 and 4 s.
    EXPECT_EQ(limiter.attempt(clock.wall_ms()), 0) << i;
    clock.advance(milliseconds(1000));
  }
  clock.advance(milliseconds(500));  // 5.5 s after the first
  // The oldest attempt leaves after 60 s, so 54.5 s remain, rounded up to 55.
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 55);
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 55);  // a refused attempt is not counted
  // Goes to one millisecond before the first attempt is a minute old.
  clock.advance(milliseconds(t0 + 59999 - clock.wall_ms()));
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 1);  // rounded up: never "0 s"
  clock.advance(milliseconds(1));                  // the first leaves the minute
  // Accepted and counted, so the window now holds the attempts at 1, 2, 3, 4 and 60 s and is full
  // again.
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 0);
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 1);  // the second (at 1 s) leaves it a second later
  limiter.succeeded();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(limiter.attempt(clock.wall_ms()), 0) << i;
  // All five were made at the same instant as this one, so the whole minute is still to wait.
  EXPECT_EQ(limiter.attempt(clock.wall_ms()), 60);
}

TEST(Sessions, TokensAreRandomExpireAndClose) {
  VirtualClock clock;
  // Each session lasts 3600000 ms, one hour from its opening.
  Sessions sessions(3600000);
  const std::string a = sessions.open(clock.wall_ms());
  const std::string b = sessions.open(clock.wall_ms());
  // 64 hexadecimal digits, that is 32 bytes.
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}"))) << a;
  EXPECT_NE(a, b);
  EXPECT_TRUE(sessions.valid(a, clock.wall_ms()));
  EXPECT_FALSE(sessions.valid("", clock.wall_ms()));
  // One digit short, and in the next check one too many: a token has to match over its full
  // length.
  EXPECT_FALSE(sessions.valid(a.substr(0, 63), clock.wall_ms()));
  EXPECT_FALSE(sessions.valid(a + "0", clock.wall_ms()));
  EXPECT_FALSE(sessions.valid(std::string(64, '0'), clock.wall_ms()));
  // Ends b alone; a, opened at the same moment, goes on.
  sessions.close(b);
  EXPECT_FALSE(sessions.valid(b, clock.wall_ms()));
  EXPECT_TRUE(sessions.valid(a, clock.wall_ms()));
  clock.advance(milliseconds(3599999));
  // Valid in its last millisecond. Asking does not prolong a session: one millisecond after this
  // check, at exactly 3600000 ms, it is over.
  EXPECT_TRUE(sessions.valid(a, clock.wall_ms()));
  clock.advance(milliseconds(1));
  EXPECT_FALSE(sessions.valid(a, clock.wall_ms()));
  // At most 64 at once: the 65th ends the oldest.
  std::vector<std::string> open;
  // With <= the loop opens one more than the limit. The clock stands still meanwhile, so the
  // oldest is told by the order of opening and not by its time.
  for (size_t i = 0; i <= Sessions::kMaxSessions; ++i) open.push_back(sessions.open(clock.wall_ms()));
  EXPECT_FALSE(sessions.valid(open.front(), clock.wall_ms()));
  // Only one session had to make room; the second oldest is untouched.
  EXPECT_TRUE(sessions.valid(open[1], clock.wall_ms()));
  EXPECT_TRUE(sessions.valid(open.back(), clock.wall_ms()));
}

TEST(Sessions, CookieIsFoundByItsWholeName) {
  // The cookie may stand anywhere in the header, with or without a space after the semicolon. A
  // name that merely contains the right one, or is only the end of it, does not count. No cookie
  // and an empty cookie both give an empty token.
  const struct {
    const char* header;
    const char* token;
  } cases[] = {
      {"__Host-qelta-session=abc", "abc"},
      {"a=1; __Host-qelta-session=abc; b=2", "abc"},
      {"a=1;__Host-qelta-session=abc", "abc"},
      {"x__Host-qelta-session=abc", ""},
      {"__Host-qelta-sessionx=abc", ""},
      {"qelta-session=abc", ""},
      {"", ""},
      {"__Host-qelta-session=", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(session_cookie(c.header), c.token) << c.header;
}

// A folder with a self-signed certificate for 127.0.0.1 (made with the openssl command), a
// second key, and hash files.
class AccessFiles : public ::testing::Test {
 protected:
  // Runs once before the tests of a suite. LoginOverTls inherits it and is a suite of its own, so
  // the folder is made again for it after the first suite has removed its copy.
  static void SetUpTestSuite() {
    dir = ::testing::TempDir() + "/qelta-site-access-" + std::to_string(getpid());
    ::mkdir(dir.c_str(), 0700);
    // -nodes leaves the key without a passphrase, so it can be loaded unattended. The
    // subjectAltName carries the IP address because the client below checks the certificate
    // against 127.0.0.1. The && makes the exit status cover both commands. other.pem is a sound
    // key that does not belong to the certificate.
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null && openssl genpkey -algorithm EC -pkeyopt " +
        "ec_paramgen_curve:prime256v1 -out " + dir + "/other.pem 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ::chmod((dir + "/key.pem").c_str(), 0600);
    ::chmod((dir + "/other.pem").c_str(), 0600);
    write("hash", kVector + "\n", 0600);
    // The modes mark the border: a file the group can read is accepted, one that everybody can
    // read is refused.
    write("hash-group", kVector + "\n", 0640);
    write("hash-world", kVector + "\n", 0644);
    // Holds the password itself in place of a hash. Its mode is in order, so the refusal must come
    // from the content.
    write("hash-bad", "correct horse battery\n", 0600);
  }
  static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }
  // Sets the mode explicitly, because a file made by ofstream gets its permissions from the umask.
  // The stream is a temporary and has closed the file by then.
  static void write(const std::string& name, const std::string& text, mode_t mode) {
    std::ofstream(dir + "/" + name) << text;
    ::chmod((dir + "/" + name).c_str(), mode);
  }
  // A small valid site whose [http] table consists of the lines passed in. It has no [mqtt] table,
  // so no password variable is needed.
  static std::string site(const std::string& http) {
    return "[gateway]\nid = \"gw1\"\nsite = \"plant-7\"\n\n[http]\n" + http +
           "\n\n[[channel]]\nname = \"bus1\"\ntcp = \"127.0.0.1:1\"\n  [[channel.device]]\n  id = \"door-1\"\n"
           "  family = \"kac\"\n  address = 1\n";
  }
  // Ends in a line break, as login() does, so the pieces can be joined in either order.
  static std::string tls() { return "cert_file = \"" + dir + "/cert.pem\"\nkey_file = \"" + dir + "/key.pem\"\n"; }
  static std::string login(const char* file = "hash") { return "login_hash_file = \"" + dir + "/" + file + "\"\n"; }

  // Static because the set-up for the suite runs without a test object.
  static std::string dir;
};
std::string AccessFiles::dir;

TEST_F(AccessFiles, CheckAcceptsOtherAddressesOnlyWithTlsAndLogin) {
  ::setenv("QELTA_TEST_SITE_HASH", kVector.c_str(), 1);
  ::unsetenv("QELTA_TEST_SITE_UNSET");
  const std::string hash_env = "login_hash_env = \"QELTA_TEST_SITE_HASH\"\n";
  const struct {
    std::string http;
    // A part of the text that at least one of the errors must contain.
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"port = 9464", nullptr},
      {"address = \"127.0.0.2\"\nport = 9464\n" + tls(), nullptr},
      {"address = \"::1\"\nport = 9464\n" + tls() + login(), nullptr},
      {"address = \"0.0.0.0\"\nport = 9464\n" + tls() + login(), nullptr},
      {"address = \"::\"\nport = 9464\n" + tls() + hash_env, nullptr},
      {"address = \"192.0.2.7\"\nport = 9464\n" + tls() + login("hash-group"), nullptr},
      {"address = \"0.0.0.0\"\nport = 9464", "is not a loopback address"},
      {"address = \"0.0.0.0\"\nport = 9464\n" + tls(), "is not a loopback address"},
      {"address = \"::\"\nport = 9464\n" + login(), "is not a loopback address"},
      {"port = 9464\n" + login(), "the login needs TLS"},
      {"address = \"localhost\"\nport = 9464\n" + tls() + login(), "is not an IPv4 or IPv6 address"},
      {"port = 9464\ncert_file = \"" + dir + "/cert.pem\"", "cert_file and key_file go together"},
      {"port = 9464\ncert_file = \"" + dir + "/cert.pem\"\nkey_file = \"" + dir + "/other.pem\"",
       "is not a usable private key of"},
      {"port = 9464\ncert_file = \"" + dir + "/hash\"\nkey_file = \"" + dir + "/key.pem\"", "not a usable certificate"},
      {"port = 9464\n" + tls() + login("hash-world"), "other users may read"},
      {"port = 9464\n" + tls() + login("hash-bad"), "not a password hash"},
      {"port = 9464\n" + tls() + login("missing"), "login_hash_file"},
      {"port = 9464\n" + tls() + "login_hash_env = \"QELTA_TEST_SITE_UNSET\"", "is not set"},
      {"port = 9464\n" + tls() + login() + hash_env, "not both"},
      {"port = 9464\n" + tls() + "login_hash = \"" + kVector + "\"", "is not kept in the configuration"},
  };
  for (const auto& c : cases) {
    const auto r = parse_config(site(c.http), "site.toml");
    if (c.error == nullptr) {
      EXPECT_TRUE(r.config) << c.http << "\n" << (r.errors.empty() ? "" : r.errors[0]);
      continue;
    }
    ASSERT_FALSE(r.config) << c.http;
    bool found = false;
    // The same error has to contain the text and begin with the file's name; two errors that each
    // meet one condition do not count.
    for (const auto& e : r.errors) found = found || (e.find(c.error) != std::string::npos && e.find("site.toml:") == 0);
    EXPECT_TRUE(found) << c.http << "\n" << r.errors[0];
    // The hash itself never appears in a refusal.
    for (const auto& e : r.errors) EXPECT_EQ(e.find("c8d122ec"), std::string::npos) << e;
  }
}

// The address is zero-initialised, so bind asks for port 0 and the kernel picks a free port, which
// getsockname then reads back. The socket is closed so that the endpoint can bind that port
// itself.
int free_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(s);
  // The kernel stores the port in network byte order, while the configuration needs the plain
  // number.
  return ntohs(a.sin_port);
}

// The endpoint over TLS with the login, as a client sees it.
class LoginOverTls : public AccessFiles {
 protected:
  // Runs before every test: each gets its own port, store, metrics and endpoint, and so starts
  // with no sessions and no counted login failures.
  void SetUp() override {
    auto r = parse_config(site("port = " + std::to_string(free_port()) + "\n" + tls() + login()), "site.toml");
    ASSERT_TRUE(r.config) << r.errors[0];
    config = *r.config;
    std::string error;
    store = Store::open(dir + "/store.db", false, error);
    ASSERT_TRUE(store) << error;
    // The one device that /health is expected to count.
    metrics.add_device("door-1", "kac", "bus1");
    http = std::make_unique<HttpEndpoint>(metrics, *store, std::vector<std::string>{"stdout"}, 1000);
    ASSERT_TRUE(http->start(config, error)) << error;
  }
  void TearDown() override {
    // The endpoint was built on the store and must be gone before the store is closed.
    http.reset();
    store.reset();
  }
  // Makes a new client for each request, so nothing but the cookie passed by hand links one
  // request to another.
  std::unique_ptr<httplib::SSLClient> client() {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", config.http_port);
    // The certificate is self-signed, so it is its own authority: the client trusts this one and
    // no other.
    c->set_ca_cert_path((dir + "/cert.pem").c_str());
    c->enable_server_certificate_verification(true);
    // Also bounds the stream test: if the gateway failed to end the stream, the read would give up
    // after 10 s with an error.
    c->set_read_timeout(10, 0);
    return c;
  }
  httplib::Result get(const std::string& path, const std::string& token = "") {
    httplib::Headers h;
    // With an empty token no Cookie header is sent at all, which is how the tests ask without a
    // session.
    if (!token.empty()) h.emplace("Cookie", std::string(kSessionCookie) + "=" + token);
    return client()->Get(path.c_str(), h);
  }
  httplib::Result post_login(const std::string& password) {
    return client()->Post("/login", json({{"password", password}}).dump(), "application/json");
  }

  Config config;
  std::unique_ptr<Store> store;
  Metrics metrics;
  std::unique_ptr<HttpEndpoint> http;
};

TEST_F(LoginOverTls, NothingButHealthAndTheLoginPageWithoutASession) {
  // The certificate the configuration names is the one served (the client checks it).
  auto health = get("/health");
  // A result without a response tests false, and reading its status would be invalid, so this
  // check comes first.
  ASSERT_TRUE(health) << httplib::to_string(health.error());
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["devices"], 1);
  EXPECT_EQ(get("/metrics")->status, 200);
  // Plain HTTP on the TLS port gets nothing.
  httplib::Client plain("127.0.0.1", config.http_port);
  plain.set_read_timeout(2, 0);
  auto clear = plain.Get("/health");
  // Either no response or a refusal will do; only a 200 would mean that the page was served in the
  // clear.
  EXPECT_TRUE(!clear || clear->status != 200);

  for (const char* path : {"/api/site", "/api/devices", "/api/events", "/api/audit", "/api/stream", "/site.js"}) {
    auto res = get(path);
    ASSERT_TRUE(res) << path;
    // The page's script is treated like the page and redirected to the login, while the /api paths
    // answer 401 with a JSON error.
    if (std::string(path) == "/site.js") {
      EXPECT_EQ(res->status, 303) << path;
      continue;
    }
    EXPECT_EQ(res->status, 401) << path;
    EXPECT_EQ(json::parse(res->body)["error"], "log in first") << path;
    EXPECT_FALSE(res->get_header_value("Content-Security-Policy").empty()) << path;
  }
  auto page = get("/");
  EXPECT_EQ(page->status, 303);
  EXPECT_EQ(page->get_header_value("Location"), "/login");
  auto form = get("/login");
  EXPECT_EQ(form->status, 200);
  EXPECT_NE(form->body.find("<script src=\"/login.js\" defer></script>"), std::string::npos);
  // The policy checked next admits scripts from the gateway's own address only, so an inline
  // script in the form would be blocked by the browser.
  EXPECT_EQ(form->body.find("<script>"), std::string::npos);
  EXPECT_NE(form->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(get("/login.js")->status, 200);
  // A session the gateway did not open is none.
  EXPECT_EQ(get("/api/site", std::string(64, 'a'))->status, 401);
  // Logging out needs a session too; a form post (not JSON) to the login is refused unread.
  EXPECT_EQ(client()->Post("/logout", "", "text/plain")->status, 401);
  EXPECT_EQ(client()->Post("/login", "password=" + kPassword, "application/x-www-form-urlencoded")->status, 415);
  // Well-formed JSON with the right content type, but without the "password" field.
  EXPECT_EQ(client()->Post("/login", "{\"pass\":1}", "application/json")->status, 400);
}

TEST_F(LoginOverTls, RightPasswordOpensASessionWrongOnesAreLimited) {
  // Leaves one failure in the limiter, which the success below has to clear for the count at the
  // end to come out.
  auto wrong = post_login("wrong");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));

  auto right = post_login(kPassword);
  ASSERT_EQ(right->status, 200);
  const std::string cookie = right->get_header_value("Set-Cookie");
  // Holds iterators into the matched string, so cookie must be a named variable that outlives it.
  std::smatch m;
  // Compares the whole header, so a missing or additional attribute fails. 28800 s are eight
  // hours.
  ASSERT_TRUE(std::regex_match(
      cookie, m,
      std::regex("__Host-qelta-session=([0-9a-f]{64}); Path=/; Max-Age=28800; HttpOnly; Secure; SameSite=Strict")))
      << cookie;
  // Copies the 64 digits out of the match; from here on this token is the session.
  const std::string token = m[1];
  EXPECT_EQ(right->body.find(token), std::string::npos);  // the token only in the cookie
  EXPECT_EQ(json::parse(right->body)["login"], "ok");

  auto site = get("/api/site", token);
  ASSERT_EQ(site->status, 200);
  EXPECT_EQ(json::parse(site->body)["login"], true);
  EXPECT_EQ(get("/api/devices", token)->status, 200);
  EXPECT_EQ(get("/", token)->status, 200);

  // The stream over TLS with the session; the logout ends it.
  httplib::Headers h{{"Cookie", std::string(kSessionCookie) + "=" + token}};
  // Written by the stream thread alone. The test thread does not read it and learns through the
  // atomic flag that the stream has begun.
  std::string text;
  std::atomic<bool> opened{false};
  // Set by the thread when the request returns, and read only after join(), so it needs no lock.
  httplib::Error ended = httplib::Error::Unknown;
  std::thread stream([&] {
    ended = client()
                ->Get("/api/stream", h,
                      [&](const char* data, size_t size) {
                        text.append(data, size);
                        // Searches all the text received so far, because the line may arrive split
                        // over two chunks.
                        opened = text.find(": open\n") != std::string::npos;
                        return true;  // until the gateway ends it (else the client's read time-out)
                      })
                .error();
  });
  // Waits at most 1000 times 10 ms. Logging out before the stream is open would not show that a
  // logout ends a running one.
  for (int i = 0; i < 1000 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(opened);
  // Logged out, the same cookie opens nothing; the answer clears it in the browser.
  auto out = client()->Post("/logout", h, "", "text/plain");
  ASSERT_EQ(out->status, 200);
  EXPECT_NE(out->get_header_value("Set-Cookie").find("__Host-qelta-session=; Path=/; Max-Age=0;"), std::string::npos);
  // The client still sends the old token, so the refusal shows that the session ended in the
  // gateway and not just in the browser.
  EXPECT_EQ(get("/api/site", token)->status, 401);
  // Returns once the stream has ended, and makes the thread's result readable here.
  stream.join();
  EXPECT_EQ(ended, httplib::Error::Success);  // ended by the gateway, not timed out

  // The success forgot the first failure: five quick failures are refused as wrong, the sixth
  // is not tried at all, nor is the right password while the limit holds.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post_login("guess" + std::to_string(i))->status, 401) << i;
  // The right password gets the same answer as a wrong one while the limit holds, and no cookie.
  for (const std::string& password : {std::string("guess5"), kPassword}) {
    auto limited = post_login(password);
    ASSERT_EQ(limited->status, 429);
    // Whole seconds; the limiter rounds up, so the value is at least 1 and, with a window of a
    // minute, at most 60.
    const int wait = std::stoi(limited->get_header_value("Retry-After"));
    EXPECT_GE(wait, 1);
    EXPECT_LE(wait, 60);
    EXPECT_FALSE(limited->has_header("Set-Cookie"));
  }
}

}  // namespace
}  // namespace qelta::gateway
