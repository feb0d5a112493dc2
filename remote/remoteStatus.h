// One client's status registers in the IEEE 488.2 model with SCPI's OPERation and QUEStionable:
// the event registers, enables and transition filters are the client's, the conditions are
// the instrument's. An edge of a condition is taken into a client's event register by its
// filters, however long ago it came: the run control counts every edge.
#pragma once
#include <cstdint>

#include "platform/control/runControl.h"

constexpr uint8_t  esrOperationComplete = 1 << 0;   // *ESR? bits
constexpr uint8_t  esrQueryError        = 1 << 2;
constexpr uint8_t  esrDeviceError       = 1 << 3;
constexpr uint8_t  esrExecutionError    = 1 << 4;
constexpr uint8_t  esrCommandError      = 1 << 5;
constexpr uint8_t  esrPowerOn           = 1 << 7;

constexpr uint8_t  stbErrorQueue    = 1 << 2;       // *STB? bits
constexpr uint8_t  stbQuestionable  = 1 << 3;
constexpr uint8_t  stbMessage       = 1 << 4;
constexpr uint8_t  stbEventStatus   = 1 << 5;
constexpr uint8_t  stbMasterSummary = 1 << 6;
constexpr uint8_t  stbOperation     = 1 << 7;

constexpr uint16_t operArmed     = 1 << 5;          // STATus:OPERation: waiting for trigger
constexpr uint16_t operRunning   = 1 << 8;          // RUNNING with the output on
constexpr uint16_t operOutputOff = 1 << 9;
constexpr uint16_t quesLostTicks = 1 << 8;          // STATus:QUEStionable: ticks lost since the event register was read
constexpr uint16_t quesLineFault = 1 << 9;          // an output line or recording has failed
constexpr uint16_t statusBits    = 0x7FFF;          // bit 15 is never used

struct StatusRegister {
  uint16_t event = 0;
  uint16_t enable = 0;
  uint16_t positive = statusBits;                   // PTRansition: which rising conditions set the event
  uint16_t negative = 0;                            // NTRansition: which falling ones do
};

// what the instrument shows now
struct InstrumentStatus {
  RunConditions run;
  uint64_t      lostTicks;       // the timer's lost ticks so far
  bool          lineFault;       // an output line or recording failing
  bool          timerFault;      // timer mode without a ticking timer
  bool          recordingFault;  // of the failing ones, a recording
  bool          outputFault;     // of the failing ones, an output line
};

struct StatusState {                                // one client's
  StatusRegister operation, questionable;
  RunConditions  runSeen{};                         // the run's edges taken into operation so far
  uint64_t       lostSeen = 0;                      // lost ticks taken into questionable so far
  uint64_t       lostAtRead = 0;                    // ... when its event register was last read
  bool           faultSeen = false;
};

InstrumentStatus instrumentStatus();
void     startStatus(StatusState& s, const InstrumentStatus& now);              // a new client: no edge of the past
void     takeEdges(StatusState& s, const InstrumentStatus& now);                // the edges since the last look, through the filters
uint16_t operationCondition(const InstrumentStatus& now);
uint16_t questionableCondition(const StatusState& s, const InstrumentStatus& now);
void     presetStatus(StatusState& s);                                          // STATus:PRESet
