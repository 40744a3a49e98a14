// Names of the library's status codes, for log lines and metrics labels, and the one rule that
// reads a code as "the channel is lost".
#pragma once

#include <cstdint>

namespace qelta::gateway {

// "QELTA_OK", "QELTA_ERR_TIMEOUT", ...; "platform error" for a number the header does not name.
const char* status_name(int32_t code);
// Whether a status says that the channel itself is broken (rather than one device silent), so
// that it is closed and opened again.
bool reopens_channel(int32_t code);

}  // namespace qelta::gateway
