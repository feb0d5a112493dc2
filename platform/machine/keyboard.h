// The keyboard buffer as hosts and the key script fill it. The program reads it with bioskey
// and checks the quit request beside it (platform/dos/conio.h). What an empty poll does (host
// input, the picture, the idle workers, the waits) is the main flow's pump, set by boot.
#pragma once
#include <cstdint>

enum SpecialKey { specialCopy = 0x05, specialStop = 0x06, specialBreak = 0x100 };

// main flow: every press is posted on the flow that reads the buffer
void postKey(uint16_t keyCode, uint8_t shift);                     // scan code << 8 | char code, with the shift state of that press
void postScriptKey(uint16_t keyCode, uint8_t shift);               // a key from the script: bioskey(2) follows it, not the host
void setShiftState(uint8_t shift);                                 // shift state for bioskey(2) until the next key
bool keyWaiting();                                                 // a press waits in the buffer

// any thread, async-signal-safe: lock-free atomics only
void postSpecial(int key);                                         // COPY, STOP or the break, at the next poll
void postScriptSpecial(int key, uint8_t shift);                    // COPY, STOP or the break from the script
void requestQuit();                                                // SIGTERM, SIGHUP, the close button: quit without saving
void wakeMainFlow();                                               // an idle wait returns (something came for the main flow)

bool specialsPending();                                            // a COPY, STOP or break waits for its interrupt
void deliverSpecials();                                            // main flow: their interrupts, as the poll that finds them would

struct KeyboardPump {                                              // what bioskey does when the buffer alone cannot answer
  void (*start)();                                                 // the first bioskey: start-up is over
  bool (*poll)();                                                  // bioskey(1) without the key: true when a key waits
  void (*wait)();                                                  // bioskey(0) found none: wait a little for input
  void (*afterCopy)();                                             // the COPY interrupts ran: the screen as they saw it
};
void setKeyboardPump(const KeyboardPump* pump);                    // boot, before the program starts; null = the buffer alone

void resetKeyboard();                                              // tests: empty buffer, nothing pending, no quit
