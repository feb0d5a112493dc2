// The editor's key commands, found by scan code.
#pragma once
#include <cstdint>

struct CommandKey { uint16_t scanCode; void (*command)(int16_t channel, int16_t entry); };

extern const CommandKey commandKeyTable[13];
extern int16_t quitRequested;          // set by f10 after a good save, or by SHIFT-f10

int16_t stepUp(int16_t value);
int16_t stepDown(int16_t value);
void    runCommandKey(uint16_t scanCode, int16_t channel, int16_t entry); // first matching row, if any; a locked panel moves the cursor only
bool    movesCursor(uint16_t scanCode);

// scan codes of the rows, in table order
constexpr uint16_t scanClockUp   = 0x1B;   // [
constexpr uint16_t scanReturn    = 0x1C;   // RETURN: REPT mark, cycle restart
constexpr uint16_t scanClockDown = 0x28;   // ]
constexpr uint16_t scanRollUp    = 0x36;   // phase longer
constexpr uint16_t scanRollDown  = 0x37;   // phase shorter
constexpr uint16_t scanInsert    = 0x38;
constexpr uint16_t scanDelete    = 0x39;
constexpr uint16_t scanUp        = 0x3A;
constexpr uint16_t scanLeft      = 0x3B;
constexpr uint16_t scanRight     = 0x3C;
constexpr uint16_t scanDown      = 0x3D;
constexpr uint16_t scanF10       = 0x6B;   // save to ZOTREL.DAT and quit
constexpr uint16_t scanShiftF10  = 0x8B;   // quit without saving

void clockUp(int16_t channel, int16_t entry);
void toggleRepeatMark(int16_t channel, int16_t entry);
void clockDown(int16_t channel, int16_t entry);
void phaseUp(int16_t channel, int16_t entry);
void phaseDown(int16_t channel, int16_t entry);
void insertPhase(int16_t channel, int16_t entry);
void deletePhase(int16_t channel, int16_t entry);
void cursorUp(int16_t channel, int16_t entry);
void cursorLeft(int16_t channel, int16_t entry);
void cursorRight(int16_t channel, int16_t entry);
void cursorDown(int16_t channel, int16_t entry);
void saveAndQuit(int16_t channel, int16_t entry);
void quitWithoutSaving(int16_t channel, int16_t entry);
