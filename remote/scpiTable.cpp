// Finding a command's row and checking its parameters before its procedure runs.
#include "remote/scpiTable.h"

#include <cstring>

namespace {

// 0, or the error of a parameter of the wrong type or unit
int typeFits(char want, const ScpiParam& p) {
  bool number = p.type == ScpiType::number;
  switch (want) {
    case 'n': return !number ? scpiDataTypeError : p.unit.empty() ? 0 : scpiSuffixNotAllowed;
    case 'r': return scpiRangeWord(p) ? 0 : typeFits('n', p);
    case 't': return scpiRangeWord(p) ? 0 : !number ? scpiDataTypeError : scpiUnitScale(p.unit) != 0 ? 0 : scpiInvalidSuffix;
    case 's': return p.type == ScpiType::string ? 0 : scpiDataTypeError;
    case 'w': return p.type == ScpiType::word ? 0 : scpiDataTypeError;
    default: return 0;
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
    if (int error = typeFits(letters == 0 ? 'a' : kinds[i < letters ? i : letters - 1], c.params[i])) return error;
  return 0;
}

const ScpiRow* findRow(const ScpiTable* const* tables, int tableCount, std::string_view header, bool query, int* suffix) {
  for (int t = 0; t < tableCount; ++t)
    for (int r = 0; r < tables[t]->count; ++r)
      if (matchHeaderText(tables[t]->rows[r].header, header, query, suffix)) return &tables[t]->rows[r];
  return nullptr;
}

int runRow(const ScpiRow& row, ScpiCall& call) {
  if (int error = checkParams(row.params, call.command)) return error;
  return row.run(call);
}

}  // namespace

int dispatchScpi(const ScpiTable* const* tables, int tableCount, ScpiCall& call) {
  const ScpiRow* row = findRow(tables, tableCount, call.command.header, call.command.query, call.suffix);
  return row ? runRow(*row, call) : scpiUndefinedHeader;
}

// in the path first; a header that names nothing there is read from the root, as it always was
int dispatchScpiInPath(const ScpiTable* const* tables, int tableCount, ScpiCall& call, std::string& path) {
  std::string inPath = headerInPath(call.command, path);
  if (!inPath.empty()) {
    if (const ScpiRow* row = findRow(tables, tableCount, inPath, call.command.query, call.suffix)) {
      path = pathOf(inPath);
      return runRow(*row, call);
    }
  }
  const ScpiRow* row = findRow(tables, tableCount, call.command.header, call.command.query, call.suffix);
  if (!row) return scpiUndefinedHeader;
  if (call.command.header[0] != '*') path = pathOf(call.command.header);   // a common command leaves the path
  return runRow(*row, call);
}
