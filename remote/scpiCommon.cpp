// The IEEE 488.2 common commands and SCPI's SYSTem ones over the session: its error queue, its
// event status and enables, its waits; *RST is the instrument's own reset with the run's.
#include "remote/scpiCommon.h"

#include <cstring>
#include <string>

#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/control/lanEvents.h"
#include "platform/control/runControl.h"
#include "platform/machine/lines.h"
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

// a register's mask: 0..max, else -222
int maskOf(ScpiCall& c, long long max, long long& mask) {
  mask = c.command.params[0].number;
  if (mask >= 0 && mask <= max) return 0;
  c.detail = "0 to " + std::to_string(max);
  return scpiOutOfRange;
}

int clearStatus(ScpiCall& c) {
  clearRemoteStatus(c.session);
  return 0;
}

int readEventStatus(ScpiCall& c) {
  updateRemoteStatus(c.session);
  c.answer = std::to_string(c.session.eventStatus);
  c.session.eventStatus = 0;
  return 0;
}

int setEventEnable(ScpiCall& c) {
  long long mask = 0;
  if (int error = maskOf(c, 255, mask)) return error;
  c.session.eventEnable = uint8_t(mask);
  return 0;
}

int queryEventEnable(ScpiCall& c) {
  c.answer = std::to_string(c.session.eventEnable);
  return 0;
}

int setServiceEnable(ScpiCall& c) {
  long long mask = 0;
  if (int error = maskOf(c, 255, mask)) return error;
  c.session.serviceEnable = uint8_t(mask & ~stbMasterSummary);   // bit 6 cannot be enabled
  return 0;
}

int queryServiceEnable(ScpiCall& c) {
  c.answer = std::to_string(c.session.serviceEnable);
  return 0;
}

int statusByte(ScpiCall& c) {   // read, never cleared
  updateRemoteStatus(c.session);
  c.answer = std::to_string(remoteStatusByte(c.session));
  return 0;
}

// *OPC?: every earlier command has run; it waits for the counted run they started
int operationComplete(ScpiCall& c) {
  if (!remoteOperationOver(c.session)) return c.holds = true, 0;
  c.answer = "1";
  return 0;
}

int waitToContinue(ScpiCall& c) {
  if (!remoteOperationOver(c.session)) c.holds = true;
  return 0;
}

int operationCompleteBit(ScpiCall& c) {   // *OPC: the bit once the operation is over
  c.session.completePending = true;
  updateRemoteStatus(c.session);
  return 0;
}

int selfTest(ScpiCall& c) {
  InstrumentStatus s = instrumentStatus();
  c.answer = std::to_string((s.timerFault ? 1 : 0) + (s.outputFault ? 2 : 0) + (s.recordingFault ? 4 : 0));
  return 0;
}

// the outputs in use, by their variables' names: "ZOTREL_SERIAL /dev/ttyS0" is SERIAL
int options(ScpiCall& c) {
  std::string list;
  for (int i = 0; i < lineSinkCount(); ++i) {
    LineSink* sink = lineSink(i);
    if (!sink || std::strncmp(sink->name(), "ZOTREL_", 7) != 0) continue;
    const char* name = sink->name() + 7;
    std::string option(name, std::strcspn(name, " "));
    if (option.empty() || (',' + list + ',').find(',' + option + ',') != std::string::npos) continue;
    list += (list.empty() ? "" : ",") + option;
  }
  if (remoteVxi11()) list += list.empty() ? "VXI11" : ",VXI11";
  if (lanSenderSet()) list += list.empty() ? "LAN" : ",LAN";
  c.answer = list.empty() ? "0" : list;
  return 0;
}

int nextError(ScpiCall& c) {
  c.answer = takeRemoteError(c.session);
  return 0;
}

int errorCount(ScpiCall& c) {
  c.answer = std::to_string(c.session.errors.size());
  return 0;
}

int allErrors(ScpiCall& c) {
  c.answer = takeRemoteError(c.session);   // 0,"No error" when none
  while (!c.session.errors.empty()) c.answer += "," + takeRemoteError(c.session);
  return 0;
}

int version(ScpiCall& c) {
  c.answer = "1999.0";
  return 0;
}

int lockFrontPanel(ScpiCall& c) {
  lockPanel(c.session.client);
  return 0;
}

int freeFrontPanel(ScpiCall&) {   // LOCal, and REMote without the lockout
  freePanel();
  return 0;
}

int reset(ScpiCall&) {   // the status enables are kept
  resetInstrument();
  resetRunSettings();
  setLanTriggerId("LAN0");   // the LAN settings are run settings too
  setLanRunId("");
  return 0;
}

const ScpiRow commonRows[] = {
    {"*IDN?",                  "",   identify},
    {"*RST",                   "",   reset},
    {"*CLS",                   "",   clearStatus},
    {"*ESR?",                  "",   readEventStatus},
    {"*ESE",                   "n",  setEventEnable},
    {"*ESE?",                  "",   queryEventEnable},
    {"*SRE",                   "n",  setServiceEnable},
    {"*SRE?",                  "",   queryServiceEnable},
    {"*STB?",                  "",   statusByte},
    {"*OPC",                   "",   operationCompleteBit},
    {"*OPC?",                  "",   operationComplete},
    {"*WAI",                   "",   waitToContinue},
    {"*TST?",                  "",   selfTest},
    {"*OPT?",                  "",   options},
    {"SYSTem:ERRor[:NEXT]?",   "",   nextError},
    {"SYSTem:ERRor:COUNt?",    "",   errorCount},
    {"SYSTem:ERRor:ALL?",      "",   allErrors},
    {"SYSTem:VERSion?",        "",   version},
    {"SYSTem:RWLock",          "",   lockFrontPanel},
    {"SYSTem:LOCal",           "",   freeFrontPanel},
    {"SYSTem:REMote",          "",   freeFrontPanel},
};

}  // namespace

const ScpiTable scpiCommonTable = {commonRows, int(sizeof commonRows / sizeof commonRows[0])};
