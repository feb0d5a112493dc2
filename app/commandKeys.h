// The editor's key commands, found by scan code.
#pragma once
#include <cstdint>

struct CommandKey { uint16_t scanCode; void (*command)(int16_t channel, int16_t entry); };

extern const CommandKey commandKeyTable[13];
extern int16_t quitRequested;          // set by f10 after a good save, or by SHIFT-f10

int16_t stepUp(int16_t value);
int16_t stepDown(int16_t value);
void    runCommandKey(uint16_t scanCode, int16_t channel, int16_t entry); // first matching row, if any
