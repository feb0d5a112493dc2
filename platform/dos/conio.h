// The text console and keyboard: 80x25 cells of Shift-JIS bytes and 16-bit attributes.
// Text passed in is UTF-8; the console keeps CP932 bytes in its cells.
#pragma once
#include <cstdint>

#include "platform/dos/keycodes.h"                      // shiftKey, ctrlKey: the bits of bioskey(2)

void textmode(int mode);                                 // 0: 25-line mode, screen cleared, normal attribute
void window(int left, int top, int right, int bottom);   // output window, cursor to its top left
void clrscr();                                           // window blank in the normal attribute, cursor to 1,1
void clreol();                                           // blank from the cursor to the window's right edge
void gotoxy(int column, int row);                        // 1-based in the window; outside is ignored
void textattr(int attribute);                            // bits 0-2 colour, bit 8 blink, bit 9 reverse
int  cputs(const char* text);                            // text at the cursor in the current attribute
int  cprintf(const char* format, ...);                   // formatted as printf, then as cputs
void _setcursortype(int type);                           // 0 hidden, 1 solid block
void hideFunctionKeyLine();                              // row 25 free for the program
void showFunctionKeyLine();                              // the function-key line comes back
int  bioskey(int command);                               // 0 read a key, 1 peek (0 = none), 2 shift state

// The keyboard poll beyond bioskey: what the editor loop needs on a machine that is not a PC-9801.
void setTimerModePolling(bool on);                       // timer mode: an idle poll may wait a few ms (host wait)
bool hostQuitRequested();                                // SIGTERM, SIGHUP, the close button: checked beside quitRequested
