// The terminal's modes: raw input with the signal keys off, the alternate screen, extended
// keys; and putting all of it back exactly as it was found, also from a crash signal.
#pragma once
#include <cstddef>

bool ttyTerminalSize(int& columns, int& rows);   // of standard output; false when it has none
int  enterTtyMode();                             // 0 done; -1 (errno set) the terminal refused
void leaveTtyMode();                             // the saved modes back, the normal screen back
void emergencyTtyRestore();                      // the same, async-signal-safe, from a crash signal
bool ttyWrite(const char* data, size_t size);    // all of it to standard output, retrying partial writes
void watchTtyStops();                            // SIGTSTP gives the terminal back before the stop; SIGCONT is noted
void unwatchTtyStops();                          // the actions found before watchTtyStops
bool ttyContinued();                             // a SIGCONT came since the last call
int  resumeTtyMode();                            // after a stop: raw modes and the alternate screen again; 0 done
