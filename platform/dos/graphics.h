// The graphics calls the program uses, on the 640x400 8-colour plane of screen.h.
// Colour numbers are BGI's; only their low three bits reach the plane.
#pragma once

constexpr int PC98         = 12;   // the PC-98 driver
constexpr int PC98C8       = 0;    // 640 x 400 PC-9801 8-Color
constexpr int SOLID_FILL   = 1;
constexpr int grOk         = 0;
constexpr int grNotDetected = -2;

void PC98_driver();                                      // the driver image held by the program
int  registerbgidriver(void (*driver)());               // returns the driver number
void initgraph(int* driver, int* mode, const char* path);
int  graphresult();                                      // negative after a failed open
void closegraph();
void setcolor(int colour);
void rectangle(int x1, int y1, int x2, int y2);          // one-pixel outline through both corners
void line(int x1, int y1, int x2, int y2);               // both ends included; the current position stays
void moveto(int x, int y);
void lineto(int x, int y);                               // draws, then the current position moves there
void setfillstyle(int pattern, int colour);
void bar(int left, int top, int right, int bottom);      // filled, both corners included, no outline
