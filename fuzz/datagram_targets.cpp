/*
 * Plays the peer on the network for two exports. The input is cut into datagrams held in a queue
 * local to run_datagrams, and a scripted opener takes the place of the library's own while one
 * export runs. Whatever the export then receives is popped from that queue through a thread-local
 * pointer, so it sees the datagrams only when it receives on the calling thread.
 */
#include "datagram_targets.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

#include "core/datagrams.h"
#include "qelta.h"

namespace qelta::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

thread_local std::deque<Bytes>* t_arrivals = nullptr;

class ScriptedDatagrams final : public core::Datagrams {
 public:
  bool broadcast(const uint8_t*, size_t, uint16_t) override { return true; }
  Wait receive(uint8_t* buffer, size_t capacity, size_t& size, uint32_t) override {
    if (t_arrivals == nullptr || t_arrivals->empty()) return Wait::Nothing;
    const Bytes next = std::move(t_arrivals->front());
    t_arrivals->pop_front();
    size = std::min(capacity, next.size());
    std::copy(next.begin(), next.begin() + static_cast<long>(size), buffer);
    return Wait::Datagram;
  }
};

core::DatagramsOpen open_scripted(uint16_t, std::unique_ptr<core::Datagrams>& out) {
  out = std::make_unique<ScriptedDatagrams>();
  return core::DatagramsOpen::Ok;
}

}  // namespace

int32_t run_datagrams(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::deque<Bytes> arrivals;
  for (size_t at = 1; at < size;) {
    // The length byte is cut to what is left: 200 with 5 bytes after it gives 5, and a length byte
    // at the very end gives an empty datagram.
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    // Mostly answers: give most datagrams the unit's tag, so that they get past it.
    Bytes d(data + at + 1, data + at + 1 + n);
    if (d.size() >= 7 && d[0] % 4 != 0) {
      const uint8_t tag[6] = {'Z', 'W', 'L', '2', 'R', 0x37};
      std::copy(tag, tag + 6, d.begin());
      d[6] = static_cast<uint8_t>(1 + d[6] % 2);
    }
    arrivals.push_back(std::move(d));
    at += 1 + n;
  }
  t_arrivals = &arrivals;
  // The opener outlives this call, so the earlier one is kept and put back below.
  const core::DatagramsOpener previous = core::set_datagrams_opener(open_scripted);
  int32_t result = 0;
  if (data[0] % 2 == 0) {
    const auto out = std::make_unique<uint8_t[]>(63500);  // exactly the documented size
    int32_t length = 0, units = 0;
    result = ksFindZWL(out.get(), &length, &units, 0);
  } else {
    result = ksBroadcastZWLSet("0012AB34CD56", "fuzz", "10.0.0.9", "255.0.0.0", "10.0.0.1", 0);
  }
  core::set_datagrams_opener(previous);
  t_arrivals = nullptr;
  return result;
}

}  // namespace qelta::fuzz
