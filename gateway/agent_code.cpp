/*
 * Runs one exchange with the agent code set just before it; if setting the code fails, that status
 * is returned and the exchange is not run.
 */
#include "agent_code.h"

#include "qelta.h"

namespace qelta::gateway {

int32_t with_agent_code(int32_t channel, const std::vector<uint8_t>& code, const std::function<int32_t()>& exchange) {
  static const unsigned char kNoCode[3] = {0, 0, 0};
  const int32_t set = code.empty() ? qeltaSetChannelAgentCode(channel, kNoCode, 3)
                                   : qeltaSetChannelAgentCode(channel, code.data(), static_cast<int32_t>(code.size()));
  return set == QELTA_OK ? exchange() : set;
}

void clear_agent_code(int32_t channel) { qeltaClearChannelAgentCode(channel); }

}  // namespace qelta::gateway
