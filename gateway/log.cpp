/*
 * Turns a message and its fields into one line of text and writes it to stderr under a lock, so
 * that threads logging at once don't mix their lines; the three levels share write(), which passes
 * the message and the values, but not the keys, through quoted().
 */
#include "log.h"

#include <cstdio>
#include <mutex>

#include "qelta.h"
#include "store.h"

namespace qelta::gateway {

namespace {

std::mutex log_lock;

std::string quoted(const std::string& value) {
  bool plain = !value.empty();
  // A value stays bare only if it is non-empty and holds nothing that would split it: a=b is
  // written "a=b", and an empty value "".
  for (char c : value) plain &= c != ' ' && c != '"' && c != '=' && c != '\\' && static_cast<unsigned char>(c) > 0x20;
  if (plain) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      // Control bytes, line breaks among them, become ? so that a value can't start a second line.
      out += "?";
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

void write(const char* level, const std::string& message, const Fields& fields) {
  std::string line = "time=" + utc_text(now_ms()) + " level=" + level + " msg=" + quoted(message);
  for (const auto& [key, value] : fields) line += " " + key + "=" + quoted(value);
  line += "\n";
  std::lock_guard<std::mutex> g(log_lock);
  std::fputs(line.c_str(), stderr);
}

}  // namespace

void log_info(const std::string& message, const Fields& fields) { write("info", message, fields); }
void log_warn(const std::string& message, const Fields& fields) { write("warn", message, fields); }
void log_error(const std::string& message, const Fields& fields) { write("error", message, fields); }

Fields status_fields(int32_t code) {
  return {{"status", std::to_string(code)}, {"status_name", qeltaStatusName(code)}};
}

}  // namespace qelta::gateway
