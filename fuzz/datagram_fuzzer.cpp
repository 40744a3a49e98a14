// libFuzzer entry for the discovery answers (see datagram_targets.h).
#include "datagram_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qelta::fuzz::run_datagrams(data, size);
  return 0;
}
