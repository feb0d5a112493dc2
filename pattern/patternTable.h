// The pattern table: 140 entries by 2 channels of held values, and the clock multiplier.
// Entry 0 is the start delay (0..9998); entries 1..139 hold shown value - 1 (0..9998),
// or a REPT mark: the bitwise complement of that (-1..-9999).
// Every change is one 16-bit store of the final held value: a tick reads at any time.
#pragma once
#include <atomic>
#include <cstdint>

constexpr int     entryCount = 140;
constexpr int     channelCount = 2;
constexpr int16_t heldMax = 9998;

extern std::atomic<int16_t> PatternTable[entryCount][channelCount]; // [entry][channel]
extern std::atomic<int16_t> clockMultiplier;                        // multiplier - 1, 0..9998

void resetPatternTable();      // tests: every held value 0, multiplier 1
