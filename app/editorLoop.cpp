// The editor loop: one tick per pass without /T, then one key, to the entry field or a command.
#include "app/commandKeys.h"
#include "app/numericEntry.h"
#include "app/shell.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/conio.h"
#include "platform/dos/frontPanel.h"
#include "platform/dos/tickGate.h"

void editorLoop() {
  quitRequested = 0;
  if (timerMode == 1) setTimerModePolling(true);  // no tick depends on the poll: it may wait
  for (;;) {
    if (quitRequested == 1 || hostQuitRequested()) return;
    if (timerMode == 0) gatedTick(sequencerTick);  // the run control may hold the tick
    if (bioskey(1) == 0) continue;
    uint16_t keyCode = static_cast<uint16_t>(bioskey(0));
    uint16_t scanCode = keyCode >> 8;
    uint8_t charCode = keyCode & 0xFF;
    int16_t channel = cursorCell / entryCount;
    int16_t entry = cursorCell % entryCount;
    int16_t result = numericEntryKey(charCode);
    if (result == 1 && !frontPanelLocked()) commitEntry(channel, entry);   // a locked panel's digits change nothing
    else if (result == 2) runCommandKey(scanCode, channel, entry);
  }
}
