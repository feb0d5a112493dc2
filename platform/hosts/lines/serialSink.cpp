// Serial sink. Only the modem-control outputs are touched: no termios, no baud rate, no data.
#include "platform/hosts/lines/serialSink.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include "platform/hosts/lines/kernelSeam.h"

namespace {
constexpr int bothLines = TIOCM_RTS | TIOCM_DTR;
}

uint64_t SerialSink::wanted(LineLevels now) const {
  //the 8251 takes RTS in bit 5 and DTR in bit 1
  return uint64_t((now.command & 0x20 ? TIOCM_RTS : 0) | (now.command & 0x02 ? TIOCM_DTR : 0));
}

int SerialSink::attach(uint64_t) {
  const KernelCalls& k = kernel();
  //O_NONBLOCK: no wait for carrier; O_NOCTTY: never our controlling terminal
  int fd = k.open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int bits = 0;
  if (k.ioctl(fd, TIOCEXCL, nullptr) != 0 || k.ioctl(fd, TIOCMGET, &bits) != 0) {
    int error = errno;
    k.close(fd);
    errno = error;
    return -1;
  }
  fd_ = fd;
  watchFd_.store(fd);
  modem_ = bits & ~bothLines;
  applied_ = uint64_t(bits & bothLines);
  appliedKnown_ = true;
  return 0;
}

int SerialSink::apply(uint64_t want) {
  int bits = modem_ | int(want);
  return kernel().ioctl(fd_, TIOCMSET, &bits) == 0 ? 0 : -1;
}

void SerialSink::detach(bool orderly) {
  const KernelCalls& k = kernel();
  watchFd_.store(-1);
  if (orderly) k.ioctl(fd_, TIOCNXCL, nullptr);
  //with HUPCL set in termios the kernel drops RTS and DTR at this last close; that setting is the user's
  k.close(fd_);
}

const char* SerialSink::hint(int error) const {
  switch (error) {
    case EBUSY: return "in use: another program holds it exclusively";
    case ENOTTY: case EINVAL: return "not a serial port with modem-control lines";
    case EACCES: case EPERM: return "no permission: the dialout group usually grants it";
    default: return nullptr;
  }
}
