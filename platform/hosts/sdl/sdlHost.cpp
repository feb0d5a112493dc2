// The window host: events in when the keyboard takes input, the picture out when it presents
// and something changed.
#include "platform/hosts/sdl/sdlHost.h"
#include <SDL.h>
#include <cstdio>
#include <cstring>
#include "platform/control/lastMessage.h"
#include "platform/control/screenShot.h"
#include "platform/hosts/sdl/sdlKeys.h"
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/hosts/sdl/sdlWindow.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/lines.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"

namespace {
constexpr uint64_t frameNs = 16'666'667;  //60 pictures a second at most

int      scale = 0;             //0: the largest that fits the display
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

// The picture, when something changed: the screen at most once a frame, counted from its own
// last picture, so that a key's redraw never waits behind a picture of the monitor.
void refresh() {
  uint64_t now = machineNs();
  uint64_t generation = screenGeneration();
  bool blink = blinkPhase();
  if (generation != shownGeneration || blink != shownBlink) screenStale = true;
  bool screenGo = screenStale && (lastScreenNs == 0 || now - lastScreenNs >= frameNs);
  if (screenGo) {
    shownGeneration = generation;
    shownBlink = blink;
    composeScreen(windowScreenPixels(), blink);
    windowScreenChanged();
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
  while (SDL_PollEvent(&e)) handle(e);
  monitorTakeChanges();
}

void hostPresent() {
  if (isOpen) refresh();
}

void hostWait(int ms) {
  if (!isOpen) {
    SDL_Delay(ms > 0 ? Uint32(ms) : 0);
    return;
  }
  uint64_t now = machineNs();
  if (screenStale || windowPresentWanted() || screenGeneration() != shownGeneration) {  //a picture waits for its frame
    uint64_t due = lastScreenNs + frameNs;
    int left = due > now ? int((due - now) / 1'000'000) + 1 : 0;
    if (left < ms) ms = left;
  }
  if (ms > 0) SDL_WaitEventTimeout(nullptr, ms);  //the event stays queued for hostTakeInput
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

const Host host{"sdl", hostOpen, hostTakeInput, hostWait, hostClose, nullptr, hostShiftState, hostPresent};
}  // namespace

bool sdlDisplayReachable() { return windowVideoReady(); }

const Host* sdlHost(int windowScale) {
  scale = windowScale < 1 ? 0 : windowScale;
  return &host;
}
