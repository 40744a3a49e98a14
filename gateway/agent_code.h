// The KAC agent code of one exchange. The library keeps one process-wide agent code, which two
// channels polled from two threads cannot share; until the library takes an agent code per
// channel, every KAC exchange runs here: exchanges with a code hold the store alone (set, run,
// clear), exchanges without one share it while it holds no code.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qelta::gateway {

int32_t with_agent_code(int32_t channel, const std::vector<uint8_t>& code, const std::function<int32_t()>& exchange);

}  // namespace qelta::gateway
