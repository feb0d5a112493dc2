// Trigger to the first line change: the time from an edge to the first write of a run that
// reaches the lines, in one process with ZOTREL's real timer thread, sequencer, run control
// and input watchers, the edges fed through a fake kernel:
//   gpio    an edge event in the line request (a pipe), stamped with the time it is written:
//           the watcher starts the timer's grid at that stamp, as at a kernel timestamp
//   serial  a TIOCMIWAIT wake (a byte in a pipe): the edge's time is the bench's write, the run
//           starts at the watcher's wake-up
//   bus     busTrigger(), as *TRG runs it on the editor's flow (without the network)
// For each source and period, p50/p99/max over the runs, next to the timer's own p99 lateness,
// and beside them in the same run the floor of any edge path: one cross-thread wake (a
// real-time thread of the timer's priority woken from poll by a pipe write), with each
// source's p50 as a ratio to its p50.
//   bench_trigger_latency [runs = 200] [periods ms = 0.1,1] [cpu of the woken = none] [cpu of the waker = none]
// With the two CPUs the timer thread and the floor's woken thread run on the first, this
// thread (which writes the edges) on the second: every wake crosses between the same two CPUs.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/runControl.h"
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/kernelSeam.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/hosts/lines/triggerWatch.h"
#include "platform/hosts/timer/latencyHistogram.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/hosts/timer/timerOptions.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"
#include "platform/machine/timing.h"

namespace {
uint64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

int eventPipe[2], modemPipe[2];
std::atomic<int> modemBits{0};
int fakeOpen(const char* path, int) { return std::strcmp(path, "/dev/fakechip") == 0 ? 41 : 40; }
int fakeIoctl(int, unsigned long request, void* arg) {
  switch (request) {
    case TIOCMGET: *static_cast<int*>(arg) = modemBits.load(); return 0;
    case TIOCMIWAIT: {
      pollfd p{modemPipe[0], POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) return -1;
      char byte;
      return ::read(modemPipe[0], &byte, 1) == 1 ? 0 : (errno = EIO, -1);
    }
    case TIOCGICOUNT: return errno = ENOTTY, -1;
    case GPIO_V2_GET_LINE_IOCTL: static_cast<gpio_v2_line_request*>(arg)->fd = eventPipe[0]; return 0;
    default: return 0;
  }
}
int fakeClose(int) { return 0; }
const KernelCalls fake{fakeOpen, fakeIoctl, fakeClose, nullptr, nullptr};

// the first line change after the bench armed it, stamped on CLOCK_MONOTONIC
struct FirstChange : LineSink {
  std::atomic<uint64_t> at{0};
  std::atomic<uint64_t> wokeAt{0};   //the timer thread's wake-up for the tick that made it
  std::atomic<bool> waiting{false};
  const char* name() const override { return "bench"; }
  void change(uint64_t, LineLevels, LineLevels now) override {
    if (waiting.load() && (now.printer & 0xE0) == 0xE0) {  //the sequencer's byte, not the idle one
      at.store(nowNs());
      wokeAt.store(timerStartNs() + timerElapsedNs());
      waiting.store(false);
    }
  }
} firstChange;

void tickAndEoi() {
  sequencerTick(0);
  outportb(0x00, 0x20);
}

bool waitFor(bool (*done)()) {
  for (int i = 0; i < 5000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

double percentile(std::vector<uint64_t> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return double(v[nearestRank(q, v.size())]);
}

// the floor: one wake of a real-time thread blocked in poll, from the write to its wake-up
int wakePipe[2];
std::atomic<uint64_t> wokeAt{0};
int wokenCpu = -1, wakerCpu = -1;

void pinThisThread(int cpu) {
  if (cpu < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

void* wakeWaiter(void*) {
  pinThisThread(wokenCpu);
  makeThisThreadRealtime(timerPriority);
  for (;;) {
    pollfd p{wakePipe[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) continue;
    uint64_t now = nowNs();
    char byte;
    if (::read(wakePipe[0], &byte, 1) != 1 || byte == 'q') return nullptr;
    wokeAt.store(now);
  }
}

double measureWake(int runs) {
  if (pipe2(wakePipe, O_CLOEXEC) != 0) return 0;
  pthread_t waiter;
  pthread_create(&waiter, nullptr, wakeWaiter, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<uint64_t> took;
  for (int r = 0; r < runs; ++r) {
    std::this_thread::sleep_for(std::chrono::microseconds(700 + (r * 389) % 1300));
    wokeAt.store(0);
    uint64_t at = nowNs();
    if (write(wakePipe[1], "x", 1) != 1) break;
    while (wokeAt.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    took.push_back(wokeAt.load() - at);
  }
  if (write(wakePipe[1], "q", 1) != 1) {
  }
  pthread_join(waiter, nullptr);
  close(wakePipe[0]), close(wakePipe[1]);
  double p50 = percentile(took, 0.5);
  std::printf("wake   one cross-thread wake  runs %4zu  p50 %8.1f us  p99 %8.1f us\n", took.size(), p50 / 1000,
              percentile(took, 0.99) / 1000);
  return p50;
}

enum class Source { gpio, serial, bus };
const char* sourceName(Source s) { return s == Source::gpio ? "gpio" : s == Source::serial ? "serial" : "bus"; }

void measure(Source source, double periodMs, int runs, double wakeP50) {
  resetRuns();
  setTickHooks(&runGate);  //as boot wires the board
  setRunInputs(true, true);
  setRunTick(sequencerTick);
  setRunTimer(timerFirstTickAt);
  setvect(0x08, tickAndEoi);
  PatternTable[1][0].store(0);  //ch1 on one tick: a cycle of one tick
  PatternTable[2][0].store(~0);
  PatternTable[1][1].store(~0);
  outputEnabled.store(1);
  setTriggerSource(source == Source::gpio ? TriggerSource::gpio : source == Source::serial ? TriggerSource::dcd : TriggerSource::bus);
  setTriggerSlope(TriggerSlope::either);
  setBurstCount(1);
  setInitiateContinuous(true);
  initiateRun();
  uint16_t count = uint16_t(periodMs / 10.0 * 24576);
  outportb(0x77, 0x36);
  outportb(0x71, uint8_t(count & 0xFF));
  outportb(0x71, uint8_t(count >> 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<uint64_t> took, toWake;
  int level = 0;
  for (int r = 0; r < runs; ++r) {
    if (!waitFor([] { return runFigures().state == RunState::armed; })) break;
    //somewhere between two ticks of the old grid
    std::this_thread::sleep_for(std::chrono::microseconds(700 + (r * 389) % 1300));
    firstChange.waiting.store(true);
    uint64_t edge = nowNs();
    level ^= 1;
    if (source == Source::gpio) {
      gpio_v2_line_event e{};
      e.timestamp_ns = edge;
      e.id = level ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
      e.offset = 4;
      if (write(eventPipe[1], &e, sizeof e) != ssize_t(sizeof e)) break;
    } else if (source == Source::serial) {
      modemBits.store(level ? TIOCM_CD : 0);
      if (write(modemPipe[1], "x", 1) != 1) break;
    } else {
      busTrigger();
    }
    if (!waitFor([] { return !firstChange.waiting.load(); })) break;
    took.push_back(firstChange.at.load() - edge);
    uint64_t woke = firstChange.wokeAt.load();
    toWake.push_back(woke > edge ? woke - edge : 0);
  }
  TimerFigures t = timerFigures();
  stopTimerThread();
  std::printf("%-6s /T%-4g  runs %4zu  p50 %8.1f us  p99 %8.1f us  max %8.1f us   (timer p99 lateness %7.1f us)"
              "  p50 / one wake %.2f  (edge to the tick's wake-up p50 %.1f us)\n",
              sourceName(source), periodMs, took.size(), percentile(took, 0.5) / 1000, percentile(took, 0.99) / 1000,
              took.empty() ? 0.0 : double(*std::max_element(took.begin(), took.end())) / 1000, t.p99Ns / 1000,
              wakeP50 > 0 ? percentile(took, 0.5) / wakeP50 : 0.0, percentile(toWake, 0.5) / 1000);
}
}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::vector<double> periods = {0.1, 1.0};
  if (argc > 2) {
    periods.clear();
    for (char* p = std::strtok(argv[2], ","); p; p = std::strtok(nullptr, ",")) periods.push_back(std::atof(p));
  }
  wokenCpu = argc > 3 ? std::atoi(argv[3]) : -1;
  wakerCpu = argc > 4 ? std::atoi(argv[4]) : -1;
  pinThisThread(wakerCpu);
  if (pipe2(eventPipe, O_CLOEXEC) != 0 || pipe2(modemPipe, O_CLOEXEC) != 0) return 1;
  resetMachine();
  setKernelCalls(&fake);
  TimerOptions options;
  options.cpu = wokenCpu;
  configureTimerThread(options);
  installTimerThread();
  GpioWiring wiring;
  std::string message;
  parseGpioWiring("/dev/fakechip:17=d0,4=trig", wiring, message);
  GpioSink gpio(wiring);
  SerialSink serial("/dev/fakeserial");
  if (gpio.open(message) != 0 || serial.open(message) != 0) return 1;
  startGpioWatch(&gpio);
  startSerialWatch(&serial);
  addLineSink(&firstChange);
  for (double period : periods) {
    double wakeP50 = measureWake(runs);
    for (Source s : {Source::gpio, Source::serial, Source::bus}) measure(s, period, runs, wakeP50);
  }
  stopTriggerWatch();
  resetMachine();
  setKernelCalls(nullptr);
  return 0;
}
