// The KAC agent code of one exchange: the channel is given the device's own code (or three zero
// bytes, scrambling off) right before the exchange, so that controllers with different codes can
// share a bus and channels run on their own threads. The code stays with the channel number
// until it is cleared (clear_agent_code, when the channel is closed).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qelta::gateway {

int32_t with_agent_code(int32_t channel, const std::vector<uint8_t>& code, const std::function<int32_t()>& exchange);
void clear_agent_code(int32_t channel);

}  // namespace qelta::gateway
