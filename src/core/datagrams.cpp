/*
 * Opens UDP endpoints through a replaceable opener, falling back to the platform's when none is
 * set.
 */
#include "core/datagrams.h"

#include <atomic>

#include "core/platform/platform.h"

namespace qelta::core {
namespace {

std::atomic<DatagramsOpener> g_opener{nullptr};

}  // namespace

DatagramsOpen open_datagrams(uint16_t port, std::unique_ptr<Datagrams>& out) {
  // Loaded once, so the null test and the call see the same opener.
  const DatagramsOpener opener = g_opener.load();
  return opener != nullptr ? opener(port, out) : platform::open_udp(port, out);
}

DatagramsOpener set_datagrams_opener(DatagramsOpener opener) { return g_opener.exchange(opener); }

}  // namespace qelta::core
