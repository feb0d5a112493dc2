// The only way the device sinks reach the kernel: open, ioctl, close. Tests put a fake here.
#pragma once

struct KernelCalls {
  int (*open)(const char* path, int flags);              // -1 and errno on failure
  int (*ioctl)(int fd, unsigned long request, void* arg); // -1 and errno on failure
  int (*close)(int fd);
};

const KernelCalls& kernel();                    // the calls in use
void setKernelCalls(const KernelCalls* calls);  // a fake for tests; null = the real kernel
