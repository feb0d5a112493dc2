// The editor's flow draws what the pages show, once for all of them, at an idle poll: the screen
// when it changed (at most one picture per frame time), the line monitor a few times a second
// when no window draws it, the status line twice a second. Nothing of it runs while no page is
// open, and a page never makes the editor's flow wait: the picture is handed over by a pointer.
#include "platform/hosts/web/webPanel.h"

#include <time.h>

#include <atomic>
#include <cstring>

#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/hosts/tty/ttyStatus.h"
#include "platform/hosts/web/webShared.h"
#include "platform/machine/host.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "platform/machine/timing.h"

namespace {
constexpr long frameMs = 8;          // a picture of the screen at most this often
constexpr long monitorMs = 100;      // the monitor's, at most this often (it moves all the time)
constexpr long statusMs = 500;

std::atomic<int> pages{0};
std::atomic<bool> deferred{false};             // a change waits for its frame time: the flow is to be woken for it
uint64_t shownGeneration = ~uint64_t(0);
bool     shownBlink = false;
long     lastFrameMs = -1000, lastMonitorMs = -1000, lastStatusMs = -1000;
bool     monitorListening = false;
uint64_t screenCount = 0;
std::vector<uint32_t> current;                 // the picture as last published
std::shared_ptr<WebFrame> spare;               // a published one no page holds any more, for reuse
std::shared_ptr<WebFrame> published;
std::string lastStatus;

long coarseMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);   // from the vDSO: no system call
  return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool ownMonitor() {   // the window draws the monitor itself; otherwise the panel does
  const Host* h = currentHost();
  return !(h && h->name && std::strcmp(h->name, "sdl") == 0);
}

bool hasWork() {
  if (pages.load(std::memory_order_relaxed) <= 0) return false;
  long now = coarseMs();
  if (now - lastStatusMs >= statusMs) return true;
  bool changed = screenGeneration() != shownGeneration || blinkPhase() != shownBlink;
  if (now - lastFrameMs < frameMs) {
    if (changed) deferred.store(true, std::memory_order_relaxed);
    return false;
  }
  return changed || now - lastMonitorMs >= monitorMs;
}

std::string statusLine() {
  StatusItems items;
  addNoticeItems(items);
  addRunItems(items);
  addTimerItems(items);
  addLoopItems(items);
  addSinkItems(items);
  addRemoteItems(items);
  int worst = statusNormal;
  for (const StatusItem& i : items) worst = i.severity > worst ? i.severity : worst;
  return std::to_string(worst) + " " + joinStatusItems(items, 240);
}

void run() {
  long now = coarseMs();
  if (now - lastStatusMs >= statusMs) {
    lastStatusMs = now;
    std::string status = statusLine();
    if (status != lastStatus) publishWebStatus(status);
    lastStatus = status;
  }
  if (now - lastFrameMs < frameMs) return;
  deferred.store(false, std::memory_order_relaxed);
  if (current.empty()) current.assign(size_t(webFrameWidth) * webFrameHeight, 0);
  bool changed = false, screenChanged = false;
  uint64_t generation = screenGeneration();
  bool blink = blinkPhase();
  if (generation != shownGeneration || blink != shownBlink) {
    shownGeneration = generation;
    shownBlink = blink;
    composeScreen(current.data(), blink);
    changed = screenChanged = true;
  }
  if (ownMonitor() && now - lastMonitorMs >= monitorMs) {
    lastMonitorMs = now;
    if (!monitorListening) {
      monitorListening = true;
      monitorReset();
      monitorListen(true);
    }
    monitorTakeChanges();
    PixelBuffer buf{current.data() + size_t(screenWidth) * screenHeight, monitorWidth, monitorHeight, monitorWidth};
    if (monitorDraw(buf, machineNs())) changed = true;
  } else if (!ownMonitor()) {
    lastMonitorMs = now;
  }
  lastFrameMs = now;
  if (!changed) return;
  if (screenChanged) ++screenCount;
  std::shared_ptr<WebFrame> frame = spare && spare.use_count() == 1 ? spare : std::make_shared<WebFrame>();
  frame->rgb = current;
  frame->screenCount = screenCount;
  spare = published;          // held by the pages still sending it; free again once they are done
  published = frame;
  publishWebFrame(frame);
}
}  // namespace

void noteWebPages(int delta) { pages.fetch_add(delta, std::memory_order_relaxed); }
int webPagesOpen() { return pages.load(std::memory_order_relaxed); }

int webPanelWakeMs() {
  if (pages.load(std::memory_order_relaxed) <= 0) return -1;
  return deferred.load(std::memory_order_relaxed) ? int(frameMs) : int(monitorMs);
}

const IdleWorker webPanelWorker{hasWork, run, true};
