// The window itself: the 640x400 screen and the monitor below it, each a streaming texture.
#pragma once
#include <cstdint>

bool windowVideoReady();                     // SDL video is up on a display (initialises it once)
int  windowOpen(int scale);                  // 0 shown, -1 no window
void windowClose();                          // destroy the window, SDL_Quit
void windowUpdateScreen(const uint32_t* rgb);// 640x400 composed pixels, 0xRRGGBB
void windowUpdateMonitor(const uint32_t* rgb); // monitorWidth x monitorHeight pixels
void windowPresent();                        // both textures to the window
