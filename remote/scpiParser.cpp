// The message syntax of IEEE 488.2 as far as this instrument uses it: program headers of
// mnemonics with numeric suffixes, decimal numbers (NRf) with units, quoted strings and
// character data.
#include "remote/scpiParser.h"

#include <charconv>
#include <cmath>

#include "remote/scpiErrors.h"

namespace {

constexpr int suffixLimit = 1000000;     // a longer suffix reads as this, out of every range

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// the header as written: '*' and letters (a common command), or nodes of a letter, then
// letters, digits and '_', separated by single ':'
bool goodHeader(std::string_view h) {
  if (h.empty()) return false;
  if (h[0] == '*') {
    if (h.size() < 2) return false;
    for (size_t i = 1; i < h.size(); ++i)
      if (!letter(h[i])) return false;
    return true;
  }
  bool nodeStart = true;
  for (char c : h) {
    if (nodeStart) {
      if (!letter(c)) return false;
      nodeStart = false;
    } else if (c == ':') {
      nodeStart = true;
    } else if (!letter(c) && !digit(c) && c != '_') {
      return false;
    }
  }
  return !nodeStart;
}

// a quoted string, ' or ", the quote doubled inside; false when it does not close at the end
bool quoted(std::string_view s, std::string& out) {
  char q = s[0];
  out.clear();
  size_t i = 1;
  for (; i < s.size(); ++i) {
    if (s[i] != q) {
      out += s[i];
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == q) {
      out += q;
      ++i;
      continue;
    }
    break;
  }
  return i == s.size() - 1;
}

// NRf: [+|-] digits [. digits] | [+|-] . digits, then [E [+|-] digits]; after it, blanks allowed,
// a unit of letters. False when s is no number of that form.
bool decimalNumber(std::string_view s, double& value, std::string& unit) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0, leading = 0;
  bool significant = false;
  for (; i < s.size() && digit(s[i]); ++i, ++digits)
    if (s[i] != '0' || significant) significant = true, ++leading;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && digit(s[i]); ++i, ++digits) significant = significant || s[i] != '0';
  if (digits == 0) return false;
  long exponent = 0;
  if (i + 1 < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    size_t j = i + 1;
    bool negative = false;
    if (s[j] == '+' || s[j] == '-') negative = s[j++] == '-';
    if (j < s.size() && digit(s[j])) {
      for (; j < s.size() && digit(s[j]); ++j)
        if (exponent < 100000) exponent = exponent * 10 + (s[j] - '0');
      if (negative) exponent = -exponent;
      i = j;
    }
  }
  size_t numberEnd = i;
  while (i < s.size() && blank(s[i])) ++i;
  unit.clear();
  for (; i < s.size(); ++i) {
    if (!letter(s[i])) return false;
    unit += upper(s[i]);
  }
  std::string_view number = s.substr(0, numberEnd);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1);
  auto r = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {   // far beyond every range, or far below a tick
    bool huge = significant && long(leading) + exponent > 0;
    value = huge ? (s[0] == '-' ? -1e300 : 1e300) : 0.0;
  } else if (r.ec != std::errc() || r.ptr != number.data() + number.size()) {
    return false;
  }
  return true;
}

long long wholeOf(double value) {
  double rounded = std::round(value);   // half away from zero
  if (rounded >= double(scpiNumberLimit)) return scpiNumberLimit;
  if (rounded <= -double(scpiNumberLimit)) return -scpiNumberLimit;
  return (long long)rounded;
}

bool parseParam(std::string_view s, ScpiParam& p) {
  s = trimmed(s);
  if (s.empty()) return false;
  if (s[0] == '"' || s[0] == '\'') {
    p.type = ScpiType::string;
    return quoted(s, p.text);
  }
  for (char c : s)
    if (c == '"' || c == '\'') return false;   // no quote inside a word or number
  p.text = std::string(s);
  if (decimalNumber(s, p.value, p.unit)) {
    p.type = ScpiType::number;
    p.number = wholeOf(p.value);
    return true;
  }
  for (char c : s)
    if (blank(c)) return false;   // a word is one word: only a number's unit may stand apart
  p.type = ScpiType::word;
  p.number = 0;
  p.value = 0;
  p.unit.clear();
  return true;
}

// the parts of s between separators that stand outside quotes; false once take refuses one
template <class Take>
bool splitUnquoted(std::string_view s, char separator, Take take) {
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;   // a doubled quote closes and opens again
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == separator) {
      if (!take(s.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return take(s.substr(start));
}

// ---- header forms

struct Node {
  std::string_view name;   // letters of the mnemonic
  int              suffix; // -1 none
};

// "CH2" -> CH, 2
Node splitNode(std::string_view n) {
  size_t end = n.size();
  while (end > 0 && digit(n[end - 1])) --end;
  Node node{n.substr(0, end), -1};
  if (end < n.size()) {
    long long v = 0;
    for (size_t i = end; i < n.size(); ++i)
      if (v < suffixLimit) v = v * 10 + (n[i] - '0');
    node.suffix = int(v > suffixLimit ? suffixLimit : v);
  }
  return node;
}

struct PatternNode {
  std::string_view word;   // "CHannel"
  bool             optional;
  bool             numbered;
};

// the short form is the capitals of the word, the long form all of it
bool mnemonicMatches(std::string_view word, std::string_view name) {
  size_t shortLength = 0;
  while (shortLength < word.size() && !(word[shortLength] >= 'a' && word[shortLength] <= 'z')) ++shortLength;
  auto same = [&](size_t length) {
    if (name.size() != length) return false;
    for (size_t i = 0; i < length; ++i)
      if (upper(name[i]) != upper(word[i])) return false;
    return true;
  };
  return same(shortLength) || same(word.size());
}

// a header of more nodes than this matches no row (none has more than four)
constexpr size_t mostNodes = 8;

template <class T>
struct NodeList {   // a few nodes without an allocation: a header is matched against every row
  T      at[mostNodes];
  size_t size = 0;
  bool   push(const T& node) { return size < mostNodes ? (at[size++] = node, true) : false; }
};

bool matchFrom(const NodeList<PatternNode>& pattern, size_t p, const NodeList<Node>& nodes, size_t n,
               int* suffixes, int k) {
  if (p == pattern.size) return n == nodes.size;
  const PatternNode& pn = pattern.at[p];
  int next = pn.numbered ? k + 1 : k;
  if (n < nodes.size && mnemonicMatches(pn.word, nodes.at[n].name) && (pn.numbered || nodes.at[n].suffix < 0)) {
    if (pn.numbered && k < scpiMaxSuffixes) suffixes[k] = nodes.at[n].suffix < 0 ? 1 : nodes.at[n].suffix;
    if (matchFrom(pattern, p + 1, nodes, n + 1, suffixes, next)) return true;
  }
  if (!pn.optional) return false;
  if (pn.numbered && k < scpiMaxSuffixes) suffixes[k] = 1;
  return matchFrom(pattern, p + 1, nodes, n, suffixes, next);
}

}  // namespace

void splitMessage(std::string_view message, std::vector<std::string_view>& commands) {
  commands.clear();
  splitUnquoted(message, ';', [&](std::string_view part) {
    part = trimmed(part);
    if (!part.empty()) commands.push_back(part);
    return true;
  });
}

int parseCommand(std::string_view text, ScpiCommand& out) {
  out.header.clear();
  out.query = false;
  out.rooted = false;
  out.params.clear();
  text = trimmed(text);
  size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string_view header = text.substr(0, end);
  if (!header.empty() && header.back() == '?') {
    out.query = true;
    header.remove_suffix(1);
  }
  if (!header.empty() && header[0] == ':' && (header.size() < 2 || header[1] != '*')) {
    header.remove_prefix(1);
    out.rooted = true;
  }
  if (!goodHeader(header)) return scpiSyntaxError;
  out.header = std::string(header);

  std::string_view rest = trimmed(text.substr(end));
  if (rest.empty()) return 0;
  bool good = splitUnquoted(rest, ',', [&](std::string_view part) {
    ScpiParam p{};
    if (!parseParam(part, p)) return false;
    out.params.push_back(std::move(p));
    return true;
  });
  if (!good) return scpiSyntaxError;
  return 0;
}

int matchHeader(const char* pattern, const ScpiCommand& command, int suffixes[scpiMaxSuffixes]) {
  return matchHeaderText(pattern, command.header, command.query, suffixes);
}

int matchHeaderText(const char* pattern, std::string_view header, bool query, int suffixes[scpiMaxSuffixes]) {
  if (header.empty() || !pattern[0]) return 0;
  // most rows differ at once: both forms of a mnemonic begin with its first letter
  if (pattern[0] != '[' && pattern[0] != '*' && header[0] != '*' && upper(pattern[0]) != upper(header[0])) return 0;
  std::string_view form(pattern);
  bool formQuery = !form.empty() && form.back() == '?';
  if (formQuery) form.remove_suffix(1);
  if (formQuery != query || header.empty()) return 0;
  for (int k = 0; k < scpiMaxSuffixes; ++k) suffixes[k] = 1;

  if (form[0] == '*' || header[0] == '*') {   // common commands: one word, exactly
    if (form.size() != header.size()) return 0;
    for (size_t i = 0; i < form.size(); ++i)
      if (upper(form[i]) != upper(header[i])) return 0;
    return 1;
  }

  if (form[0] != '[') {   // most rows differ in their first node: a look at it alone first
    size_t end = 0;
    while (end < form.size() && form[end] != ':' && form[end] != '[' && form[end] != '#') ++end;
    size_t nameEnd = 0;
    while (nameEnd < header.size() && header[nameEnd] != ':') ++nameEnd;
    if (!mnemonicMatches(form.substr(0, end), splitNode(header.substr(0, nameEnd)).name)) return 0;
  }

  NodeList<PatternNode> nodes;   // "A[:B]:C#" -> A, [B], C#
  size_t i = 0;
  while (i < form.size()) {
    bool optional = form[i] == '[';
    if (optional) ++i;
    if (i < form.size() && form[i] == ':') ++i;
    size_t start = i;
    while (i < form.size() && form[i] != ':' && form[i] != '[' && form[i] != ']' && form[i] != '#') ++i;
    PatternNode pn{form.substr(start, i - start), optional, false};
    if (i < form.size() && form[i] == '#') {
      pn.numbered = true;
      ++i;
    }
    if (optional && i < form.size() && form[i] == ']') ++i;
    if (!nodes.push(pn)) return 0;
  }

  NodeList<Node> written;
  size_t start = 0;
  for (size_t j = 0; j <= header.size(); ++j) {
    if (j < header.size() && header[j] != ':') continue;
    if (!written.push(splitNode(header.substr(start, j - start)))) return 0;
    start = j + 1;
  }
  return matchFrom(nodes, 0, written, 0, suffixes, 0) ? 1 : 0;
}

bool scpiWordIs(const ScpiParam& p, const char* form) {
  if (p.type != ScpiType::word) return false;
  return mnemonicMatches(form, p.text);
}

bool scpiRangeWord(const ScpiParam& p) {
  return scpiWordIs(p, "MINimum") || scpiWordIs(p, "MAXimum") || scpiWordIs(p, "DEFault");
}

double scpiUnitScale(const std::string& unit) {
  if (unit.empty() || unit == "S") return 1.0;
  if (unit == "MS") return 1e-3;
  if (unit == "US") return 1e-6;
  if (unit == "NS") return 1e-9;
  return 0.0;
}

int scpiWhole(const ScpiParam& p, const ScpiWholeRange& range, long long& out) {
  long long v = 0;
  if (scpiWordIs(p, "MINimum")) v = range.min;
  else if (scpiWordIs(p, "MAXimum")) v = range.max;
  else if (scpiWordIs(p, "DEFault")) v = range.def;
  else if (p.type != ScpiType::number) return scpiDataTypeError;
  else if (!p.unit.empty()) return scpiSuffixNotAllowed;
  else v = p.number;
  if (v < range.min || v > range.max) return scpiOutOfRange;
  out = v;
  return 0;
}

int scpiSeconds(const ScpiParam& p, const ScpiSecondsRange& range, double& out) {
  double v = 0;
  if (scpiWordIs(p, "MINimum")) v = range.min;
  else if (scpiWordIs(p, "MAXimum")) v = range.max;
  else if (scpiWordIs(p, "DEFault")) v = range.def;
  else if (p.type != ScpiType::number) return scpiDataTypeError;
  else if (scpiUnitScale(p.unit) == 0.0) return scpiInvalidSuffix;
  else v = p.value * scpiUnitScale(p.unit);
  if (!(v >= range.min && v <= range.max)) return scpiOutOfRange;
  out = v;
  return 0;
}

std::string scpiSecondsText(double seconds) {
  char text[40];
  auto r = std::to_chars(text, text + sizeof text, seconds);
  return std::string(text, r.ptr);
}

std::string headerInPath(const ScpiCommand& command, const std::string& path) {
  if (path.empty() || command.rooted || command.header.empty() || command.header[0] == '*') return {};
  return path + ":" + command.header;
}

std::string pathOf(const std::string& header) {
  if (header.empty() || header[0] == '*') return {};
  size_t last = header.rfind(':');
  return last == std::string::npos ? std::string() : header.substr(0, last);
}
