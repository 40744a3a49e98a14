// The library's version (qeltaGetVersion): the numbers of the header's QELTA_VERSION_* macros and
// the text the build stamped in (the revision it was built from, the build type, the compiler).
#include <algorithm>
#include <cstring>

#include "qelta.h"

#ifndef QELTA_BUILD_TEXT
#define QELTA_BUILD_TEXT "unstamped build"
#endif

namespace {

constexpr const char kVersionText[] = QELTA_VERSION_STRING " (" QELTA_BUILD_TEXT ")";

void put(int32_t* out, int32_t value) {
  if (out != nullptr) *out = value;
}

}  // namespace

extern "C" QELTA_API int32_t QELTA_CALL qeltaGetVersion(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build,
                                                        char* text, int32_t text_size) {
  if (text != nullptr && text_size < 1) return QELTA_ERR_LIMIT;
  put(major, QELTA_VERSION_MAJOR);
  put(minor, QELTA_VERSION_MINOR);
  put(patch, QELTA_VERSION_PATCH);
  put(build, QELTA_VERSION_BUILD);
  if (text != nullptr) {
    const size_t room = static_cast<size_t>(text_size) - 1;
    const size_t length = std::min(room, sizeof kVersionText - 1);
    std::memcpy(text, kVersionText, length);
    text[length] = '\0';
  }
  return QELTA_OK;
}
