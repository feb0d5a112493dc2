// Headless: the graphics live in memory only, nothing is shown, no keys come in but the script's.
#include "platform/hosts/none/noneHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/textscreen.h"

namespace {

const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);   // wake writes it from any thread; the wait returns when it is readable

int openNone() { return 0; }
void takeInputNone() {}
void closeNone() { printLastMessage(); }  // nothing was shown: the failing exit's message goes to standard output

void waitNone(int ms) {
  if (ms <= 0) return;
  pollfd p{wakeFd, POLLIN, 0};
  if (poll(&p, wakeFd < 0 ? 0 : 1, ms) > 0) {  // a signal cuts it short, which is what a quit request wants
    uint64_t count;
    if (read(wakeFd, &count, sizeof count) < 0 && errno != EAGAIN) {}
  }
}

void wakeNone() {
  if (wakeFd < 0) return;
  uint64_t one = 1;
  if (write(wakeFd, &one, sizeof one) < 0) {}
}

const Host none = {"none", openNone, takeInputNone, waitNone, closeNone, nullptr, nullptr, nullptr, wakeNone};

}  // namespace

const Host* noneHost() { return &none; }
