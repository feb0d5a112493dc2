// The terminal's status line: what is wrong comes first and shows however narrow the line;
// the rest fills the width in whole items.
#include <gtest/gtest.h>
#include <string>
#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/hosts/tty/ttyStatus.h"

namespace {

const StatusItems sample = {
    {statusNormal, "D0-7 00000000  RTS 1  DTR 1"},
    {statusNormal, "timer 1.0000 ms  5000 ticks"},
    {statusWarning, "105 late"},
    {statusNormal, "ZOTREL_VCD out.vcd ok"},
    {statusFault, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost"},
};

TEST(TtyStatus, FaultsFirstThenWarningsThenTheRestInWholeItems) {
  struct Case { int columns; const char* want; };
  const Case cases[] = {
      {200, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost | 105 late | D0-7 00000000  RTS 1  DTR 1 | "
            "timer 1.0000 ms  5000 ticks | ZOTREL_VCD out.vcd ok"},
      {79, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost | 105 late"},   // the levels do not fit whole
      {20, "ZOTREL_SERIAL /dev/t"},                                 // a fault is cut, not left out
      {0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(joinStatusItems(sample, c.columns), c.want) << c.columns << " columns";
}

TEST(TtyStatus, AWarningIsCutANormalItemLeftOutAndNothingAfterIt) {
  StatusItems items = {{statusNormal, "D0-7 00000000  RTS 1  DTR 1"}, {statusWarning, "105 late"}};
  EXPECT_EQ(joinStatusItems(items, 14), "105 late");    // the levels do not fit whole: left out
  EXPECT_EQ(joinStatusItems(items, 5), "105 l");         // the warning is cut to what there is
  items = {{statusFault, "a"}, {statusNormal, "bbbb"}, {statusNormal, "c"}};
  EXPECT_EQ(joinStatusItems(items, 7), "a");                  // "bbbb" does not fit: no later item either
}

TEST(TtyStatus, RemoteClientsShowWhileListening) {
  struct Case { int clients; const char* want; };
  const Case cases[] = {{-1, ""}, {0, "scpi 0 clients"}, {1, "scpi 1 client"}, {8, "scpi 8 clients"}};
  for (const Case& c : cases) {
    setRemoteClientCount(c.clients);
    StatusItems items;
    addRemoteItems(items);
    EXPECT_EQ(joinStatusItems(items, 80), c.want) << c.clients;
    std::string line = ttyStatusText(200);
    if (c.clients < 0) EXPECT_EQ(line.find("scpi"), std::string::npos) << line;
    else EXPECT_NE(line.find(c.want), std::string::npos) << line;
  }
  setRemoteClientCount(-1);
}

TEST(TtyStatus, RefusedPeersShowOnceAnAllowListIsSet) {
  setRemoteClientCount(2);
  StatusItems items;
  addRemoteItems(items);
  EXPECT_EQ(joinStatusItems(items, 80), "scpi 2 clients") << "no list: no count";
  setRemoteRefusedCounting(true);
  items.clear();
  addRemoteItems(items);
  EXPECT_EQ(joinStatusItems(items, 80), "scpi 2 clients, 0 refused");
  for (int i = 0; i < 3; ++i) countRefusedPeer();
  items.clear();
  addRemoteItems(items);
  EXPECT_EQ(joinStatusItems(items, 80), "scpi 2 clients, 3 refused");
  setRemoteRefusedCounting(false);
  setRemoteClientCount(-1);
  items.clear();
  addRemoteItems(items);
  EXPECT_TRUE(items.empty());
}

TEST(TtyStatus, APanelLockedByAClientSaysSoFirst) {
  setRemoteClientCount(1);
  lockPanel(17);
  StatusItems items;
  addRemoteItems(items);
  EXPECT_EQ(joinStatusItems(items, 80), "remote lock | scpi 1 client");
  EXPECT_EQ(ttyStatusText(80).substr(0, 11), "remote lock") << "a warning: before the levels, however narrow";
  unlockPanel(17);
  items.clear();
  addRemoteItems(items);
  EXPECT_EQ(joinStatusItems(items, 80), "scpi 1 client");
  setRemoteClientCount(-1);
  resetPanelLock();
}

TEST(TtyStatus, TheRunStateOnceRunsAreInUse) {
  resetRuns();
  StatusItems items;
  addRunItems(items);
  EXPECT_TRUE(items.empty()) << "untouched: no run item";
  setTriggerSource(TriggerSource::bus);
  setBurstCount(3);
  initiateRun();
  addRunItems(items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "armed BUS");
  EXPECT_NE(ttyStatusText(200).find(" | armed BUS"), std::string::npos) << ttyStatusText(200);
  resetRuns();
}

// The items as ttyStatusText gathers them, with their compact forms: a run at /T1, late and
// lost ticks, a recording and a failing serial line, two clients, the levels, the lateness
const StatusItems running = {
    {statusNormal, "timer 1.0000 ms  123456 ticks  spin 100 us", "T 1.0000ms"},
    {statusWarning, "12 late"},
    {statusWarning, "3 lost ticks", "3 lost"},
    {statusNormal, "running 2 of 5"},
    {statusNormal, "ZOTREL_VCD /home/someone/recordings/out.vcd ok", "VCD ok"},
    {statusFault, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost", "SERIAL down, 7 lost"},
    {statusNormal, "scpi 2 clients"},
    {statusNormal, "D0-7 00000000  RTS 1  DTR 1", "D 00000000 RTS1 DTR1"},
    {statusNormal, "p99 3.2 us to port write", "p99 3.2us"},
};

TEST(TtyStatus, ANarrowLineTakesTheCompactFormsFromTheLastItemOn) {
  struct Case { int columns; const char* want; };
  const Case cases[] = {
      {250, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost | 12 late | 3 lost ticks | timer 1.0000 ms  123456 ticks  spin 100 us | "
            "running 2 of 5 | ZOTREL_VCD /home/someone/recordings/out.vcd ok | scpi 2 clients | "
            "D0-7 00000000  RTS 1  DTR 1 | p99 3.2 us to port write"},   // all whole: no item shortened
      {200, "ZOTREL_SERIAL /dev/ttyUSB0 down, 7 lost | 12 late | 3 lost ticks | timer 1.0000 ms  123456 ticks  spin 100 us | "
            "running 2 of 5 | VCD ok | scpi 2 clients | D 00000000 RTS1 DTR1 | p99 3.2us"},
      // 80 columns: the fault, the warnings, the period, the run and the recording; the levels after
      {79, "SERIAL down, 7 lost | 12 late | 3 lost | T 1.0000ms | running 2 of 5 | VCD ok"},
      {40, "SERIAL down, 7 lost | 12 late | 3 lost"},
      {25, "SERIAL down, 7 lost | 12 "},   // a warning cut rather than left out
  };
  for (const Case& c : cases) {
    std::string line = joinStatusItems(running, c.columns);
    EXPECT_EQ(line, c.want) << c.columns << " columns";
    EXPECT_LE(line.size(), size_t(c.columns));
  }
  StatusItems calm(running.begin(), running.end());   // nothing wrong: the levels fit at 80 too
  calm.erase(calm.begin() + 5);
  calm.erase(calm.begin() + 1, calm.begin() + 3);
  EXPECT_EQ(joinStatusItems(calm, 79), "T 1.0000ms | running 2 of 5 | VCD ok | scpi 2 clients | D 00000000 RTS1 DTR1");
}

// another part of the system adds its items by a row of statusSources: they come in its order
TEST(TtyStatus, TheSourcesInTheirOrderTheLevelsAfterTheRun) {
  ASSERT_GT(statusSourceCount, 0);
  int levels = -1, run = -1, timer = -1;
  for (int i = 0; i < statusSourceCount; ++i) {
    if (statusSources[i] == addLevelItems) levels = i;
    if (statusSources[i] == addRunItems) run = i;
    if (statusSources[i] == addTimerItems) timer = i;
  }
  ASSERT_GE(levels, 0);
  ASSERT_GE(run, 0);
  ASSERT_GE(timer, 0);
  EXPECT_LT(timer, run);
  EXPECT_LT(run, levels);
  resetRuns();
  setTriggerSource(TriggerSource::bus);
  initiateRun();
  std::string line = ttyStatusText(79);   // the run state before the levels
  EXPECT_NE(line.find("armed BUS | D0-7 "), std::string::npos) << "[" << line << "]";
  resetRuns();
}
}  // namespace
