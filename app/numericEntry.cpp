// The "data=" field: prompt at row 1 columns 72..76, up to four digits from column 77.
#include <cstdlib>
#include <cstring>
#include "app/numericEntry.h"
#include "app/shell.h"
#include "display/entryGrid.h"
#include "display/waveform.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"

int16_t entryActive = 0;
int16_t entryLength = 0;
// Four digits and the terminator. The text outlives the closing of the field, because commitEntry
// reads it afterwards.
char    entryBuffer[5] = {};

static constexpr int promptColumn = 72;
static constexpr int digitsColumn = 77;
static constexpr int fieldRow = 1;
static constexpr int promptAttribute = 526;   // yellow, reverse
static constexpr int digitsAttribute = 515;   // cyan, reverse
static constexpr int maxDigits = 4;

static void showDigits() {
  gotoxy(digitsColumn, fieldRow);
  textattr(digitsAttribute);
  cputs(entryBuffer);
}

// An open field consumes every key; a closed one takes digits only and returns 2 for the rest, so
// RETURN can then reach its command.
int16_t numericEntryKey(uint8_t charCode) {
  if (charCode >= '0' && charCode <= '9') {
    if (entryActive == 0) {
      gotoxy(promptColumn, fieldRow);
      textattr(promptAttribute);
      cputs("data=");
      clreol();   // columns 77..80
      entryBuffer[0] = static_cast<char>(charCode);
      entryBuffer[1] = '\0';
      showDigits();
      entryLength = 1;
      entryActive = 1;
      return 0;
    }
    if (entryLength == maxDigits) {   // keep the last four digits typed
      // Four bytes from index 1 take the terminator along: "1234" becomes "234", and a typed 5
      // makes it "2345".
      std::memmove(entryBuffer, entryBuffer + 1, maxDigits);
      entryLength = maxDigits - 1;
    }
    entryBuffer[entryLength] = static_cast<char>(charCode);
    entryBuffer[entryLength + 1] = '\0';
    ++entryLength;
    showDigits();
    return 0;
  }
  if (entryActive == 0) return 2;
  switch (charCode) {
    case 8:   // BS
      if (entryLength > 0) {
        --entryLength;
        entryBuffer[entryLength] = '\0';
        showDigits();
        // The cursor stands just behind the remaining digits, so this wipes the one removed.
        clreol();
      }
      return 0;
    case 27:  // ESC: abandon the digits, then close as RETURN does
      // Length 0 makes the shared close below return 0, so nothing is committed.
      entryLength = 0;
      [[fallthrough]];
    case 13:  // RETURN
      entryActive = 0;
      gotoxy(promptColumn, fieldRow);
      clreol();
      return entryLength > 0 ? 1 : 0;
    default:
      return 0;
  }
}

// Entry 0 is held as typed, the others as one less: 250 is stored as 249. A typed 0 there, or a
// value above heldMax at entry 0, leaves the cell unchanged.
void commitEntry(int16_t channel, int16_t entry) {
  long value = std::atol(entryBuffer);   // one to four digits: 0..9999
  if (entry == 0) {
    if (value <= heldMax) PatternTable[0][channel].store(static_cast<int16_t>(value));
  } else if (value >= 1) {
    PatternTable[entry][channel].store(static_cast<int16_t>(value - 1));   // replaces a mark too
  }
  drawCell(cursorCell, 1);
  refreshViews(0);
}
