// The PC-9801 keyboard as bioskey reports it: a key code is scan code << 8 | char code (char
// code 0 for a key that types no character), and SHIFT and CTRL are bits of the shift state.
#pragma once
#include <cstdint>

constexpr int shiftKey = 0x01;                        // bioskey(2): SHIFT held
constexpr int ctrlKey  = 0x10;                        // bioskey(2): CTRL held

constexpr uint16_t keyCode(int scan, int charCode) { return uint16_t((scan & 0xFF) << 8 | (charCode & 0xFF)); }

constexpr uint16_t keyEscape       = 0x001B;          // ESC
constexpr uint16_t keyBackspace    = 0x0E08;          // BS
constexpr uint16_t keyTab          = 0x0F09;          // TAB
constexpr uint16_t keyOpenBracket  = 0x1B5B;          // [
constexpr uint16_t keyReturn       = 0x1C0D;          // RETURN
constexpr uint16_t keyCloseBracket = 0x285D;          // ]
constexpr uint16_t keyRollUp       = 0x3600;          // ROLL UP (Page Up)
constexpr uint16_t keyRollDown     = 0x3700;          // ROLL DOWN (Page Down)
constexpr uint16_t keyInsert       = 0x3800;          // INS
constexpr uint16_t keyDelete       = 0x3900;          // DEL
constexpr uint16_t keyUp           = 0x3A00;          // ↑
constexpr uint16_t keyLeft         = 0x3B00;          // ←
constexpr uint16_t keyRight        = 0x3C00;          // →
constexpr uint16_t keyDown         = 0x3D00;          // ↓
constexpr uint16_t keyHome         = 0x3E00;          // HOME CLR

constexpr int functionKeyCount = 10;                  // f·1..f·10 are keys; COPY and STOP are interrupts
constexpr int functionScanPlain = 0x62;               // f·1..f·10 alone: 0x62..0x6B
constexpr int functionScanShift = 0x82;               // with SHIFT: 0x82..0x8B
constexpr int functionScanCtrl  = 0x92;               // with CTRL: 0x92..0x9B

// The digit keys 1..9, 0 in a row: scan codes 0x01..0x0A, char code the digit.
constexpr uint16_t digitKey(int digit) { return keyCode(digit == 0 ? 0x0A : digit, '0' + digit); }

// f·n (1..10) held with shift; SHIFT is tested before CTRL, as the cursor keys take both held
// together. 0 for n outside 1..10.
constexpr uint16_t functionKey(int n, int shift) {
  if (n < 1 || n > functionKeyCount) return 0;
  int base = (shift & shiftKey) ? functionScanShift : (shift & ctrlKey) ? functionScanCtrl : functionScanPlain;
  return keyCode(base + n - 1, 0);
}
