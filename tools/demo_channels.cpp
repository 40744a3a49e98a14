// Demo: raw bytes over a TCP channel and a serial channel, through the channel exports.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "qelta.h"
#include "sim/link/servers.h"

namespace {

using qelta::tool::hex;
using qelta::tool::report;

// A peer that answers every chunk with "ECHO:" and the chunk.
qelta::sim::Session echo_peer() {
  // The session lasts until a read returns a negative value, the only way out of the loop; a read
  // of 0 bytes just tries again.
  return [](qelta::sim::Stream& s) {
    uint8_t buf[256];
    for (;;) {
      // Leaves five bytes of room for the prefix: the largest chunk is 256 - 5 = 251 bytes, and
      // with "ECHO:" it fills reply exactly.
      const int n = s.read(buf, sizeof buf - 5, 100);
      if (n < 0) return;
      if (n == 0) continue;
      uint8_t reply[256] = {'E', 'C', 'H', 'O', ':'};
      std::memcpy(reply + 5, buf, static_cast<size_t>(n));
      s.write(reply, static_cast<size_t>(n) + 5);
    }
  };
}

bool exchange(int32_t channel, const char* text) {
  int32_t written = 0;
  const auto* out = reinterpret_cast<const uint8_t*>(text);
  if (!report("qeltaWriteData", qeltaWriteData(channel, out, static_cast<int32_t>(std::strlen(text)), &written, 0)))
    return false;
  // Dumps the count the write call reported, not the text's own length, so a short write would
  // show here.
  std::printf("  host -> device  %s\n", hex(out, static_cast<size_t>(written)).c_str());
  uint8_t in[65531];
  int32_t length = 0;  // default capacity
  if (!report("qeltaReadData", qeltaReadData(channel, in, &length, 1000))) return false;
  std::printf("  device -> host  %s  \"%s\"\n", hex(in, static_cast<size_t>(length)).c_str(),
              reinterpret_cast<char*>(in));
  return true;
}

int demo() {
  bool good = true;
  {
    qelta::sim::TcpServer peer(echo_peer());
    int32_t channel = 0;
    std::printf(" TCP peer on 127.0.0.1:%u\n", peer.port());
    good &= report("qeltaOpenChannel(\"127.0.0.1\")", qeltaOpenChannel(&channel, "127.0.0.1", peer.port()));
    std::printf("  channel %d\n", channel);
    // The && skips the exchange once a step has failed, while &= evaluates its right side
    // regardless, so the close below runs even then.
    good = good && exchange(channel, "hello over TCP");
    good &= report("qeltaCloseChannel", qeltaCloseChannel(channel));
  }
  {
    // The peer lives in its own block and is declared before the channel is opened, so it is still
    // there when the channel closes.
    qelta::sim::PtyLink peer(echo_peer());
    std::printf(" serial peer on %s, mapped to COM9\n", peer.slave_path().c_str());
    // The pseudo-terminal's path is known only at run time, so it is tied to port number 9 before
    // the open asks for "com9".
    good &= report("qeltaSetSerialPortPath(9)", qeltaSetSerialPortPath(9, peer.slave_path().c_str()));
    int32_t channel = 0;
    good &= report("qeltaOpenChannel(\"com9\", 9600)", qeltaOpenChannel(&channel, "com9", 9600));
    std::printf("  channel %d\n", channel);
    good = good && exchange(channel, "hello over serial");
    good &= report("qeltaCloseChannel", qeltaCloseChannel(channel));
  }
  uint32_t word = 0x356287BB;
  char text[20];
  qeltaKelIntToStr(&word, text, 0);
  std::printf(" qeltaKelIntToStr(0x356287BB) = \"%s\"\n", text);
  return good ? 0 : 1;
}

QELTA_COMMAND(
    "demo-channels", "raw bytes over TCP and a pseudo-terminal serial port",
    [](const std::vector<std::string>&) { return demo(); }, 10);

}  // namespace
