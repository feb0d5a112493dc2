// The "data=" field at row 1, columns 72..80.
#pragma once
#include <cstdint>

extern int16_t entryActive;
extern int16_t entryLength;
extern char    entryBuffer[5];

int16_t numericEntryKey(uint8_t charCode);     // 0 consumed, 1 commit, 2 not for the field
void    commitEntry(int16_t channel, int16_t entry);
