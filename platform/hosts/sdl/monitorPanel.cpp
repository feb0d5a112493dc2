// The panel's top rows, as text only: monitorPanel.h. The monitor draws them.
#include "platform/hosts/sdl/monitorPanel.h"
#include <cinttypes>
#include <cstdio>

namespace {
constexpr uint32_t white = 0xFFFFFF, grey = 0x505050, yellow = 0xFFFF00, red = 0xFF0000, green = 0x00FF00;

// The text is cut at 63 characters. A form with a single conversion leaves b unused, so b may be
// omitted.
std::string format(const char* form, double a, double b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, form, a, b);
  return text;
}

// Shared by the timer rows with and without a notice. One late or lost tick is enough to turn the
// whole left item yellow.
void lateLost(const PanelFigures& f, PanelRow& row) {
  row.left = "late " + shortCount(f.late) + " lost " + shortCount(f.lost) + " of " + shortCount(f.ticks);
  row.leftRgb = f.late || f.lost ? yellow : white;
}
}  // namespace

std::string shortCount(uint64_t n) {
  if (n < 100000) return std::to_string(n);
  static const char units[] = "kMGTPE";
  double value = double(n);
  // From 100000 up the loop below runs at least once, so unit is a valid index afterwards. It
  // divides from 999.5, not 1000, because %.0f would round that up to four digits: 999500 becomes
  // 0.9995 with unit M and shows as 1.0M.
  int unit = -1;
  while (value >= 999.5 && unit < 5) value /= 1000, ++unit;
  // 99.95 and above would print as 100.0 with one decimal, a character too many, so the decimal
  // goes: 12345678 gives 12.3M, 100000 gives 100k.
  return format(value < 99.95 ? "%.1f" : "%.0f", value) + units[unit];
}

std::string shortMicroseconds(double us) {
  // The limits sit where one decimal would round up to 1000.0, so 999.95 us already shows as 1.0
  // ms.
  if (us < 999.95) return format("%.1f us", us);
  if (us < 999'950) return format("%.1f ms", us / 1000);
  return format("%.1f s", us / 1e6);
}

void panelTopRows(const PanelFigures& f, int columns, PanelRow (&rows)[panelRows]) {
  for (PanelRow& row : rows) row = PanelRow{};
  int first = 0;   // the first row the figures take
  if (!f.notice.empty()) {
    const size_t width = size_t(columns);
    rows[0] = {f.notice.substr(0, width), "", red, 0};
    // substr throws when its start lies past the end, hence the size test. Whatever exceeds two
    // rows is dropped.
    rows[1] = {f.notice.size() > width ? f.notice.substr(width, width) : "", "", red, 0};
    first = 2;
    if (f.mode == PanelMode::timer) {
      rows[2] = {"timer " + format("%.4f ms", f.periodMs), "", white, 0};
      lateLost(f, rows[3]);
    } else if (f.mode == PanelMode::loop) {
      // A negative rate means not measured yet and must not reach the unsigned conversion, so it
      // shows as 0.
      rows[2] = {"loop " + shortCount(uint64_t(f.ticksPerSecond > 0 ? f.ticksPerSecond : 0)) + " ticks/s", "", white, 0};
    }
  } else if (f.mode == PanelMode::timer) {
    rows[0] = {"timer " + format("%.4f ms", f.periodMs), "spin " + shortCount(f.marginUs) + " us", white, white};
    rows[1] = {f.ticksPerSecond >= 0 ? format("%.1f ticks/s", f.ticksPerSecond) : "- ticks/s", "", white, 0};
    lateLost(f, rows[2]);
    rows[3] = {"p99 " + shortMicroseconds(f.p99Us) + " to port", "", white, 0};
  } else if (f.mode == PanelMode::loop) {
    rows[0] = {"software loop", "", white, 0};
    rows[1] = {format("%.0f ticks/s", f.ticksPerSecond), "", white, 0};
    rows[2] = {shortCount(f.ticks) + " ticks", "", white, 0};
  } else {
    rows[0] = {"timer off: loop mode", "", grey, 0};
  }
  // the remote's items right of the figures: the clients (or the lock) on the row below the
  // timer's period, how many were refused below that
  int clientsRow = first == 0 && f.mode == PanelMode::timer ? 1 : first;
  // The lock takes the place of the client count. The row is 1 for the timer without a notice, 2
  // under a notice, otherwise 0.
  if (f.locked) rows[clientsRow].right = "remote lock", rows[clientsRow].rightRgb = yellow;
  else if (f.clients >= 0)
    rows[clientsRow].right = "scpi " + shortCount(uint64_t(f.clients)) + (f.clients == 1 ? " client" : " clients"),
    rows[clientsRow].rightRgb = f.clients ? green : grey;
  if (f.refused >= 0 && clientsRow + 1 < panelRows) {
    // Timer mode without a notice skips row 2, which leaves the late and lost figures its full
    // width.
    PanelRow& row = rows[f.mode == PanelMode::timer && first == 0 ? 3 : clientsRow + 1];
    row.right = shortCount(uint64_t(f.refused)) + " refused";
    row.rightRgb = f.refused ? yellow : grey;
  }
}

// The right item is served first and the left gets what remains, less one blank. In 20 columns,
// "1000.0 ticks/s" beside "scpi 2 clients" has room for 5 characters and shows as "1000. scpi 2
// clients".
std::string panelRowText(const PanelRow& row, int columns) {
  std::string right = row.right.substr(0, size_t(columns));
  int room = right.empty() ? columns : columns - int(right.size()) - 1;
  // room is -1 when the right item fills every column; the left item then vanishes.
  std::string line = row.left.substr(0, size_t(room > 0 ? room : 0));
  if (right.empty()) return line;
  line.resize(size_t(columns) - right.size(), ' ');
  return line + right;
}
