// The page's files (gateway/web), embedded in the program when it is built.
#pragma once

#include <cstddef>
#include <string>

namespace qelta::gateway {

struct WebAsset {
  const char* path;  // as served: "/", "/site.css", ...
  const char* type;  // the Content-Type
  const unsigned char* data;
  size_t size;
};

// nullptr when there is no such file.
const WebAsset* find_web_asset(const std::string& path);

}  // namespace qelta::gateway
