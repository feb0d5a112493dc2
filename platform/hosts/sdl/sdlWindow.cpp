// SDL video, one window, drawn through its window surface: the pixels are scaled here (by a
// whole factor, or by eighths with ZOTREL_SCALE=fit: windowScale.h) and only the part that
// changed goes to the display. The window opens at the largest scale that fits the display's
// usable area (or the one asked for, when it fits) and may be resized: the picture then takes
// the largest scale of its kind that fits, centred on black. On X11 the surface is the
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
#include "platform/hosts/sdl/windowScale.h"
#include "platform/machine/host.h"
#include "platform/machine/lines.h"
#include "platform/machine/screen.h"

namespace {
bool        videoUp = false;
SDL_Window* window = nullptr;
int         windowEighths = scaleEighths;   // the scale the picture is drawn at now, in eighths
bool        fractional = false;     // ZOTREL_SCALE=fit: a resize takes the largest fraction too
std::string warning;                // the scale asked for did not fit: what was taken instead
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

// width x height source pixels to the surface at row top (in source pixels), scaled by
// nearest neighbour; a window smaller than the picture (a window manager may ignore the
// minimum size) shows the part that fits
void scaleInto(SDL_Surface* s, const uint32_t* src, int width, int height, int top) {
  const int k = windowEighths;
  const int outTop = scaledLength(top, k);
  if (!fastFormat(s)) {  //another pixel format: let SDL convert and scale
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(src), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGB888);
    if (!from) return;
    SDL_Rect to{offsetX, offsetY + outTop, scaledLength(width, k), scaledLength(height, k)};
    SDL_BlitScaled(from, nullptr, s, &to);
    SDL_FreeSurface(from);
    return;
  }
  const int outWidth = std::min(scaledLength(width, k), s->w - offsetX);
  const int outHeight = std::min(scaledLength(height, k), s->h - offsetY - outTop);
  if (outWidth <= 0 || outHeight <= 0) return;
  static int column[screenWidth * 8];   // the source column of each output column
  for (int x = 0; x < outWidth; ++x) column[x] = sourceOfScaled(x, k);
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  const int stride = s->pitch / 4;
  const uint32_t* shownRow = nullptr;
  int shownSource = -1;
  for (int y = 0; y < outHeight; ++y) {
    uint32_t* row = static_cast<uint32_t*>(s->pixels) + (offsetY + outTop + y) * stride + offsetX;
    int source = sourceOfScaled(y, k);
    if (source == shownSource) {
      std::memcpy(row, shownRow, size_t(outWidth) * 4);
    } else if (k == scaleEighths) {
      std::memcpy(row, src + source * width, size_t(outWidth) * 4);
    } else {
      const uint32_t* in = src + source * width;
      for (int x = 0; x < outWidth; ++x) row[x] = in[column[x]];
    }
    shownRow = row;
    shownSource = source;
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

// a new surface (opened, resized): the factor and the place for it, the margins black
void fitSurface(SDL_Surface* s) {
  if (s->w == surfaceW && s->h == surfaceH) return;
  surfaceW = s->w;
  surfaceH = s->h;
  windowEighths = fittingEighths(s->w, s->h, fractional);
  offsetX = std::max(0, (s->w - scaledLength(pictureWidth, windowEighths)) / 2);
  offsetY = std::max(0, (s->h - scaledLength(pictureHeight, windowEighths)) / 2);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
}
}  // namespace

const char* windowFailure() { return failure.c_str(); }
const char* windowWarning() { return warning.c_str(); }
int windowPictureEighths() { return windowEighths; }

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
  SDL_Rect usable{0, 0, 0, 0};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};   //unknown: what was asked, or 1
  ScaleChoice choice = chooseWindowScale(scale, usable.w, usable.h);
  fractional = scale == scaleFit;
  warning.clear();
  if (!choice.askedFits) {
    char text[160];
    std::snprintf(text, sizeof text, "ZOTREL_SCALE=%d: a %dx%d window does not fit the display's %dx%d; scale %d", scale,
                  pictureWidth * scale, pictureHeight * scale, usable.w, usable.h, choice.eighths / scaleEighths);
    warning = text;
  }
  int w = scaledLength(pictureWidth, choice.eighths), h = scaledLength(pictureHeight, choice.eighths);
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
    rects[n++] = SDL_Rect{offsetX, offsetY, scaledLength(screenWidth, windowEighths), scaledLength(screenHeight, windowEighths)};
  }
  if (monitorDirty) {
    scaleInto(s, monitorPixels, monitorWidth, monitorHeight, screenHeight);
    rects[n++] = SDL_Rect{offsetX, offsetY + scaledLength(screenHeight, windowEighths), scaledLength(monitorWidth, windowEighths),
                          scaledLength(monitorHeight, windowEighths)};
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
