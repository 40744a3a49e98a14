#include "agent_code.h"

#include <mutex>
#include <shared_mutex>

#include "qelta.h"

namespace qelta::gateway {

namespace {
std::shared_mutex agent_store;
const uint8_t kNoCode[3] = {0, 0, 0};
}  // namespace

int32_t with_agent_code(int32_t channel, const std::vector<uint8_t>& code, const std::function<int32_t()>& exchange) {
  if (code.empty()) {
    std::shared_lock<std::shared_mutex> shared(agent_store);
    return exchange();
  }
  std::unique_lock<std::shared_mutex> alone(agent_store);
  kacSetAgentCode(0, code.data(), static_cast<int32_t>(code.size()), channel, 0);
  const int32_t result = exchange();
  kacSetAgentCode(0, kNoCode, 3, channel, 0);
  return result;
}

}  // namespace qelta::gateway
