// The window host: events in when the keyboard takes input, the picture out when it presents
// and something changed.
#include "platform/hosts/sdl/sdlHost.h"
#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include "platform/control/keyscript.h"
#include "platform/control/lastMessage.h"
#include "platform/control/screenShot.h"
#include "platform/dos/conio.h"
#include "platform/hosts/sdl/sdlKeys.h"
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/hosts/sdl/sdlWindow.h"
#include "platform/hosts/sdl/windowScale.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"

namespace {
constexpr uint64_t frameNs = 16'666'667;  //60 pictures a second at most
constexpr int quietWaitMs = 1000;         //the longest wait: SDL's own chores once a second

int      scale = 0;             //0: the largest whole factor that fits the display; scaleFit
bool     isOpen = false;
uint64_t shownGeneration = 0;
bool     shownBlink = true;
bool     screenStale = true;   //the window's copy of the screen lags the text and graphics layers
uint64_t lastPresentNs = 0;  //any picture
uint64_t lastScreenNs = 0;   //the last picture with a new screen

void handle(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: {
      SdlKey k = mapSdlKey(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod);
      if (k.kind == SdlKeyKind::key) postKey(k.keyCode, k.shift);
      else if (k.kind == SdlKeyKind::special) postSpecial(k.special);
      break;
    }
    case SDL_QUIT:
      requestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) requestQuit();
      else if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
               e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        windowExposed();
      break;
    default:
      break;
  }
}

bool anyBlinking() {
  for (const auto& row : textCells)
    for (const TextCell& cell : row)
      if (cell.attr & attrBlink) return true;
  return false;
}

// The picture, when something changed: the screen at most once a frame, counted from its own
// last picture, so that a key's redraw never waits behind a picture of the monitor.
void refresh() {
  uint64_t now = machineNs();
  uint64_t generation = screenGeneration();
  bool blink = blinkPhase();
  if (generation != shownGeneration) screenStale = true;
  else if (blink != shownBlink && !anyBlinking()) shownBlink = blink;   //the blink's turn changes nothing shown
  else if (blink != shownBlink) screenStale = true;
  bool screenGo = screenStale && (lastScreenNs == 0 || now - lastScreenNs >= frameNs);
  if (screenGo) {
    static uint32_t composed[screenWidth * screenHeight];
    shownGeneration = generation;
    shownBlink = blink;
    composeScreen(composed, blink);
    if (std::memcmp(composed, windowScreenPixels(), sizeof composed) != 0) {  //a blink with nothing blinking shows nothing new
      std::memcpy(windowScreenPixels(), composed, sizeof composed);
      windowScreenChanged();
    }
    screenStale = false;
    lastScreenNs = now;
  }
  if (monitorDue(now) && (screenGo || now - lastPresentNs >= frameNs)) {
    PixelBuffer buf{windowMonitorPixels(), monitorWidth, monitorHeight, monitorWidth};
    if (monitorDraw(buf, now)) windowMonitorChanged();
  }
  if (windowPresentWanted()) {
    windowPresent();
    lastPresentNs = now;
  }
}

// the window as it shows, screen and monitor at scale 1
bool windowShotPng(const char* path) {
  static uint32_t picture[(screenHeight + monitorHeight) * screenWidth];
  composeScreen(picture, true);
  std::memcpy(picture + screenHeight * screenWidth, windowMonitorPixels(), sizeof(uint32_t) * monitorHeight * monitorWidth);
  return writeRgbPng(path, picture, screenWidth, screenHeight + monitorHeight);
}

int hostOpen() {
  if (windowOpen(scale) != 0) {   //the program says it in its words; this says why
    std::fprintf(stderr, "ZOTREL_DISPLAY=sdl: no window: %s.\n", windowFailure());
    return -1;
  }
  if (*windowWarning()) std::fprintf(stderr, "zotrel: %s.\n", windowWarning());
  isOpen = true;
  monitorReset();
  monitorListen(true);
  setWindowShot(windowShotPng);
  screenStale = true;
  lastPresentNs = lastScreenNs = 0;
  refresh();
  return 0;
}

void hostTakeInput() {
  if (!isOpen) return;
  SDL_Event e;
  if (windowEventsWaiting())
    while (SDL_PollEvent(&e)) handle(e);
  monitorTakeChanges();
}

void hostPresent() {
  if (isOpen) refresh();
}

int msUntil(uint64_t dueNs, uint64_t nowNs) { return dueNs > nowNs ? int((dueNs - nowNs) / 1'000'000) + 1 : 0; }

// Nothing but the key script polls the main flow on a clock: a key, a remote command, a signal
// or the display wake it. Until then it sleeps to the next picture that may differ: the
// monitor's, or the blink's.
int quietWait(uint64_t now) {
  using namespace std::chrono;
  int wait = quietWaitMs;
  auto steadyMs = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  wait = std::min(wait, int(500 - steadyMs % 500) + 1);   //blinkPhase's next turn
  wait = std::min(wait, msUntil(std::max(monitorDueAt(), lastPresentNs + frameNs), now));
  return wait;
}

void hostWait(int ms) {
  if (!isOpen) {
    SDL_Delay(ms > 0 ? Uint32(ms) : 0);
    return;
  }
  uint64_t now = machineNs();
  if (windowWakeable() && !keyScriptActive() && !hostQuitRequested()) ms = std::max(ms, quietWait(now));
  if (screenStale || windowPresentWanted() || screenGeneration() != shownGeneration) {  //a picture waits for its frame
    uint64_t due = lastScreenNs + frameNs;
    int left = due > now ? int((due - now) / 1'000'000) + 1 : 0;
    if (left < ms) ms = left;
  }
  if (ms > 0) windowWait(ms);
}

void hostClose() {
  if (!isOpen) return;
  isOpen = false;
  monitorListen(false);
  setWindowShot(nullptr);
  windowClose();
  printLastMessage();
}

uint8_t hostShiftState() { return sdlShiftBits(uint16_t(SDL_GetModState())); }

const Host host{"sdl", hostOpen, hostTakeInput, hostWait, hostClose, nullptr, hostShiftState, hostPresent, windowWake};
}  // namespace

bool sdlDisplayReachable() { return windowVideoReady(); }

const Host* sdlHost(int windowScale) {
  scale = windowScale == scaleFit ? scaleFit : windowScale < 1 ? 0 : windowScale;
  return &host;
}
