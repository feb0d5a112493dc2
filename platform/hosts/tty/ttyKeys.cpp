// Terminal key decoding: xterm, VT220, rxvt and linux-console sequences with their modifier
// field, xterm modifyOtherKeys (CSI 27;m;c~) and the CSI c;m u form.
#include "platform/dos/keycodes.h"
#include "platform/hosts/tty/ttyKeys.h"
#include "platform/machine/keyboard.h"
#include "platform/support/sjis.h"

namespace {

constexpr uint8_t kShift = shiftKey;
constexpr uint8_t kCtrl  = ctrlKey;
constexpr uint8_t esc = 0x1B;
constexpr size_t longestSequence = 32;  // after ESC [ or ESC O: no key's sequence is longer; a longer one is cut off and dropped

constexpr uint16_t keyNone = 0;     // a key the PC keyboard does not have: dropped

struct CharKey { uint8_t scan; uint8_t shift; };

// printable ASCII -> the PC-9801 key that types it (JIS layout), SHIFT where it takes one
CharKey charKey(uint8_t c) {
  static const uint8_t letters[26] = {0x1D, 0x2D, 0x2B, 0x1F, 0x12, 0x20, 0x21, 0x22, 0x17,
                                      0x23, 0x24, 0x25, 0x2F, 0x2E, 0x18, 0x19, 0x10, 0x13,
                                      0x1E, 0x14, 0x16, 0x2C, 0x11, 0x2A, 0x15, 0x29};
  if (c >= '1' && c <= '9') return {uint8_t(c - '0'), 0};
  if (c == '0') return {0x0A, 0};
  if (c >= 'a' && c <= 'z') return {letters[c - 'a'], 0};
  if (c >= 'A' && c <= 'Z') return {letters[c - 'A'], kShift};
  switch (c) {
    case ' ': return {0x34, 0};
    case '-': return {0x0B, 0};   case '=': return {0x0B, kShift};
    case '^': return {0x0C, 0};   case '~': return {0x0C, kShift};
    case '\\': return {0x0D, 0};  case '|': return {0x0D, kShift};
    case '@': return {0x1A, 0};   case '`': return {0x1A, kShift};
    case '[': return {0x1B, 0};   case '{': return {0x1B, kShift};
    case ']': return {0x28, 0};   case '}': return {0x28, kShift};
    case ';': return {0x26, 0};   case '+': return {0x26, kShift};
    case ':': return {0x27, 0};   case '*': return {0x27, kShift};
    case ',': return {0x30, 0};   case '<': return {0x30, kShift};
    case '.': return {0x31, 0};   case '>': return {0x31, kShift};
    case '/': return {0x32, 0};   case '?': return {0x32, kShift};
    case '_': return {0x33, kShift};
    case '!': return {0x01, kShift};  case '"': return {0x02, kShift};
    case '#': return {0x03, kShift};  case '$': return {0x04, kShift};
    case '%': return {0x05, kShift};  case '&': return {0x06, kShift};
    case '\'': return {0x07, kShift}; case '(': return {0x08, kShift};
    case ')': return {0x09, kShift};
    default: return {0, 0xFF};
  }
}

// xterm modifier parameter (1 + bits: 1 shift, 2 alt, 4 ctrl) -> shift state; Alt counts as CTRL
uint8_t modifierShift(int m) {
  if (m < 2) return 0;
  int bits = m - 1;
  return uint8_t((bits & 1 ? kShift : 0) | (bits & 6 ? kCtrl : 0));
}

struct Out {
  std::vector<TtyKeyEvent>& events;
  void key(uint16_t code, uint8_t shift) {
    if (code != keyNone) events.push_back({code, shift, 0});
  }
  void special(int which) { events.push_back({0, 0, which}); }

  // F-key n (1..12): F11 is STOP, F12 is COPY, the rest the f·keys of the keyboard
  void fKey(int n, uint8_t shift) {
    if (n == 11) return special(specialStop);
    if (n == 12) return special(specialCopy);
    key(functionKey(n, shift), shift);
  }

  // a character (code point) typed with the given modifiers
  void character(uint32_t c, uint8_t shift) {
    switch (c) {
      case 3: return special(specialBreak);
      case 8: case 127: return key(keyBackspace, shift);
      case 9: return key(keyTab, shift);
      case 10: case 13: return key(keyReturn, shift);
      case 27: return key(keyEscape, shift);
      case 0x1D: return key(keyCloseBracket, shift | kCtrl);
      default: break;
    }
    if (c >= 1 && c <= 26) return character('a' + c - 1, shift | kCtrl);  // Ctrl-letter bytes
    if (c < 0x20 || c > 0x7E) return;                                     // no such key
    CharKey k = charKey(uint8_t(c));
    if (k.shift == 0xFF) return;
    shift |= k.shift;
    bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if ((shift & kCtrl) && (c | 0x20) == 'c') return special(specialBreak);
    uint8_t charCode = uint8_t(c);
    if (c == '{' || c == '}') charCode = c == '{' ? '[' : ']';   //the [ and ] keys with SHIFT, as the window gives them
    if ((shift & kCtrl) && letter) charCode = uint8_t(c & 0x1F);  //CTRL with a letter types its control code
    key(keyCode(k.scan, charCode), shift);
  }
};

// VT220 "CSI n ~" key numbers
void tildeKey(Out& out, int n, uint8_t shift) {
  switch (n) {
    case 1: case 7: return out.key(keyHome, shift);
    case 2: return out.key(keyInsert, shift);
    case 3: return out.key(keyDelete, shift);
    case 5: return out.key(keyRollUp, shift);
    case 6: return out.key(keyRollDown, shift);
    case 11: case 12: case 13: case 14: case 15: return out.fKey(n - 10, shift);
    case 17: case 18: case 19: case 20: case 21: return out.fKey(n - 11, shift);
    case 23: return out.fKey(11, shift);
    case 24: return out.fKey(12, shift);
    // F13..F20: the linux console and VT220 send them for SHIFT-F3..SHIFT-F10
    case 25: case 26: return out.fKey(n - 22, shift | kShift);
    case 28: case 29: return out.fKey(n - 23, shift | kShift);
    case 31: case 32: case 33: case 34: return out.fKey(n - 24, shift | kShift);
    default: return;  // End (4, 8), paste brackets and the rest: no such key
  }
}

// the "CSI code ; modifier u" form: a code point, or one of the numbers for keys that are not
void unicodeKey(Out& out, int code, uint8_t shift) {
  if (code == 57361) return out.special(specialCopy);          // Print Screen
  if (code == 57362) return out.special(specialStop);          // Pause
  if (code == 57414) return out.key(keyReturn, shift);         // keypad Enter
  if (code >= 57399 && code <= 57408) return out.character(uint32_t('0' + code - 57399), shift);
  if (code >= 57376 && code <= 57383) return out.fKey(code - 57376 + 13 - 10, shift | kShift); // F13..F20
  if (code > 0 && code < 0x80) return out.character(uint32_t(code), shift);
}

// final byte of an arrow-like key: A B C D H (and P Q R S for F1..F4)
bool letterKey(Out& out, uint8_t final, uint8_t shift) {
  switch (final) {
    case 'A': out.key(keyUp, shift); return true;
    case 'B': out.key(keyDown, shift); return true;
    case 'C': out.key(keyRight, shift); return true;
    case 'D': out.key(keyLeft, shift); return true;
    case 'H': out.key(keyHome, shift); return true;
    case 'F': case 'E': return true;                  // End, keypad 5: no such key
    case 'P': case 'Q': case 'R': case 'S': out.fKey(final - 'P' + 1, shift); return true;
    default: return false;
  }
}

constexpr int maxParams = 4;

struct Params {
  int value[maxParams] = {0, 0, 0, 0};
  int count = 0;
  bool privateMarker = false;   // < = > ? first: a report, not a key
  int at(int i, int fallback) const { return i < count && value[i] > 0 ? value[i] : fallback; }
};

// parameter bytes (0x30..0x3F) -> numbers; a colon starts a sub-parameter, which is skipped
Params parseParams(const uint8_t* p, size_t n) {
  Params params;
  if (n > 0 && p[0] >= 0x3C) params.privateMarker = true;
  bool sub = false;
  long v = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    if (b >= '0' && b <= '9') {
      if (!sub && v < 10000000) v = v * 10 + (b - '0');
      any = true;
    } else if (b == ':') {
      sub = true;
    } else if (b == ';') {
      if (params.count < maxParams) params.value[params.count++] = int(v);
      v = 0; sub = false; any = false;
    }
  }
  if ((any || n > 0) && params.count < maxParams) params.value[params.count++] = int(v);
  return params;
}

void csiKey(Out& out, const Params& p, uint8_t final) {
  if (p.privateMarker) return;
  uint8_t shift = modifierShift(p.at(1, 1));
  if (letterKey(out, final, shift)) return;
  switch (final) {
    case 'Z': return out.key(keyTab, shift | kShift);
    case '~':
      if (p.at(0, 0) == 27) return out.character(uint32_t(p.at(2, 0)), modifierShift(p.at(1, 1)));
      return tildeKey(out, p.at(0, 0), shift);
    case '^': return tildeKey(out, p.at(0, 0), kCtrl);             // rxvt: CTRL
    case '$': return tildeKey(out, p.at(0, 0), kShift);            // rxvt: SHIFT
    case '@': return tildeKey(out, p.at(0, 0), kShift | kCtrl);    // rxvt: both
    case 'u': return unicodeKey(out, p.at(0, 0), shift);
    case 'a': return out.key(keyUp, kShift);                       // rxvt SHIFT arrows
    case 'b': return out.key(keyDown, kShift);
    case 'c': return out.key(keyRight, kShift);
    case 'd': return out.key(keyLeft, kShift);
    default: return;
  }
}

void ss3Key(Out& out, uint8_t final, uint8_t shift) {
  if (letterKey(out, final, shift)) return;
  switch (final) {
    case 'M': return out.key(keyReturn, shift);                       // keypad Enter
    case 'a': return out.key(keyUp, kCtrl);                           // rxvt CTRL arrows
    case 'b': return out.key(keyDown, kCtrl);
    case 'c': return out.key(keyRight, kCtrl);
    case 'd': return out.key(keyLeft, kCtrl);
    default: break;
  }
  static const char keypad[] = "*+,-./0123456789";                    // SS3 j..y
  if (final >= 'j' && final <= 'y') return out.character(uint8_t(keypad[final - 'j']), shift);
}

}  // namespace

size_t decodeTtyKeys(const uint8_t* data, size_t size, bool idle, std::vector<TtyKeyEvent>& events) {
  Out out{events};
  size_t i = 0;
  while (i < size) {
    uint8_t b = data[i];
    if (b != esc) {
      if (b < 0x80) {
        out.character(b, 0);
        ++i;
        continue;
      }
      size_t n = utf8Length(b);             // UTF-8 text: no PC key types it; skip it whole
      size_t j = i + 1;
      while (j < size && j < i + n && (data[j] & 0xC0) == 0x80) ++j;
      if (j == size && j < i + n && !idle) return i;
      i = j;
      continue;
    }
    // ESC: alone, an introducer (CSI, SS3), or Alt with a key
    if (i + 1 >= size) {
      if (!idle) return i;
      out.key(keyEscape, 0);
      return size;
    }
    uint8_t next = data[i + 1];
    if (next == '[') {
      size_t j = i + 2;
      size_t cut = i + 2 + longestSequence;
      while (j < size && j < cut && data[j] >= 0x30 && data[j] <= 0x3F) ++j;  // parameters
      size_t paramEnd = j;
      if (j < size && data[j] == '$' && paramEnd > i + 2) {                // rxvt SHIFT form
        csiKey(out, parseParams(data + i + 2, paramEnd - i - 2), '$');
        i = j + 1;
        continue;
      }
      while (j < size && j < cut && data[j] >= 0x20 && data[j] <= 0x2F) ++j;  // intermediates
      if (j == cut && j < size && data[j] >= 0x20 && data[j] <= 0x3F) {   // still no final byte: no terminal sends that much
        i = j;
        continue;
      }
      if (j >= size) {
        if (!idle) return i;
        if (paramEnd == i + 2 && j == i + 2) out.key(keyOpenBracket, kCtrl);       // Alt-[ serves as CTRL-[
        return size;
      }
      uint8_t final = data[j];
      if (final < 0x40 || final > 0x7E) {                                  // broken off
        if (j == i + 2) out.key(keyOpenBracket, kCtrl);
        i = j;
        continue;
      }
      if (final == '[' && j == i + 2) {                                    // linux console F1..F5
        if (j + 1 >= size) {
          if (!idle) return i;
          return size;
        }
        uint8_t f = data[j + 1];
        if (f >= 'A' && f <= 'E') out.fKey(f - 'A' + 1, 0);
        i = j + 2;
        continue;
      }
      if (j == paramEnd) csiKey(out, parseParams(data + i + 2, paramEnd - i - 2), final);
      i = j + 1;
      continue;
    }
    if (next == 'O') {
      size_t j = i + 2;
      size_t cut = i + 2 + longestSequence;
      while (j < size && j < cut && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) ++j;  // old modifier form
      if (j == cut && j < size && ((data[j] >= '0' && data[j] <= '9') || data[j] == ';')) {
        i = j;
        continue;
      }
      if (j >= size) {
        if (!idle) return i;
        if (j == i + 2) out.character('O', kCtrl);                         // Alt-O
        return size;
      }
      Params p = parseParams(data + i + 2, j - i - 2);
      uint8_t shift = modifierShift(p.count ? p.value[p.count - 1] : 1);
      if (data[j] >= 0x40 && data[j] <= 0x7E) ss3Key(out, data[j], shift);
      i = j + 1;
      continue;
    }
    if (next == esc) {                  // ESC ESC: the first is the Escape key
      out.key(keyEscape, 0);
      ++i;
      continue;
    }
    if (next >= 0x80) {                 // Alt with UTF-8 text: nothing
      ++i;
      continue;
    }
    out.character(next, kCtrl);         // Alt-key: Alt counts as CTRL
    i += 2;
  }
  return i;
}
