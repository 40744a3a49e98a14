// The channel exports of libqelta.so over real loopback TCP and a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "qelta.h"
#include "sim/link/servers.h"

namespace {

using qelta::sim::PtyLink;
using qelta::sim::Stream;
using qelta::sim::TcpServer;
using Clock = std::chrono::steady_clock;

// Answers each chunk with the same bytes.
void echo(Stream& s) {
  // A read gives the number of bytes, 0 when 50 ms pass without any, and a negative value once the
  // link is closed, which ends the loop. Zero must not end it, or a pause by the host would end
  // the session.
  uint8_t buf[512];
  for (int n; (n = s.read(buf, sizeof buf, 50)) >= 0;)
    if (n > 0) s.write(buf, static_cast<size_t>(n));
}

// Reads nothing and says nothing until the link closes.
void silent(Stream& s) {
  // Incoming bytes are taken and dropped, so the host gets no answer while the connection stays
  // open. The loop still notices the close and lets the session end.
  uint8_t buf[64];
  while (s.read(buf, sizeof buf, 50) >= 0) {
  }
}

// Whole milliseconds by a steady clock, rounded down, which is one reason the lower limits in the
// tests sit a little under the nominal times.
int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Opens, writes, reads and closes one channel through exports with different prefixes: they all
// work on the same channel numbers.
TEST(TcpChannel, ExchangeAndPeerClose) {
  TcpServer peer(echo);
  int32_t channel = 0;
  ASSERT_EQ(ksTKBOpenChannel(&channel, "127.0.0.1", peer.port()), QELTA_OK);
  // TCP channels are numbered from 257 and serial ones from 1 to 255, so the two ranges never
  // meet.
  EXPECT_GE(channel, 257);
  const uint8_t hello[] = {'h', 'i', 0x00, 0xFF};
  int32_t written = 0;
  ASSERT_EQ(dlmWriteData(channel, hello, 4, &written, 0), QELTA_OK);
  EXPECT_EQ(written, 4);
  uint8_t in[65];
  // The filler makes the zero after the data visible: the read puts it at in[4], behind the four
  // bytes received. The buffer is therefore one byte larger than the length passed in.
  std::memset(in, 0xEE, sizeof in);
  int32_t length = 64;
  ASSERT_EQ(ksReadData(channel, in, &length, 1000), QELTA_OK);
  ASSERT_EQ(length, 4);
  EXPECT_EQ(0, std::memcmp(in, hello, 4));
  EXPECT_EQ(in[4], 0);
  // Writing nothing is an error here, and a different one from the serial channel's
  // QELTA_ERR_ZERO_TRANSFER.
  EXPECT_EQ(ksWriteData(channel, hello, 0, &written, 0), QELTA_ERR_NO_DATA);
  EXPECT_EQ(ksClearBuffer(channel), QELTA_OK);
  EXPECT_EQ(ksZWLCloseSocket(channel), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_ERR_CHANNEL);
}

TEST(TcpChannel, ReadAfterThePeerClosedIsEmpty) {
  TcpServer peer([](Stream&) {});  // accepts, then closes at once
  int32_t channel = 0;
  ASSERT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", peer.port()), QELTA_OK);
  uint8_t in[17];
  int32_t length = 16;
  EXPECT_EQ(ksReadData(channel, in, &length, 1000), QELTA_ERR_NO_DATA);
  // The length goes in as the room available and comes back as the bytes read, here none. The
  // channel itself stays open and still has to be closed by the host.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST(TcpChannel, ConnectModeTwoSeesAPeerThatClosesAtOnce) {
  TcpServer closing([](Stream&) {});
  int32_t channel = -1;
  EXPECT_EQ(ksTKBOpenChannelEX(&channel, "127.0.0.1", closing.port(), 2, 2000), QELTA_ERR_PEER_CLOSED);
  EXPECT_EQ(channel, -1);
  // Mode 1 opens against the very same peer, since it does not wait to see whether the connection
  // lasts.
  ASSERT_EQ(kacOpenChannelEX("127.0.0.1", closing.port(), 1, &channel, 2000), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);

  TcpServer keeping(silent);
  const auto start = Clock::now();
  ASSERT_EQ(ksTKBOpenChannelEX(&channel, "127.0.0.1", keeping.port(), 2, 2000), QELTA_OK);
  EXPECT_GE(elapsed_ms(start), 990);  // it watched the connection for a second
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST(TcpChannel, RefusedAndSilentReads) {
  int32_t channel = -1;
  uint16_t unused_port = 0;
  {
    // The server lives just long enough to get a free port; after this block nothing listens there
    // and the connection is refused.
    TcpServer gone(silent);
    unused_port = gone.port();
  }
  EXPECT_EQ(qeltaOpenChannel(&channel, "127.0.0.1", unused_port), QELTA_ERR_TRANSFER);
  EXPECT_EQ(channel, -1);

  TcpServer peer(silent);
  ASSERT_EQ(kacOpenChannel("127.0.0.1", peer.port(), &channel), QELTA_OK);
  uint8_t in[277];
  int32_t length = 0;
  const auto start = Clock::now();
  EXPECT_EQ(kacReadData(in, &length, channel, 0), QELTA_ERR_TIMEOUT);  // 0 ms counts as 10
  EXPECT_GE(elapsed_ms(start), 9);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

class SerialChannel : public ::testing::Test {
 protected:
  // Maps the COM number to the pseudo-terminal, which has to come before the open, then opens it
  // by a lower-case name; other tests use capitals. It hands the channel back by reference because
  // ASSERT macros need a function returning void.
  void open_on(PtyLink& link, int com, int32_t& channel) {
    ASSERT_EQ(qeltaSetSerialPortPath(com, link.slave_path().c_str()), QELTA_OK);
    const std::string name = "com" + std::to_string(com);
    ASSERT_EQ(qeltaOpenChannel(&channel, name.c_str(), 9600), QELTA_OK);
    EXPECT_GE(channel, 1);
    EXPECT_LE(channel, 255);
  }
};

// A rate the line cannot be set to fails the open (nothing is left open), a standard one opens.
TEST_F(SerialChannel, BaudRateTheLineCannotTakeFailsTheOpen) {
  PtyLink link(echo);
  ASSERT_EQ(qeltaSetSerialPortPath(8, link.slave_path().c_str()), QELTA_OK);
  for (const int32_t baud : {-1, 0, 12345}) {
    // A marker that no open would hand out: a failed open must leave the caller's variable as it
    // was.
    int32_t channel = -7;
    EXPECT_EQ(qeltaOpenChannel(&channel, "COM8", baud), QELTA_ERR_OPEN) << baud;
    EXPECT_EQ(channel, -7) << baud;
  }
  int32_t channel = 0;
  // Also shows that the failed opens kept neither the port nor its mapping from being used again.
  ASSERT_EQ(qeltaOpenChannel(&channel, "COM8", 115200), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST_F(SerialChannel, ExchangeOverAPseudoTerminal) {
  PtyLink link(echo);
  int32_t channel = 0;
  open_on(link, 7, channel);
  // Contains bytes a terminal in its usual mode would act on: CR, LF and 0x03, which is Ctrl-C.
  const uint8_t frame[] = {0x19, 0x01, 0x0D, 0x0A, 0x03};
  int32_t written = 0;
  ASSERT_EQ(qeltaWriteData(channel, frame, 5, &written, 0), QELTA_OK);
  EXPECT_EQ(written, 5);
  uint8_t in[277];
  // Zero goes in and five comes out: unlike ksReadData, this export does not take the buffer's
  // room from the length.
  int32_t length = 0;
  ASSERT_EQ(dlmReadData(channel, in, &length, 1000), QELTA_OK);
  ASSERT_EQ(length, 5);
  EXPECT_EQ(0, std::memcmp(in, frame, 5));  // raw: no echo, CR/LF untouched
  EXPECT_EQ(in[5], 0);
  // A transfer of nothing completes with zero bytes.
  EXPECT_EQ(ksWriteData(channel, frame, 0, &written, 0), QELTA_ERR_ZERO_TRANSFER);
  EXPECT_EQ(dlmClearBuffer(channel), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_ERR_TRANSFER);
}

TEST_F(SerialChannel, SilentPort) {
  PtyLink link(silent);
  int32_t channel = 0;
  open_on(link, 8, channel);
  uint8_t in[21];
  // The caller's time-out ends before the port's own (1000 + 20 x 50 ms).
  int32_t length = 20;
  auto start = Clock::now();
  EXPECT_EQ(ksReadData(channel, in, &length, 500), QELTA_ERR_TIMEOUT);
  EXPECT_LT(elapsed_ms(start), 1000);
  // The port's time-out ends first, four times, with 100 ms pauses: 4 x (1000 + 50) + 300 ms.
  length = 1;
  start = Clock::now();
  // Each try ends after 1050 ms, below the caller's 3000 ms. That limit does not cover the sum of
  // the tries, so the call lasts about 4500 ms and still does not report a time-out.
  EXPECT_EQ(ksReadData(channel, in, &length, 3000), QELTA_ERR_ZERO_TRANSFER);
  EXPECT_GE(elapsed_ms(start), 4400);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST_F(SerialChannel, BytesArrivingInPiecesEndOnTheGap) {
  PtyLink link([](Stream& s) {
    uint8_t buf[16];
    for (int n; (n = s.read(buf, sizeof buf, 50)) >= 0;)
      if (n > 0) {
        s.write_in_pieces({1, 2, 3, 4, 5, 6}, {2, 4}, 20);  // gaps shorter than 50 ms
        // Well over the 50 ms gap that ends a read, so the first read returns with six bytes
        // although it has room for 64.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        s.write({7, 8});  // after a long gap: the next read's
      }
  });
  int32_t channel = 0;
  open_on(link, 9, channel);
  // Any byte will do: the peer sends its pieces when something arrives.
  const uint8_t go = 0x55;
  int32_t written = 0;
  ASSERT_EQ(qeltaWriteData(channel, &go, 1, &written, 0), QELTA_OK);
  uint8_t in[65];
  int32_t length = 64;
  ASSERT_EQ(qeltaReadData(channel, in, &length, 2000), QELTA_OK);
  EXPECT_EQ(length, 6);
  length = 64;
  ASSERT_EQ(qeltaReadData(channel, in, &length, 2000), QELTA_OK);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(in[0], 7);
  EXPECT_EQ(qeltaCloseChannel(channel), QELTA_OK);
}

TEST(SerialChannelOpen, UnmappedDeviceFails) {
  // Setting the mapping succeeds even though the path does not exist; the failure comes at the
  // open.
  ASSERT_EQ(qeltaSetSerialPortPath(200, "/nonexistent/tty"), QELTA_OK);
  int32_t channel = -1;
  EXPECT_EQ(qeltaOpenChannel(&channel, "COM200", 9600), QELTA_ERR_OPEN);
  EXPECT_EQ(channel, -1);
}

}  // namespace
