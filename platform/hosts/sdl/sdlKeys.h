// SDL key events to the key codes of the PC-9801 keyboard: scan code << 8 | char code.
#pragma once
#include <SDL.h>
#include <cstdint>

enum class SdlKeyKind { none, key, special };

struct SdlKey {
  SdlKeyKind kind;    // nothing, a key for the buffer, or COPY/STOP/the break
  uint16_t   keyCode; // key: scan code << 8 | char code
  uint8_t    shift;   // key: SHIFT 0x01, CTRL 0x10 at the press
  int        special; // special: specialCopy, specialStop or specialBreak
};

uint8_t sdlShiftBits(uint16_t mod);                                // SDL modifier state to SHIFT 0x01 / CTRL 0x10
SdlKey  mapSdlKey(SDL_Keycode sym, SDL_Scancode code, uint16_t mod); // one key press (or its repeat)
