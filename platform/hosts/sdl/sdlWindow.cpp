// SDL video, one window, one renderer, two streaming textures scaled by a whole factor.
#include "platform/hosts/sdl/sdlWindow.h"
#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/screen.h"

namespace {
bool videoUp = false;
SDL_Window*   window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture*  screenTexture = nullptr;
SDL_Texture*  monitorTexture = nullptr;
int windowScale = 1;

void destroy() {
  if (monitorTexture) SDL_DestroyTexture(monitorTexture);
  if (screenTexture) SDL_DestroyTexture(screenTexture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  monitorTexture = screenTexture = nullptr;
  renderer = nullptr;
  window = nullptr;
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
  videoUp = true;
  return true;
}

int windowOpen(int scale) {
  if (!windowVideoReady()) return -1;
  windowScale = scale < 1 ? 1 : scale;
  int w = screenWidth * windowScale, h = (screenHeight + monitorHeight) * windowScale;
  window = SDL_CreateWindow("ZOTREL", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, 0);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer && window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");  //whole pixels, no smoothing
    screenTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                      screenWidth, screenHeight);
    monitorTexture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       monitorWidth, monitorHeight);
  }
  if (!screenTexture || !monitorTexture) {
    destroy();
    return -1;
  }
  SDL_StopTextInput();  //key events only: no input method between the keys and us
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  return 0;
}

void windowClose() {
  destroy();
  if (videoUp) SDL_Quit();
  videoUp = false;
}

void windowUpdateScreen(const uint32_t* rgb) {
  if (screenTexture) SDL_UpdateTexture(screenTexture, nullptr, rgb, screenWidth * 4);
}

void windowUpdateMonitor(const uint32_t* rgb) {
  if (monitorTexture) SDL_UpdateTexture(monitorTexture, nullptr, rgb, monitorWidth * 4);
}

void windowPresent() {
  if (!renderer) return;
  SDL_Rect screen{0, 0, screenWidth * windowScale, screenHeight * windowScale};
  SDL_Rect monitor{0, screen.h, monitorWidth * windowScale, monitorHeight * windowScale};
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, screenTexture, nullptr, &screen);
  SDL_RenderCopy(renderer, monitorTexture, nullptr, &monitor);
  SDL_RenderPresent(renderer);
}
