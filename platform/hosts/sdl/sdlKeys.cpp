// Key codes by key position (scan code) where the key is not a character, by the layout's
// key symbol where it is ([, ], Ctrl-C), so that SHIFT-[ still is [ with SHIFT held.
#include "platform/hosts/sdl/sdlKeys.h"
#include "platform/keyboard.h"

namespace {
SdlKey key(uint8_t scan, uint8_t ch, uint8_t shift) { return {SdlKeyKind::key, uint16_t(scan << 8 | ch), shift, 0}; }
SdlKey special(int which) { return {SdlKeyKind::special, 0, 0, which}; }
constexpr SdlKey nothing{SdlKeyKind::none, 0, 0, 0};

bool layoutHasNoLatin(SDL_Keycode sym) { return (sym & SDLK_SCANCODE_MASK) || sym > 0x7F; }

// the keypad without NumLock: its navigation keys
SDL_Scancode keypadNavigation(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_KP_8:      return SDL_SCANCODE_UP;
    case SDL_SCANCODE_KP_2:      return SDL_SCANCODE_DOWN;
    case SDL_SCANCODE_KP_4:      return SDL_SCANCODE_LEFT;
    case SDL_SCANCODE_KP_6:      return SDL_SCANCODE_RIGHT;
    case SDL_SCANCODE_KP_9:      return SDL_SCANCODE_PAGEUP;
    case SDL_SCANCODE_KP_3:      return SDL_SCANCODE_PAGEDOWN;
    case SDL_SCANCODE_KP_0:      return SDL_SCANCODE_INSERT;
    case SDL_SCANCODE_KP_PERIOD: return SDL_SCANCODE_DELETE;
    case SDL_SCANCODE_KP_7:      return SDL_SCANCODE_HOME;
    default:                     return code;
  }
}
}  // namespace

uint8_t sdlShiftBits(uint16_t mod) {
  return uint8_t((mod & KMOD_SHIFT ? 0x01 : 0) | (mod & KMOD_CTRL ? 0x10 : 0));
}

SdlKey mapSdlKey(SDL_Keycode sym, SDL_Scancode code, uint16_t mod) {
  const uint8_t shift = sdlShiftBits(mod);
  const bool ctrl = shift & 0x10;

  if (sym == SDLK_LEFTBRACKET || (code == SDL_SCANCODE_LEFTBRACKET && layoutHasNoLatin(sym))) return key(0x1B, '[', shift);
  if (sym == SDLK_RIGHTBRACKET || (code == SDL_SCANCODE_RIGHTBRACKET && layoutHasNoLatin(sym))) return key(0x28, ']', shift);
  if (ctrl && (sym == SDLK_c || (code == SDL_SCANCODE_C && layoutHasNoLatin(sym)))) return special(specialBreak);

  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) {   //1..9, 0 in a row, like scan codes 0x01..0x0A
    int n = code - SDL_SCANCODE_1;
    return key(uint8_t(0x01 + n), uint8_t(n == 9 ? '0' : '1' + n), shift);
  }
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_0 && (mod & KMOD_NUM)) {
    int n = code - SDL_SCANCODE_KP_1;
    return key(uint8_t(0x01 + n), uint8_t(n == 9 ? '0' : '1' + n), shift);
  }
  if (!(mod & KMOD_NUM)) code = keypadNavigation(code);

  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
    int n = code - SDL_SCANCODE_F1;
    uint8_t base = (shift & 0x01) ? 0x82 : ctrl ? 0x92 : 0x62;  //SHIFT before CTRL when both are held
    return key(uint8_t(base + n), 0, shift);
  }

  switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:    return key(0x1C, 0x0D, shift);
    case SDL_SCANCODE_PAGEUP:      return key(0x36, 0, shift);   //ROLL UP
    case SDL_SCANCODE_PAGEDOWN:    return key(0x37, 0, shift);   //ROLL DOWN
    case SDL_SCANCODE_INSERT:      return key(0x38, 0, shift);
    case SDL_SCANCODE_DELETE:      return key(0x39, 0, shift);
    case SDL_SCANCODE_UP:          return key(0x3A, 0, shift);
    case SDL_SCANCODE_LEFT:        return key(0x3B, 0, shift);
    case SDL_SCANCODE_RIGHT:       return key(0x3C, 0, shift);
    case SDL_SCANCODE_DOWN:        return key(0x3D, 0, shift);
    case SDL_SCANCODE_HOME:        return key(0x3E, 0, shift);
    case SDL_SCANCODE_TAB:         return key(0x0F, 0x09, shift);
    case SDL_SCANCODE_BACKSPACE:   return key(0x0E, 0x08, shift);
    case SDL_SCANCODE_ESCAPE:      return key(0x00, 0x1B, shift);
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_F12:         return special(specialCopy);
    case SDL_SCANCODE_F11:         return special(specialStop);
    case SDL_SCANCODE_PAUSE:       return special(ctrl ? specialBreak : specialStop);  //Ctrl-Pause is Break
    case SDL_SCANCODE_CANCEL:      return special(specialBreak);
    default:                       return nothing;
  }
}
