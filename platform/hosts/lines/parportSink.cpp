// Parallel sink through ppdev. The port is claimed exclusively for the whole run.
#include "platform/hosts/lines/parportSink.h"
#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include "platform/hosts/lines/kernelSeam.h"

int ParportSink::attach(uint64_t) {
  const KernelCalls& k = kernel();
  int fd = k.open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  //PPEXCL only counts before the claim
  if (k.ioctl(fd, PPEXCL, nullptr) != 0 || k.ioctl(fd, PPCLAIM, nullptr) != 0) {
    int error = errno;
    k.close(fd);
    errno = error;
    return -1;
  }
  fd_ = fd;
  appliedKnown_ = false;  //the data register holds whatever it held: the first change writes it
  return 0;
}

int ParportSink::apply(uint64_t want) {
  unsigned char byte = static_cast<unsigned char>(want);
  return kernel().ioctl(fd_, PPWDATA, &byte) == 0 ? 0 : -1;
}

void ParportSink::detach(bool orderly) {
  const KernelCalls& k = kernel();
  if (orderly) k.ioctl(fd_, PPRELEASE, nullptr);
  k.close(fd_);
}

const char* ParportSink::hint(int error) const {
  switch (error) {
    case EBUSY: return "claimed by another driver or program (lp?)";
    case ENOTTY: case EINVAL: return "not a ppdev parallel port";
    case EACCES: case EPERM: return "no permission: the lp group usually grants it";
    case ENXIO: case ENODEV: return "no such parallel port (is the ppdev module loaded?)";
    default: return nullptr;
  }
}
