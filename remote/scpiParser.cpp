// The message syntax of IEEE 488.2 as far as this instrument uses it: program headers of
// mnemonics with numeric suffixes, decimal integers, quoted strings and character data.
#include "remote/scpiParser.h"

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

bool integer(std::string_view s, long long& value) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  value = 0;
  for (; i < s.size(); ++i) {
    if (!digit(s[i])) return false;
    if (value < scpiNumberLimit) value = value * 10 + (s[i] - '0');
  }
  if (value > scpiNumberLimit) value = scpiNumberLimit;
  if (negative) value = -value;
  return true;
}

bool parseParam(std::string_view s, ScpiParam& p) {
  s = trimmed(s);
  if (s.empty()) return false;
  if (s[0] == '"' || s[0] == '\'') {
    p.type = ScpiType::string;
    return quoted(s, p.text);
  }
  for (char c : s)
    if (blank(c) || c == '"' || c == '\'') return false;   // one word, no quote inside
  p.text = std::string(s);
  if (integer(s, p.number)) {
    p.type = ScpiType::number;
  } else {
    p.type = ScpiType::word;
    p.number = 0;
  }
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

bool matchFrom(const std::vector<PatternNode>& pattern, size_t p, const std::vector<Node>& nodes, size_t n,
               int* suffixes, int k) {
  if (p == pattern.size()) return n == nodes.size();
  const PatternNode& pn = pattern[p];
  int next = pn.numbered ? k + 1 : k;
  if (n < nodes.size() && mnemonicMatches(pn.word, nodes[n].name) && (pn.numbered || nodes[n].suffix < 0)) {
    if (pn.numbered && k < scpiMaxSuffixes) suffixes[k] = nodes[n].suffix < 0 ? 1 : nodes[n].suffix;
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
  out.params.clear();
  text = trimmed(text);
  size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string_view header = text.substr(0, end);
  if (!header.empty() && header.back() == '?') {
    out.query = true;
    header.remove_suffix(1);
  }
  if (!header.empty() && header[0] == ':' && (header.size() < 2 || header[1] != '*')) header.remove_prefix(1);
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
  std::string_view form(pattern);
  bool query = !form.empty() && form.back() == '?';
  if (query) form.remove_suffix(1);
  if (query != command.query) return 0;
  for (int k = 0; k < scpiMaxSuffixes; ++k) suffixes[k] = 1;

  if (form[0] == '*' || command.header[0] == '*') {   // common commands: one word, exactly
    if (form.size() != command.header.size()) return 0;
    for (size_t i = 0; i < form.size(); ++i)
      if (upper(form[i]) != upper(command.header[i])) return 0;
    return 1;
  }

  std::vector<PatternNode> nodes;   // "A[:B]:C#" -> A, [B], C#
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
    nodes.push_back(pn);
  }

  std::vector<Node> written;
  std::string_view h(command.header);
  size_t start = 0;
  for (size_t j = 0; j <= h.size(); ++j) {
    if (j < h.size() && h[j] != ':') continue;
    written.push_back(splitNode(h.substr(start, j - start)));
    start = j + 1;
  }
  return matchFrom(nodes, 0, written, 0, suffixes, 0) ? 1 : 0;
}
