// The common commands over the session's error queue and event status; *RST is the
// instrument's own reset (remote/scpiCommands.h).
#include "remote/scpiCommon.h"

#include <string>

#include "remote/remoteSession.h"
#include "remote/scpiCommands.h"

#ifndef ZOTREL_VERSION
#define ZOTREL_VERSION "0"
#endif

namespace {

int identify(ScpiCall& c) {
  c.answer = "ZOTREL,ZOTREL,0," ZOTREL_VERSION;
  return 0;
}

int clearStatus(ScpiCall& c) {
  clearRemoteStatus(c.session);
  return 0;
}

int readEventStatus(ScpiCall& c) {
  c.answer = std::to_string(c.session.eventStatus);
  c.session.eventStatus = 0;
  return 0;
}

int operationComplete(ScpiCall& c) {   // commands run one after the other: the earlier ones are done
  c.answer = "1";
  return 0;
}

int waitToContinue(ScpiCall&) { return 0; }

int nextError(ScpiCall& c) {
  c.answer = takeRemoteError(c.session);
  return 0;
}

int version(ScpiCall& c) {
  c.answer = "1999.0";
  return 0;
}

int reset(ScpiCall&) {
  resetInstrument();
  return 0;
}

const ScpiRow commonRows[] = {
    {"*IDN?",                  "",   identify},
    {"*RST",                   "",   reset},
    {"*CLS",                   "",   clearStatus},
    {"*ESR?",                  "",   readEventStatus},
    {"*OPC?",                  "",   operationComplete},
    {"*WAI",                   "",   waitToContinue},
    {"SYSTem:ERRor[:NEXT]?",   "",   nextError},
    {"SYSTem:VERSion?",        "",   version},
};

}  // namespace

const ScpiTable scpiCommonTable = {commonRows, int(sizeof commonRows / sizeof commonRows[0])};
