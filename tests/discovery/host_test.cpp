// Finding and setting up simulated units across a pair of network namespaces that
// run_in_namespaces.sh creates: these tests run in the host's namespace, the responder in the
// other. They refuse to run anywhere else (the machine's own namespace above all), so that no
// broadcast leaves the test's namespaces.
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "qelta.h"

namespace {

std::string own_namespace() {
  char target[128] = {};
  const ssize_t n = ::readlink("/proc/self/ns/net", target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// True only inside the namespace the script made: it says so, this process's network namespace
// is not the one the script was started in, and the only interfaces are the loopback and the
// script's veth end.
bool in_test_namespace() {
  const char* flag = std::getenv("QELTA_DISCOVERY_NETNS");
  const char* outer = std::getenv("QELTA_DISCOVERY_OUTER_NETNS");
  if (flag == nullptr || std::string(flag) != "1" || outer == nullptr) return false;
  const std::string own = own_namespace();
  if (own.empty() || own == outer) return false;
  struct if_nameindex* names = ::if_nameindex();
  if (names == nullptr) return false;
  bool only_ours = true;
  for (const struct if_nameindex* i = names; i->if_index != 0; ++i)
    only_ours = only_ours && (std::string(i->if_name) == "lo" || std::string(i->if_name) == "vA");
  ::if_freenameindex(names);
  return only_ours;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_test_namespace()) GTEST_SKIP() << "runs only inside the namespaces of run_in_namespaces.sh";
  }

  // The entries of a search, each a description: MAC, address, mask, gateway, 16-byte name.
  std::vector<std::vector<uint8_t>> search() {
    std::vector<uint8_t> result(63500);
    int32_t length = -1, units = -1;
    EXPECT_EQ(ksFindZWL(result.data(), &length, &units, 500), QELTA_OK);
    std::vector<std::vector<uint8_t>> entries;
    for (size_t at = 0; at < static_cast<size_t>(length); at += 1 + result[at])
      entries.emplace_back(result.begin() + static_cast<long>(at + 1),
                           result.begin() + static_cast<long>(at + 1 + result[at]));
    EXPECT_EQ(static_cast<int32_t>(entries.size()), units);
    return entries;
  }
};

const std::vector<uint8_t> kNorthMac = {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x56};
const std::vector<uint8_t> kSouthMac = {0x00, 0x12, 0xAB, 0x34, 0xCD, 0x57};

TEST_F(Discovery, SearchFindsEveryUnitAndSetupGoesToTheOneNamedByItsMac) {
  auto entries = search();
  ASSERT_EQ(entries.size(), 2u);
  std::set<std::vector<uint8_t>> macs;
  for (const auto& e : entries) {
    ASSERT_EQ(e.size(), 34u);
    macs.insert(std::vector<uint8_t>(e.begin(), e.begin() + 6));
  }
  EXPECT_EQ(macs, (std::set<std::vector<uint8_t>>{kNorthMac, kSouthMac}));

  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD56", "lobby", "10.201.0.60", "255.255.0.0", "10.201.0.1", 500), QELTA_OK);
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CD57", "x", "10.201.0.61", "255.255.0.0", "10.201.0.1", 500), QELTA_ERR_LIMIT);
  EXPECT_EQ(ksBroadcastZWLSet("0012AB34CDFF", "x", "10.201.0.62", "255.255.0.0", "10.201.0.1", 500),
            QELTA_ERR_NO_ANSWER);

  entries = search();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    if (std::vector<uint8_t>(e.begin(), e.begin() + 6) != kNorthMac) continue;
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 6, e.begin() + 18),
              (std::vector<uint8_t>{10, 201, 0, 60, 255, 255, 0, 0, 10, 201, 0, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data() + 18)), "lobby");
  }
}

}  // namespace
