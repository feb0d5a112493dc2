// The device sinks against a fake kernel: the exact calls each port write causes. The sinks
// are written from the timer thread's interrupt context.
// labels: threads
#include <gtest/gtest.h>
#include <cerrno>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/ppdev.h>
#include <map>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#include "platform/dos/ports.h"
#include "platform/hosts/lines/gpioSink.h"
#include "platform/hosts/lines/kernelSeam.h"
#include "platform/hosts/lines/lineSinks.h"
#include "platform/hosts/lines/parportSink.h"
#include "platform/hosts/lines/serialSink.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {
// ---- the fake kernel: every call written down as one line ----
std::vector<std::string> calls;
// An entry is used up by the first call of that name, so a retry succeeds unless the test sets it
// again. Keys are "open" or the ioctl name that fakeIoctl assigns.
std::map<std::string, int> failNext;  // call name -> errno for its next use
// What TIOCMGET reports; a TIOCMSET that succeeds replaces it.
int modemBits = 0;
tcflag_t fakeCflag = 0;   // the port's termios control flags
// Shared by opened devices and GPIO line requests and not given back on close, so a reopened
// device shows up in the log under a new number, such as 11 after 10.
int nextFd = 10;
// Machine time in nanoseconds. Tests advance it by hand, so the reopen delay is checked without
// waiting.
uint64_t fakeNs = 0;

// Lower case without prefix or leading zeros, so a zero byte is logged as "0".
std::string hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof text, "%llx", (unsigned long long)v);
  return text;
}

// Checks for a planned failure, sets errno as the real call would and removes the entry.
bool failing(const std::string& what) {
  auto it = failNext.find(what);
  if (it == failNext.end()) return false;
  errno = it->second;
  failNext.erase(it);
  return true;
}

// The call is logged before the failure check, so refused opens appear in the log too, but they
// use up no descriptor number. The access mode is compared under O_ACCMODE because it is a value
// within the flags, not a bit of its own.
int fakeOpen(const char* path, int flags) {
  calls.push_back(std::string("open ") + path + ((flags & O_NOCTTY) ? " noctty" : "") +
                  ((flags & O_NONBLOCK) ? " nonblock" : "") + ((flags & O_ACCMODE) == O_RDWR ? " rdwr" : ""));
  if (failing("open")) return -1;
  return nextFd++;
}

// Logs each request as "ioctl FD NAME" plus any arguments worth checking, then applies a planned
// failure. Logging comes first so that tests can see the call that failed.
int fakeIoctl(int fd, unsigned long request, void* arg) {
  std::string line = "ioctl " + std::to_string(fd) + " ";
  std::string name;
  switch (request) {
    case TIOCEXCL: name = "TIOCEXCL"; break;
    case TIOCNXCL: name = "TIOCNXCL"; break;
    case TIOCMGET: name = "TIOCMGET"; *static_cast<int*>(arg) = modemBits; break;
    case TIOCMSET: name = "TIOCMSET"; line += "TIOCMSET " + hex(unsigned(*static_cast<int*>(arg))); break;
    case TCGETS: name = "TCGETS"; static_cast<termios*>(arg)->c_cflag = fakeCflag; break;
    // Stores the flags so that a later open reads them back, but logs just the state of HUPCL.
    case TCSETS: {
      name = "TCSETS";
      fakeCflag = static_cast<termios*>(arg)->c_cflag;
      line += std::string("TCSETS ") + (fakeCflag & HUPCL ? "hupcl" : "-hupcl");
      break;
    }
    case PPEXCL: name = "PPEXCL"; break;
    case PPCLAIM: name = "PPCLAIM"; break;
    case PPRELEASE: name = "PPRELEASE"; break;
    case PPWDATA: name = "PPWDATA"; line += "PPWDATA " + hex(*static_cast<unsigned char*>(arg)); break;
    case GPIO_V2_GET_LINE_IOCTL: {
      name = "GET_LINE";
      auto* r = static_cast<gpio_v2_line_request*>(arg);
      line += "GET_LINE";
      // Offsets are logged in request order, because that order gives each line its bit number in
      // the value masks.
      for (uint32_t i = 0; i < r->num_lines; ++i) line += " " + std::to_string(r->offsets[i]);
      line += std::string(" consumer=") + r->consumer;
      line += (r->config.flags & GPIO_V2_LINE_FLAG_OUTPUT) ? " out" : " in";
      if (r->config.num_attrs == 1 && r->config.attrs[0].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES)
        line += " values=" + hex(r->config.attrs[0].attr.values) + "/" + hex(r->config.attrs[0].mask);
      // The kernel returns a separate descriptor for the requested lines, so they stay usable
      // after the chip device is closed.
      r->fd = nextFd++;
      break;
    }
    case GPIO_V2_LINE_SET_VALUES_IOCTL: {
      name = "SET_VALUES";
      auto* v = static_cast<gpio_v2_line_values*>(arg);
      line += "SET_VALUES " + hex(v->bits) + "/" + hex(v->mask);
      break;
    }
    default: name = "?"; line += "unknown " + hex(request); break;
  }
  // A trailing space means the case added no text of its own, so the bare name completes the
  // entry.
  if (line.back() == ' ') line += name;
  calls.push_back(line);
  if (failing(name)) return -1;
  // Applied after the failure check: a refused TIOCMSET leaves the lines as they were, which the
  // next TIOCMGET then reports.
  if (request == TIOCMSET) modemBits = *static_cast<int*>(arg);
  return 0;
}

// Does not consult failNext, so a close cannot be made to fail.
int fakeClose(int fd) {
  calls.push_back("close " + std::to_string(fd));
  return 0;
}

const KernelCalls fake{fakeOpen, fakeIoctl, fakeClose};
uint64_t fakeClock() { return fakeNs; }

// Puts the fake kernel and clock under the sinks and starts each test with an empty log, no
// planned failures and descriptor 10 next. Tests open a sink, add it to the machine, write to
// ports with outportb and compare the logged calls.
class Sinks : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setKernelCalls(&fake);
    setMachineClock(fakeClock);
    calls.clear();
    failNext.clear();
    nextFd = 10;
    fakeNs = 1000;
    modemBits = TIOCM_DSR | TIOCM_CTS | TIOCM_CD;  // inputs the sink must carry along
    fakeCflag = CS8 | CREAD | HUPCL | CLOCAL;      // as a port comes: HUPCL set
  }
  void TearDown() override {
    resetMachine();  // finishes what a test left added, before the sinks go
    // Comes after resetMachine, so the closing calls of sinks still attached go to the fake
    // kernel.
    setKernelCalls(nullptr);
    kept.clear();
  }
  // Takes ownership of the sink and returns a reference. The machine is handed a plain pointer by
  // addLineSink, so the object has to live until TearDown has detached it.
  template <class Sink>
  Sink& keep(Sink* sink) {  // a sink that outlives the test body
    kept.emplace_back(sink);
    return *sink;
  }
  std::vector<std::unique_ptr<LineSink>> kept;
  // Hands over the log and leaves it empty, so each check covers just the calls made since the
  // previous one.
  std::vector<std::string> take() {
    std::vector<std::string> got;
    got.swap(calls);
    return got;
  }
};

using Calls = std::vector<std::string>;
const std::string inputs = hex(TIOCM_DSR | TIOCM_CTS | TIOCM_CD);
// The expected TIOCMSET argument. That request sets the whole modem word, so the input bits read
// at open must appear beside the output lines.
std::string modem(int lines) { return hex(unsigned(TIOCM_DSR | TIOCM_CTS | TIOCM_CD | lines)); }
}  // namespace

// ---- serial ----

TEST_F(Sinks, SerialOpensExclusivelyAndReadsTheModemBitsOnce) {
  SerialSink& serial = keep(new SerialSink("/dev/ttyFAKE"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0) << message;
  // TCSETS is expected because SetUp leaves HUPCL set in the port's flags.
  EXPECT_EQ(take(), (Calls{"open /dev/ttyFAKE noctty nonblock rdwr", "ioctl 10 TIOCEXCL", "ioctl 10 TIOCMGET", "ioctl 10 TCGETS", "ioctl 10 TCSETS -hupcl"}));
}

// HUPCL would drop RTS and DTR at the close after the idle levels: cleared at open, the other
// control flags as they were; a port that has it clear already is not touched
TEST_F(Sinks, SerialClearsHangUpOnCloseAndNothingElse) {
  SerialSink& serial = keep(new SerialSink("/dev/ttyFAKE"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0) << message;
  EXPECT_EQ(fakeCflag, tcflag_t(CS8 | CREAD | CLOCAL));
  addLineSink(&serial);
  outportb(0x32, 0x27);
  finishLineSinks();
  EXPECT_EQ(fakeCflag, tcflag_t(CS8 | CREAD | CLOCAL)) << "set again before the close";
  take();
  // The fake port still has HUPCL clear from the first sink, so the second open reads the flags
  // and writes nothing back.
  SerialSink& again = keep(new SerialSink("/dev/ttyFAKE"));
  ASSERT_EQ(again.open(message), 0) << message;
  EXPECT_EQ(take(), (Calls{"open /dev/ttyFAKE noctty nonblock rdwr", "ioctl 11 TIOCEXCL", "ioctl 11 TIOCMGET", "ioctl 11 TCGETS"}));
}

TEST_F(Sinks, SerialSetsBothLinesInOneCallOnlyWhenOneChanged) {
  SerialSink& serial = keep(new SerialSink("/dev/ttyFAKE"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0);
  addLineSink(&serial);
  take();
  // On port 0x32, bit 0x20 drives RTS and bit 0x02 drives DTR. So 0x25 raises RTS, 0x27 raises
  // both and 0x07 leaves DTR alone. The steps build on each other, so their order matters.
  struct Step { int port; uint8_t value; Calls expected; };
  const Step steps[] = {
      {0x32, 0x05, {}},                                                      // both off, as the port already is
      {0x32, 0x25, {"ioctl 10 TIOCMSET " + modem(TIOCM_RTS)}},               // ch1 on
      {0x32, 0x25, {}},                                                      // the same byte again
      {0x32, 0x27, {"ioctl 10 TIOCMSET " + modem(TIOCM_RTS | TIOCM_DTR)}},   // ch2 joins
      {0x32, 0x37, {}},                                                      // error reset bit: no modem line
      {0x40, 0xF9, {}},                                                      // the printer byte is not ours
      {0x32, 0x07, {"ioctl 10 TIOCMSET " + modem(TIOCM_DTR)}},               // RTS drops, DTR stays
      {0x32, 0x25, {"ioctl 10 TIOCMSET " + modem(TIOCM_RTS)}},               // both move: still one call
  };
  for (const Step& step : steps) {
    outportb(step.port, step.value);
    EXPECT_EQ(take(), step.expected) << "after writing " << hex(step.value) << " to " << hex(step.port);
  }
  // Finishing an undisturbed sink sends no further line change; exclusive use is given up before
  // the descriptor is closed.
  finishLineSinks();
  EXPECT_EQ(take(), (Calls{"ioctl 10 TIOCNXCL", "close 10"}));
  EXPECT_STREQ(serial.state(), "closed");
  EXPECT_EQ(serial.report(), "");
}

TEST_F(Sinks, SerialKeepsThePortAsItWasWhenTheFirstCommandMatchesIt) {
  modemBits = TIOCM_DSR | TIOCM_RTS | TIOCM_DTR;  // the kernel raised both at open
  SerialSink& serial = keep(new SerialSink("/dev/ttyFAKE"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0);
  addLineSink(&serial);
  take();
  // Asks for both lines on, which TIOCMGET already reported at open, so no call is due. A sink
  // that assumed both lines off at the start would make one here.
  outportb(0x32, 0x27);
  EXPECT_EQ(take(), Calls{});
  // Both lines drop in one call and DSR, the one input set in this test, is carried along.
  outportb(0x32, 0x05);
  EXPECT_EQ(take(), (Calls{"ioctl 10 TIOCMSET " + hex(TIOCM_DSR)}));
}

TEST_F(Sinks, SerialFailureIsCountedAndTheDeviceReopenedAtMostOnceASecond) {
  SerialSink& serial = keep(new SerialSink("/dev/ttyUSB9"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0);
  addLineSink(&serial);
  take();
  failNext["TIOCMSET"] = EIO;  // the adapter is pulled out
  outportb(0x32, 0x25);
  // A failed write gives up the descriptor at once, so the later recovery has to open the device
  // anew.
  EXPECT_EQ(take(), (Calls{"ioctl 10 TIOCMSET " + modem(TIOCM_RTS), "ioctl 10 TIOCNXCL", "close 10"}));
  EXPECT_STREQ(serial.state(), "down");
  EXPECT_EQ(serial.failures(), 1u);

  fakeNs += 500000000;  // half a second later: no attempt, the change is lost
  // Planned now but used later: the next write makes no open call, so the failure waits for the
  // attempt at 1.1 seconds.
  failNext["open"] = ENOENT;
  outportb(0x32, 0x27);
  EXPECT_EQ(take(), Calls{});
  EXPECT_EQ(serial.failures(), 2u);

  fakeNs += 600000000;  // a second after the failure: one attempt, refused
  outportb(0x32, 0x05);
  EXPECT_EQ(take(), Calls{"open /dev/ttyUSB9 noctty nonblock rdwr"});
  // The refused attempt loses this change too, so it counts like the ones dropped without an
  // attempt.
  EXPECT_EQ(serial.failures(), 3u);

  // The delay runs from the last attempt, not from the first failure: 1.3 seconds have passed
  // since the failure but 0.2 since the refused open.
  fakeNs += 200000000;  // too soon after that attempt
  outportb(0x32, 0x25);
  EXPECT_EQ(take(), Calls{});

  // Now 1.1 seconds after the refused attempt. The failed TIOCMSET changed nothing, so the port
  // reads back with both lines off and one call raises them.
  fakeNs += 900000000;  // plugged in again: reopened (HUPCL still clear), brought up to date in one call
  outportb(0x32, 0x27);
  EXPECT_EQ(take(), (Calls{"open /dev/ttyUSB9 noctty nonblock rdwr", "ioctl 11 TIOCEXCL", "ioctl 11 TIOCMGET", "ioctl 11 TCGETS",
                           "ioctl 11 TIOCMSET " + modem(TIOCM_RTS | TIOCM_DTR)}));
  EXPECT_STREQ(serial.state(), "back");
  // The fourth loss is the write made too soon; the one that reopened the device got through.
  EXPECT_EQ(serial.failures(), 4u);
  finishLineSinks();
  // The refused reopen is not counted as another device failure, and the error quoted is the one
  // that took the device down.
  EXPECT_EQ(serial.report(),
            "ZOTREL_SERIAL /dev/ttyUSB9: 4 line changes lost; the device failed 1 time "
            "(Input/output error), reopened 1 time");
}

TEST_F(Sinks, SerialDownAtTheEndGetsOneLastTryForTheIdleLevels) {
  SerialSink& serial = keep(new SerialSink("/dev/ttyUSB9"));
  std::string message;
  ASSERT_EQ(serial.open(message), 0);
  addLineSink(&serial);
  failNext["TIOCMSET"] = EIO;
  outportb(0x32, 0x25);
  outportb(0x32, 0x27);  // shutdown's idle levels, lost: the port is down
  take();
  // The clock has not moved since the failure, so this last attempt does not wait for the
  // one-second delay.
  finishLineSinks();
  EXPECT_EQ(take(), (Calls{"open /dev/ttyUSB9 noctty nonblock rdwr", "ioctl 11 TIOCEXCL", "ioctl 11 TIOCMGET", "ioctl 11 TCGETS",
                           "ioctl 11 TIOCMSET " + modem(TIOCM_RTS | TIOCM_DTR), "ioctl 11 TIOCNXCL",
                           "close 11"}));
  // Both changes still count as lost although the last levels reached the port in the end.
  EXPECT_EQ(serial.report(), "ZOTREL_SERIAL /dev/ttyUSB9: 2 line changes lost; the device failed 1 time "
                             "(Input/output error), reopened 1 time");
}

TEST_F(Sinks, RefusedOpensSayWhichVariableDeviceAndWhy) {
  // The key in failNext picks the step of open that fails; the expected text holds the system's
  // error and, where one applies, a hint in brackets.
  struct Case { const char* failing; int error; const char* expected; };
  const Case cases[] = {
      {"open", EBUSY, "ZOTREL_SERIAL: /dev/ttyS0: Device or resource busy (in use: another program holds it exclusively)"},
      {"open", ENOENT, "ZOTREL_SERIAL: /dev/ttyS0: No such file or directory"},
      {"TIOCEXCL", ENOTTY, "ZOTREL_SERIAL: /dev/ttyS0: Inappropriate ioctl for device (not a serial port with modem-control lines)"},
      {"TIOCMGET", EINVAL, "ZOTREL_SERIAL: /dev/ttyS0: Invalid argument (not a serial port with modem-control lines)"},
  };
  for (const Case& c : cases) {
    calls.clear();
    failNext[c.failing] = c.error;
    SerialSink& serial = keep(new SerialSink("/dev/ttyS0"));
    std::string message;
    EXPECT_EQ(serial.open(message), 1);
    EXPECT_EQ(message, c.expected);
    // The last descriptor handed out. Numbers run on across the cases, so the TIOCEXCL case gets
    // 10 and the TIOCMGET case 11. The refused opens get none and do not use this value.
    std::string fd = std::to_string(nextFd - 1);
    if (std::string(c.failing) == "TIOCEXCL") {  //never exclusive: nothing to undo
      EXPECT_EQ(calls, (Calls{"open /dev/ttyS0 noctty nonblock rdwr", "ioctl " + fd + " TIOCEXCL", "close " + fd}));
    }
    if (std::string(c.failing) == "TIOCMGET") {  //exclusive already: undone before the close
      EXPECT_EQ(calls, (Calls{"open /dev/ttyS0 noctty nonblock rdwr", "ioctl " + fd + " TIOCEXCL",
                              "ioctl " + fd + " TIOCMGET", "ioctl " + fd + " TIOCNXCL", "close " + fd}));
    }
  }
}

// ---- parallel ----

TEST_F(Sinks, ParportClaimsExclusivelyWritesEachNewByteAndReleases) {
  ParportSink& parport = keep(new ParportSink("/dev/parport0"));
  std::string message;
  ASSERT_EQ(parport.open(message), 0) << message;
  EXPECT_EQ(take(), (Calls{"open /dev/parport0 rdwr", "ioctl 10 PPEXCL", "ioctl 10 PPCLAIM"}));
  addLineSink(&parport);
  outportb(0x40, 0xF9);
  outportb(0x32, 0x25);  // not ours
  outportb(0x40, 0xF9);  // unchanged
  outportb(0x40, 0xF3);
  outportb(0x40, 0x00);
  // Three calls for five writes: the one to port 0x32 and the repeated 0xF9 cause none.
  EXPECT_EQ(take(), (Calls{"ioctl 10 PPWDATA f9", "ioctl 10 PPWDATA f3", "ioctl 10 PPWDATA 0"}));
  // The claim is released while the descriptor is still open.
  finishLineSinks();
  EXPECT_EQ(take(), (Calls{"ioctl 10 PPRELEASE", "close 10"}));
}

TEST_F(Sinks, ParportClaimedByAnotherIsRefused) {
  failNext["PPCLAIM"] = EBUSY;
  ParportSink& parport = keep(new ParportSink("/dev/parport0"));
  std::string message;
  EXPECT_EQ(parport.open(message), 1);
  EXPECT_EQ(message, "ZOTREL_PARPORT: /dev/parport0: Device or resource busy (claimed by another driver or program (lp?))");
  // The claim was not obtained, so the device is closed without PPRELEASE.
  EXPECT_EQ(take(), (Calls{"open /dev/parport0 rdwr", "ioctl 10 PPEXCL", "ioctl 10 PPCLAIM", "close 10"}));
}

// ---- GPIO ----

TEST(GpioWirings, ParsedOrRefusedWithTheReason) {
  // Accepted wirings are rendered as "CHIP OFFSET:SIGNAL ...", where signals 0 to 7 are d0 to d7,
  // 8 is rts and 9 is dtr. So "22=rts" becomes "22:8".
  struct Case { const char* text; const char* expected; };  // expected: the lines, or the reason
  const Case cases[] = {
      {"/dev/gpiochip0:17=d0,27=d1,22=rts", "/dev/gpiochip0 17:0 27:1 22:8"},
      {"/dev/gpiochip1:4=dtr,5=d7,6=d4,7=d0", "/dev/gpiochip1 4:9 5:7 6:4 7:0"},
      {"/dev/gpiochip0:1=d0,2=d0", "/dev/gpiochip0 1:0 2:0"},  // one signal on two pins
      {"/dev/gpiochip0", "no chip device before ':'"},
      {"/dev/gpiochip0:", "no lines after ':'"},
      {"/dev/gpiochip0:17=d8", "'d8' is not d0..d7, rts, dtr or trig"},
      {"/dev/gpiochip0:17", "'17' is not OFFSET=LINE"},
      {"/dev/gpiochip0:x=d0", "'x' is not a line offset"},
      {"/dev/gpiochip0:17=d0,", "'' is not OFFSET=LINE"},
      {"/dev/gpiochip0:17=d0,17=d1", "offset 17 given twice"},
      {"/dev/gpiochip0:-1=rts", "'-1' is not a line offset"},
  };
  for (const Case& c : cases) {
    GpioWiring wiring;
    std::string message;
    std::string got;
    if (parseGpioWiring(c.text, wiring, message) == 0) {
      got = wiring.chip;
      for (const GpioLine& line : wiring.lines) {
        got += ' ';
        got += std::to_string(line.offset);
        got += ':';
        got += std::to_string(line.signal);
      }
      EXPECT_EQ(got, c.expected) << c.text;
    } else {
      // The reason may stand anywhere in the message, but the message has to begin with the
      // variable's name, which the next check pins to position 0.
      EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << " -> " << message;
      EXPECT_EQ(message.rfind("ZOTREL_GPIO: ", 0), 0u) << message;
    }
  }
}

TEST_F(Sinks, GpioRequestsOutputsAndSetsEveryChangedLineOfOneWriteInOneCall) {
  GpioWiring wiring;
  std::string message;
  // The order here fixes the bits in the masks: d0 is bit 0, d1 bit 1, rts bit 2, dtr bit 3, d2
  // bit 4 and d4 bit 5. The pin offsets play no part in them.
  ASSERT_EQ(parseGpioWiring("/dev/gpiochip0:17=d0,27=d1,22=rts,23=dtr,24=d2,25=d4", wiring, message), 0);
  GpioSink& gpio = keep(new GpioSink(wiring));
  outportb(0x40, 0x04);  // before the sink: D2 high, the request starts from it
  ASSERT_EQ(gpio.open(message), 0) << message;
  // D2 is high and is the fifth line, so the starting value is 0x10; six lines make the mask 0x3f.
  // The chip is closed once the request has its own descriptor, 11.
  EXPECT_EQ(take(), (Calls{"open /dev/gpiochip0 rdwr", "ioctl 10 GET_LINE 17 27 22 23 24 25 consumer=zotrel out values=10/3f",
                           "close 10"}));
  addLineSink(&gpio);
  outportb(0x40, 0xF9);  // d0 up, d2 down, d4 up: lines 0, 4, 5
  outportb(0x32, 0x25);  // rts: line 2
  outportb(0x40, 0xF9);  // nothing
  outportb(0x40, 0xD9);  // D5 is not wired
  outportb(0x32, 0x27);  // dtr: line 3
  // Each entry is values/mask. 0xF9 sets bits 0 and 5 and clears bit 4, giving 21/31. RTS then
  // adds bit 2 and DTR bit 3; the values carry the whole state while the mask names just the
  // changed lines.
  EXPECT_EQ(take(), (Calls{"ioctl 11 SET_VALUES 21/31", "ioctl 11 SET_VALUES 25/4", "ioctl 11 SET_VALUES 2d/8"}));
  finishLineSinks();
  EXPECT_EQ(take(), Calls{"close 11"});
}

TEST_F(Sinks, GpioLinesTakenBySomeoneElseAreRefused) {
  GpioWiring wiring;
  std::string message;
  ASSERT_EQ(parseGpioWiring("/dev/gpiochip0:17=d0", wiring, message), 0);
  failNext["GET_LINE"] = EBUSY;
  GpioSink& gpio = keep(new GpioSink(wiring));
  EXPECT_EQ(gpio.open(message), 1);
  EXPECT_EQ(message, "ZOTREL_GPIO: /dev/gpiochip0: Device or resource busy (a line is in use by another consumer)");
  // Descriptor 10 is the chip device, which must not stay open after a refused request.
  EXPECT_EQ(take().back(), "close 10");
}

// ---- the environment's sinks together ----

TEST_F(Sinks, OneRefusalReleasesWhatWasOpenedMovesNoLineAndAddsNothing) {
  LineSinkConfig config;
  config.serial = "/dev/ttyS0";
  config.parport = "/dev/parport0";
  config.vcd = scratchDir() + "/refused.vcd";
  // The serial port opens first and succeeds, so this later refusal leaves something to undo.
  failNext["PPCLAIM"] = EBUSY;
  std::string message;
  EXPECT_EQ(openLineSinks(config, message), 1);
  EXPECT_EQ(message, "ZOTREL_PARPORT: /dev/parport0: Device or resource busy (claimed by another driver or program (lp?))");
  // The refused parallel port is closed first, then the serial port gives up its exclusive use. No
  // TIOCMSET appears, so the modem lines were not moved.
  EXPECT_EQ(take(), (Calls{"open /dev/ttyS0 noctty nonblock rdwr", "ioctl 10 TIOCEXCL", "ioctl 10 TIOCMGET", "ioctl 10 TCGETS", "ioctl 10 TCSETS -hupcl",
                           "open /dev/parport0 rdwr", "ioctl 11 PPEXCL", "ioctl 11 PPCLAIM", "close 11",
                           "ioctl 10 TIOCNXCL", "close 10"}));
  EXPECT_EQ(lineSinkCount(), 0);
  EXPECT_NE(access(config.vcd.c_str(), F_OK), 0) << "the recording was begun";
}

TEST_F(Sinks, AMalformedGpioWiringOpensNothing) {
  LineSinkConfig config;
  config.serial = "/dev/ttyS0";
  config.gpio = "/dev/gpiochip0:17=clk";
  std::string message;
  EXPECT_EQ(openLineSinks(config, message), 1);
  EXPECT_EQ(message.rfind("ZOTREL_GPIO: /dev/gpiochip0:17=clk: 'clk' is not d0..d7, rts, dtr or trig", 0), 0u) << message;
  // The wiring is parsed before any device is opened, so even the valid serial port is left alone.
  EXPECT_EQ(take(), Calls{});
}

TEST_F(Sinks, WhatAFailingDeviceLostIsSaidOnStandardErrorAtExit) {
  LineSinkConfig config;
  config.parport = "/dev/parport7";
  std::string message;
  ASSERT_EQ(openLineSinks(config, message), 0) << message;
  ASSERT_EQ(lineSinkCount(), 1);
  EXPECT_STREQ(lineSink(0)->name(), "ZOTREL_PARPORT /dev/parport7");
  failNext["PPWDATA"] = ENODEV;
  // This write fails and takes the device down, which is the first lost change.
  outportb(0x40, 0xF9);
  EXPECT_STREQ(lineSink(0)->state(), "down");
  failNext["open"] = ENOENT;  // and it does not come back
  // The second lost change. The clock stands still, so the planned open failure is left for the
  // last attempt in finishLineSinks.
  outportb(0x40, 0xF3);
  finishLineSinks();
  // Capturing starts after the sinks have finished, so the comparison covers the text of
  // reportLineSinks alone. It names both errors: the one that took the device down and the one
  // that kept it from coming back.
  testing::internal::CaptureStderr();
  reportLineSinks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ZOTREL_PARPORT /dev/parport7: 2 line changes lost; the device failed 1 time (No such device), "
            "reopened 0 times; still down at exit (No such file or directory)\n");
}
