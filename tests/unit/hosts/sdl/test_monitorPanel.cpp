// The monitor panel's top rows at their widest: every item whole and apart from its neighbour
// (a blank at least between them), in every mode, with a notice or without, the remote's
// items present or not; at absurd values a row cuts its left item and never writes one item
// over the other.
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "platform/control/remote.h"
#include "platform/hosts/sdl/monitorPanel.h"

namespace {
constexpr int columns = 37;   // the panel right of the traces: (640 - 340) / 8

PanelFigures widest(PanelMode mode) {
  PanelFigures f;
  f.mode = mode;
  f.periodMs = 26.6667;              // counter 0 at 65535 on 2.4576 MHz
  f.marginUs = 13333;                // half the period
  f.late = f.lost = f.ticks = 987654321;
  f.ticksPerSecond = mode == PanelMode::loop ? 19'700'000 : 10000.0;
  f.p99Us = 999'000;
  f.clients = remoteClientSlots;
  f.refused = 987654321;
  return f;
}

void expectApart(const PanelRow& row, const std::string& what) {
  std::string shown = panelRowText(row, columns);
  EXPECT_LE(shown.size(), size_t(columns)) << what;
  if (row.right.empty()) {
    EXPECT_EQ(shown, row.left) << what << ": cut";
    return;
  }
  ASSERT_EQ(shown.size(), size_t(columns)) << what;
  EXPECT_EQ(shown.substr(shown.size() - row.right.size()), row.right) << what;
  EXPECT_EQ(shown.substr(0, row.left.size()), row.left) << what << ": the left item cut";
  EXPECT_LT(row.left.size(), shown.size() - row.right.size()) << what << ": no blank between '" << shown << "'";
}

TEST(MonitorPanel, EveryItemWholeAndApartAtTheWidestValues) {
  for (PanelMode mode : {PanelMode::off, PanelMode::timer, PanelMode::loop})
    for (bool notice : {false, true})
      for (int remote = 0; remote < 4; ++remote) {   // none, clients, clients and refused, the lock
        PanelFigures f = widest(mode);
        if (notice) f.notice = std::string(2 * columns, 'N');
        if (remote == 0) f.clients = f.refused = -1;
        if (remote == 1) f.refused = -1;
        f.locked = remote == 3;
        PanelRow rows[panelRows];
        panelTopRows(f, columns, rows);
        bool clientsShown = false, refusedShown = false;
        for (int i = 0; i < panelRows; ++i) {
          std::string what = "mode " + std::to_string(int(mode)) + (notice ? " notice" : "") + " remote " +
                             std::to_string(remote) + " row " + std::to_string(i);
          clientsShown |= rows[i].right == "scpi 16 clients" || rows[i].right == "remote lock";
          refusedShown |= rows[i].right == "988M refused";
          if (notice && i == 3 && !rows[i].right.empty()) {   // late, lost and the refused below a notice: the left cut
            EXPECT_EQ(panelRowText(rows[i], columns).substr(columns - rows[i].right.size()), rows[i].right);
            continue;
          }
          expectApart(rows[i], what);
        }
        EXPECT_EQ(clientsShown, remote != 0) << int(mode) << notice << remote;
        EXPECT_EQ(refusedShown, remote == 2 || remote == 3) << int(mode) << notice << remote;
      }
}

// the window at /T10 with SCPI on drew "spin 100pus0 clients": the two items apart now
TEST(MonitorPanel, TheSpinAndTheClientsApart) {
  PanelFigures f;
  f.mode = PanelMode::timer;
  f.periodMs = 10, f.marginUs = 100, f.ticksPerSecond = 100, f.clients = 0;
  PanelRow rows[panelRows];
  panelTopRows(f, columns, rows);
  std::string all;
  for (const PanelRow& row : rows) all += panelRowText(row, columns) + "\n";
  EXPECT_NE(all.find("timer 10.0000 ms"), std::string::npos) << all;
  EXPECT_NE(all.find("spin 100 us"), std::string::npos) << all;
  EXPECT_NE(all.find("scpi 0 clients"), std::string::npos) << all;
  EXPECT_NE(all.find("100.0 ticks/s"), std::string::npos) << all;
}

TEST(MonitorPanel, ARowTooLongCutsItsLeftItem) {
  PanelRow row{std::string(60, 'L'), "scpi 16 clients", 0, 0};
  std::string shown = panelRowText(row, columns);
  EXPECT_EQ(shown, std::string(columns - 16, 'L') + " scpi 16 clients");
  row.right = std::string(50, 'R');   // wider than the panel: the right item alone, cut
  EXPECT_EQ(panelRowText(row, columns), std::string(columns, 'R'));
}

TEST(MonitorPanel, ShortForms) {
  const std::pair<uint64_t, const char*> counts[] = {
      {0, "0"},          {99999, "99999"},   {100000, "100k"},  {123456, "123k"},     {999499, "999k"},
      {999500, "1.0M"},  {12345678, "12.3M"}, {987654321, "988M"}, {UINT64_MAX, "18.4E"},
  };
  for (auto [n, text] : counts) EXPECT_EQ(shortCount(n), text) << n;
  for (uint64_t n = 1; n && n < UINT64_MAX / 3; n = n * 3 + 1) EXPECT_LE(shortCount(n).size(), 5u) << n;
  EXPECT_EQ(shortMicroseconds(12.34), "12.3 us");
  EXPECT_EQ(shortMicroseconds(1234.5), "1.2 ms");
  EXPECT_EQ(shortMicroseconds(999'000), "999.0 ms");
  EXPECT_EQ(shortMicroseconds(12'345'678), "12.3 s");
}
}  // namespace
