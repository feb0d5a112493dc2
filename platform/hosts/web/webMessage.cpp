// The page names keys as the key script does (S- and C- before the name), so that one vocabulary
// reaches the keyboard from the script, the window's keys, SCPI's KEY and the page.
#include "platform/hosts/web/webMessage.h"

#include "platform/control/keyscript.h"

namespace {
// a signed decimal of at most 6 digits, nothing else
bool integer(std::string_view text, long& value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 6) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  return true;
}

PageMessage refused(std::string why) {
  PageMessage m;
  m.why = std::move(why);
  return m;
}

PageMessage accepted(std::string scpi, char tag) {
  PageMessage m;
  m.ok = true;
  m.scpi = std::move(scpi);
  m.tag = tag;
  return m;
}
}  // namespace

PageMessage parsePageMessage(std::string_view text, bool controls) {
  if (text.size() > pageMessageLimit) return refused("message too long");
  if (text == "G") return accepted("CH1:DATA?;:CH2:DATA?;:MULT?", 'G');
  if (text.size() < 2 || text[1] != ' ') return refused("not understood");
  char kind = text[0];
  std::string_view rest = text.substr(2);
  if (kind != 'K' && kind != 'E' && kind != 'M') return refused("not understood");
  if (!controls) return refused("this page may only look");
  if (kind == 'K') {
    ScriptWord word{};
    if (!keyWord(rest, word)) return refused("no such key");
    return accepted("KEY " + std::string(rest), 0);
  }
  long values[3];
  if (kind == 'M') {
    if (!integer(rest, values[0])) return refused("not a multiplier");
    return accepted("MULT " + std::to_string(values[0]) + ";:SYST:ERR?", 'E');
  }
  for (int i = 0; i < 3; ++i) {
    size_t blank = rest.find(' ');
    std::string_view field = i < 2 ? rest.substr(0, blank) : rest;
    if ((i < 2 && blank == std::string_view::npos) || !integer(field, values[i])) return refused("not a cell edit");
    if (i < 2) rest.remove_prefix(blank + 1);
  }
  if (values[0] < 1 || values[0] > 2 || values[1] < 0 || values[1] > 139) return refused("no such cell");
  return accepted("CH" + std::to_string(values[0]) + ":ENTR " + std::to_string(values[1]) + "," + std::to_string(values[2]) +
                      ";:SYST:ERR?",
                  'E');
}
