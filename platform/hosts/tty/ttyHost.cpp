// The terminal host: the screen drawn at most every 16 ms when it changed, keys from the
// reader thread handed to the keyboard buffer in the main flow.
#include "platform/hosts/tty/ttyHost.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include "platform/control/lastMessage.h"
#include "platform/control/notice.h"
#include "platform/dos/keycodes.h"
#include "platform/hosts/tty/ttyHelp.h"
#include "platform/hosts/tty/ttyInput.h"
#include "platform/hosts/tty/ttyRender.h"
#include "platform/hosts/tty/ttyStatus.h"
#include "platform/hosts/tty/ttyTerminal.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/screen.h"
#include "platform/machine/textscreen.h"
#include "platform/support/monotonic.h"

namespace {

constexpr int minColumns = textColumns, minRows = textRows - 1;   //at 24 rows the help line (row 25) is left out
constexpr uint64_t frameNs = 16000000;       // at most about 60 pictures a second
constexpr uint64_t statusNs = 100000000;     // the status line follows the lines 10 times a second

bool opened = false;
TtyGlyphs glyphs = TtyGlyphs::braille;   //by TERM, at open
TtyFrame frames[2];
int shown = 0;                  // frames[shown] is on the terminal
bool needFull = true;           // the terminal's picture is unknown: draw everything
bool tooSmall = false;
int terminalRows = 0, terminalColumns = 0;
uint64_t shownGeneration = 0;
bool shownBlink = true;
uint64_t lastFrameNs = 0, lastStatusNs = 0;
bool helpShown = false;         // F1 at 24 rows: the keys over the screen until the next key
bool helpChanged = false;       // shown or closed since the last picture
volatile sig_atomic_t resized = 0;
struct sigaction oldWinch;
std::vector<TtyKeyEvent> keys;
std::string output;

void onWinch(int) { resized = 1; }

std::string sizeMessage(int columns, int rows) {
  return "ZOTREL needs a terminal of at least 80x24; this one is " + std::to_string(columns) + "x" +
         std::to_string(rows) + ".";
}

// The message on the lines that exist, broken between words (autowrap is off: nothing past
// the right edge would show). What does not fit in rows is left off the end.
std::string sizeMessageScreen(int columns, int rows) {
  std::string text = "\x1b[0m\x1b[2J";
  std::vector<std::string> lines = ttyWrapWords(sizeMessage(columns, rows), columns, rows);
  for (size_t i = 0; i < lines.size(); ++i) text += "\x1b[" + std::to_string(i + 1) + ";1H" + lines[i];
  return text;
}

// the terminal's size again; a terminal smaller than the screen gets a message instead
void checkSize() {
  int columns = 0, rows = 0;
  if (!ttyTerminalSize(columns, rows)) return;
  terminalRows = rows;
  terminalColumns = columns;
  bool small = columns < minColumns || rows < minRows;
  if (small) {
    std::string text = sizeMessageScreen(columns, rows);
    ttyWrite(text.data(), text.size());
  }
  tooSmall = small;
  needFull = true;
}

// layersChanged false: only the status line or the cursor moved, the picture is as shown
void render(uint64_t now, bool layersChanged) {
  TtyFrame& next = frames[1 - shown];
  if (layersChanged || needFull) composeTtyFrame(textCells, graphicsPlane, shownBlink, next, glyphs);
  else next = frames[shown];
  next.rows = terminalRows < textRows ? textRows - 1 : textRows;
  if (terminalRows > textRows) setTtyStatusLine(next, ttyStatusText(terminalColumns - 1));   //never the last column: no wrap
  next.cursorVisible = textCursorVisible();
  if (helpShown) overlayTtyHelp(next);
  next.cursorRow = textCursorRow() - 1;
  next.cursorColumn = textCursorColumn() - 1;
  if (helpShown || next.cursorRow < 0 || next.cursorRow >= next.rows || next.cursorColumn < 0 ||
      next.cursorColumn >= textColumns)
    next.cursorVisible = false;
  output.clear();
  appendTtyFrame(needFull ? nullptr : &frames[shown], next, output);
  if (!output.empty()) ttyWrite(output.data(), output.size());   //one write per frame
  shown = 1 - shown;
  needFull = false;
  lastFrameNs = now;
}

bool cursorMoved() {
  const TtyFrame& f = frames[shown];
  bool visible = textCursorVisible();
  if (visible != f.cursorVisible) return true;
  return visible && (textCursorRow() - 1 != f.cursorRow || textCursorColumn() - 1 != f.cursorColumn);
}

int ttyOpen() {
  if (!ttyAvailable()) {
    std::fprintf(stderr, "ZOTREL_DISPLAY=tty: standard input and output must be a terminal.\n");
    return -1;
  }
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr, "ZOTREL_DISPLAY=tty: TERM=dumb cannot place the cursor; a terminal such as xterm is needed.\n");
    return -1;
  }
  glyphs = ttyGlyphsFor(term);
  int columns = 0, rows = 0;
  if (!ttyTerminalSize(columns, rows)) {
    std::fprintf(stderr, "ZOTREL: the terminal does not tell its size; 80x24 are needed.\n");
    return -1;
  }
  if (columns < minColumns || rows < minRows) {
    std::fprintf(stderr, "%s\n", sizeMessage(columns, rows).c_str());
    return -1;
  }
  std::fflush(stdout);   //the banner and the file messages belong on the normal screen
  if (enterTtyMode() != 0) {
    std::perror("ZOTREL: terminal mode");
    return -1;
  }
  holdNotices(isatty(STDERR_FILENO));  //a line on the terminal would tear the picture: at exit instead
  if (!startTtyInput()) {
    leaveTtyMode();
    std::fprintf(stderr, "ZOTREL: cannot start the key reader.\n");
    return -1;
  }
  struct sigaction sa {};
  sa.sa_handler = onWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, &oldWinch);
  watchTtyStops();
  terminalRows = rows;
  terminalColumns = columns;
  tooSmall = false;
  helpShown = helpChanged = false;
  needFull = true;
  shownGeneration = screenGeneration() - 1;
  opened = true;
  return 0;
}

void ttyTakeInput() {
  if (!opened) return;
  takeTtyKeys(keys);
  for (const TtyKeyEvent& key : keys) {
    if (helpShown) {   // the key that closes the keys goes no further
      helpShown = false;
      helpChanged = true;
      continue;
    }
    if (!key.special && key.code == functionKey(1, 0) && terminalRows < textRows) {   // the editor has no f1
      helpShown = true;
      helpChanged = true;
      continue;
    }
    if (key.special) postSpecial(key.special);
    else postKey(key.code, key.shift);
  }
  keys.clear();
}

// The frame, when something changed, at most every frameNs; a new size first.
void ttyPresent() {
  if (!opened) return;
  if (ttyContinued() && resumeTtyMode() == 0) {  //back from a stop: the terminal is ours again, its picture unknown
    resized = 0;
    needFull = true;
    checkSize();
  }
  if (resized) {
    resized = 0;
    checkSize();
  }
  if (tooSmall) return;
  uint64_t now = monotonicNs();
  if (now - lastFrameNs < frameNs) return;
  uint64_t generation = screenGeneration();
  bool blink = blinkPhase();
  bool statusDue = terminalRows > textRows && now - lastStatusNs >= statusNs;
  bool layersChanged = generation != shownGeneration || blink != shownBlink || helpChanged;
  if (!needFull && !layersChanged && !statusDue && !cursorMoved()) return;
  shownGeneration = generation;
  shownBlink = blink;
  if (statusDue) lastStatusNs = now;
  helpChanged = false;
  render(now, layersChanged);
}

void ttyWait(int ms) {
  if (opened) waitTtyInput(ms);
  else if (ms > 0) usleep(useconds_t(ms) * 1000);
}

void ttyClose() {
  if (!opened) return;
  opened = false;
  stopTtyInput();
  unwatchTtyStops();
  sigaction(SIGWINCH, &oldWinch, nullptr);
  leaveTtyMode();
  printLastMessage();
}

void ttyEmergencyRestore() { emergencyTtyRestore(); }

const Host host = {"tty", ttyOpen, ttyTakeInput, ttyWait, ttyClose, ttyEmergencyRestore, nullptr, ttyPresent, wakeTtyInput};

}  // namespace

bool ttyAvailable() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }
const Host* ttyHost() { return &host; }
