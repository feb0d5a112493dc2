// The editor's flow draws what the pages show, once for all of them, at an idle poll: the screen
// when it changed (at most one picture per frame time), the line monitor's traces ten times a
// second and its figures once when no window draws it, the status line once a second. Nothing of it runs while no page is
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
constexpr long monitorMs = 100;      // the monitor's traces, at most this often (they move all the time)
constexpr long figuresMs = 1000;     // its figures (ticks, lateness), which change at every look: once a second
constexpr long statusMs = 1000;
constexpr int figuresX = monitorTraceX + monitorColumns;   // the monitor's figures are right of its traces
constexpr long historyMs = long(monitorColumns * (monitorColumnNs / 1000000)) + 200;   // a change stays in the traces this long

std::atomic<int> pages{0};
std::atomic<bool> deferred{false};
std::atomic<bool> tracesMoving{true};          // the monitor's traces move: the flow is woken for them ten times a second
constexpr long quietWakeMs = 250;              // else this often: the figures and the status, and a first change of the lines             // a change waits for its frame time: the flow is to be woken for it
uint64_t shownGeneration = ~uint64_t(0);
bool     shownBlink = false;
long     lastFrameMs = -1000, lastMonitorMs = -1000, lastFiguresMs = -1000, lastStatusMs = -1000;
std::vector<uint32_t> monitorPixels;           // the monitor as last drawn; its figures reach the picture once a second
long     lastLineChangeMs = -100000;           // the lines last changed (the traces move while one is in them)
bool     monitorListening = false;
uint64_t screenCount = 0;
std::vector<uint32_t> current;                 // the picture as last published
std::shared_ptr<WebFrame> spare;               // a published one no page holds any more, for reuse
std::shared_ptr<WebFrame> published;
std::string lastStatus;
uint64_t (*tableVersion)() = nullptr;
uint64_t lastTable = 0;

long coarseMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);   // from the vDSO: no system call
  return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool ownMonitor() {   // the window draws the monitor itself; otherwise the panel does
  const Host* h = currentHost();
  return !(h && h->name && std::strcmp(h->name, "sdl") == 0);
}

// a blink phase changes the picture only where a cell blinks
bool anyBlinking() {
  for (const auto& row : textCells)
    for (const TextCell& c : row)
      if (c.attr & attrBlink) return true;
  return false;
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
  bool blinkShows = blink != shownBlink && anyBlinking();
  shownBlink = blink;
  if (generation != shownGeneration || blinkShows) {
    screenChanged = generation != shownGeneration;
    shownGeneration = generation;
    composeScreen(current.data(), blink);
    changed = true;
  }
  uint64_t table = tableVersion ? tableVersion() : 0;
  if (table != lastTable) changed = true;   // the pages ask for the grid again
  lastTable = table;
  if (ownMonitor() && now - lastMonitorMs >= monitorMs) {
    lastMonitorMs = now;
    if (!monitorListening) {
      monitorListening = true;
      monitorReset();
      monitorListen(true);
    }
    if (monitorTakeChanges()) lastLineChangeMs = now;
    bool figures = now - lastFiguresMs >= figuresMs;
    bool tracesMove = now - lastLineChangeMs <= historyMs;   // flat traces look the same from one look to the next
    tracesMoving.store(tracesMove, std::memory_order_relaxed);
    if (monitorPixels.empty()) monitorPixels.assign(size_t(monitorWidth) * monitorHeight, 0);
    PixelBuffer buf{monitorPixels.data(), monitorWidth, monitorHeight, monitorWidth};
    if (figures || tracesMove) monitorDraw(buf, machineNs());
    if (figures) lastFiguresMs = now;
    int width = figures ? monitorWidth : figuresX;
    for (int y = 0; y < monitorHeight; ++y) {
      uint32_t* to = current.data() + size_t(screenHeight + y) * screenWidth;
      const uint32_t* from = monitorPixels.data() + size_t(y) * monitorWidth;
      if (std::memcmp(to, from, sizeof(uint32_t) * width) == 0) continue;
      std::memcpy(to, from, sizeof(uint32_t) * width);
      changed = true;
    }
  } else if (!ownMonitor()) {
    lastMonitorMs = now;
  }
  lastFrameMs = now;
  if (!changed) return;
  if (screenChanged) ++screenCount;
  std::shared_ptr<WebFrame> frame = spare && spare.use_count() == 1 ? spare : std::make_shared<WebFrame>();
  frame->rgb = current;
  frame->screenCount = screenCount;
  frame->tableVersion = table;
  spare = published;          // held by the pages still sending it; free again once they are done
  published = frame;
  publishWebFrame(frame);
}
}  // namespace

void setWebTableVersion(uint64_t (*version)()) { tableVersion = version; }

void noteWebPages(int delta) { pages.fetch_add(delta, std::memory_order_relaxed); }
int webPagesOpen() { return pages.load(std::memory_order_relaxed); }

int webPanelWakeMs() {
  if (pages.load(std::memory_order_relaxed) <= 0) return -1;
  if (deferred.load(std::memory_order_relaxed)) return int(frameMs);
  return tracesMoving.load(std::memory_order_relaxed) ? int(monitorMs) : int(quietWakeMs);
}

const IdleWorker webPanelWorker{hasWork, run, true};
