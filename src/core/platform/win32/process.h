// What loading into a process and unloading from it start and stop: the channel table's lock
// and Winsock (the table itself is constant-initialised). QELTA.dll runs these from DllMain; a
// program linked with the library's objects runs them from a static object (start.cpp).
#pragma once

namespace qelta::core::platform {

void process_attach();
void process_detach();

}  // namespace qelta::core::platform
