// The timerfd is armed far ahead on CLOCK_REALTIME, absolute: it never expires, and its read
// fails with ECANCELED whenever the clock is set. CLOCK_TAI moves with it.
#include "platform/hosts/timer/clockSteps.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include "platform/control/runControl.h"
#include "platform/support/quietThread.h"

namespace {
int timerFd = -1, wakeFd = -1;
pthread_t thread{};
bool running = false;
std::atomic<bool> stopping{false};

bool armFarAhead() {
  itimerspec far{};
  far.it_value.tv_sec = 0x7FFFFFFF;   //2038: far enough for an expiry that is never wanted
  return timerfd_settime(timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
}

void* watch(void*) {
  pthread_setname_np(pthread_self(), "zotrel-clock");
  while (!stopping.load()) {
    pollfd fds[2] = {{timerFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (!(fds[0].revents & POLLIN)) continue;
    uint64_t expiries = 0;
    if (read(timerFd, &expiries, sizeof expiries) < 0 && errno == ECANCELED) {
      timelineStepped();
      armFarAhead();   //a cancelled timer stays cancelled until set again
    }
  }
  return nullptr;
}
}  // namespace

void startClockSteps() {
  if (running) return;
  timerFd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (timerFd < 0 || wakeFd < 0 || !armFarAhead()) {
    stopClockSteps();
    return;
  }
  stopping.store(false);
  running = startQuietThread([] { return pthread_create(&thread, nullptr, watch, nullptr) == 0; });
}

void stopClockSteps() {
  if (running) {
    stopping.store(true);
    uint64_t one = 1;
    ssize_t ignored = write(wakeFd, &one, sizeof one);
    (void)ignored;
    pthread_join(thread, nullptr);
    running = false;
  }
  if (timerFd >= 0) close(timerFd);
  if (wakeFd >= 0) close(wakeFd);
  timerFd = wakeFd = -1;
}
