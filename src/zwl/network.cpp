// Finding units and setting their network addresses: by UDP broadcast on port 4660 without a
// connection (search, setup), or over an open connection with the ZWL frame.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>

#include "core/c_args.h"
#include "core/clock.h"
#include "core/datagrams.h"
#include "core/trace.h"
#include "qelta.h"
#include "zwl/commands.h"
#include "zwl/discovery.h"

namespace {

using namespace qelta;
using core::Datagrams;

// The codes of the socket preparation, step by step.
int32_t open_code(core::DatagramsOpen step) {
  switch (step) {
    case core::DatagramsOpen::Ok:
      return QELTA_OK;
    case core::DatagramsOpen::Socket:
      return 1001;
    case core::DatagramsOpen::BroadcastOption:
      return 1002;
    case core::DatagramsOpen::DontRouteOption:
      return 1003;
    case core::DatagramsOpen::Bind:
      return 1004;
  }
  return 1001;
}
constexpr int32_t kSendFailed = 1005;

constexpr int kSearchRounds = 254, kSetupRounds = 249;
constexpr uint32_t kWaitAfterAnswerMs = 2000;
constexpr size_t kLeastAddressText = 7;  // "1.2.3.4"
constexpr uint32_t kNoAddress = 0xFFFFFFFF;

// The first wait: the time-out in whole seconds, at least one.
uint32_t first_wait_ms(uint32_t timeout_ms) { return std::max<uint32_t>(timeout_ms / 1000, 1) * 1000; }

// Opens the socket and broadcasts the request.
int32_t send_request(std::unique_ptr<Datagrams>& socket, const uint8_t* request, size_t size) {
  const core::TraceFamily family(QELTA_FAMILY_ZWL);
  const int32_t opened = open_code(core::open_datagrams(zwl::kDiscoveryPort, socket));
  if (opened != QELTA_OK) return opened;
  core::trace(0, core::TraceDirection::DatagramSent, request, size);
  return socket->broadcast(request, size, zwl::kDiscoveryPort) ? QELTA_OK : kSendFailed;
}

// One round: false when nothing came in time (or the wait failed). A copy of the host's own
// request coming back is skipped here: `datagram` is then empty.
bool next_datagram(Datagrams& socket, uint32_t wait_ms, std::span<const uint8_t> request, uint8_t* buffer,
                   std::span<const uint8_t>& datagram) {
  const core::TraceFamily family(QELTA_FAMILY_ZWL);
  std::memset(buffer, 0, zwl::kDatagramCapacity);
  size_t size = 0;
  if (socket.receive(buffer, zwl::kDatagramCapacity, size, wait_ms) != Datagrams::Wait::Datagram) return false;
  core::trace(0, core::TraceDirection::DatagramReceived, buffer, size);
  datagram = {buffer, size};
  if (size == request.size() && std::memcmp(buffer, request.data(), size) == 0) datagram = {};
  return true;
}

size_t text_length(const char* text) { return text == nullptr ? 0 : std::strlen(text); }

}  // namespace

extern "C" {

QELTA_API int32_t QELTA_CALL ksFindZWL(uint8_t* result, int32_t* result_length, int32_t* unit_count,
                                       uint32_t timeout_ms) {
  if (!core::outputs_present(result, result_length, unit_count)) return QELTA_ERR_MISSING_OUTPUT;
  *result_length = 0;
  *unit_count = 0;
  uint8_t request[zwl::kSearchRequestSize];
  zwl::build_search(request);
  std::unique_ptr<Datagrams> socket;
  if (const int32_t s = send_request(socket, request, sizeof request); s != QELTA_OK) return s;
  uint8_t buffer[zwl::kDatagramCapacity];
  uint32_t wait_ms = first_wait_ms(timeout_ms);
  int32_t stored = 0, units = 0;
  for (int round = 0; round < kSearchRounds; ++round) {
    std::span<const uint8_t> datagram;
    if (!next_datagram(*socket, wait_ms, request, buffer, datagram)) break;
    if (!zwl::is_answer(datagram, zwl::kSearch)) continue;  // the wait stays
    // One entry: the length byte, then the unit's description (at most 249 bytes, so that 254
    // entries fit the 63500 bytes of the result).
    const size_t n = datagram.size() - zwl::kPrefixSize;
    result[stored] = static_cast<uint8_t>(n);
    std::memcpy(result + stored + 1, datagram.data() + zwl::kPrefixSize, n);
    stored += static_cast<int32_t>(n + 1);
    ++units;
    wait_ms = kWaitAfterAnswerMs;
  }
  *result_length = stored;
  *unit_count = units;
  return QELTA_OK;
}

QELTA_API int32_t QELTA_CALL ksBroadcastZWLSet(const char* mac, const char* setup_text, const char* address,
                                               const char* mask, const char* gateway, uint32_t timeout_ms) {
  const auto a = zwl::parse_ipv4(address), m = zwl::parse_ipv4(mask), g = zwl::parse_ipv4(gateway);
  // 255.255.255.255 is no address a unit can take (it is what a failed parse gives elsewhere).
  if (!a || !m || !g || *a == kNoAddress || *m == kNoAddress || *g == kNoAddress) return QELTA_ERR_DATA_TOO_LONG;
  uint8_t request[zwl::kSetupRequestSize];
  zwl::build_setup(mac, setup_text, *a, *m, *g, request);
  std::unique_ptr<Datagrams> socket;
  if (const int32_t s = send_request(socket, request, sizeof request); s != QELTA_OK) return s;
  uint8_t buffer[zwl::kDatagramCapacity];
  uint32_t wait_ms = first_wait_ms(timeout_ms);
  for (int round = 0; round < kSetupRounds; ++round) {
    std::span<const uint8_t> datagram;
    if (!next_datagram(*socket, wait_ms, request, buffer, datagram)) break;
    if (datagram.size() <= zwl::kPrefixSize) continue;
    // The first setup answer that carries its result byte ends the exchange.
    if (zwl::is_answer(datagram, zwl::kSetup) && datagram.size() > zwl::kSetupResultOffset) {
      const uint8_t answer = datagram[zwl::kSetupResultOffset];
      return answer == 0 ? QELTA_OK : answer == 1 ? QELTA_ERR_LIMIT : QELTA_ERR_RANGE;
    }
    wait_ms = kWaitAfterAnswerMs;
  }
  return QELTA_ERR_NO_ANSWER;
}

QELTA_API int32_t QELTA_CALL ksChangeIP(int32_t channel, const char* address, const char* mask, const char* gateway,
                                        uint32_t* error_value, uint32_t timeout_ms) {
  if (text_length(address) < kLeastAddressText) return QELTA_ERR_LIMIT;
  if (text_length(mask) < kLeastAddressText) return QELTA_ERR_RANGE;
  uint8_t data[12];
  zwl::put_ipv4(data, zwl::parse_ipv4(address).value_or(kNoAddress));
  zwl::put_ipv4(data + 4, zwl::parse_ipv4(mask).value_or(kNoAddress));
  zwl::put_ipv4(data + 8, text_length(gateway) < kLeastAddressText ? 0 : zwl::parse_ipv4(gateway).value_or(kNoAddress));
  return core::code(zwl::run(core::channel_arg(channel), zwl::cmd::kChangeAddress, data, error_value, timeout_ms));
}

}  // extern "C"
