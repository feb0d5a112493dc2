// Where the output lines leave the machine: every write of the printer data latch (0x40)
// and of the 8251 command register (0x32) reaches the line sinks when it changed a bit.
#pragma once
#include <cstdint>
#include <string>

constexpr uint8_t i8251Dtr = 0x02;    // 8251 command bit 1: DTR
constexpr uint8_t i8251Rts = 0x20;    // 8251 command bit 5: RTS

struct LineLevels {                  // the two latches that carry the pulses
  uint8_t printer;                   // printer data latch, port 0x40: D0..D7
  uint8_t command;                   // last 8251 command byte, port 0x32: DTR bit 1, RTS bit 5

  bool rts() const { return command & i8251Rts; }          // RS-232C RTS asserted
  bool dtr() const { return command & i8251Dtr; }          // RS-232C DTR asserted
  bool data(int n) const { return (printer >> n) & 1; }    // printer data line Dn (0..7) high
};

struct LineSink {                    // one consumer of line changes: a device or a recorder
  virtual ~LineSink() = default;
  virtual const char* name() const = 0;                               // variable and device, for messages
  virtual void change(uint64_t ns, LineLevels before, LineLevels now) = 0; // timer thread (or main flow): a write changed a bit
  virtual bool hearsChanges() const { return true; }                  // false: change is never worth a call (the port log)
  virtual bool takesPassWhole() const { return false; }               // true: a software-loop pass's changes may come as one
                                                                      // (a recording of times: the VCD), not one write at a time
  virtual void closing(uint64_t ns) { (void)ns; }                     // teardown, before any finish: a recording starts to end
  virtual void finish(uint64_t ns) { (void)ns; }                      // teardown: flush, release, close
  virtual void begin() {}                                             // start-up is over: a recording starts its file
  virtual void abandon(uint64_t ns) { finish(ns); }                   // start-up refused: a recording leaves its file as found
  virtual bool stopped() const { return false; }                      // a recording whose writing failed for good
  virtual uint64_t failures() const { return 0; }                     // changes lost so far
  virtual uint64_t dropped() const { return 0; }                      // a recording: records its full ring refused
  virtual const char* state() const { return "ok"; }                  // a short word for the monitor
  virtual std::string report() const { return {}; }                   // at exit: what was lost, or empty
  virtual std::string news() { return {}; }                           // once: a word for the user (a file system nearly full)
};

void       addLineSink(LineSink* sink);                  // boot; sinks are called in the order added
int        lineSinkCount();
LineSink*  lineSink(int index);
void       finishLineSinks();                            // teardown: finish every sink (abandon before begin), then forget them
void       setLineTap(LineSink* tap);                    // the window's monitor: every change as the sinks get it; null = none
void       beginLineSinks();                             // the program's start-up is over: recordings begin to write
bool       lineSinksBegun();
void       lineSinkStopped();                            // a recording stopped or has news (any thread): the main flow will say so
int        lineSinksStopped();                           // how many times a recording stopped or had news so far
uint64_t   lineSinkDrops();                              // records the recordings' rings dropped, finished ones' too
LineLevels lineLevels();                                 // the levels right now (monitor)
uint64_t   printerLatchWrites();                         // writes of port 0x40 so far: in the software loop, its ticks
uint64_t   printerFirstWriteNs();                        // machineNs() of the first of them
uint64_t   machineNs();                                  // ns since start, CLOCK_MONOTONIC or the virtual clock
uint64_t   recordNs();                                   // machineNs() for a record, cheaper where the TSC is the clock (any thread)
void       passBegins();                                 // a software-loop pass starts: its records share one stamp, read at the first
void       passEnds();                                   // it ended: its change reaches the sinks; every record after it reads the clock again
void       setMachineClock(uint64_t (*now)());           // a virtual clock (zotrel-render, tests); null = real
using PortLogFn = void (*)(uint64_t ns, bool out, int port, uint8_t value);  // timer thread (and main flow)
void       setPortLog(PortLogFn log);                    // every port access, in and out; null = off
