// The key commands: cursor moves, steps, REPT mark, insert and delete, multiplier, quit.
// A tick may read the table at any moment: every entry and the multiplier change by one
// store of the final held value, computed and limited beforehand.
#include <cstdlib>
#include "app/commandKeys.h"
#include "app/shell.h"
#include "display/entryGrid.h"
#include "display/waveform.h"
#include "output/sequencer.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/frontPanel.h"

const CommandKey commandKeyTable[13] = {
  {scanClockUp,   clockUp},
  {scanReturn,    toggleRepeatMark},
  {scanClockDown, clockDown},
  {scanRollUp,    phaseUp},
  {scanRollDown,  phaseDown},
  {scanInsert,    insertPhase},
  {scanDelete,    deletePhase},
  {scanUp,        cursorUp},
  {scanLeft,      cursorLeft},
  {scanRight,     cursorRight},
  {scanDown,      cursorDown},
  {scanF10,       saveAndQuit},
  {scanShiftF10,  quitWithoutSaving},
};

static const char saveErrorMessage[] = "\nErr:ﾃﾞｰﾀﾌｧｲﾙ書き込みｴﾗｰ\n";
static constexpr int16_t cellCount = entryCount * channelCount;   // 280
static constexpr int16_t gridColumns = 20;

// the cursor's keys: the only ones a locked front panel still takes
bool movesCursor(uint16_t scanCode) {
  return scanCode == scanUp || scanCode == scanLeft || scanCode == scanRight || scanCode == scanDown;
}

void runCommandKey(uint16_t scanCode, int16_t channel, int16_t entry) {
  if (frontPanelLocked() && !movesCursor(scanCode)) return;   // a remote client holds the table
  for (const CommandKey& row : commandKeyTable) {
    if (row.scanCode == scanCode) {
      row.command(channel, entry);
      return;
    }
  }
}

static int stepSize() {
  int shift = bioskey(2);             // read at the moment of the command
  if (shift & ctrlKey) return 100;
  if (shift & shiftKey) return 10;
  return 1;
}

static int16_t limitHeld(int value) {
  if (value > heldMax) return heldMax;
  if (value < 0) return 0;
  return static_cast<int16_t>(value);
}

int16_t stepUp(int16_t value) { return limitHeld(value + stepSize()); }
int16_t stepDown(int16_t value) { return limitHeld(value - stepSize()); }

// ---- the multiplier
void clockUp(int16_t, int16_t) {
  clockMultiplier.store(stepUp(clockMultiplier.load()));
  refreshViews(1);
}

void clockDown(int16_t, int16_t) {
  clockMultiplier.store(stepDown(clockMultiplier.load()));
  refreshViews(1);
}

// ---- the phase under the cursor
static int16_t unmarked(int16_t held) { return held < 0 ? static_cast<int16_t>(~held) : held; }

void phaseUp(int16_t channel, int16_t entry) {
  std::atomic<int16_t>& cell = PatternTable[entry][channel];
  cell.store(stepUp(unmarked(cell.load())));   // mark gone and step taken in one store
  drawCell(cursorCell, 1);
  refreshViews(0);
}

void phaseDown(int16_t channel, int16_t entry) {
  std::atomic<int16_t>& cell = PatternTable[entry][channel];
  cell.store(stepDown(unmarked(cell.load())));
  drawCell(cursorCell, 1);
  refreshViews(0);
}

void toggleRepeatMark(int16_t channel, int16_t entry) {
  if (entry != 0) {   // the start delay never takes a mark
    std::atomic<int16_t>& cell = PatternTable[entry][channel];
    cell.store(static_cast<int16_t>(~cell.load()));
    drawCell(cursorCell, 1);
    refreshViews(0);
  }
  sequencerTick(1);   // the next tick starts a new cycle
}

void insertPhase(int16_t channel, int16_t entry) {
  if (entry == 0) return;
  for (int i = entryCount - 1; i > entry; --i)
    PatternTable[i][channel].store(PatternTable[i - 1][channel].load());
  PatternTable[entry][channel].store(0);
  drawAllCells();
  refreshViews(0);
}

void deletePhase(int16_t channel, int16_t entry) {
  if (entry == 0) return;
  for (int i = entry; i < entryCount - 1; ++i)
    PatternTable[i][channel].store(PatternTable[i + 1][channel].load());
  PatternTable[entryCount - 1][channel].store(0);
  drawAllCells();
  refreshViews(0);
}

// ---- the cursor: 14 grid rows of 20, rows 0..6 ch1, rows 7..13 ch2
static int16_t otherChannel(int16_t cell) {
  int16_t channel = cell / entryCount, entry = cell % entryCount;
  return static_cast<int16_t>((1 - channel) * entryCount + entry);
}

static void moveCursor(int16_t (*newCell)(int16_t cell, int shift)) {
  drawCell(cursorCell, 0);
  cursorCell = newCell(cursorCell, bioskey(2));
  drawCell(cursorCell, 1);
  refreshViews(1);
}

static int16_t cellAbove(int16_t cell, int shift) {
  int16_t channel = cell / entryCount, entry = cell % entryCount;
  if (shift & shiftKey)   // SHIFT before CTRL
    return entry / gridColumns == 0 ? otherChannel(cell)
                                    : static_cast<int16_t>(channel * entryCount + entry % gridColumns);
  if (shift & ctrlKey) return otherChannel(cell);
  if (cell == 0) return cellCount - 1;
  int next = cell - gridColumns;
  if (next < 0) next += cellCount - 1;   // grid row 13 of the column to the left
  return static_cast<int16_t>(next);
}

static int16_t cellBelow(int16_t cell, int shift) {
  int16_t channel = cell / entryCount, entry = cell % entryCount;
  if (shift & shiftKey)
    return entry / gridColumns == 6 ? otherChannel(cell)
                                    : static_cast<int16_t>(channel * entryCount + 120 + entry % gridColumns);
  if (shift & ctrlKey) return otherChannel(cell);
  if (cell == cellCount - 1) return 0;
  int next = cell + gridColumns;
  if (next >= cellCount) next -= cellCount - 1;   // grid row 0 of the column to the right
  return static_cast<int16_t>(next);
}

static int16_t cellLeft(int16_t cell, int shift) {
  if (shift & shiftKey) return static_cast<int16_t>(cell / gridColumns * gridColumns);
  return cell == 0 ? cellCount - 1 : static_cast<int16_t>(cell - 1);
}

static int16_t cellRight(int16_t cell, int shift) {
  if (shift & shiftKey) return static_cast<int16_t>(cell / gridColumns * gridColumns + gridColumns - 1);
  return cell == cellCount - 1 ? 0 : static_cast<int16_t>(cell + 1);
}

void cursorUp(int16_t, int16_t) { moveCursor(cellAbove); }
void cursorDown(int16_t, int16_t) { moveCursor(cellBelow); }
void cursorLeft(int16_t, int16_t) { moveCursor(cellLeft); }
void cursorRight(int16_t, int16_t) { moveCursor(cellRight); }

// ---- quitting
void saveAndQuit(int16_t, int16_t) {
  if (savePatternFile(defaultDataFile) == 0) {
    quitRequested = 1;
    return;
  }
  rescuePatternFile(defaultDataFile);  // the session's edits are not lost with the file
  clrscr();   // the ports keep the last tick's levels; the exit handlers still run
  cputs(saveErrorMessage);
  std::exit(1);
}

void quitWithoutSaving(int16_t, int16_t) { quitRequested = 1; }
