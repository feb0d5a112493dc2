// Start-up's end by a signal: noted by the handler, carried out in the main flow, where exit
// and its handlers are safe to call.
#include "platform/control/earlySignals.h"

#include <atomic>
#include <signal.h>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<int>  pending{0};       // the signal that came during start-up
std::atomic<bool> over{false};
std::atomic<int>  ending{0};        // the signal whose death the last exit handler dies
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
}  // namespace

void noteEarlySignal(int sig) {
  if (!over.load(std::memory_order_relaxed)) pending.store(sig, std::memory_order_relaxed);
}

void noteEndingSignal(int sig) {
  int none = 0;
  ending.compare_exchange_strong(none, sig);  // the first one decides
  noteEarlySignal(sig);
}

void endIfSignalled() {
  int sig = pending.load(std::memory_order_relaxed);
  if (sig == 0 || over.load(std::memory_order_relaxed)) return;
  over.store(true);
  int none = 0;
  ending.compare_exchange_strong(none, sig);
  std::exit(128 + ending.load());  // the status a shell shows should the signal's own death not come
}

void startupOver() {
  endIfSignalled();
  over.store(true);
}

bool inStartup() { return !over.load(std::memory_order_relaxed); }

void dieByEndingSignal() {
  int sig = ending.load();
  if (sig == 0) return;
  std::fflush(nullptr);  // exit would flush the streams after this handler: the banner is not lost
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}
