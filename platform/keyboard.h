// The keyboard buffer as hosts and the key script fill it. The program reads it with bioskey
// and checks the quit request beside it (platform/dos/conio.h).
#pragma once
#include <cstdint>

enum SpecialKey { specialCopy = 0x05, specialStop = 0x06, specialBreak = 0x100 };

void postKey(uint16_t keyCode, uint8_t shift);                     // scan code << 8 | char code, with the shift state of that press
void postSpecial(int key);                                         // COPY, STOP or the break, at the next poll; async-signal-safe
void setShiftState(uint8_t shift);                                 // shift state for bioskey(2) until the next key
void requestQuit();                                                // SIGTERM, SIGHUP, the close button: quit without saving
bool keyScriptActive();                                            // words left in the script
void postScriptKey(uint16_t keyCode, uint8_t shift);               // a key from the script: bioskey(2) follows it, not the host
void postScriptSpecial(int key, uint8_t shift);                    // COPY, STOP or the break from the script
void wakeMainFlow();                                               // async-signal-safe: an idle wait returns (something came for the main flow)
void resetKeyboard();                                              // tests: empty buffer, nothing pending, no quit, no script
