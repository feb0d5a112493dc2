// The real kernel behind the seam.
#include "platform/hosts/lines/kernelSeam.h"
#include <atomic>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
int realOpen(const char* path, int flags) { return ::open(path, flags); }
int realIoctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }
int realClose(int fd) { return ::close(fd); }
ssize_t realRead(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
int realPoll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

// Positional: the order must match the members of KernelCalls.
const KernelCalls realKernel{realOpen, realIoctl, realClose, realRead, realPoll};
std::atomic<const KernelCalls*> current{&realKernel};
}  // namespace

const KernelCalls& kernel() { return *current.load(std::memory_order_relaxed); }
// Only the pointer is kept, so the caller's table must outlive its use here.
void setKernelCalls(const KernelCalls* calls) { current.store(calls ? calls : &realKernel); }

ssize_t kernelRead(int fd, void* buffer, size_t size) {
  auto call = kernel().read;
  return call ? call(fd, buffer, size) : realRead(fd, buffer, size);
}

// Falls back to realPoll in the same way when the table has no poll.
int kernelPoll(pollfd* fds, nfds_t count, int timeoutMs) {
  auto call = kernel().poll;
  return call ? call(fds, count, timeoutMs) : realPoll(fds, count, timeoutMs);
}
