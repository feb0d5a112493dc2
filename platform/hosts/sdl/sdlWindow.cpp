// SDL video, one window, drawn through its window surface: the pixels are scaled by a whole
// factor here and only the part that changed goes to the display. On X11 the surface is the
// server's shared memory (no renderer in between: a GL renderer on a software rasteriser
// costs about ten times as much per frame).
#include "platform/hosts/sdl/sdlWindow.h"
#include <SDL.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <cstring>
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/host.h"
#include "platform/screen.h"

namespace {
bool        videoUp = false;
SDL_Window* window = nullptr;
int         windowScale = 1;
uint32_t    screenPixels[screenHeight * screenWidth];
uint32_t    monitorPixels[monitorHeight * monitorWidth];
bool        screenDirty = false, monitorDirty = false;

// Xlib calls this when the connection to the X server is gone. What Xlib would do next is
// exit, and every SDL call after that (closing the window at exit) would go back to the lost
// connection and fail again, without end. So from here on nothing of SDL is called: the
// window is forgotten and the program ends in order.
int displayLost(Display*) {
  window = nullptr;
  videoUp = false;
  hostLost("the connection to the X display was lost");
}

bool fastFormat(const SDL_Surface* s) {
  return s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

// width x height source pixels to the surface at row top (in source pixels), scaled
void scaleInto(SDL_Surface* s, const uint32_t* src, int width, int height, int top) {
  const int k = windowScale;
  if (s->w < width * k || s->h < (top + height) * k) return;
  if (!fastFormat(s)) {  //another pixel format: let SDL convert and scale
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(src), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGB888);
    if (!from) return;
    SDL_Rect to{0, top * k, width * k, height * k};
    SDL_BlitScaled(from, nullptr, s, &to);
    SDL_FreeSurface(from);
    return;
  }
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  const int stride = s->pitch / 4;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = static_cast<uint32_t*>(s->pixels) + (top + y) * k * stride;
    const uint32_t* in = src + y * width;
    if (k == 1) {
      std::memcpy(row, in, size_t(width) * 4);
    } else {
      uint32_t* out = row;
      for (int x = 0; x < width; ++x)
        for (int i = 0; i < k; ++i) *out++ = in[x];
    }
    for (int i = 1; i < k; ++i) std::memcpy(row + i * stride, row, size_t(width * k) * 4);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}
}  // namespace

bool windowVideoReady() {
  if (videoUp) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool haveX = x && *x, haveWayland = wayland && *wayland;
  if (!haveX && !haveWayland) return false;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  //SIGINT is the break and SIGTERM an orderly quit: ours, not SDL's
  if (!std::getenv("SDL_VIDEODRIVER"))            //only the display that was named, never the console's
    SDL_SetHint(SDL_HINT_VIDEODRIVER, haveWayland && haveX ? "wayland,x11" : haveWayland ? "wayland" : "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {  //the X server's shared memory is the cheapest way there
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    XSetIOErrorHandler(displayLost);
  }
  videoUp = true;
  return true;
}

int windowOpen(int scale) {
  if (!windowVideoReady()) return -1;
  windowScale = scale < 1 ? 1 : scale;
  int w = screenWidth * windowScale, h = (screenHeight + monitorHeight) * windowScale;
  window = SDL_CreateWindow("ZOTREL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, 0);
  if (!window || !SDL_GetWindowSurface(window)) {
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    return -1;
  }
  SDL_StopTextInput();  //key events only: no input method between the keys and us
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(displayLost);  //again, should SDL have set its own
  std::memset(screenPixels, 0, sizeof screenPixels);
  std::memset(monitorPixels, 0, sizeof monitorPixels);
  windowExposed();
  return 0;
}

void windowClose() {
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
  if (videoUp) SDL_Quit();
  videoUp = false;
}

uint32_t* windowScreenPixels() { return screenPixels; }
uint32_t* windowMonitorPixels() { return monitorPixels; }
void windowScreenChanged() { screenDirty = true; }
void windowMonitorChanged() { monitorDirty = true; }
void windowExposed() { screenDirty = monitorDirty = true; }
bool windowPresentWanted() { return screenDirty || monitorDirty; }

void windowPresent() {
  if (!window || !windowPresentWanted()) return;
  SDL_Surface* s = SDL_GetWindowSurface(window);  //a new one after a resize
  if (!s) return;
  SDL_Rect rects[2];
  int n = 0;
  if (screenDirty) {
    scaleInto(s, screenPixels, screenWidth, screenHeight, 0);
    rects[n++] = SDL_Rect{0, 0, screenWidth * windowScale, screenHeight * windowScale};
  }
  if (monitorDirty) {
    scaleInto(s, monitorPixels, monitorWidth, monitorHeight, screenHeight);
    rects[n++] = SDL_Rect{0, screenHeight * windowScale, monitorWidth * windowScale, monitorHeight * windowScale};
  }
  SDL_UpdateWindowSurfaceRects(window, rects, n);
  screenDirty = monitorDirty = false;
}
