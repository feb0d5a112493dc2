// Terminal input bytes -> key presses of the PC-9801 keyboard. A pure function, no state:
// the caller keeps the bytes that are not used yet and offers them again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct TtyKeyEvent {               // one press
  uint16_t code;                   // scan code << 8 | char code (0 for a special)
  uint8_t  shift;                  // 0x01 SHIFT, 0x10 CTRL
  int      special;                // 0 a key; specialCopy, specialStop or specialBreak
};

constexpr int ttyEscapeTimeoutMs = 40;   // a lone ESC is the Escape key once nothing followed this long

// Decodes the whole keys in data and returns the number of bytes used. Bytes left over are the
// start of a sequence: offer them again with more bytes, or with idle = true once nothing came
// for ttyEscapeTimeoutMs (a lone ESC is then Escape, ESC [ is Alt-[, the rest is dropped).
size_t decodeTtyKeys(const uint8_t* data, size_t size, bool idle, std::vector<TtyKeyEvent>& out);
