// Headless: the graphics live in memory only, nothing is shown, no keys come in but the script's.
// With the script done (or none) nothing is due in the main flow until a signal, a remote
// command or a posted key wakes it: the wait blocks instead of polling.
#include "platform/hosts/none/noneHost.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "platform/control/keyscript.h"
#include "platform/control/lastMessage.h"
#include "platform/dos/conio.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/textscreen.h"

namespace {

int wakeFd = -1;  // an eventfd: every wake adds one, a wait takes them all

int openNone() { return 0; }
void takeInputNone() {}
void closeNone() { printLastMessage(); }  // nothing was shown: the failing exit's message goes to standard output

void sleepMs(int ms) {
  if (ms <= 0) return;
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);  // a signal cuts it short, which is what a quit request wants
}

void waitNone(int ms) {
  if (keyScriptActive() || wakeFd < 0) return sleepMs(ms);
  if (hostQuitRequested()) return;  // asked before this host was there to be woken
  pollfd p{wakeFd, POLLIN, 0};
  poll(&p, 1, -1);  // never restarted after a signal handler: a quit ends it even if its wake came first
  uint64_t count;
  if (read(wakeFd, &count, sizeof count) < 0) {
    // nothing was pending: a signal ended the wait
  }
}

void wakeNone() {
  uint64_t one = 1;
  if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
    // the counter is full: a wake is pending anyway
  }
}

const Host none = {"none", openNone, takeInputNone, waitNone, closeNone, nullptr, nullptr, nullptr, wakeNone};

}  // namespace

const Host* noneHost() {
  if (wakeFd < 0) wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return &none;
}
