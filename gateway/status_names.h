// Names of the library's status codes, for log lines and metrics labels.
#pragma once

#include <cstdint>

namespace qelta::gateway {

// "QELTA_OK", "QELTA_ERR_TIMEOUT", ...; "platform error" for a number the header does not name.
const char* status_name(int32_t code);

}  // namespace qelta::gateway
