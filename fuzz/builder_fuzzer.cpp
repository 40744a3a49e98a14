// libFuzzer entry for the record builders and the M5 conversion (scripts/fuzz builds and runs it).
#include "builder_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelta::fuzz::run_builder(data, size);
  return 0;
}
