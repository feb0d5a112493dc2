// The command table: one row per header form, its parameters and the procedure that runs it.
#pragma once
#include <string>
#include "remote/scpiErrors.h"
#include "remote/scpiParser.h"

struct RemoteSession;

struct ScpiCall {
  const ScpiCommand& command;
  RemoteSession&     session;
  int                suffix[scpiMaxSuffixes];  // CHannel<n>: 1 when not written
  std::string        answer;                   // a query's answer, without ';' or LF
  std::string        detail;                   // said after the error's own text
  bool               keyHandedOver;            // KEY: the rest of the message waits until the keyboard took it
  bool               holds = false;            // not yet: the command waits (*OPC?, *WAI) and runs again at the client's next turn
};

struct ScpiRow {
  const char* header;            // capitals: the short form; [:NODE] optional; # a numeric suffix; ? a query
  const char* params;            // a letter per parameter: n number, r number or MINimum/MAXimum/DEFault, t a time (a
                                 // number with S/MS/US/NS, or those words), s string, w word, a any; * repeats the last
  int       (*run)(ScpiCall& call);  // 0, or an error code (nothing changed)
};

struct ScpiTable {
  const ScpiRow* rows;
  int            count;
};

int dispatchScpi(const ScpiTable* const* tables, int tableCount, ScpiCall& call);   // 0 or an error code (remote/scpiErrors.h)
// the same under the compound rule: the header in path first; path becomes the matched header's own
int dispatchScpiInPath(const ScpiTable* const* tables, int tableCount, ScpiCall& call, std::string& path);
