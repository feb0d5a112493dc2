// The window itself: the 640x400 screen and the monitor below it, scaled by a whole factor.
#pragma once
#include <cstdint>

bool      windowVideoReady();      // SDL video is up on a display (initialises it once)
int       windowOpen(int scale);   // 0 shown, -1 no window
void      windowClose();           // destroy the window, SDL_Quit
uint32_t* windowScreenPixels();    // 640x400 0xRRGGBB: compose into it, then windowScreenChanged
uint32_t* windowMonitorPixels();   // monitorWidth x monitorHeight 0xRRGGBB: the same for the monitor
void      windowScreenChanged();   // the screen part is to be shown anew
void      windowMonitorChanged();  // the monitor part is to be shown anew
void      windowExposed();         // the whole window is to be shown anew (exposed, resized)
bool      windowPresentWanted();   // something waits to be shown
void      windowPresent();         // what changed, scaled, to the window
