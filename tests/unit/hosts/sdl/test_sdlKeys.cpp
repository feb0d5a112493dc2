// Window keys to PC-9801 key codes: the whole key map as one table.
#include <gtest/gtest.h>
#ifdef ZOTREL_HAVE_SDL
#include "platform/hosts/sdl/sdlKeys.h"
#include "platform/machine/keyboard.h"

namespace {
// Feeds mapSdlKey one table row at a time, each a key symbol, a scancode and a modifier state, and
// compares what comes back with the row's expected kind. What is compared next depends on that
// kind: a key row its key code and shift state, a special row its special number, a none row
// nothing more. A second test checks sdlShiftBits by itself. A build without the window host has
// one skipped test instead.
struct Case {
  const char*  what;
  SDL_Keycode  sym;
  SDL_Scancode code;
  uint16_t     mod;
  SdlKeyKind   kind;
  // The high byte is the key's number and the low byte its character: 0x1B5B is key 0x1B with '['
  // (0x5B), while 0x3600 has no character.
  uint16_t     keyCode;
  // SHIFT is 0x01 and CTRL 0x10, so both held give 0x11.
  uint8_t      shift;
  int          special;
};

constexpr SdlKeyKind K = SdlKeyKind::key, S = SdlKeyKind::special, N = SdlKeyKind::none;
// The single modifiers use the left-hand keys and both the right-hand ones, so the table covers
// either side of the keyboard.
constexpr uint16_t none = KMOD_NONE, shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, both = KMOD_RSHIFT | KMOD_RCTRL;
constexpr uint16_t num = KMOD_NUM;

// The rows fix which input wins. The symbol goes first: '[' on the ] position is still 0x1B5B, and
// '@' on the [ position gives nothing. The position counts where the symbol is no help: the
// non-Latin 0x0445 there gives 0x1B5B, and '&' on the 1 key gives 0x0131. CTRL leaves the low byte
// alone, so CTRL-[ is 0x1B5B with shift 0x10. Function keys change their code instead: F1 is
// 0x6200, 0x8200 with SHIFT, 0x9200 with CTRL.
const Case cases[] = {
  {"[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, none, K, 0x1B5B, 0x00, 0},
  {"SHIFT-[ stays [", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, shift, K, 0x1B5B, 0x01, 0},
  {"CTRL-[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, ctrl, K, 0x1B5B, 0x10, 0},
  {"]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, none, K, 0x285D, 0x00, 0},
  {"SHIFT-CTRL-]", SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, both, K, 0x285D, 0x11, 0},
  {"[ where the layout puts it elsewhere", SDLK_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, none, K, 0x1B5B, 0x00, 0},
  {"@ on the [ position", SDLK_AT, SDL_SCANCODE_LEFTBRACKET, none, N, 0, 0, 0},
  {"[ position, layout without Latin", 0x0445, SDL_SCANCODE_LEFTBRACKET, none, K, 0x1B5B, 0x00, 0},
  {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, none, K, 0x1C0D, 0x00, 0},
  {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, num, K, 0x1C0D, 0x00, 0},
  {"Page Up = ROLL UP", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, none, K, 0x3600, 0x00, 0},
  {"SHIFT-ROLL UP", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, shift, K, 0x3600, 0x01, 0},
  {"Page Down = ROLL DOWN", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, ctrl, K, 0x3700, 0x10, 0},
  {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, none, K, 0x3800, 0x00, 0},
  {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, none, K, 0x3900, 0x00, 0},
  {"Up", SDLK_UP, SDL_SCANCODE_UP, none, K, 0x3A00, 0x00, 0},
  {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, shift, K, 0x3B00, 0x01, 0},
  {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, ctrl, K, 0x3C00, 0x10, 0},
  {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, none, K, 0x3D00, 0x00, 0},
  {"Home", SDLK_HOME, SDL_SCANCODE_HOME, none, K, 0x3E00, 0x00, 0},
  {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, none, K, 0x0F09, 0x00, 0},
  {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, none, K, 0x0E08, 0x00, 0},
  {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, none, K, 0x001B, 0x00, 0},
  {"1", SDLK_1, SDL_SCANCODE_1, none, K, 0x0131, 0x00, 0},
  {"5", SDLK_5, SDL_SCANCODE_5, none, K, 0x0535, 0x00, 0},
  {"9", SDLK_9, SDL_SCANCODE_9, none, K, 0x0939, 0x00, 0},
  {"0", SDLK_0, SDL_SCANCODE_0, none, K, 0x0A30, 0x00, 0},
  {"digit row where the layout shifts digits", SDLK_AMPERSAND, SDL_SCANCODE_1, none, K, 0x0131, 0x00, 0},
  {"keypad 7 with NumLock", SDLK_KP_7, SDL_SCANCODE_KP_7, num, K, 0x0737, 0x00, 0},
  {"keypad 0 with NumLock", SDLK_KP_0, SDL_SCANCODE_KP_0, num, K, 0x0A30, 0x00, 0},
  {"keypad 8 without NumLock is Up", SDLK_KP_8, SDL_SCANCODE_KP_8, none, K, 0x3A00, 0x00, 0},
  {"keypad 9 without NumLock is ROLL UP", SDLK_KP_9, SDL_SCANCODE_KP_9, shift, K, 0x3600, 0x01, 0},
  {"keypad . without NumLock is Delete", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, none, K, 0x3900, 0x00, 0},
  {"F1", SDLK_F1, SDL_SCANCODE_F1, none, K, 0x6200, 0x00, 0},
  {"F10", SDLK_F10, SDL_SCANCODE_F10, none, K, 0x6B00, 0x00, 0},
  {"SHIFT-F1", SDLK_F1, SDL_SCANCODE_F1, shift, K, 0x8200, 0x01, 0},
  {"SHIFT-F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_RSHIFT, K, 0x8B00, 0x01, 0},
  {"CTRL-F1", SDLK_F1, SDL_SCANCODE_F1, ctrl, K, 0x9200, 0x10, 0},
  {"CTRL-F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_RCTRL, K, 0x9B00, 0x10, 0},
  {"SHIFT-CTRL-F5: SHIFT before CTRL", SDLK_F5, SDL_SCANCODE_F5, both, K, 0x8600, 0x11, 0},
  {"Print Screen = COPY", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, none, S, 0, 0, specialCopy},
  {"F12 = COPY", SDLK_F12, SDL_SCANCODE_F12, shift, S, 0, 0, specialCopy},
  {"Pause = STOP", SDLK_PAUSE, SDL_SCANCODE_PAUSE, none, S, 0, 0, specialStop},
  {"F11 = STOP", SDLK_F11, SDL_SCANCODE_F11, none, S, 0, 0, specialStop},
  {"Ctrl-C", SDLK_c, SDL_SCANCODE_C, ctrl, S, 0, 0, specialBreak},
  {"Ctrl-Break", SDLK_PAUSE, SDL_SCANCODE_PAUSE, ctrl, S, 0, 0, specialBreak},
  {"plain c", SDLK_c, SDL_SCANCODE_C, none, N, 0, 0, 0},
  {"a letter", SDLK_q, SDL_SCANCODE_Q, shift, N, 0, 0, 0},
  {"SHIFT alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, shift, N, 0, 0, 0},
  {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, none, N, 0, 0, 0},
};
}  // namespace

TEST(SdlKeys, KeyMap) {
  for (const Case& c : cases) {
    SdlKey k = mapSdlKey(c.sym, c.code, c.mod);
    EXPECT_EQ(int(k.kind), int(c.kind)) << c.what;
    // In rows of the other kinds these two fields are only zero fillers, so they are not compared
    // there.
    if (c.kind == SdlKeyKind::key) {
      EXPECT_EQ(k.keyCode, c.keyCode) << c.what << ": key code 0x" << std::hex << k.keyCode;
      EXPECT_EQ(k.shift, c.shift) << c.what;
    }
    // The CTRL of Ctrl-C is used up in choosing specialBreak; no shift state is expected beside a
    // special.
    if (c.kind == SdlKeyKind::special) {
      EXPECT_EQ(k.special, c.special) << c.what;
    }
  }
}

// ALT, NumLock and CapsLock must add no bits: in the last line left SHIFT (0x01) and right CTRL
// (0x10) give 0x11 whatever else is on.
TEST(SdlKeys, ShiftBitsIgnoreOtherModifiers) {
  EXPECT_EQ(sdlShiftBits(KMOD_NONE), 0x00);
  EXPECT_EQ(sdlShiftBits(KMOD_LSHIFT), 0x01);
  EXPECT_EQ(sdlShiftBits(KMOD_RCTRL), 0x10);
  EXPECT_EQ(sdlShiftBits(KMOD_LSHIFT | KMOD_RCTRL | KMOD_ALT | KMOD_NUM | KMOD_CAPS), 0x11);
}
#else
// The same test name is kept, so this build reports a skip with its reason.
TEST(SdlKeys, KeyMap) { GTEST_SKIP() << "built without the window host"; }
#endif
