// The headless run's start and end lines, from what boot gathers.
#include <gtest/gtest.h>
#include <signal.h>

#include "boot/headlessReport.h"
#include "boot/headlessReport.cpp"  // boot's sources go into the program only, not into a library

namespace {

TEST(HeadlessReport, TheStartLineSaysWhatPlaysWhereAndHowToStopIt) {
  // Only the pid is filled in, so the line must put words in place of what is absent: the start
  // table for the files, the software loop for the timer, and "none" for lines and recordings.
  HeadlessStart s;
  s.pid = 42;
  EXPECT_EQ(headlessStartLine(s),
            "playing the start table (no data file), the software loop (a tick each editor-loop pass); lines: none; "
            "recordings: none; stop it with kill -TERM 42 (or SIGHUP)");
  s.files = "/lab/a.dat, /lab/b.dat";
  s.timer = true;
  // The period is rounded for the line: 0.99976 is told as 0.9998.
  s.periodMs = 0.99976;
  s.lines = {"serial /dev/ttyUSB0 (RTS ch1, DTR ch2)", "parallel port /dev/parport0"};
  s.recordings = {"VCD out.vcd"};
  // The runs and the remote control have no "none": their parts appear only once they are filled
  // in.
  s.runs = "armed: a run of 3 cycles on each bus trigger (*TRG)";
  s.remote = "unix:z.sock";
  EXPECT_EQ(headlessStartLine(s),
            "playing /lab/a.dat, /lab/b.dat, /T 0.9998 ms; lines: serial /dev/ttyUSB0 (RTS ch1, DTR ch2), parallel port "
            "/dev/parport0; recordings: VCD out.vcd; armed: a run of 3 cycles on each bus trigger (*TRG); remote control at "
            "unix:z.sock; stop it with kill -TERM 42 (or SIGHUP)");
}

TEST(HeadlessReport, TheEndLineSaysWhyAndHowMuch) {
  HeadlessEnd e;
  e.signal = SIGTERM;
  e.ticks = 1;
  EXPECT_EQ(headlessEndLine(e), "stopped by SIGTERM after 1 tick");
  // The same HeadlessEnd is changed step by step, so the ticks and losses set here stay in the
  // later lines.
  e.timer = true;
  e.ticks = 5000;
  e.lost = 3;
  e.signal = SIGHUP;
  EXPECT_EQ(headlessEndLine(e), "stopped by SIGHUP after 5000 ticks, 3 lost");
  // Real-time signals are named by their distance from SIGRTMIN, whose value is settled only at
  // run time.
  e.signal = SIGRTMIN + 1;
  e.runsUsed = true;
  e.runs = 1;
  EXPECT_EQ(headlessEndLine(e), "stopped by SIGRTMIN+1 after 5000 ticks, 3 lost, 1 run played");
  // 0 is no signal, so the line points to the error instead.
  e.signal = 0;
  EXPECT_EQ(headlessEndLine(e), "stopped by the error above after 5000 ticks, 3 lost, 1 run played");
}

}  // namespace
