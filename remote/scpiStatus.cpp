// STATus:OPERation and STATus:QUEStionable, each with [:EVENt]? (read and cleared), :CONDition?,
// :ENABle, :PTRansition and :NTRansition; STATus:PRESet. The edges are taken before each look.
#include "remote/scpiStatus.h"

#include <string>

#include "remote/remoteSession.h"

namespace {

// A row holds a plain function pointer with no room for data, so the choice of register is made by
// the template argument and each row names its own instance.
template <bool questionable>
StatusRegister& registerOf(RemoteSession& s) {
  return questionable ? s.status.questionable : s.status.operation;
}

template <bool questionable>
int readEvent(ScpiCall& c) {
  // The edges since the last look are taken first; otherwise an event that has just happened would
  // be missing from the answer and turn up in the next one.
  updateRemoteStatus(c.session);
  StatusRegister& r = registerOf<questionable>(c.session);
  c.answer = std::to_string(r.event);
  // Cleared after the answer is built. The enable mask and the two transition filters keep their
  // values.
  r.event = 0;
  if (questionable) c.session.status.lostAtRead = c.session.status.lostSeen;   // lost ticks count again from here
  return 0;
}

template <bool questionable>
int readCondition(ScpiCall& c) {
  updateRemoteStatus(c.session);
  InstrumentStatus now = instrumentStatus();
  // The condition is worked out from the instrument as it is now, not read from a stored field,
  // and unlike readEvent this clears no event bits. The questionable one also depends on this
  // client's own status.
  c.answer = std::to_string(questionable ? questionableCondition(c.session.status, now) : operationCondition(now));
  return 0;
}

// One body for the three masks of both registers: field says which member is written.
template <bool questionable, uint16_t StatusRegister::*field>
int setMask(ScpiCall& c) {
  long long mask = c.command.params[0].number;
  // Tested before the narrowing below, where 65536 would wrap to 0 and pass for a valid mask.
  if (mask < 0 || mask > 65535) {
    c.detail = "0 to 65535";
    return scpiOutOfRange;
  }
  updateRemoteStatus(c.session);   // the edges before the change go through the filters they met
  // Bits outside statusBits are dropped without an error, so the query can answer a smaller number
  // than the client sent.
  registerOf<questionable>(c.session).*field = uint16_t(mask & statusBits);
  return 0;
}

template <bool questionable, uint16_t StatusRegister::*field>
int queryMask(ScpiCall& c) {
  c.answer = std::to_string(registerOf<questionable>(c.session).*field);
  return 0;
}

int preset(ScpiCall& c) {
  // As in setMask, edges that came before the command are judged by the old filters, not the
  // preset ones.
  updateRemoteStatus(c.session);
  presetStatus(c.session.status);
  return 0;
}

// Template arguments must be constants, hence constexpr; the short names keep the rows below
// readable.
constexpr auto enable = &StatusRegister::enable;
constexpr auto positive = &StatusRegister::positive;
constexpr auto negative = &StatusRegister::negative;

// "n" takes a bare number: MINimum, MAXimum and a unit are refused before setMask runs.
const ScpiRow statusRows[] = {
    {"STATus:OPERation[:EVENt]?",           "",  readEvent<false>},
    {"STATus:OPERation:CONDition?",         "",  readCondition<false>},
    {"STATus:OPERation:ENABle",             "n", setMask<false, enable>},
    {"STATus:OPERation:ENABle?",            "",  queryMask<false, enable>},
    {"STATus:OPERation:PTRansition",        "n", setMask<false, positive>},
    {"STATus:OPERation:PTRansition?",       "",  queryMask<false, positive>},
    {"STATus:OPERation:NTRansition",        "n", setMask<false, negative>},
    {"STATus:OPERation:NTRansition?",       "",  queryMask<false, negative>},
    {"STATus:QUEStionable[:EVENt]?",        "",  readEvent<true>},
    {"STATus:QUEStionable:CONDition?",      "",  readCondition<true>},
    {"STATus:QUEStionable:ENABle",          "n", setMask<true, enable>},
    {"STATus:QUEStionable:ENABle?",         "",  queryMask<true, enable>},
    {"STATus:QUEStionable:PTRansition",     "n", setMask<true, positive>},
    {"STATus:QUEStionable:PTRansition?",    "",  queryMask<true, positive>},
    {"STATus:QUEStionable:NTRansition",     "n", setMask<true, negative>},
    {"STATus:QUEStionable:NTRansition?",    "",  queryMask<true, negative>},
    {"STATus:PRESet",                       "",  preset},
};

}  // namespace

const ScpiTable scpiStatusTable = {statusRows, int(sizeof statusRows / sizeof statusRows[0])};
