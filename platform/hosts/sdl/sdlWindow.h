// The window itself: the 640x400 screen and the monitor below it, scaled by a whole factor (or
// by eighths: windowScale.h), centred in a window of any size.
#pragma once
#include <cstdint>

bool      windowVideoReady();      // SDL video is up on a display (initialises it once)
int       windowOpen(int scale);   // scale 1..8, 0 the largest whole that fits the display, scaleFit; 0 shown, -1 no window (windowFailure says why)
const char* windowFailure();       // why the window did not open, in words
const char* windowWarning();       // after windowOpen: the scale asked for did not fit and what was taken, or ""
int       windowPictureEighths();  // the scale the picture is drawn at now, in eighths (it follows the window's size)
void      windowClose();           // destroy the window, SDL_Quit
uint32_t* windowScreenPixels();    // 640x400 0xRRGGBB: compose into it, then windowScreenChanged
uint32_t* windowMonitorPixels();   // monitorWidth x monitorHeight 0xRRGGBB: the same for the monitor
void      windowScreenChanged();   // the screen part is to be shown anew
void      windowMonitorChanged();  // the monitor part is to be shown anew
void      windowExposed();         // the whole window is to be shown anew (exposed, resized)
bool      windowPresentWanted();   // something waits to be shown
void      windowPresent();         // what changed, scaled, to the window
bool      windowEventsWaiting();   // events to pump (or SDL's chores due): SDL_PollEvent is worth its reads
void      windowWait(int ms);      // until the display has events, windowWake, or ms pass
bool      windowWakeable();        // windowWait returns at the display's events and at windowWake (X11)
void      windowWake();            // async-signal-safe: a windowWait in progress (or the next) returns at once
