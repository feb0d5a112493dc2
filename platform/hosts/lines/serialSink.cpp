// Serial sink. Only the modem-control outputs are touched: no termios, no baud rate, no data.
#include "platform/hosts/lines/serialSink.h"
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include "platform/hosts/lines/kernelSeam.h"

namespace {
constexpr int bothLines = TIOCM_RTS | TIOCM_DTR;
}

uint64_t SerialSink::wanted(LineLevels now) const {
  return uint64_t((now.rts() ? TIOCM_RTS : 0) | (now.dtr() ? TIOCM_DTR : 0));
}

int SerialSink::attach(uint64_t) {
  const KernelCalls& k = kernel();
  //O_NONBLOCK: no wait for carrier; O_NOCTTY: never our controlling terminal
  int fd = k.open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int bits = 0;
  bool exclusive = k.ioctl(fd, TIOCEXCL, nullptr) == 0;
  if (!exclusive || k.ioctl(fd, TIOCMGET, &bits) != 0) {
    int error = errno;
    //the exclusive mode belongs to the terminal, not to our descriptor: left set, it would keep
    //out every other user for as long as anyone has the device open
    if (exclusive) k.ioctl(fd, TIOCNXCL, nullptr);
    k.close(fd);
    errno = error;
    return -1;
  }
  //HUPCL (the default) would drop RTS and DTR at our close: cleared, the idle levels stay after
  //exit. It is not set again: the next close would drop them. A port without termios keeps its own.
  termios settings{};
  if (k.ioctl(fd, TCGETS, &settings) == 0 && (settings.c_cflag & HUPCL)) {
    settings.c_cflag &= ~tcflag_t(HUPCL);
    k.ioctl(fd, TCSETS, &settings);   //the kernel's termios begins as the C library's does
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

void SerialSink::detach(bool) {
  const KernelCalls& k = kernel();
  watchFd_.store(-1);
  k.ioctl(fd_, TIOCNXCL, nullptr);  //also after a failure: a port that works again is not kept from others
  //HUPCL was cleared at open: the kernel leaves RTS and DTR as they are at this close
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
