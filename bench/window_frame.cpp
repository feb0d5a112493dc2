// The window's cost of one whole picture at each scale: the screen composed, the monitor drawn,
// both scaled into the window and sent to the display, as after a key that changed everything.
// Needs a display (DISPLAY): under Xvfb, `xvfb-run -s "-screen 0 2000x1600x24" bench_window_frame`.
//   bench_window_frame [frames = 200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/hosts/sdl/sdlMonitor.h"
#include "platform/hosts/sdl/sdlWindow.h"
#include "platform/machine/lines.h"
#include "platform/machine/screen.h"

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  if (!windowVideoReady()) {
    std::fprintf(stderr, "bench_window_frame: no display: %s\n", windowFailure());
    return 1;
  }
  std::printf("scale  median ms  p99 ms  max ms   (one frame is 16.7 ms)\n");
  for (int scale = 1; scale <= 3; ++scale) {
    if (windowOpen(scale) != 0) {
      std::fprintf(stderr, "bench_window_frame: scale %d: %s\n", scale, windowFailure());
      return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      for (int y = 0; y < screenHeight; ++y)   // a different picture each time
        for (int x = 0; x < screenWidth; ++x) graphicsPlane[y][x] = uint8_t((x + y + i) & 7);
      auto start = std::chrono::steady_clock::now();
      composeScreen(windowScreenPixels(), true);
      windowScreenChanged();
      PixelBuffer buf{windowMonitorPixels(), monitorWidth, monitorHeight, monitorWidth};
      monitorDraw(buf, machineNs() + uint64_t(i) * 100'000'000);
      windowMonitorChanged();
      windowPresent();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    windowClose();
    windowVideoReady();
    std::sort(ms.begin(), ms.end());
    std::printf("%5d  %9.2f  %6.2f  %6.2f\n", scale, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  }
  windowClose();
  return 0;
}
