// Structured log lines on standard error (standard output carries the events): one line per
// message, "time=... level=... msg=\"...\" key=value ...", with status codes also by name.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelta::gateway {

using Fields = std::vector<std::pair<std::string, std::string>>;

void log_info(const std::string& message, const Fields& fields = {});
void log_warn(const std::string& message, const Fields& fields = {});
void log_error(const std::string& message, const Fields& fields = {});
// The fields of a status code: status=1025 status_name=QELTA_ERR_TIMEOUT.
Fields status_fields(int32_t code);

}  // namespace qelta::gateway
