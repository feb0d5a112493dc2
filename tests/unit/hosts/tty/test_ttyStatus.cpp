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

}  // namespace
