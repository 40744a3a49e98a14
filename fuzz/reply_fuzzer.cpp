// libFuzzer entry: build with clang (cmake -DQELTA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++), then
// run build/.../fuzz/qelta_reply_fuzzer.
#include "reply_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelta::fuzz::run_reply(data, size);
  return 0;
}
