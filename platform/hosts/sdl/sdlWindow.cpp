// SDL video, one window, drawn through its window surface: the pixels are scaled by a whole
// factor here and only the part that changed goes to the display. The window opens at the
// largest factor that fits the display's usable area (or the one asked for) and may be
// resized: the picture then takes the largest whole factor that fits, centred on black, so
// that every pixel stays sharp. On X11 the surface is the
// server's shared memory (no renderer in between: a GL renderer on a software rasteriser
// costs about ten times as much per frame).
#include "platform/hosts/sdl/sdlWindow.h"
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/machine/host.h"
#include "platform/machine/lines.h"
#include "platform/machine/screen.h"

namespace {
bool        videoUp = false;
SDL_Window* window = nullptr;
int         windowScale = 1;        // the factor the picture is drawn at now
int         offsetX = 0, offsetY = 0;   // where the picture's top left is in the window
int         surfaceW = 0, surfaceH = 0; // the window surface the factor was chosen for
std::string failure;                // why the window did not open
uint32_t    screenPixels[screenHeight * screenWidth];
uint32_t    monitorPixels[monitorHeight * monitorWidth];
bool        screenDirty = false, monitorDirty = false;
Display*    xDisplay = nullptr;     // the X connection under the window, when SDL's driver is x11
int         wakeFd = -1;            // an eventfd, made once and never closed: windowWake may write it at any time
uint64_t    lastPumpNs = 0;         // SDL's event pump was last run then
constexpr uint64_t pumpAtLeastNs = 1'000'000'000;   // SDL's own chores (the screen saver held off) once a second

// Xlib calls this when the connection to the X server is gone. What Xlib would do next is
// exit, and every SDL call after that (closing the window at exit) would go back to the lost
// connection and fail again, without end. So from here on nothing of SDL is called: the
// window is forgotten and the program ends in order.
int displayLost(Display*) {
  window = nullptr;
  xDisplay = nullptr;
  videoUp = false;
  hostLost("the connection to the X display was lost");
}

// Xlib calls this for a request the server refused, and would exit on the spot, the lines left
// mid-pulse. The one that reaches here (SDL catches those it expects) is a window destroyed
// under the program by another client: the program ends in order, as for a lost connection.
int requestRefused(Display* display, XErrorEvent* error) {
  static char why[192];
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::snprintf(why, sizeof why, "the X display refused a request of the window: %s", text);
  window = nullptr;
  xDisplay = nullptr;
  videoUp = false;
  hostLost(why);
}

bool fastFormat(const SDL_Surface* s) {
  return s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

constexpr int pictureWidth = screenWidth, pictureHeight = screenHeight + monitorHeight;
constexpr int decorationRoom = 32;   // a title bar above the window: the usable area must hold it too

// the largest whole factor at which the picture fits width x height, at least 1
int fittingScale(int width, int height) {
  int k = std::min(width / pictureWidth, height / pictureHeight);
  return k < 1 ? 1 : k;
}

// width x height source pixels to the surface at row top (in source pixels), scaled; a
// window smaller than the picture (a window manager may ignore the minimum size) shows the
// part that fits
void scaleInto(SDL_Surface* s, const uint32_t* src, int width, int height, int top) {
  const int k = windowScale;
  if (!fastFormat(s)) {  //another pixel format: let SDL convert and scale
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(src), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGB888);
    if (!from) return;
    SDL_Rect to{offsetX, offsetY + top * k, width * k, height * k};
    SDL_BlitScaled(from, nullptr, s, &to);
    SDL_FreeSurface(from);
    return;
  }
  const int fullWidth = width;
  width = std::min(width, (s->w - offsetX) / k);
  height = std::min(height, (s->h - offsetY) / k - top);
  if (width <= 0 || height <= 0) return;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  const int stride = s->pitch / 4;
  for (int y = 0; y < height; ++y) {
    uint32_t* row = static_cast<uint32_t*>(s->pixels) + (offsetY + (top + y) * k) * stride + offsetX;
    const uint32_t* in = src + y * fullWidth;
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

// a new surface (opened, resized): the factor and the place for it, the margins black
void fitSurface(SDL_Surface* s) {
  if (s->w == surfaceW && s->h == surfaceH) return;
  surfaceW = s->w;
  surfaceH = s->h;
  windowScale = fittingScale(s->w, s->h);
  offsetX = std::max(0, (s->w - pictureWidth * windowScale) / 2);
  offsetY = std::max(0, (s->h - pictureHeight * windowScale) / 2);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
}
}  // namespace

int windowScaleFor(int usableWidth, int usableHeight) {
  return fittingScale(usableWidth, usableHeight - decorationRoom);
}

const char* windowFailure() { return failure.c_str(); }
int windowPictureScale() { return windowScale; }

bool windowVideoReady() {
  if (videoUp) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool haveX = x && *x, haveWayland = wayland && *wayland;
  if (!haveX && !haveWayland) {
    failure = "neither DISPLAY nor WAYLAND_DISPLAY is set: there is no display to open a window on";
    return false;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  //SIGINT is the break and SIGTERM an orderly quit: ours, not SDL's
  if (!std::getenv("SDL_VIDEODRIVER"))            //only the display that was named, never the console's
    SDL_SetHint(SDL_HINT_VIDEODRIVER, haveWayland && haveX ? "wayland,x11" : haveWayland ? "wayland" : "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    failure = std::string("the display ") + (haveWayland ? wayland : x) + " cannot be reached: " + SDL_GetError();
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {  //the X server's shared memory is the cheapest way there
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    XSetIOErrorHandler(displayLost);
    XSetErrorHandler(requestRefused);
  }
  videoUp = true;
  return true;
}

int windowOpen(int scale) {
  if (!windowVideoReady()) return -1;
  if (scale < 1) {   //the largest that fits where windows may go
    SDL_Rect usable{0, 0, 0, 0};
    scale = SDL_GetDisplayUsableBounds(0, &usable) == 0 ? windowScaleFor(usable.w, usable.h) : 1;
  }
  int w = pictureWidth * scale, h = pictureHeight * scale;
  window = SDL_CreateWindow("ZOTREL", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_RESIZABLE);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    failure = std::string("the window cannot be made: ") + SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    return -1;
  }
  SDL_SetWindowMinimumSize(window, pictureWidth, pictureHeight);
  surfaceW = surfaceH = 0;
  fitSurface(surface);
  SDL_StopTextInput();  //key events only: no input method between the keys and us
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::strcmp(driver, "x11") == 0) {  //again, should SDL have set its own
    XSetIOErrorHandler(displayLost);
    XSetErrorHandler(requestRefused);
  }
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  xDisplay = SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 ? info.info.x11.display : nullptr;
  if (wakeFd < 0) wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  lastPumpNs = 0;
  std::memset(screenPixels, 0, sizeof screenPixels);
  std::memset(monitorPixels, 0, sizeof monitorPixels);
  windowExposed();
  return 0;
}

void windowClose() {
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
  xDisplay = nullptr;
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
  if (s->w != surfaceW || s->h != surfaceH) {   //resized: everything again, at the factor that fits now
    fitSurface(s);
    screenDirty = monitorDirty = true;
  }
  SDL_Rect rects[2];
  int n = 0;
  if (screenDirty) {
    scaleInto(s, screenPixels, screenWidth, screenHeight, 0);
    rects[n++] = SDL_Rect{offsetX, offsetY, screenWidth * windowScale, screenHeight * windowScale};
  }
  if (monitorDirty) {
    scaleInto(s, monitorPixels, monitorWidth, monitorHeight, screenHeight);
    rects[n++] = SDL_Rect{offsetX, offsetY + screenHeight * windowScale, monitorWidth * windowScale,
                          monitorHeight * windowScale};
  }
  const SDL_Rect whole{0, 0, s->w, s->h};   // X refuses an update beyond the window, and Xlib then ends the program
  int shown = 0;
  for (int i = 0; i < n; ++i) {
    SDL_Rect part;
    if (SDL_IntersectRect(&rects[i], &whole, &part)) rects[shown++] = part;
  }
  if (shown > 0) SDL_UpdateWindowSurfaceRects(window, rects, shown);
  screenDirty = monitorDirty = false;
}

namespace {
// Events are read from the X connection only when it has bytes to read (or Xlib or SDL hold
// some already): SDL's pump reads the socket on every call, and finds it empty thousands of
// times a second when it is called at every idle poll.
bool eventsHeld() { return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(xDisplay, QueuedAlready) > 0; }

// waitMs 0: a look; true when the X connection has bytes
bool displayReadable(int waitMs) {
  pollfd fds[2] = {{ConnectionNumber(xDisplay), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  int ready = poll(fds, wakeFd >= 0 ? 2 : 1, waitMs);
  if (ready <= 0) return false;
  if (fds[1].revents) {
    uint64_t count;
    if (read(wakeFd, &count, sizeof count) < 0) {
      // another reader took it: the wake came anyway
    }
  }
  return fds[0].revents != 0;
}
}  // namespace

bool windowEventsWaiting() {
  if (!xDisplay) return true;   // another video driver: SDL's own poll
  uint64_t now = machineNs();
  if (now - lastPumpNs < pumpAtLeastNs && !eventsHeld() && !displayReadable(0)) return false;
  lastPumpNs = now;
  return true;
}

void windowWait(int ms) {
  if (!xDisplay) {
    SDL_WaitEventTimeout(nullptr, ms);  //the event stays queued for hostTakeInput
    return;
  }
  if (!eventsHeld()) displayReadable(ms);   //what came stays there for windowEventsWaiting
}

bool windowWakeable() { return xDisplay && wakeFd >= 0; }

// async-signal-safe: one write
void windowWake() {
  uint64_t one = 1;
  if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
    // the counter is full: a wake is pending anyway
  }
}
