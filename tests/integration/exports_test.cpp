// The built library exports exactly the names of exports.list, and every alias behaves as its
// entry point.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "qelta.h"

namespace {

// Each line of the list reads as entry, form, then any aliases, with '#' starting a remark. An
// unreadable list gives an empty set instead of an error, so a test that loops over the result has
// to check its size.
std::set<std::string> listed_symbols() {
  std::set<std::string> names;
  std::ifstream list(QELTA_EXPORTS_LIST);
  std::string line;
  while (std::getline(list, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string entry, form, alias;
    // Blank and remark lines fail here. The form is read only to step past it, so that the fields
    // after it are the aliases.
    if (!(fields >> entry >> form)) continue;
    names.insert(entry);
    while (fields >> alias) names.insert(alias);
  }
  return names;
}

// Takes the names from the dynamic symbol table through nm, whose lines hold an address, a type
// and a name. An empty set means that the command could not be run or printed nothing usable.
std::set<std::string> exported_symbols() {
  std::set<std::string> names;
  const std::string command = std::string("nm -D --defined-only ") + QELTA_LIBRARY_PATH;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // A versioned symbol such as name@@VER is cut to name, so that it compares with the bare names
    // of the list.
    if (fields >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
  }
  pclose(pipe);
  return names;
}

TEST(Exports, EveryListedNameResolves) {
  void* library = dlopen(QELTA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto listed = listed_symbols();
  // With an empty list the loop below would have nothing to look up and the test would pass.
  EXPECT_GT(listed.size(), 60u);
  for (const auto& name : listed) EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
  dlclose(library);
}

TEST(Exports, NothingUnlistedIsExported) {
  const auto listed = listed_symbols();
  const auto exported = exported_symbols();
  // The same guard for nm: no output would otherwise count as no unlisted export.
  ASSERT_FALSE(exported.empty());
  for (const auto& name : exported) EXPECT_TRUE(listed.count(name)) << "unlisted export " << name;
}

TEST(Exports, KacFrameVariantsAndChannelAgentCodeAreListed) {
  const auto listed = listed_symbols();
  const char* names[] = {"kac67GetDateTime",
                         "kacDlmGetDateTime",
                         "kac67SetDateTime",
                         "kacDlmSetDateTime",
                         "kac67Polling",
                         "kac67GetEEData",
                         "kac67SetEEData",
                         "kac67GetVersion",
                         "kac67AddCard",
                         "kac67DelCard",
                         "kac67DelAllCard",
                         "kac67GetReadCardParameter",
                         "kac67SetReadCardParameter",
                         "kac67GetDoorRelayMode",
                         "kac67SetDoorRelayMode",
                         "kac67RelayAction",
                         "kac67GetSensor",
                         "ksJXTReadIO",
                         "ksJXTReadParamenter",
                         "ksJXTReadPower",
                         "ksJXTSetRelay",
                         "ksJXTAddCard",
                         "ksJXTPolling",
                         "wvkPolling",
                         "qeltaSetChannelAgentCode",
                         "qeltaClearChannelAgentCode"};
  for (const char* name : names) EXPECT_TRUE(listed.count(name)) << name;
  // The aliases are the same functions as their entries.
  void* library = dlopen(QELTA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  // Both lookups use one handle, so equal addresses mean one function under two names.
  EXPECT_EQ(dlsym(library, "kac67SetReadCardParameter"), dlsym(library, "kacSetMifare"));
  EXPECT_EQ(dlsym(library, "kacDlmGetDateTime"), dlsym(library, "kac67GetDateTime"));
  EXPECT_EQ(dlsym(library, "kac67GetDoorRelayMode"), dlsym(library, "kacGetSensor"));
  dlclose(library);
}

// Reads the list again instead of calling listed_symbols, whose set no longer tells which alias
// belongs to which entry.
TEST(Exports, AliasesShareTheirEntryPoint) {
  void* library = dlopen(QELTA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  std::ifstream list(QELTA_EXPORTS_LIST);
  std::string line;
  int aliases = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string entry, form, alias;
    if (!(fields >> entry >> form)) continue;
    void* target = dlsym(library, entry.c_str());
    while (fields >> alias) {
      EXPECT_EQ(dlsym(library, alias.c_str()), target) << alias << " is not bound to " << entry;
      ++aliases;
    }
  }
  // Catches a list whose alias columns are gone, for which the inner loop compares nothing.
  EXPECT_GE(aliases, 14);
  dlclose(library);
}

TEST(Exports, Placeholders) {
  EXPECT_EQ(fnQELTA(), 42);
  EXPECT_EQ(fnQELTA(), 42);
  EXPECT_EQ(fnTKB3() + fnZWL3() + fnDLM() + fnLOV7000() + fnLOV7TIR(), 5 * 42);
  EXPECT_EQ(nQELTA, 0);
  // An OR is zero only when each operand is zero, so one comparison covers all five variables.
  EXPECT_EQ(nTKB3 | nZWL3 | nDLM | nLOV7000 | nLOV7TIR, 0);
  CQELTA a, b;
  // Assignment has to return its left operand, so the address of the result is that of a.
  EXPECT_EQ(&(a = b), &a);
  CLOV7TIR c, d;
  EXPECT_EQ(&(d = c), &d);
}

}  // namespace
