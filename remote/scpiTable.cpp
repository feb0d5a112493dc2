// Finding a command's row and checking its parameters before its procedure runs.
#include "remote/scpiTable.h"

#include <cstring>

namespace {

bool typeFits(char want, const ScpiParam& p) {
  switch (want) {
    case 'n': return p.type == ScpiType::number;
    case 's': return p.type == ScpiType::string;
    case 'w': return p.type == ScpiType::word;
    default: return true;
  }
}

// the count first (missing, then extra), then the type of each
int checkParams(const char* kinds, const ScpiCommand& c) {
  size_t letters = std::strlen(kinds);
  bool repeats = letters > 0 && kinds[letters - 1] == '*';
  if (repeats) --letters;
  size_t given = c.params.size();
  if (given < letters) return scpiMissingParam;
  if (given > letters && !repeats) return scpiParamNotAllowed;
  for (size_t i = 0; i < given; ++i)
    if (!typeFits(letters == 0 ? 'a' : kinds[i < letters ? i : letters - 1], c.params[i])) return scpiDataTypeError;
  return 0;
}

}  // namespace

int dispatchScpi(const ScpiTable* const* tables, int tableCount, ScpiCall& call) {
  for (int t = 0; t < tableCount; ++t)
    for (int r = 0; r < tables[t]->count; ++r) {
      const ScpiRow& row = tables[t]->rows[r];
      if (!matchHeader(row.header, call.command, call.suffix)) continue;
      if (int error = checkParams(row.params, call.command)) return error;
      return row.run(call);
    }
  return scpiUndefinedHeader;
}
