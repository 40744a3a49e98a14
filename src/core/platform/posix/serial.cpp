#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/platform/platform.h"
#include "core/platform/posix/wait.h"

namespace qelta::core::platform {
namespace {

// The port's read time-outs: a read ends 50 ms after a byte with no further byte, or after
// 1000 ms plus 50 ms per requested byte.
constexpr int64_t kInterByteGapMs = 50;
constexpr int64_t kReadTotalConstantMs = 1000;
constexpr int64_t kReadPerByteMs = 50;

// The rates a serial line can be set to; anything else (a negative or made-up number) fails the
// open rather than leaving the line at a speed the caller did not ask for.
speed_t speed_for(int32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    default:
      return B0;
  }
}

class SerialPort final : public Port {
 public:
  explicit SerialPort(int fd) : fd_(fd) {}
  ~SerialPort() override {
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
  }

  Status receive(uint8_t* buffer, int32_t size, int32_t& count, uint32_t timeout_ms) override {
    count = 0;
    const int64_t start = monotonic_ms();
    const int64_t caller_deadline = start + timeout_ms;
    const int64_t port_deadline = start + kReadTotalConstantMs + kReadPerByteMs * std::max(size, 0);
    int32_t got = 0;
    int64_t last_byte = 0;
    for (;;) {
      if (got >= size) break;
      const int64_t port_end = got > 0 ? std::min(port_deadline, last_byte + kInterByteGapMs) : port_deadline;
      const int64_t now = monotonic_ms();
      if (caller_deadline <= port_end && now >= caller_deadline) return Status::Timeout;
      if (now >= port_end) break;
      short revents = 0;
      const int rc = wait_for(fd_, POLLIN, std::min(port_end, caller_deadline) - now, revents);
      if (rc < 0) return Status::Wait;
      if (rc == 0) continue;
      if (revents & POLLIN) {
        const ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(size - got));
        if (n > 0) {
          got += static_cast<int32_t>(n);
          last_byte = monotonic_ms();
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      }
      // End of file or an error: the device has gone (a pseudo-terminal whose other side closed
      // reports POLLHUP and reads 0). Deliver what arrived, else report the failed read.
      if (got > 0) break;
      return Status::ReadResult;
    }
    count = got;
    return got > 0 ? Status::Ok : Status::ZeroTransfer;
  }

  Status send(const uint8_t* data, int32_t length, int32_t& written, uint32_t timeout_ms) override {
    written = 0;
    // A transfer of nothing completes with zero bytes written.
    if (length <= 0) return Status::ZeroTransfer;
    const int64_t deadline = monotonic_ms() + timeout_ms;
    while (written < length) {
      const ssize_t n = ::write(fd_, data + written, static_cast<size_t>(length - written));
      if (n > 0) {
        written += static_cast<int32_t>(n);
        continue;
      }
      if (n == 0) return Status::ZeroTransfer;
      if (errno == EINTR) continue;
      if (errno != EAGAIN) return Status::Transfer;
      short revents = 0;
      const int rc = wait_for(fd_, POLLOUT, deadline - monotonic_ms(), revents);
      if (rc < 0) return Status::Wait;
      if (rc == 0) return Status::Timeout;
    }
    return Status::Ok;
  }

  int32_t purge() override { return tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno; }

 private:
  int fd_;
};

}  // namespace

std::string default_serial_path(const char*, int32_t port_number) {
  if (port_number < 1) return {};
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

std::unique_ptr<Port> open_serial(const std::string& device_path, int32_t baud) {
  const speed_t speed = speed_for(baud);
  if (speed == B0) return nullptr;
  const int fd = ::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // No sharing: other openers of the device are refused while we hold it.
  ioctl(fd, TIOCEXCL);
  termios tio{};
  bool configured = tcgetattr(fd, &tio) == 0;
  if (configured) {
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    configured = cfsetspeed(&tio, speed) == 0 && tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!configured) {
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<SerialPort>(fd);
}

int32_t invalid_handle_error() { return EBADF; }

}  // namespace qelta::core::platform
