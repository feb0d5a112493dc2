// Pictures a host is given while the traces are redrawn, as with /T10: how many show the trace
// band half drawn, how long after a redraw its picture goes out, and how often a screen that
// never stops changing is shown.
//   bench_present_frames [redraws = 2000]
// "input presents" is the joined pump for comparison: every input take also presents, and
// nothing else does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "display/screenFrame.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/graphics.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "tests/support/mainFlow.h"
#include "tests/support/traceBand.h"

namespace {
using Clock = std::chrono::steady_clock;

int presents = 0, halfDone = 0;
Clock::time_point lastPresent, firstPresent;   // the latest picture; the first since firstTaken was cleared
bool firstTaken = false;

void present() {
  ++presents;
  if (!bothTracesDrawn()) ++halfDone;
  lastPresent = Clock::now();
  if (!firstTaken) firstPresent = lastPresent;
  firstTaken = true;
}
void takeInput() {}
void pump() { present(); }      // the joined way: input in, picture out
void hostWait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
int hostOpen() { return 0; }
void nothing() {}
const Host splitHost{"split", hostOpen, takeInput, hostWait, nothing, nullptr, nullptr, present};
const Host joinedHost{"joined", hostOpen, pump, hostWait, nothing, nullptr, nullptr, nullptr};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[size_t(p * double(v.size() - 1))];
}

void run(bool joined, int redraws) {
  setHost(joined ? &joinedHost : &splitHost);
  resetMainFlow();
  setTimerModePolling(true);
  presents = halfDone = 0;
  std::vector<double> latencyUs;
  for (int i = 0; i < redraws; ++i) {
    refreshViews(0);                      // what a key's redraw does; its key drain polls
    auto end = Clock::now();
    firstTaken = false;
    while (!firstTaken) bioskey(1);         // the editor loop polls until the picture is out
    latencyUs.push_back(std::chrono::duration<double, std::micro>(firstPresent - end).count());
    if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));  // keys come at odd moments
  }
  std::printf("%-16s %6d pictures  %5d half drawn (%.2f%%)  redraw end to picture: p50 %.0f us, p99 %.0f us, max %.0f us\n",
              joined ? "input presents" : "idle presents", presents, halfDone,
              presents ? 100.0 * halfDone / presents : 0.0, percentile(latencyUs, 0.5), percentile(latencyUs, 0.99),
              percentile(latencyUs, 1.0));
}

void busyScreen() {
  setHost(&splitHost);
  resetMainFlow();
  setTimerModePolling(true);
  std::vector<double> gapsMs;
  auto start = Clock::now(), previous = start;
  int before = presents = 0;
  while (Clock::now() - start < std::chrono::seconds(1)) {
    touchScreen();                        // a redraw that never ends: no poll is idle
    bioskey(1);
    if (presents != before) {
      before = presents;
      gapsMs.push_back(std::chrono::duration<double, std::milli>(lastPresent - previous).count());
      previous = lastPresent;
    }
  }
  std::printf("busy screen      %6d pictures in 1 s, gap p50 %.1f ms, max %.1f ms\n", presents,
              percentile(gapsMs, 0.5), percentile(gapsMs, 1.0));
}
}  // namespace

int main(int argc, char** argv) {
  int redraws = argc > 1 ? std::atoi(argv[1]) : 2000;
  setHost(&splitHost);
  int driver = PC98, mode = PC98C8;
  initgraph(&driver, &mode, "");
  textmode(0);
  resetPatternTable();
  timerMode = 1;
  timerPeriodMs = 10.0L;
  drawScreen();
  run(true, redraws);
  run(false, redraws);
  busyScreen();
  return 0;
}
