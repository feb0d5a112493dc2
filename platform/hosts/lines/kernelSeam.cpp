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

const KernelCalls realKernel{realOpen, realIoctl, realClose};
std::atomic<const KernelCalls*> current{&realKernel};
}  // namespace

const KernelCalls& kernel() { return *current.load(std::memory_order_relaxed); }
void setKernelCalls(const KernelCalls* calls) { current.store(calls ? calls : &realKernel); }
