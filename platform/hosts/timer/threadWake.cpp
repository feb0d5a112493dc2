#include "platform/hosts/timer/threadWake.h"
#include <atomic>
#include <csignal>

namespace {
std::atomic<bool> installed{false};
void nothing(int) {}
int wakeSignal() { return threadWakeSignal(); }
}  // namespace

int threadWakeSignal() { return SIGRTMIN + 4; }  //glibc keeps the first ones of the range for itself

void installThreadWake() {
  if (installed.exchange(true)) return;
  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  //no SA_RESTART: the waits return
  sa.sa_handler = nothing;
  sigaction(wakeSignal(), &sa, nullptr);
}

void wakeThread(pthread_t thread) {
  installThreadWake();
  pthread_kill(thread, wakeSignal());
}
