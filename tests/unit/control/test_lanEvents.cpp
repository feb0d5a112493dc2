// LAN events as triggers: the one with the chosen id starts an armed run of the source LAN at
// its timestamp plus TRIGger:DELay, once; a repeat, another domain, another id or nothing armed
// start nothing; an instant already past starts the run at once and is counted late.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include "platform/control/lanEvents.h"
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/support/monotonic.h"
#include "tests/support/systemReset.h"

namespace {
std::atomic<int64_t> offset{0};
// The seam supplies the timeline's distance from the monotonic clock, so a test knows to the ns
// which monotonic instant a timestamp maps to.
int64_t seamOffset() { return offset.load(); }
std::vector<uint64_t> grid;
// Stands in for the run timer: it keeps the requested first-tick instant and confirms it at once
// through adopted(), so no timer thread is needed.
bool takeGrid(uint64_t ns, void (*adopted)()) {
  grid.push_back(ns);
  adopted();
  return true;
}

// The domain defaults to 0 but the fixture listens on 3, so an event meant to be accepted must
// pass 3 explicitly.
LanEvent event(const char* id, uint32_t sequence, uint64_t ns, uint8_t domain = 0) {
  LanEvent e;
  e.id = id;
  e.sequence = sequence;
  e.domain = domain;
  setLanEventNs(e, ns);
  return e;
}

struct Lan : ::testing::Test {
  void SetUp() override {
    resetSystem();
    resetLanEvents();
    offset.store(int64_t(1797817152) * 1000000000);
    setTimelineSeam(seamOffset);
    grid.clear();
    setRunTimer(takeGrid);
    // Must come before the source is chosen: setTriggerSource refuses lan while LAN is off.
    setRunLan(true);
    setLanDomain(3);
    ASSERT_EQ(setTriggerSource(TriggerSource::lan), runOk);
    setBurstCount(1);
  }
  void TearDown() override {
    setTimelineSeam(nullptr);
    setRunTimer(nullptr);
    setRunLan(false);
    resetRuns();
    resetLanEvents();
  }
  // Undoes the seam's offset; it holds only while the offset stays as SetUp stored it.
  uint64_t mono(uint64_t wall) { return wall - uint64_t(offset.load()); }
};
}  // namespace

TEST_F(Lan, TheChosenEventStartsTheArmedRunAtItsTimestampAndTheDelayOnce) {
  EXPECT_EQ(lanTriggerId(), "LAN0") << "the default id";
  setLanTriggerId("LAN5");
  ASSERT_EQ(setTriggerDelay(2000000), runOk);
  initiateRun();
  // The lead has to outlast the cases up to the chosen event, or that one would come back as
  // lanUsedLate.
  uint64_t stamp = timelineNowNs() + 50000000;   //50 ms ahead
  struct Case {
    const char* what;
    LanEvent    event;
    int         arrival;
  };
  // The order matters, as all cases meet the same armed run: the first three leave it armed, the
  // fourth takes it, the fifth is a repeat only because the fourth came before, and the sixth has
  // a fresh sequence but finds the start already waiting.
  const Case cases[] = {
      {"another domain", event("LAN5", 1, stamp, 4), lanOtherDomain},
      {"another id", event("LAN0", 2, stamp, 3), lanOtherId},
      {"the id, cased otherwise", event("lan5", 3, stamp, 3), lanOtherId},
      {"the chosen event", event("LAN5", 4, stamp, 3), lanUsed},
      {"its repeat", event("LAN5", 4, stamp, 3), lanRepeat},
      {"a new one while the start waits", event("LAN5", 5, stamp + 1, 3), lanNotArmed},
  };
  for (const Case& c : cases) EXPECT_EQ(lanEventArrived(c.event), c.arrival) << c.what;
  // back() on an empty vector is undefined, so the test stops here if no grid was requested.
  ASSERT_FALSE(grid.empty());
  EXPECT_EQ(grid.back(), mono(stamp + 2000000)) << "the timestamp and the delay, to the ns";
  LanFigures f = lanFigures();
  EXPECT_EQ(f.seen, 6u);
  EXPECT_EQ(f.used, 1u);
  EXPECT_EQ(f.late, 0u);
  EXPECT_EQ(f.ignored, 5u);
  // No tick is run in this test, so the scheduled run stays armed.
  EXPECT_EQ(runFigures().state, RunState::armed);
  char text[96];
  ASSERT_GT(lanStatusText(text, sizeof text), 0);
  EXPECT_STREQ(text, "LAN 6 seen, 1 used, 0 late, 5 ignored");
}

TEST_F(Lan, AnInstantPastStartsAtOnceCountedLateAndARepeatAfterTheRunStartsNothing) {
  initiateRun();
  uint64_t gone = timelineNowNs() - 100000000;
  EXPECT_EQ(lanEventArrived(event("LAN0", 9, gone, 3)), lanUsedLate);
  EXPECT_LE(grid.back(), monotonicNs()) << "at once";
  EXPECT_EQ(lanFigures().late, 1u);
  initiateRun();   //armed again: the same message repeated is still the one already used
  EXPECT_EQ(lanEventArrived(event("LAN0", 9, gone, 3)), lanRepeat);
  EXPECT_EQ(runFigures().state, RunState::armed);
  // Id, domain and timestamp are unchanged; the sequence alone makes it new.
  EXPECT_EQ(lanEventArrived(event("LAN0", 10, gone, 3)), lanUsedLate) << "a new sequence is a new event";
}

TEST_F(Lan, NothingArmedOrAnotherSourceStartsNothing) {
  EXPECT_EQ(lanEventArrived(event("LAN0", 1, timelineNowNs(), 3)), lanNotArmed) << "idle";
  setTriggerSource(TriggerSource::bus);
  initiateRun();
  EXPECT_EQ(lanEventArrived(event("LAN0", 2, timelineNowNs(), 3)), lanNotArmed) << "armed for *TRG";
  EXPECT_EQ(runFigures().state, RunState::armed);
  EXPECT_EQ(lanFigures().used, 0u);
  // Both refusals count as ignored, the idle one and the one armed for another source.
  EXPECT_EQ(lanFigures().ignored, 2u);
}

TEST_F(Lan, SixtyFiveOtherMessagesLaterARepeatIsNoLongerKnown) {
  initiateRun();
  uint64_t far = timelineNowNs() + largestDelayNs;
  // LANX is not the chosen id, so these 65 messages, sequences 0 to 64, fill the ring without
  // using up the armed run.
  for (uint32_t s = 0; s < 65; ++s) lanEventArrived(event("LANX", s, far, 3));
  EXPECT_EQ(lanEventArrived(event("LANX", 64, far, 3)), lanRepeat) << "the last ones are remembered";
  EXPECT_EQ(lanEventArrived(event("LANX", 0, far, 3)), lanOtherId) << "the first has gone from the ring: taken as new";
}
