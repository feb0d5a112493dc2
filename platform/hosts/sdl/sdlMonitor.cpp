// Traces are kept as time columns: each remembers the level at its end and which lines
// changed in it once, or more than once. A line that changed once is drawn as an edge, so a
// pulse wider than a column shows as itself; one that changed more often is drawn as a band
// between its levels: pulses too narrow to draw, but never missing.
#include "platform/hosts/sdl/sdlMonitor.h"
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include "platform/control/loopRate.h"
#include "platform/control/notice.h"
#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/control/runControl.h"
#include "platform/hosts/lines/lineRing.h"
#include "platform/hosts/sdl/monitorPanel.h"
#include "platform/machine/lines.h"
#include "platform/machine/timing.h"

namespace {
constexpr uint64_t binNs      = monitorColumnNs;
constexpr int      binCount   = monitorColumns;
constexpr int      columnsPerSecond = int(1'000'000'000 / binNs);
constexpr uint64_t redrawNs   = 100'000'000;  //10 pictures a second at most
constexpr int      traceX     = monitorTraceX;
constexpr int      rowTop     = 5;
constexpr int      rowHeight  = 13;
constexpr int      labelRow   = 3;            //glyph rows 3..14 hold capitals and digits
constexpr int      axisY      = rowTop + monitorLines * rowHeight + 2;
constexpr int      panelX     = traceX + binCount + 12;
constexpr int      panelChars = (monitorWidth - panelX) / monitorCharWidth;

constexpr uint32_t white = 0xFFFFFF, grey = 0x505050, dark = 0x202020;
constexpr uint32_t cyan = 0x00FFFF, yellow = 0xFFFF00, red = 0xFF0000, green = 0x00FF00;
constexpr uint32_t dimCyan = 0x007878, dimYellow = 0x787800;

struct Bin {
  uint8_t last;     //levels at the column's end (so far)
  uint8_t once;     //lines that changed in it
  uint8_t twice;    //lines that changed in it more than once
};

Bin      bins[binCount];
bool     anyChange = false;
uint64_t firstBin = 0, newestBin = 0;
uint8_t  lastBits = 0;
uint64_t lastDrawNs = 0;
bool     drawnOnce = false;
uint64_t rateNs = 0, rateTicks = 0;   //where the ticks-per-second figure was last taken
double   ticksPerSecond = -1;

// the window's share of the line changes: the writers of the latches push, the main flow takes
struct MonitorTap : LineSink {
  LineRing ring{1u << 16};
  const char* name() const override { return "monitor"; }
  // timer thread: (and the main flow, one at a time) one push, never a wait
  void change(uint64_t ns, LineLevels, LineLevels now) override { ring.push(LineChange{ns, now}); }
};
MonitorTap tap;
bool listening = false;

void advanceTo(uint64_t bin) {
  if (bin <= newestBin) return;
  uint64_t from = bin - newestBin > binCount ? bin - binCount : newestBin + 1;
  for (uint64_t b = from; b <= bin; ++b) bins[b % binCount] = Bin{lastBits, 0, 0};  //held their level
  newestBin = bin;
}

void drawAxis(PixelBuffer& buf) {
  for (int s = 1; s * columnsPerSecond < binCount; ++s)  //a dotted line a second
    for (int y = rowTop; y < rowTop + monitorLines * rowHeight; y += 3)
      fillRect(buf, traceX + binCount - s * columnsPerSecond, y, 1, 1, grey);
  fillRect(buf, traceX, axisY - 1, binCount, 1, grey);
  for (int s = 0; s * columnsPerSecond <= binCount; ++s) {
    char label[8];
    std::snprintf(label, sizeof label, s ? "-%ds" : "now", s);
    int x = traceX + binCount - s * columnsPerSecond;
    fillRect(buf, x - (s ? 0 : 1), axisY - 1, 1, 3, white);
    int width = int(std::strlen(label)) * monitorCharWidth;
    drawText(buf, s ? x - width / 2 : x - width + 4, axisY + 1, label, white, labelRow, 12);
  }
  drawText(buf, traceX + 20, axisY + 1, "10ms/px", grey, labelRow, 12);   //between the -3s and -2s labels
}

void drawTraces(PixelBuffer& buf, uint64_t nowBin) {
  static const char* const labels[monitorLines] = {"D0", "D1", "D2", "D3", "D4", "RTS", "DTR"};
  for (int line = 0; line < monitorLines; ++line) {
    int top = rowTop + line * rowHeight, highY = top + 1, lowY = top + 10;
    uint32_t colour = line < 5 ? cyan : yellow, band = line < 5 ? dimCyan : dimYellow;
    drawText(buf, 2, top, labels[line], white, labelRow, rowHeight - 1);
    fillRect(buf, traceX, lowY + 1, binCount, 1, dark);
    for (int col = 0; col < binCount; ++col) {
      uint64_t bin = nowBin + col + 1 - binCount;
      if (nowBin + col + 1 < uint64_t(binCount) || !anyChange || bin < firstBin) continue;
      Bin b = bin <= newestBin ? bins[bin % binCount] : Bin{lastBits, 0, 0};
      int x = traceX + col;
      if (b.twice >> line & 1) {   //pulses narrower than the column: a band between the levels
        fillRect(buf, x, highY, 1, lowY - highY + 1, band);
        fillRect(buf, x, highY, 1, 1, colour);
        fillRect(buf, x, lowY, 1, 1, colour);
      } else if (b.once >> line & 1) {
        fillRect(buf, x, highY, 1, lowY - highY + 1, colour);
      } else {
        fillRect(buf, x, b.last >> line & 1 ? highY : lowY, 1, 1, colour);
      }
    }
  }
}

// "ZOTREL_VCD /a/long/path/out.vcd" in room characters: the variable and the end of the device
void shortName(char* out, size_t size, const char* name, int room) {
  int length = int(std::strlen(name));
  const char* blank = std::strchr(name, ' ');
  int head = blank ? int(blank - name) + 1 : 0;
  if (length <= room || head + 3 >= room) {
    std::snprintf(out, size, "%.*s", room, name);
    return;
  }
  std::snprintf(out, size, "%.*s..%s", head, name, name + length - (room - head - 2));
}

void panelLine(PixelBuffer& buf, int line, const char* text, uint32_t rgb, int column = 0) {
  char clipped[96];
  std::snprintf(clipped, sizeof clipped, "%.*s", panelChars - column, text);
  drawText(buf, panelX + column * monitorCharWidth, line * 16, clipped, rgb);
}

bool sinkFailing(LineSink* sink) {
  return sink->failures() || sink->stopped() || std::strcmp(sink->state(), "ok") != 0;
}

// the figures and the remote's items: monitorPanel.cpp lays them out
void drawPanel(PixelBuffer& buf, uint64_t ns) {
  char text[96];
  PanelFigures f;
  f.notice = latestNotice();
  TimerFigures t = timerFigures();
  if (t.running && t.periodDen) {
    f.mode = PanelMode::timer;
    f.periodMs = 1000.0 * double(t.periodNum) / double(t.periodDen);
    f.marginUs = t.marginNs / 1000, f.late = t.lateTicks, f.lost = t.lostTicks, f.ticks = t.ticks;
    f.p99Us = t.p99Ns / 1000.0;
    if (!f.notice.empty() || rateNs == 0 || t.ticks < rateTicks) {
      rateNs = ns, rateTicks = t.ticks, ticksPerSecond = f.notice.empty() ? ticksPerSecond : -1;
    } else if (ns - rateNs >= 1'000'000'000) {
      ticksPerSecond = double(t.ticks - rateTicks) * 1e9 / double(ns - rateNs);
      rateNs = ns, rateTicks = t.ticks;
    }
    f.ticksPerSecond = ticksPerSecond;
  } else if (LoopFigures loop = loopFigures(); loop.running) {
    rateNs = 0, ticksPerSecond = -1;
    f.mode = PanelMode::loop;
    f.ticksPerSecond = loop.ticksPerSecond, f.ticks = loop.ticks;
  } else {
    rateNs = 0, ticksPerSecond = -1;
  }
  f.clients = remoteClientCount();
  f.locked = f.clients >= 0 && panelLocked();   // the keys that change the table do nothing
  f.refused = remoteRefusedPeers();             // ZOTREL_ALLOW is set: how many it kept out
  PanelRow rows[panelRows];
  panelTopRows(f, panelChars, rows);
  for (int i = 0; i < panelRows; ++i) {
    std::string shown = panelRowText(rows[i], panelChars);
    size_t leftEnd = rows[i].right.empty() ? shown.size() : shown.size() - std::min(shown.size(), rows[i].right.size());
    panelLine(buf, i, shown.substr(0, leftEnd).c_str(), rows[i].leftRgb);
    if (!rows[i].right.empty()) panelLine(buf, i, shown.c_str() + leftEnd, rows[i].rightRgb, int(leftEnd));
  }
  constexpr int firstSinkLine = 4, stateChars = 10, runLine = 6;
  char run[48];
  bool runs = runStatusText(run, sizeof run) > 0;  //in use: the last line tells the run state
  if (runs) panelLine(buf, runLine, run, std::strncmp(run, "running", 7) == 0 ? green : yellow);
  const int sinkLines = runs ? 2 : 3;
  LineSink* ordered[8];  //those that fail first: the panel has room for a few
  int sinks = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < lineSinkCount() && sinks < 8; ++i)
      if (LineSink* sink = lineSink(i); sink && sinkFailing(sink) == (pass == 0)) ordered[sinks++] = sink;
  if (sinks == 0) panelLine(buf, firstSinkLine, "no output lines", grey);
  int shown = sinks > sinkLines ? sinkLines - 1 : sinks;
  for (int i = 0; i < shown; ++i) {
    LineSink* sink = ordered[i];
    shortName(text, sizeof text, sink->name(), panelChars - stateChars - 1);
    panelLine(buf, firstSinkLine + i, text, white);
    uint64_t lost = sink->failures();
    if (lost) std::snprintf(text, sizeof text, "%.4s %" PRIu64, sink->state(), lost);
    else std::snprintf(text, sizeof text, "%.10s", sink->state());
    panelLine(buf, firstSinkLine + i, text, sinkFailing(sink) ? red : green, panelChars - stateChars);
  }
  if (sinks > shown) {
    int failing = 0;
    for (int i = shown; i < sinks; ++i)
      if (sinkFailing(ordered[i])) ++failing;
    std::snprintf(text, sizeof text, "+%d more, %d failing", sinks - shown, failing);
    panelLine(buf, firstSinkLine + shown, text, failing ? red : grey);
  }
}

}  // namespace

uint8_t monitorBits(LineLevels levels) {
  uint8_t bits = levels.printer & 0x1F;
  if (levels.rts()) bits |= 0x20;
  if (levels.dtr()) bits |= 0x40;
  return bits;
}

void monitorReset() {
  anyChange = false;
  firstBin = newestBin = 0;
  lastBits = 0;
  drawnOnce = false;
  rateNs = 0;
  ticksPerSecond = -1;
  LineChange c;
  while (tap.ring.pop(c)) {}
}

void monitorListen(bool on) {
  if (on == listening) return;
  listening = on;
  setLineTap(on ? &tap : nullptr);
  if (!on) return;
  LineLevels levels = lineLevels();   //where the traces start
  monitorChange(machineNs(), monitorBits(levels));
}

void monitorChange(uint64_t ns, uint8_t bits) {
  uint64_t bin = ns / binNs;
  if (!anyChange) {
    anyChange = true;
    firstBin = newestBin = bin;
    lastBits = bits;
    bins[bin % binCount] = Bin{bits, 0, 0};
    return;
  }
  if (bin < newestBin) bin = newestBin;  //the clock never goes back; a late one joins the newest column
  advanceTo(bin);
  Bin& b = bins[bin % binCount];
  uint8_t changed = uint8_t(bits ^ lastBits);
  b.twice |= uint8_t(b.once & changed);
  b.once |= changed;
  b.last = bits;
  lastBits = bits;
}

bool monitorTakeChanges() {
  LineChange c;
  bool any = false;
  while (tap.ring.pop(c)) {
    monitorChange(c.ns, monitorBits(c.levels));
    any = true;
  }
  return any;
}

bool monitorDue(uint64_t ns) { return !drawnOnce || ns - lastDrawNs >= redrawNs; }
uint64_t monitorDueAt() { return drawnOnce ? lastDrawNs + redrawNs : 0; }

// drawn aside, then compared with what the buffer holds: a picture that is the same is not shown again
bool monitorDraw(PixelBuffer& buf, uint64_t ns) {
  static uint32_t drawn[monitorWidth * monitorHeight];
  lastDrawNs = ns;
  int width = buf.width < monitorWidth ? buf.width : monitorWidth, height = buf.height < monitorHeight ? buf.height : monitorHeight;
  PixelBuffer aside{drawn, width, height, width};
  fillRect(aside, 0, 0, width, height, 0);
  fillRect(aside, 0, 0, width, 1, grey);
  drawAxis(aside);
  drawTraces(aside, ns / binNs);
  drawPanel(aside, ns);
  bool changed = !drawnOnce;
  for (int row = 0; row < height; ++row) {
    uint32_t* out = buf.pixels + row * buf.stride;
    const uint32_t* in = drawn + row * width;
    if (std::memcmp(out, in, sizeof(uint32_t) * size_t(width)) == 0) continue;
    std::memcpy(out, in, sizeof(uint32_t) * size_t(width));
    changed = true;
  }
  drawnOnce = true;
  return changed;
}
