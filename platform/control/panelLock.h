// The front panel's lock: a remote client (SYSTem:RWLock) may take it; while it holds it the
// keys that change the table or quit do nothing. The lock ends with its holder.
#pragma once
#include <cstdint>

void     lockPanel(uint32_t holder);       // holder: a remote client's number, never 0
void     unlockPanel(uint32_t holder);     // by its holder (its disconnect): others' calls change nothing
void     freePanel();                      // SYSTem:LOCal from any client
bool     panelLocked();                    // one load: the key commands and the status lines ask it
void     resetPanelLock();                 // tests
