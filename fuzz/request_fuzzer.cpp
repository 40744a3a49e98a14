// libFuzzer entry for the gateway's command requests as anyone on the broker might publish them:
// the parser must refuse or accept without reading past the payload, and what it accepts must
// have a canonical form that reads back as the same request.
#include <cstdlib>
#include <string>

#include "command_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qelta::gateway;
  const std::string payload(reinterpret_cast<const char*>(data), size);
  CommandRequest request;
  std::string reason;
  if (!parse_request(payload, request, reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  if (!valid_request_id(request.request_id)) std::abort();
  const auto again = nlohmann::json::parse(request.canonical, nullptr, false);
  if (again.is_discarded() || canonical_form(again) != request.canonical) std::abort();
  return 0;
}
