// The watcher threads. Neither holds a lock the tick path takes; an edge costs the run
// control one short spin-flag section and, when it starts a run, one futex wake.
//
// The GPIO trig line's events are the timer thread's to take while it runs: it waits on the
// line request in its own sleeps, so an edge wakes the thread that plays the run (one wake,
// not the watcher's and then the timer's). The watcher takes them whenever no timer thread
// does (the software loop, before the first tick); a flag lets one reader at a time read.
#include "platform/hosts/lines/triggerWatch.h"
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <linux/gpio.h>
#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include "platform/control/runControl.h"
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/kernelSeam.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/hosts/timer/realtime.h"
#include "platform/hosts/timer/threadWake.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/support/monotonic.h"
#include "platform/support/spinFlag.h"

namespace {
constexpr int modemInputs = TIOCM_CD | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG;
constexpr int deviceRetryMs = 100;  //a port that is down is looked at again this often
constexpr int requestLookMs = 250;
constexpr int watchPriority = timerPriority - 1;  //an edge wakes its watcher at once; the ticks come first  //the GPIO request in use is looked at again this often

struct Watch {
  pthread_t thread{};
  bool started = false;
};

Watch serialWatch, gpioWatch;
SerialSink* serialSink = nullptr;
GpioSink* gpioSink = nullptr;
std::atomic<bool> stopping{false};
int gpioStop = -1;  //eventfd: ends the GPIO watcher's poll, to stop or to look again
std::atomic<bool> timerTakesGpio{false};       //the timer thread waits on the line request
std::atomic_flag gpioReading = ATOMIC_FLAG_INIT;  //one reader of the events at a time
std::atomic_flag gpioStopBusy = ATOMIC_FLAG_INIT; //the timer thread's nudge never meets gpioStop's close
std::string serialTrouble;  //written by the serial watcher before it ends, read after the join

void pause(int ms) {  //a wake signal ends it early
  timespec ts{ms / 1000, long(ms % 1000) * 1000000};
  nanosleep(&ts, nullptr);
}

struct SerialLine {
  int bit;
  TriggerSource source;
  int serial_icounter_struct::*count;
};
const SerialLine serialLines[] = {
    {TIOCM_CD, TriggerSource::dcd, &serial_icounter_struct::dcd},
    {TIOCM_CTS, TriggerSource::cts, &serial_icounter_struct::cts},
    {TIOCM_DSR, TriggerSource::dsr, &serial_icounter_struct::dsr},
    {TIOCM_RNG, TriggerSource::ri, &serial_icounter_struct::rng},
};

//What one line did between two looks: with the interrupt counters, an odd number of changes
//is one edge towards the level now, an even number a pulse out and back (both edges); without
//them, only a level that differs shows, as one edge.
int edgesOf(const SerialLine& line, int before, int after, const serial_icounter_struct* was,
            const serial_icounter_struct* now) {
  bool high = after & line.bit;
  if (was && now) {
    int moves = now->*line.count - was->*line.count;
    if (moves <= 0) return 0;
    if (moves % 2 == 1) return high ? edgeRise : edgeFall;
    return edgeRise | edgeFall;
  }
  if (!((before ^ after) & line.bit)) return 0;
  return high ? edgeRise : edgeFall;
}

void* watchSerial(void*) {
  pthread_setname_np(pthread_self(), "zotrel-serial-in");
  makeThisThreadRealtime(watchPriority);
  const KernelCalls& k = kernel();
  int lastFd = -1, before = 0;
  serial_icounter_struct was{};
  bool counted = false;
  while (!stopping.load()) {
    int fd = serialSink->watchFd();
    if (fd < 0) {
      lastFd = -1;
      pause(deviceRetryMs);
      continue;
    }
    if (fd != lastFd) {  //a port opened again: its levels and counts afresh
      if (k.ioctl(fd, TIOCMGET, &before) != 0) {
        pause(deviceRetryMs);
        continue;
      }
      counted = k.ioctl(fd, TIOCGICOUNT, &was) == 0;
      lastFd = fd;
    }
    int r = k.ioctl(fd, TIOCMIWAIT, reinterpret_cast<void*>(uintptr_t(modemInputs)));
    uint64_t woke = monotonicNs();
    if (stopping.load()) break;
    if (r != 0) {
      int error = errno;
      if (error == EINTR) continue;
      if (error == ENOTTY || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        serialTrouble = std::string("ZOTREL_SERIAL: the modem inputs cannot be watched (") +
                        std::strerror(error) + "): no serial trigger comes";
        return nullptr;
      }
      lastFd = -1;  //the port failed (pulled out): the sink reopens it, we follow
      pause(deviceRetryMs);
      continue;
    }
    int after = 0;
    if (k.ioctl(fd, TIOCMGET, &after) != 0) {
      lastFd = -1;
      continue;
    }
    serial_icounter_struct now{};
    bool nowCounted = counted && k.ioctl(fd, TIOCGICOUNT, &now) == 0;
    for (const SerialLine& line : serialLines) {
      int edges = edgesOf(line, before, after, nowCounted ? &was : nullptr, nowCounted ? &now : nullptr);
      if (edges) inputEdges(line.source, edges, woke);
    }
    before = after;
    if (nowCounted) was = now;
    counted = nowCounted;
  }
  return nullptr;
}

//The line request is readable: its events, the trig line's edges to the run control. Another
//reader may have taken them meanwhile: a look without a wait first, under the flag.
void readGpioEvents(int fd) {
  if (gpioReading.test_and_set(std::memory_order_acquire)) return;
  gpio_v2_line_event events[16];
  pollfd p{fd, POLLIN, 0};
  ssize_t got = kernelPoll(&p, 1, 0) == 1 && (p.revents & POLLIN) ? kernelRead(fd, events, sizeof events) : 0;
  gpioReading.clear(std::memory_order_release);
  const uint32_t trig = uint32_t(gpioSink->trigOffset());
  for (size_t i = 0; got > 0 && i < size_t(got) / sizeof events[0]; ++i) {
    const gpio_v2_line_event& e = events[i];
    if (e.offset != trig) continue;
    int edges = e.id == GPIO_V2_LINE_EVENT_RISING_EDGE ? edgeRise : e.id == GPIO_V2_LINE_EVENT_FALLING_EDGE ? edgeFall : 0;
    if (edges) inputEdges(TriggerSource::gpio, edges, e.timestamp_ns);  //the kernel's CLOCK_MONOTONIC stamp
  }
}

void drainStop() {
  uint64_t count;
  if (read(gpioStop, &count, sizeof count) < 0) {
  }
}

void* watchGpio(void*) {
  pthread_setname_np(pthread_self(), "zotrel-gpio-in");
  makeThisThreadRealtime(watchPriority);
  while (!stopping.load()) {
    int fd = timerTakesGpio.load() ? -1 : gpioSink->watchFd();
    pollfd fds[2] = {{gpioStop, POLLIN, 0}, {fd, POLLIN, 0}};
    //a bounded wait: the sink may replace the request after a failure, and we follow it
    int n = kernelPoll(fds, fd < 0 ? 1 : 2, fd < 0 ? deviceRetryMs : requestLookMs);
    if (stopping.load()) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {  //the timer thread took the watch or gave it back:
      drainStop();                              //looked at again before an edge ready with it is read
      continue;
    }
    if (n <= 0 || fd < 0) continue;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      pause(deviceRetryMs);  //the request went away with a failing chip: the sink makes a new one
      continue;
    }
    if (fds[1].revents & POLLIN) readGpioEvents(fd);
  }
  return nullptr;
}

int timerGpioFd() { return gpioSink ? gpioSink->watchFd() : -1; }

void timerWatchesGpio(bool on) {
  timerTakesGpio.store(on);
  uint64_t one = 1;
  spinLock(gpioStopBusy);
  if (gpioStop >= 0 && write(gpioStop, &one, sizeof one) < 0) {
  }
  spinUnlock(gpioStopBusy);
}

const TimerInput gpioInput{timerGpioFd, readGpioEvents, timerWatchesGpio};

int start(Watch& watch, void* (*body)(void*)) {
  stopping.store(false);
  if (pthread_create(&watch.thread, nullptr, body, nullptr) != 0) return 1;
  watch.started = true;
  return 0;
}
}  // namespace

int startSerialWatch(SerialSink* sink) {
  if (serialWatch.started || !sink) return 0;
  installThreadWake();
  serialSink = sink;
  serialTrouble.clear();
  return start(serialWatch, watchSerial);
}

int startGpioWatch(GpioSink* sink) {
  if (gpioWatch.started || !sink || sink->trigOffset() < 0) return 0;
  gpioStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (gpioStop < 0) return 1;
  gpioSink = sink;
  timerTakesGpio.store(false);
  if (start(gpioWatch, watchGpio) != 0) return 1;
  timerWatchInput(&gpioInput);
  return 0;
}

void stopTriggerWatch() {
  stopping.store(true);
  if (serialWatch.started) {
    //TIOCMIWAIT returns only for a line change or a signal: signal until the thread is gone
    for (;;) {
      wakeThread(serialWatch.thread);
      timespec until;
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += 10000000;
      if (until.tv_nsec >= 1000000000) until.tv_sec += 1, until.tv_nsec -= 1000000000;
      if (pthread_timedjoin_np(serialWatch.thread, nullptr, &until) == 0) break;
    }
    serialWatch.started = false;
  }
  if (gpioWatch.started) {
    timerWatchInput(nullptr);  //the timer thread's sleeps no longer wait on the request
    uint64_t one = 1;
    if (write(gpioStop, &one, sizeof one) < 0) {
    }
    pthread_join(gpioWatch.thread, nullptr);
    gpioWatch.started = false;
    spinLock(gpioStopBusy);
    close(gpioStop);
    gpioStop = -1;
    spinUnlock(gpioStopBusy);
  }
}

std::string triggerWatchReport() { return serialWatch.started ? std::string() : serialTrouble; }
