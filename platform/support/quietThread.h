// A thread started with the quit and break signals (SIGTERM, SIGHUP, SIGINT) blocked: they stay
// with the editor's flow, whose waits they cut short, and never land on a network thread.
#pragma once
#include <pthread.h>
#include <signal.h>

template <class Start>
auto startQuietThread(Start start) {   // start() makes the thread; its result is returned
  sigset_t quiet, old;
  sigemptyset(&quiet);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&quiet, s);
  pthread_sigmask(SIG_BLOCK, &quiet, &old);
  auto made = start();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return made;
}
