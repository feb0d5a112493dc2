// The port bus and the line sinks: who is told what, when, and the port log.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include "platform/dos/ports.h"
#include "platform/dos/tickGate.h"
#include "platform/hosts/lines/lineSinks.h"
#include "platform/hosts/lines/portLog.h"
#include "platform/hosts/tty/ttyStatus.h"
#include "platform/machine/devices.h"
#include "platform/machine/lineBus.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/timing.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"
#ifdef ZOTREL_HAVE_SDL
#include "platform/hosts/sdl/sdlMonitor.h"
#endif

namespace {
uint64_t fakeNs = 0;
uint64_t fakeClock() { return fakeNs; }

struct Change {
  uint64_t ns;
  LineLevels before, now;
};

// Writes down every call; checks that no two calls overlap.
struct RecordingSink : LineSink {
  const char* name() const override { return "recorder"; }
  void change(uint64_t ns, LineLevels before, LineLevels now) override {
    if (inside.exchange(true)) overlapped = true;
    changes.push_back({ns, before, now});
    inside.store(false);
  }
  void finish(uint64_t ns) override { finishedAt = ns; }
  std::vector<Change> changes;
  std::atomic<bool> inside{false};
  bool overlapped = false;
  uint64_t finishedAt = 0;
};

struct WholePassSink : RecordingSink {  // a recording of times, as the VCD
  bool takesPassWhole() const override { return true; }
};

class Lines : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setMachineClock(fakeClock);
    fakeNs = 0;
  }
  void TearDown() override { resetMachine(); }
};

bool same(LineLevels a, LineLevels b) { return a.printer == b.printer && a.command == b.command; }
}  // namespace

TEST_F(Lines, LatchesReadBackAndUnknownPortsFloat) {
  EXPECT_EQ(inportb(0x40), 0x00);  // power-on
  outportb(0x40, 0xF9);
  outportb(0x32, 0x25);
  EXPECT_EQ(inportb(0x40), 0xF9);
  EXPECT_EQ(lineLevels().command, 0x25);
  EXPECT_EQ(inportb(0x55), 0xFF);
  outportb(0x55, 0x12);  // ignored
  EXPECT_EQ(inportb(0x40), 0xF9);
}

TEST_F(Lines, SinksHearOnlyOfChangesWithTheMachineTime) {
  outportb(0x40, 0x04);  // before any sink: nobody is told, and the first sink starts from it
  RecordingSink sink;
  addLineSink(&sink);
  struct Write { uint64_t ns; int port; uint8_t value; };
  const Write writes[] = {{100, 0x40, 0x04}, {200, 0x40, 0xF9}, {300, 0x32, 0x25}, {400, 0x32, 0x25},
                          {500, 0x40, 0xF9}, {600, 0x71, 0x00}, {700, 0x40, 0xF3}, {800, 0x32, 0x27}};
  for (const Write& w : writes) {
    fakeNs = w.ns;
    outportb(w.port, w.value);
  }
  ASSERT_EQ(sink.changes.size(), 4u);
  const Change expected[] = {{200, {0x04, 0x00}, {0xF9, 0x00}}, {300, {0xF9, 0x00}, {0xF9, 0x25}},
                             {700, {0xF9, 0x25}, {0xF3, 0x25}}, {800, {0xF3, 0x25}, {0xF3, 0x27}}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sink.changes[i].ns, expected[i].ns) << i;
    EXPECT_TRUE(same(sink.changes[i].before, expected[i].before)) << i;
    EXPECT_TRUE(same(sink.changes[i].now, expected[i].now)) << i;
  }
  fakeNs = 900;
  finishLineSinks();
  EXPECT_EQ(sink.finishedAt, 900u);
  EXPECT_EQ(lineSinkCount(), 0);
  outportb(0x40, 0x00);  // forgotten: no call
  EXPECT_EQ(sink.changes.size(), 4u);
}

TEST_F(Lines, TwoWritersNeverMeetInsideASinkAndTheLastLevelsArrive) {
  setMachineClock(nullptr);  // the real clock: times must come in order
  RecordingSink sink;
  addLineSink(&sink);
  constexpr int rounds = 20000;
  std::atomic<bool> go{false};
  auto writer = [&](int port, uint8_t a, uint8_t b) {
    while (!go.load()) {
    }
    for (int i = 0; i < rounds; ++i) outportb(port, i & 1 ? a : b);
  };
  std::thread tick(writer, 0x40, 0xF9, 0xE6);   // the timer thread
  std::thread main(writer, 0x32, 0x25, 0x07);   // the main flow
  go.store(true);
  tick.join();
  main.join();
  outportb(0x40, 0x00);  // shutdown's idle levels
  outportb(0x32, 0x27);
  finishLineSinks();     // forgotten while it still lives: TearDown would finish it after its scope
  EXPECT_FALSE(sink.overlapped);
  ASSERT_FALSE(sink.changes.empty());
  for (size_t i = 1; i < sink.changes.size(); ++i) {
    ASSERT_TRUE(same(sink.changes[i].before, sink.changes[i - 1].now)) << "a gap in the chain at " << i;
    ASSERT_GE(sink.changes[i].ns, sink.changes[i - 1].ns) << "time went back at " << i;
  }
  EXPECT_TRUE(same(sink.changes.back().now, LineLevels{0x00, 0x27}));
  finishLineSinks();  // the sink lives on this stack only
}

TEST_F(Lines, PortLogHasEveryAccessOneLineEach) {
  std::string path = scratchDir() + "/portlog.txt";
  LineSinkConfig config;
  config.portLog = path;
  std::string message;
  ASSERT_EQ(openLineSinks(config, message), 0) << message;
  fakeNs = 1234;
  inportb(0x40);
  fakeNs = 98765432109;
  outportb(0x40, 0xF9);
  outportb(0x40, 0xF9);  // unchanged, still an access
  outportb(0x32, 0x05);
  outportb(0x77, 0x36);
  inportb(0x0A);
  inportb(0x9E);         // unknown port
  EXPECT_EQ(readAll(path), "");  // buffered until teardown
  finishLineSinks();
  outportb(0x40, 0x00);  // after teardown: not logged
  EXPECT_EQ(readAll(path),
            "1234 in 40 00\n"
            "98765432109 out 40 f9\n"
            "98765432109 out 40 f9\n"
            "98765432109 out 32 05\n"
            "98765432109 out 77 36\n"
            "98765432109 in 0a 00\n"
            "98765432109 in 9e ff\n");
  std::remove(path.c_str());
}

// The port log hears the bus, not the latches: alone it makes a latch write go no further
// (lineListeners 0), and a sink added after it starts from the levels of that moment.
TEST_F(Lines, ThePortLogAloneLeavesTheLatchWritesUnheardAndALaterSinkStartsFromNow) {
  std::string path = scratchDir() + "/portlog.txt";
  LineSinkConfig config;
  config.portLog = path;
  std::string message;
  ASSERT_EQ(openLineSinks(config, message), 0) << message;
  EXPECT_EQ(lineListeners.load(), 0);
  fakeNs = 10;
  outportb(0x40, 0x11);
  outportb(0x32, 0x25);
  RecordingSink sink;
  addLineSink(&sink);
  EXPECT_EQ(lineListeners.load(), 1);
  fakeNs = 20;
  outportb(0x40, 0x13);
  ASSERT_EQ(sink.changes.size(), 1u);
  EXPECT_TRUE(same(sink.changes[0].before, LineLevels{0x11, 0x25}));
  EXPECT_TRUE(same(sink.changes[0].now, LineLevels{0x13, 0x25}));
  EXPECT_EQ(sink.changes[0].ns, 20u);
  finishLineSinks();
  EXPECT_EQ(readAll(path), "10 out 40 11\n10 out 32 25\n20 out 40 13\n");
  std::remove(path.c_str());
}

// A pass's writes reach the sinks at its end as one change; the lines themselves move at each
// write.
TEST_F(Lines, APassesWritesReachTheSinksAtItsEndAsOneChange) {
  WholePassSink sink;
  addLineSink(&sink);
  fakeNs = 100;
  passBegins();
  outportb(0x40, 0x21);
  outportb(0x32, 0x27);
  EXPECT_TRUE(same(lineLevels(), LineLevels{0x21, 0x27}));
  EXPECT_TRUE(sink.changes.empty()) << "told before the pass ended";
  passEnds();
  ASSERT_EQ(sink.changes.size(), 1u);
  EXPECT_TRUE(same(sink.changes[0].now, LineLevels{0x21, 0x27}));
  EXPECT_EQ(sink.changes[0].ns, 100u);
  fakeNs = 200;
  passBegins();
  outportb(0x40, 0x21);   // no line moves: nothing to tell
  passEnds();
  passBegins();
  outportb(0x40, 0x20);
  passEnds();
  ASSERT_EQ(sink.changes.size(), 2u);
  EXPECT_TRUE(same(sink.changes[1].before, LineLevels{0x21, 0x27}));
  EXPECT_TRUE(same(sink.changes[1].now, LineLevels{0x20, 0x27}));
  EXPECT_EQ(sink.changes[1].ns, 200u);
  finishLineSinks();
}

// A device among the sinks (or any sink that is not a recording of times) hears every write in
// its order, the printer latch before the 8251, as they are made; so then does every sink.
TEST_F(Lines, ADeviceAmongTheSinksHearsAPassesWritesOneByOne) {
  WholePassSink recording;
  RecordingSink device;
  addLineSink(&recording);
  addLineSink(&device);
  passBegins();
  outportb(0x40, 0x21);
  EXPECT_EQ(device.changes.size(), 1u) << "the printer latch's write waited for the pass's end";
  outportb(0x32, 0x27);
  passEnds();
  for (RecordingSink* sink : {static_cast<RecordingSink*>(&recording), &device}) {
    ASSERT_EQ(sink->changes.size(), 2u);
    EXPECT_TRUE(same(sink->changes[0].now, LineLevels{0x21, 0x00}));
    EXPECT_TRUE(same(sink->changes[1].now, LineLevels{0x21, 0x27}));
  }
  finishLineSinks();
}

// A pass stamps its records at its first; another writer's record that comes in meanwhile (a
// held tick let out) is later, and the pass's next records take its time: neither the sinks
// nor the port log see a time go back.
TEST_F(Lines, ARecordAfterAnotherWritersLaterOneInThePassTakesItsTime) {
  setMachineClock(nullptr);
  std::string path = scratchDir() + "/portlog.txt";
  LineSinkConfig config;
  config.portLog = path;
  std::string message;
  ASSERT_EQ(openLineSinks(config, message), 0) << message;
  RecordingSink sink;
  addLineSink(&sink);
  passBegins();
  outportb(0x40, 0x01);            // the pass's stamp
  usleep(1000);
  std::thread([] {                 // a tick held, then let out: stamped at its release
    holdLines(0);
    outportb(0x40, 0x02);
    releaseLines();
  }).join();
  outportb(0x40, 0x03);            // still the pass's stamp, a millisecond old
  passEnds();
  finishLineSinks();
  ASSERT_EQ(sink.changes.size(), 3u);
  EXPECT_GE(sink.changes[1].ns, sink.changes[0].ns);
  EXPECT_GE(sink.changes[2].ns, sink.changes[1].ns) << "the pass's stamp came in after the release's";
  std::istringstream log(readAll(path));
  std::vector<uint64_t> times;
  for (std::string line; std::getline(log, line);) times.push_back(std::stoull(line));
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[1], times[0]);
  EXPECT_GE(times[2], times[1]) << "the pass's stamp came in after the release's";
  std::remove(path.c_str());
}

namespace {
struct Access {
  uint64_t ns;
  bool out;
  int port;
  uint8_t value;
};
std::vector<Access> accesses;
void noteAccess(uint64_t ns, bool out, int port, uint8_t value) { accesses.push_back({ns, out, port, value}); }
}  // namespace

// The line latch: while a tick run ahead of its deadline holds it, its writes move the latches
// (the program reads back what it wrote) but reach no sink, no port log and no reader of the
// levels; at the release they all arrive, in the order made, at the release's time. A write of
// another flow meanwhile comes after the tick's; a sink added meanwhile hears of the change.
TEST_F(Lines, HeldWritesReachTheLinesAtTheReleaseInTheirOrder) {
  outportb(0x40, 0x04);
  outportb(0x32, 0x05);
  RecordingSink sink;
  addLineSink(&sink);
  accesses.clear();
  setPortLog(noteAccess);
  fakeNs = 100;
  holdLines(5'000'000);
  EXPECT_EQ(lineTimeNs(), 5'000'000u);  //a held tick's clock is its deadline
  outportb(0x40, 0xF9);  //the tick: printer, then 8251, then the printer again
  outportb(0x32, 0x25);
  EXPECT_EQ(inportb(0x40), 0xF9);
  outportb(0x40, 0xF3);
  std::thread other([] { outportb(0x32, 0x27); });  //another flow, while the tick is held
  other.join();
  EXPECT_TRUE(sink.changes.empty());
  EXPECT_TRUE(accesses.empty());
  EXPECT_TRUE(same(lineLevels(), LineLevels{0x04, 0x05}));  //what the lines show still
  RecordingSink late;
  addLineSink(&late);  //added while held: the held changes reach it too, from the levels shown
  fakeNs = 700;
  releaseLines();
  EXPECT_TRUE(same(lineLevels(), LineLevels{0xF3, 0x27}));
  const Change expected[] = {{700, {0x04, 0x05}, {0xF9, 0x05}}, {700, {0xF9, 0x05}, {0xF9, 0x25}},
                             {700, {0xF9, 0x25}, {0xF3, 0x25}}, {700, {0xF3, 0x25}, {0xF3, 0x27}}};
  ASSERT_EQ(sink.changes.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sink.changes[i].ns, expected[i].ns) << i;
    EXPECT_TRUE(same(sink.changes[i].before, expected[i].before)) << i;
    EXPECT_TRUE(same(sink.changes[i].now, expected[i].now)) << i;
  }
  ASSERT_EQ(late.changes.size(), 4u);
  EXPECT_TRUE(same(late.changes[0].before, LineLevels{0x04, 0x05}));
  EXPECT_TRUE(same(late.changes[3].now, LineLevels{0xF3, 0x27}));
  const Access log[] = {{700, true, 0x40, 0xF9}, {700, true, 0x32, 0x25}, {700, false, 0x40, 0xF9},
                        {700, true, 0x40, 0xF3}, {700, true, 0x32, 0x27}};
  ASSERT_EQ(accesses.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(accesses[i].ns, log[i].ns) << i;
    EXPECT_EQ(accesses[i].out, log[i].out) << i;
    EXPECT_EQ(accesses[i].port, log[i].port) << i;
    EXPECT_EQ(accesses[i].value, log[i].value) << i;
  }
  fakeNs = 800;  //released: writes go straight through again
  outportb(0x40, 0x00);
  EXPECT_EQ(sink.changes.size(), 5u);
  EXPECT_EQ(accesses.size(), 6u);
  EXPECT_EQ(accesses.back().ns, 800u);
  setPortLog(nullptr);
  finishLineSinks();
}

// Nobody listened when the hold began: a sink added before the release hears the levels the
// release shows, from those shown before.
TEST_F(Lines, ASinkAddedDuringAHoldWithNoneBeforeHearsTheRelease) {
  outportb(0x40, 0x11);
  holdLines(1000);
  outportb(0x40, 0x22);
  RecordingSink sink;
  addLineSink(&sink);
  EXPECT_TRUE(sink.changes.empty());
  fakeNs = 50;
  releaseLines();
  ASSERT_EQ(sink.changes.size(), 1u);
  EXPECT_EQ(sink.changes[0].ns, 50u);
  EXPECT_TRUE(same(sink.changes[0].before, LineLevels{0x11, 0x00}));
  EXPECT_TRUE(same(sink.changes[0].now, LineLevels{0x22, 0x00}));
  finishLineSinks();
}

// A tick that makes more accesses than the latch holds lets the first ones out early, in order.
TEST_F(Lines, AFullLatchLetsOutInOrder) {
  accesses.clear();
  setPortLog(noteAccess);
  holdLines(1000);
  for (int i = 0; i < 200; ++i) outportb(0x40, uint8_t(i));
  releaseLines();
  setPortLog(nullptr);
  ASSERT_EQ(accesses.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(accesses[i].value, uint8_t(i)) << i;
  EXPECT_EQ(printerRead(), 199);
}

TEST_F(Lines, PortLogThatCannotBeCreatedIsRefused) {
  PortLogSink log("/nonexistent-dir/ports.txt");
  std::string message;
  EXPECT_EQ(log.open(message), 1);
  EXPECT_EQ(message, "ZOTREL_PORTLOG: /nonexistent-dir/ports.txt: No such file or directory");
}

// The 8251 takes DTR in bit 1 and RTS in bit 5 of its command byte; the other bits move no line.
// One decode serves every reader: the levels themselves, the status line and the monitor.
TEST_F(Lines, EveryReaderDecodesTheSameRtsDtrAndData) {
  struct Case { uint8_t printer, command; bool rts, dtr; const char* status; };
  const Case cases[] = {
      {0x00, 0x00, false, false, "D0-7 00000000  RTS 0  DTR 0"},
      {0x01, 0x02, false, true,  "D0-7 10000000  RTS 0  DTR 1"},
      {0x80, 0x20, true,  false, "D0-7 00000001  RTS 1  DTR 0"},
      {0xF9, 0x25, true,  false, "D0-7 10011111  RTS 1  DTR 0"},
      {0x35, 0x22, true,  true,  "D0-7 10101100  RTS 1  DTR 1"},
      {0x0A, 0xDD, false, false, "D0-7 01010000  RTS 0  DTR 0"},   // every other bit set
      {0xFF, 0xFF, true,  true,  "D0-7 11111111  RTS 1  DTR 1"},
  };
  for (const Case& c : cases) {
    outportb(0x40, c.printer);
    outportb(0x32, c.command);
    LineLevels levels = lineLevels();
    EXPECT_EQ(levels.rts(), c.rts) << int(c.command);
    EXPECT_EQ(levels.dtr(), c.dtr) << int(c.command);
    for (int n = 0; n < 8; ++n) EXPECT_EQ(levels.data(n), bool(c.printer & (1 << n))) << int(c.printer) << " D" << n;
    StatusItems items;
    addLevelItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, c.status);
#ifdef ZOTREL_HAVE_SDL
    uint8_t bits = monitorBits(levels);
    EXPECT_EQ(bits & 0x1F, c.printer & 0x1F) << "D0..D4";
    EXPECT_EQ(bool(bits & 0x20), c.rts);
    EXPECT_EQ(bool(bits & 0x40), c.dtr);
#endif
  }
}

// A record's time (recordNs) is the machine's clock: between a read of it before and one after,
// within the conversion's few µs, over stamps that come densely (the TSC carried to ns, where
// the TSC is the clock) and sparsely (a real read each); a thread's stamps never go back; with
// a virtual clock it is that clock's.
TEST(RecordTime, ARecordsTimeIsTheMachineClocksAndNeverGoesBack) {
  setMachineClock(nullptr);
  constexpr uint64_t slackNs = 10000;
  uint64_t last = 0, backwards = 0, outside = 0, worst = 0;
  for (int round = 0; round < 400; ++round) {
    for (int i = 0; i < 2000; ++i) {   // dense: the software loop's
      uint64_t before = machineNs();
      uint64_t t = recordNs();
      uint64_t after = machineNs();
      if (t < last) ++backwards;
      if (t + slackNs < before || t > after + slackNs) {
        ++outside;
        worst = std::max(worst, t < before ? before - t : t - after);
      }
      last = t;
    }
    if (round % 50 == 0) usleep(2000);   // and now and then a gap beyond a millisecond
  }
  EXPECT_EQ(backwards, 0u);
  EXPECT_EQ(outside, 0u) << "the farthest " << worst << " ns off";
  setMachineClock([] { return uint64_t(424242); });
  EXPECT_EQ(recordNs(), 424242u);
  setMachineClock(nullptr);
}

// A software-loop pass (the editor loop's gatedTick) stamps its records once, at the first:
// a wait inside the pass moves none of them, the next pass and a record outside any pass read
// the clock again, and the stamps never go back.
uint64_t passRecords[3];
uint64_t firstReadAt = 0, secondAskedAt = 0;   // the machine clock just after the first record, just before the second
void passOfThreeRecords(int16_t) {
  passRecords[0] = recordNs();
  firstReadAt = machineNs();
  usleep(2000);
  secondAskedAt = machineNs();
  passRecords[1] = recordNs();
  passRecords[2] = recordNs();
}

TEST(RecordTime, APassStampsItsRecordsOnceAndEachPassAfresh) {
  setMachineClock(nullptr);
  uint64_t last = 0;
  for (int pass = 0; pass < 3; ++pass) {
    uint64_t before = machineNs();
    gatedTick(passOfThreeRecords);
    uint64_t after = machineNs();
    EXPECT_GE(passRecords[0], last) << "pass " << pass;
    EXPECT_GE(passRecords[0] + 10000, before) << "pass " << pass;
    EXPECT_LE(passRecords[0], firstReadAt + 10000) << "pass " << pass << ": the first record's time";
    EXPECT_GE(secondAskedAt, passRecords[0] + 1000000) << "pass " << pass << ": the clock moved within the pass";
    EXPECT_EQ(passRecords[1], passRecords[0]) << "pass " << pass;
    EXPECT_EQ(passRecords[2], passRecords[0]) << "pass " << pass;
    uint64_t outside = recordNs();
    EXPECT_GE(outside + 10000, after) << "pass " << pass << ": after the pass the clock is read again";
    last = outside;
  }
  uint64_t virtualNs = 100;
  static uint64_t* clockAt = &virtualNs;
  setMachineClock([] { return (*clockAt)++; });  // a virtual clock's every read stands
  gatedTick(passOfThreeRecords);
  EXPECT_LT(passRecords[0], passRecords[1]);
  EXPECT_LT(passRecords[1], passRecords[2]);
  setMachineClock(nullptr);
}
