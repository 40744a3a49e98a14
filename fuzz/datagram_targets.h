// Discovery answers as a unit (or anything on the LAN) might send them, fed to the search and the
// network setup through a scripted UDP endpoint: no packet leaves the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qelta::fuzz {

// Input: byte 0 picks the export (even: search, odd: setup); then datagrams, each a length byte
// and that many bytes (cut at the end of the input). Returns the export's status code.
int32_t run_datagrams(const uint8_t* data, size_t size);

}  // namespace qelta::fuzz
