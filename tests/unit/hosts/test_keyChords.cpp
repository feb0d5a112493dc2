// One chord, one key code: the key script, the terminal and the window give the same PC-9801
// key and shift state for every chord, SHIFT before CTRL where both are held.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/control/keyscript.h"
#include "platform/dos/keycodes.h"
#include "platform/hosts/tty/ttyKeys.h"
#include "platform/machine/keyboard.h"
#ifdef ZOTREL_HAVE_SDL
#include "platform/hosts/sdl/sdlKeys.h"
#endif

namespace {

// Checks that three ways of typing a chord end in the same key. A row of chords holds the chord as
// a script word, as terminal bytes and as an SDL key, with one expected result for all three.
// fromScript, fromTerminal and fromWindow each run their form through its own decoder and reduce
// the outcome to a Press, which expectChordsPress compares with the row. The window's part is
// built only with SDL. The last test checks functionKey directly.
constexpr int S = shiftKey, C = ctrlKey, SC = shiftKey | ctrlKey;

// A row expects either a key or a special, not both: where special is set, code and shift are 0
// and are not compared.
struct Chord {
  const char* word;        // as the key script names it
  const char* ttyBytes;    // as an xterm sends it
  int         sdlSym;      // SDL_Keycode of the key
  int         sdlScancode; // SDL_Scancode of the key
  int         sdlMod;      // SDL modifier state
  uint16_t    code;        // the key code, or 0 for a special
  int         shift;       // shift state of the press
  int         special;     // specialCopy, specialStop, specialBreak or 0
};

#ifdef ZOTREL_HAVE_SDL
constexpr int mS = KMOD_LSHIFT, mC = KMOD_LCTRL, mSC = KMOD_LSHIFT | KMOD_RCTRL;
// Pastes the two names into a keycode and a scancode, which fill sdlSym and sdlScancode in that
// order. They are given apart because they can differ in case, as in SDLK(c, C) for Break.
#define SDLK(sym, scan) SDLK_##sym, SDL_SCANCODE_##scan
#else
constexpr int mS = 0, mC = 0, mSC = 0;
// Still two values, so the fields after them keep their places in each row and the table compiles
// without SDL's headers.
#define SDLK(sym, scan) 0, 0
#endif

// In the terminal's sequences the modifier parameter is 1 plus 1 for SHIFT plus 4 for CTRL: 2, 5,
// and 6 for both. S-C-F1 expects SHIFT-F1's code 0x8200, but with both bits in its shift state.
// The terminal sends S-[ as '{' and C-] as 0x1d, and the decoder has to turn them back into the
// plain key's code, 0x1B5B and 0x285D, with the modifier beside it.
const Chord chords[] = {
    {"F1",          "\x1bOP",        SDLK(F1, F1),        0,   0x6200, 0,  0},
    {"S-F1",        "\x1b[1;2P",     SDLK(F1, F1),        mS,  0x8200, S,  0},
    {"C-F1",        "\x1b[1;5P",     SDLK(F1, F1),        mC,  0x9200, C,  0},
    {"S-C-F1",      "\x1b[1;6P",     SDLK(F1, F1),        mSC, 0x8200, SC, 0},
    {"F5",          "\x1b[15~",      SDLK(F5, F5),        0,   0x6600, 0,  0},
    {"C-F5",        "\x1b[15;5~",    SDLK(F5, F5),        mC,  0x9600, C,  0},
    {"F10",         "\x1b[21~",      SDLK(F10, F10),       0,   0x6B00, 0,  0},
    {"S-F10",       "\x1b[21;2~",    SDLK(F10, F10),       mS,  0x8B00, S,  0},
    {"C-F10",       "\x1b[21;5~",    SDLK(F10, F10),       mC,  0x9B00, C,  0},
    {"S-C-F10",     "\x1b[21;6~",    SDLK(F10, F10),       mSC, 0x8B00, SC, 0},   // quits, as SHIFT-f10
    {"C-S-F10",     "\x1b[21;6~",    SDLK(F10, F10),       mSC, 0x8B00, SC, 0},
    {"PageUp",      "\x1b[5~",       SDLK(PAGEUP, PAGEUP),    0,   0x3600, 0,  0},
    {"S-C-PageUp",  "\x1b[5;6~",     SDLK(PAGEUP, PAGEUP),    mSC, 0x3600, SC, 0},
    {"C-PageDown",  "\x1b[6;5~",     SDLK(PAGEDOWN, PAGEDOWN),  mC,  0x3700, C,  0},
    {"Insert",      "\x1b[2~",       SDLK(INSERT, INSERT),    0,   0x3800, 0,  0},
    {"Delete",      "\x1b[3~",       SDLK(DELETE, DELETE),    0,   0x3900, 0,  0},
    {"Home",        "\x1b[H",        SDLK(HOME, HOME),      0,   0x3E00, 0,  0},
    {"S-Up",        "\x1b[1;2A",     SDLK(UP, UP),        mS,  0x3A00, S,  0},
    {"S-C-Down",    "\x1b[1;6B",     SDLK(DOWN, DOWN),      mSC, 0x3D00, SC, 0},
    {"C-Left",      "\x1b[1;5D",     SDLK(LEFT, LEFT),      mC,  0x3B00, C,  0},
    {"Right",       "\x1b[C",        SDLK(RIGHT, RIGHT),     0,   0x3C00, 0,  0},
    {"Return",      "\r",            SDLK(RETURN, RETURN),    0,   0x1C0D, 0,  0},
    {"Tab",         "\t",            SDLK(TAB, TAB),       0,   0x0F09, 0,  0},
    {"Backspace",   "\x7f",          SDLK(BACKSPACE, BACKSPACE), 0,   0x0E08, 0,  0},
    {"Escape",      "\x1b",          SDLK(ESCAPE, ESCAPE),    0,   0x001B, 0,  0},
    {"[",           "[",             SDLK(LEFTBRACKET, LEFTBRACKET), 0, 0x1B5B, 0,  0},
    {"S-[",         "{",             SDLK(LEFTBRACKET, LEFTBRACKET), mS, 0x1B5B, S, 0},
    {"C-]",         "\x1d",          SDLK(RIGHTBRACKET, RIGHTBRACKET), mC, 0x285D, C, 0},
    {"1",           "1",             SDLK(1, 1),         0,   0x0131, 0,  0},
    {"0",           "0",             SDLK(0, 0),         0,   0x0A30, 0,  0},
    {"F11",         "\x1b[23~",      SDLK(F11, F11),       0,   0,      0,  specialStop},
    {"F12",         "\x1b[24~",      SDLK(F12, F12),       0,   0,      0,  specialCopy},
    {"Break",       "\x03",          SDLK(c, C),         mC,  0,      0,  specialBreak},
};

// what one source made of a chord: a special, or a key code with its shift state; none = nothing
struct Press { bool none; int special; uint16_t code; int shift; };

// The ASSERT leaves only this function, so a chord that gives no key does not keep the caller's
// loop from trying the rest.
void expectChordsPress(const Chord& c, const Press& p) {
  ASSERT_FALSE(p.none) << c.word << ": no key";
  EXPECT_EQ(p.special, c.special) << c.word;
  // A special ends the comparison here, since fromTerminal passes on the event's shift state even
  // beside a special.
  if (c.special) return;
  EXPECT_EQ(p.code, c.code) << c.word;
  EXPECT_EQ(p.shift, c.shift) << c.word;
}

Press fromScript(const Chord& c) {
  ScriptWord w{};
  if (!keyWord(c.word, w)) return {true, 0, 0, 0};
  // For a special the script word carries the special's number in code, so it moves to the other
  // field of Press.
  if (w.action == ScriptAction::special) return {false, w.code, 0, 0};
  // A word that parses but is neither a key nor a special counts as no key.
  return {w.action != ScriptAction::key, 0, w.code, w.shift};
}

Press fromTerminal(const Chord& c) {
  std::string bytes = c.ttyBytes;
  std::vector<TtyKeyEvent> events;
  decodeTtyKeys(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true, events);
  // Exactly one event must come out. A sequence taken apart, say into Escape and then the
  // characters after it, counts as no key even if one of its events is right.
  if (events.size() != 1) return {true, 0, 0, 0};
  return {false, events[0].special, events[0].special ? uint16_t(0) : events[0].code, events[0].shift};
}

TEST(KeyChords, KeyScriptGivesTheChordsKey) {
  for (const Chord& c : chords) expectChordsPress(c, fromScript(c));
}

TEST(KeyChords, TerminalGivesTheChordsKey) {
  for (const Chord& c : chords) expectChordsPress(c, fromTerminal(c));
}

#ifdef ZOTREL_HAVE_SDL
Press fromWindow(const Chord& c) {
  // NumLock is added to every chord, as none of these keys may change its code or shift state
  // because of it.
  SdlKey k = mapSdlKey(SDL_Keycode(c.sdlSym), SDL_Scancode(c.sdlScancode), uint16_t(c.sdlMod | KMOD_NUM));
  if (k.kind == SdlKeyKind::special) return {false, k.special, 0, 0};
  return {k.kind == SdlKeyKind::none, 0, k.keyCode, k.shift};
}

TEST(KeyChords, WindowGivesTheChordsKey) {
  for (const Chord& c : chords) expectChordsPress(c, fromWindow(c));
}
#endif

// Each modifier moves the whole row of function keys: f1 is key 0x62, 0x82 with SHIFT and 0x92
// with CTRL, and f10 is 0x6B, 0x8B and 0x9B. With both held the SHIFT code is the one expected.
TEST(KeyChords, FunctionKeyTakesShiftBeforeCtrl) {
  for (int n = 1; n <= functionKeyCount; ++n) {
    EXPECT_EQ(functionKey(n, 0), keyCode(0x61 + n, 0)) << n;
    EXPECT_EQ(functionKey(n, shiftKey), keyCode(0x81 + n, 0)) << n;
    EXPECT_EQ(functionKey(n, ctrlKey), keyCode(0x91 + n, 0)) << n;
    EXPECT_EQ(functionKey(n, shiftKey | ctrlKey), functionKey(n, shiftKey)) << n;
  }
  // Numbers outside the row, on either side, give 0, which stands for no key code.
  EXPECT_EQ(functionKey(0, 0), 0);
  EXPECT_EQ(functionKey(11, 0), 0);   // F11 and F12 are STOP and COPY, interrupts, not keys
}

}  // namespace
