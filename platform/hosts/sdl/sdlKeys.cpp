// Key codes by key position (scan code) where the key is not a character, by the layout's
// key symbol where it is ([, ], Ctrl-C), so that SHIFT-[ still is [ with SHIFT held.
#include "platform/dos/keycodes.h"
#include "platform/hosts/sdl/sdlKeys.h"
#include "platform/machine/keyboard.h"

namespace {
SdlKey key(uint16_t code, uint8_t shift) { return {SdlKeyKind::key, code, shift, 0}; }
SdlKey special(int which) { return {SdlKeyKind::special, 0, 0, which}; }
constexpr SdlKey nothing{SdlKeyKind::none, 0, 0, 0};

// SDL sets the mask bit in symbols of keys that have no character. Above 0x7F lie the characters
// outside ASCII, such as Cyrillic letters.
bool layoutHasNoLatin(SDL_Keycode sym) { return (sym & SDLK_SCANCODE_MASK) || sym > 0x7F; }

// the keypad without NumLock: its navigation keys
SDL_Scancode keypadNavigation(SDL_Scancode code) {
  // Codes not listed pass through unchanged, so keypad 5 stays itself and ends up as no key.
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

// Left and right keys count alike, and other modifiers such as Alt or NumLock are dropped. The
// host's shift state comes from here too, so it agrees with the bits posted with each key.
uint8_t sdlShiftBits(uint16_t mod) {
  return uint8_t((mod & KMOD_SHIFT ? shiftKey : 0) | (mod & KMOD_CTRL ? ctrlKey : 0));
}

// The tests run from character keys to position keys and the first match wins. Keys that match
// none, plain letters among them, come back as nothing, which the event handler ignores.
SdlKey mapSdlKey(SDL_Keycode sym, SDL_Scancode code, uint16_t mod) {
  const uint8_t shift = sdlShiftBits(mod);
  const bool ctrl = shift & ctrlKey;

  // The symbol decides wherever the layout puts the bracket. The position counts only if the
  // layout gives that key no ASCII character: a Russian layout still yields the bracket there,
  // while a Latin layout with another ASCII character on it does not.
  if (sym == SDLK_LEFTBRACKET || (code == SDL_SCANCODE_LEFTBRACKET && layoutHasNoLatin(sym))) return key(keyOpenBracket, shift);
  if (sym == SDLK_RIGHTBRACKET || (code == SDL_SCANCODE_RIGHTBRACKET && layoutHasNoLatin(sym))) return key(keyCloseBracket, shift);
  // Without Ctrl, C falls through to nothing.
  if (ctrl && (sym == SDLK_c || (code == SDL_SCANCODE_C && layoutHasNoLatin(sym)))) return special(specialBreak);

  // 1..9, 0 in a row, as the scan codes 0x01..0x0A run
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return key(digitKey((code - SDL_SCANCODE_1 + 1) % 10), shift);
  // SDL numbers the keypad digits 1 to 9, then 0, so the tenth gives (9 + 1) % 10 = 0. This needs
  // NumLock; without it the same keys navigate.
  if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_0 && (mod & KMOD_NUM))
    return key(digitKey((code - SDL_SCANCODE_KP_1 + 1) % 10), shift);
  // Replacing the code before the switch lets keypad 8 share the case of the Up key, and so on for
  // the others.
  if (!(mod & KMOD_NUM)) code = keypadNavigation(code);

  // F11 and F12 stay out of this range because the switch below gives them special meanings.
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) return key(functionKey(code - SDL_SCANCODE_F1 + 1, shift), shift);

  switch (code) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:    return key(keyReturn, shift);
    case SDL_SCANCODE_PAGEUP:      return key(keyRollUp, shift);
    case SDL_SCANCODE_PAGEDOWN:    return key(keyRollDown, shift);
    case SDL_SCANCODE_INSERT:      return key(keyInsert, shift);
    case SDL_SCANCODE_DELETE:      return key(keyDelete, shift);
    case SDL_SCANCODE_UP:          return key(keyUp, shift);
    case SDL_SCANCODE_LEFT:        return key(keyLeft, shift);
    case SDL_SCANCODE_RIGHT:       return key(keyRight, shift);
    case SDL_SCANCODE_DOWN:        return key(keyDown, shift);
    case SDL_SCANCODE_HOME:        return key(keyHome, shift);
    case SDL_SCANCODE_TAB:         return key(keyTab, shift);
    case SDL_SCANCODE_BACKSPACE:   return key(keyBackspace, shift);
    case SDL_SCANCODE_ESCAPE:      return key(keyEscape, shift);
    case SDL_SCANCODE_PRINTSCREEN:
    case SDL_SCANCODE_F12:         return special(specialCopy);
    case SDL_SCANCODE_F11:         return special(specialStop);
    case SDL_SCANCODE_PAUSE:       return special(ctrl ? specialBreak : specialStop);  //Ctrl-Pause is Break
    case SDL_SCANCODE_CANCEL:      return special(specialBreak);
    default:                       return nothing;
  }
}
