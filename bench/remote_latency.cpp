// The remote interface in one process, as boot sets it up: a loopback listener, the network
// thread, the sessions at idle keyboard polls, and an editor loop of our own around them.
//   bench_remote_latency [rounds = 2000]
// For CHannel1:ENTRy (one value) and CHannel1:DATA (140 values), in software-loop mode (the
// loop ticks and polls without a pause) and in timer mode's polling (an idle poll waits up to
// a few ms in the host, woken by the network thread): the time from the message's send() on
// the client's socket to the value's store (seen by a thread that watches the table) and to
// the end of the redraw (the poll that ran it returns). Then the CPU used while one client is
// connected and silent. Figures: p50, p99 and max in µs.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchScreen.h"
#include "bench/benchSockets.h"
#include "output/sequencer.h"
#include "platform/control/runControl.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/hosts/remote/scpiServer.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/tickHooks.h"
#include "remote/remoteSession.h"

namespace {
// the gate on the machine's tick paths, as boot wires the board: the path measured is the program's
const bool boardWired = (setTickHooks(&runGate), true);


uint64_t nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

int connectTo(int port) {
  int s = connectLoopback(port);
  if (s < 0) {
    std::perror("connect");
    std::exit(1);
  }
  return s;
}

void report(const char* what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  auto at = [&](double q) { return us[nearestRank(q, us.size())]; };
  std::printf("  %-34s p50 %8.1f  p99 %8.1f  max %8.1f us\n", what, at(0.50), at(0.99), us.back());
}

std::atomic<bool> looping{true};
std::atomic<uint64_t> watched{0};      // round << 16 | the held value entry 5 is to become
std::atomic<uint64_t> redrawnRound{0}; // the round whose value the loop saw after a poll ...
std::atomic<uint64_t> redrawnNs{0};    // ... and when

// the editor loop: a tick in software-loop mode, then the keyboard poll; commands run inside it
void benchLoop(bool timerMode) {
  setTimerModePolling(timerMode);
  while (looping.load(std::memory_order_relaxed)) {
    if (!timerMode) sequencerTick(0);
    if (bioskey(1)) bioskey(0);
    uint64_t w = watched.load(std::memory_order_acquire);
    if (redrawnRound.load(std::memory_order_relaxed) != w >> 16 && PatternTable[5][0].load() == int16_t(w & 0xFFFF)) {
      redrawnNs.store(nowNs(), std::memory_order_relaxed);
      redrawnRound.store(w >> 16, std::memory_order_release);
    }
  }
}

struct Run {
  std::vector<double> toStore, toRedraw;
};

// rounds messages, each waited for before the next
Run measure(int port, bool data, int rounds) {
  Run r;
  int s = connectTo(port);
  usleep(20000);
  for (int i = 0; i < rounds; ++i) {
    int value = 1 + (i % 2 ? 17 : 4242) + i % 7;   // never the value it holds
    std::string message;
    if (data) {
      message = "CH1:DATA 0";
      for (int e = 1; e < entryCount; ++e) message += "," + std::to_string(e == 5 ? value : 1 + (i + e) % 50);
    } else {
      message = "CH1:ENTR 5," + std::to_string(value);
    }
    message += "\n";
    uint64_t round = uint64_t(i + 1) + (data ? 1u << 20 : 0);
    watched.store(round << 16 | uint16_t(value - 1), std::memory_order_release);
    uint64_t sent = nowNs();
    if (send(s, message.data(), message.size(), 0) != ssize_t(message.size())) std::exit(1);
    while (PatternTable[5][0].load(std::memory_order_relaxed) != value - 1) {}
    uint64_t stored = nowNs();
    while (redrawnRound.load(std::memory_order_acquire) != round) {}
    r.toStore.push_back(double(stored - sent) / 1000.0);
    r.toRedraw.push_back(double(redrawnNs.load() - sent) / 1000.0);
  }
  close(s);
  return r;
}

double cpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
  prepareScreen(false, 0);
  setHost(noneHost());   // its wait is the one the network thread can cut short
  outputEnabled.store(1);
  int port = freePort();
  std::string message;
  if (openScpiListeners("127.0.0.1:" + std::to_string(port), message) != 0) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
  }
  installRemoteSessions();
  startScpiServer(0);   // no idle limit: the benchmark's client speaks when it likes

  for (bool timerMode : {false, true}) {
    looping = true;
    std::thread loop(benchLoop, timerMode);
    std::printf("%s, %d rounds each:\n", timerMode ? "timer mode's polling (idle waits of 4 ms)" : "software-loop mode",
                rounds);
    Run entry = measure(port, false, rounds);
    report("ENTR: send to store", entry.toStore);
    report("ENTR: send to end of redraw", entry.toRedraw);
    Run data = measure(port, true, rounds / 4);
    report("DATA of 140: send to store", data.toStore);
    report("DATA of 140: send to end of redraw", data.toRedraw);
    if (timerMode) {   // a silent client for two seconds: what the process uses meanwhile
      int s = connectTo(port);
      usleep(100000);
      double before = cpuSeconds();
      uint64_t t0 = nowNs();
      sleep(2);
      double used = cpuSeconds() - before;
      std::printf("  CPU with one silent client: %.2f %% of a core\n", 100.0 * used / (double(nowNs() - t0) / 1e9));
      close(s);
    }
    looping = false;
    loop.join();
  }
  stopScpiServer();
  return 0;
}
