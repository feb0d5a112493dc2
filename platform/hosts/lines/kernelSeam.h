// The only way the device sinks and the input watchers reach the kernel: open, ioctl, close,
// read, poll. Tests put a fake here.
#pragma once
#include <poll.h>
#include <sys/types.h>

struct KernelCalls {
  int (*open)(const char* path, int flags);              // -1 and errno on failure
  int (*ioctl)(int fd, unsigned long request, void* arg); // -1 and errno on failure
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);     // GPIO edge events; null = the real read
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);  // null = the real poll
};

const KernelCalls& kernel();                    // the calls in use
void setKernelCalls(const KernelCalls* calls);  // a fake for tests; null = the real kernel
ssize_t kernelRead(int fd, void* buffer, size_t size);    // through the seam, the real call where the fake has none
int     kernelPoll(pollfd* fds, nfds_t count, int timeoutMs);
