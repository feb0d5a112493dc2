// Traces are kept as time bins: each bin remembers whether a line was seen high, seen low,
// and its last level, so a pulse shorter than a bin still shows as an edge.
#include "platform/hosts/sdl/sdlMonitor.h"
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include "platform/lines.h"
#include "platform/runControl.h"
#include "platform/timing.h"

namespace {
constexpr uint64_t binNs      = 10'000'000;   //10 ms a column
constexpr int      binCount   = 300;          //3 s of history
constexpr uint64_t redrawNs   = 50'000'000;   //20 pictures a second at most
constexpr int      traceX     = 28;
constexpr int      rowTop     = 5;
constexpr int      rowHeight  = 13;
constexpr int      labelRow   = 3;            //glyph rows 3..14 hold capitals and digits
constexpr int      panelX     = traceX + binCount + 12;
constexpr int      panelChars = (monitorWidth - panelX) / monitorCharWidth;

constexpr uint32_t white = 0xFFFFFF, grey = 0x505050, dark = 0x202020;
constexpr uint32_t cyan = 0x00FFFF, yellow = 0xFFFF00, red = 0xFF0000, green = 0x00FF00;

struct Bin {
  uint8_t high, low, last;   //lines seen high, seen low, level at the last look
};

Bin      bins[binCount];
bool     anySample = false;
uint64_t firstBin = 0, newestBin = 0;
uint8_t  lastBits = 0;
uint64_t lastDrawNs = 0;
bool     drawnOnce = false;
uint64_t pictureHash = 0;
uint64_t rateNs = 0, rateTicks = 0;   //where the ticks-per-second figure was last taken
double   ticksPerSecond = -1;

void advanceTo(uint64_t bin) {
  if (bin <= newestBin) return;
  uint64_t from = bin - newestBin > binCount ? bin - binCount : newestBin + 1;
  for (uint64_t b = from; b < bin; ++b)  //no look in these: the lines held their level
    bins[b % binCount] = Bin{lastBits, uint8_t(~lastBits), lastBits};
  bins[bin % binCount] = Bin{0, 0, lastBits};
  newestBin = bin;
}

void drawTraces(PixelBuffer& buf, uint64_t nowBin) {
  static const char* const labels[monitorLines] = {"D0", "D1", "D2", "D3", "D4", "RTS", "DTR"};
  for (int s = 1; s * 100 < binCount; ++s)  //a dotted line a second
    for (int y = rowTop; y < rowTop + monitorLines * rowHeight; y += 3)
      fillRect(buf, traceX + binCount - s * 100, y, 1, 1, grey);
  for (int line = 0; line < monitorLines; ++line) {
    int top = rowTop + line * rowHeight, highY = top + 1, lowY = top + 10;
    uint32_t colour = line < 5 ? cyan : yellow;
    drawText(buf, 2, top, labels[line], white, labelRow, rowHeight - 1);
    fillRect(buf, traceX, lowY + 1, binCount, 1, dark);
    int prev = -1;  //level of the column before: -1 none, 0 low, 1 high
    for (int col = 0; col < binCount; ++col) {
      uint64_t bin = nowBin + col + 1 - binCount;
      if (nowBin + col + 1 < uint64_t(binCount) || !anySample || bin < firstBin) continue;
      Bin b = bin <= newestBin ? bins[bin % binCount] : Bin{lastBits, uint8_t(~lastBits), lastBits};
      bool high = b.high >> line & 1, low = b.low >> line & 1;
      int x = traceX + col;
      bool edge = (high && low) || (prev == 0 && high) || (prev == 1 && low);
      if (edge) fillRect(buf, x, highY, 1, lowY - highY + 1, colour);
      else fillRect(buf, x, high ? highY : lowY, 1, 1, colour);
      prev = b.last >> line & 1;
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

void drawPanel(PixelBuffer& buf, uint64_t ns) {
  char text[96];
  TimerFigures t = timerFigures();
  if (t.running && t.periodDen) {
    std::snprintf(text, sizeof text, "timer %.4f ms", 1000.0 * double(t.periodNum) / double(t.periodDen));
    panelLine(buf, 0, text, white);
    if (rateNs == 0 || t.ticks < rateTicks) {
      rateNs = ns, rateTicks = t.ticks;
    } else if (ns - rateNs >= 1'000'000'000) {
      ticksPerSecond = double(t.ticks - rateTicks) * 1e9 / double(ns - rateNs);
      rateNs = ns, rateTicks = t.ticks;
    }
    if (ticksPerSecond >= 0) std::snprintf(text, sizeof text, "%.1f ticks/s", ticksPerSecond);
    else std::snprintf(text, sizeof text, "- ticks/s");
    panelLine(buf, 1, text, white);
    std::snprintf(text, sizeof text, "late %" PRIu64 " of %" PRIu64, t.lateTicks, t.ticks);
    panelLine(buf, 2, text, t.lateTicks ? yellow : white);
    std::snprintf(text, sizeof text, "p99 lateness %.1f us", t.p99Ns / 1000.0);
    panelLine(buf, 3, text, white);
  } else {
    rateNs = 0, ticksPerSecond = -1;
    panelLine(buf, 0, "timer off: loop mode", grey);
  }
  constexpr int firstSinkLine = 4, stateChars = 10, runLine = 5;
  char run[48];
  bool runs = runStatusText(run, sizeof run) > 0;  //in use: the last line tells the run state
  if (runs) panelLine(buf, runLine, run, std::strncmp(run, "running", 7) == 0 ? green : yellow);
  const int sinkLines = runs ? 1 : 2;
  int sinks = lineSinkCount();
  if (sinks == 0) panelLine(buf, firstSinkLine, "no output lines", grey);
  int shown = sinks > sinkLines ? sinkLines - 1 : sinks;
  for (int i = 0; i < shown; ++i) {
    LineSink* sink = lineSink(i);
    if (!sink) continue;
    shortName(text, sizeof text, sink->name(), panelChars - stateChars - 1);
    panelLine(buf, firstSinkLine + i, text, white);
    uint64_t lost = sink->failures();
    if (lost) std::snprintf(text, sizeof text, "%.4s %" PRIu64, sink->state(), lost);
    else std::snprintf(text, sizeof text, "%.10s", sink->state());
    bool ok = !lost && std::strcmp(sink->state(), "ok") == 0;
    panelLine(buf, firstSinkLine + i, text, ok ? green : red, panelChars - stateChars);
  }
  if (sinks > shown) {
    int failing = 0;
    for (int i = shown; i < sinks; ++i)
      if (LineSink* sink = lineSink(i); sink && (sink->failures() || std::strcmp(sink->state(), "ok") != 0)) ++failing;
    std::snprintf(text, sizeof text, "+%d more, %d failing", sinks - shown, failing);
    panelLine(buf, firstSinkLine + shown, text, failing ? red : grey);
  }
}

uint64_t hashPixels(const PixelBuffer& buf) {
  uint64_t h = 1469598103934665603u;
  for (int row = 0; row < buf.height; ++row)
    for (int col = 0; col < buf.width; ++col) h = (h ^ buf.pixels[row * buf.stride + col]) * 1099511628211u;
  return h;
}
}  // namespace

uint8_t monitorBits(LineLevels levels) {
  uint8_t bits = levels.printer & 0x1F;
  if (levels.rts()) bits |= 0x20;
  if (levels.dtr()) bits |= 0x40;
  return bits;
}

void monitorReset() {
  anySample = false;
  firstBin = newestBin = 0;
  lastBits = 0;
  drawnOnce = false;
  rateNs = 0;
  ticksPerSecond = -1;
}

void monitorSample(uint64_t ns, uint8_t bits) {
  uint64_t bin = ns / binNs;
  if (!anySample) {
    anySample = true;
    firstBin = newestBin = bin;
    bins[bin % binCount] = Bin{0, 0, bits};
  } else if (bin < newestBin) {
    return;  //the clock never goes back; a look from before is dropped
  }
  lastBits = bits;
  advanceTo(bin);
  Bin& b = bins[bin % binCount];
  b.high |= bits;
  b.low |= uint8_t(~bits);
  b.last = bits;
}

void monitorSampleNow() {
  monitorSample(machineNs(), monitorBits(lineLevels()));
}

bool monitorDue(uint64_t ns) { return !drawnOnce || ns - lastDrawNs >= redrawNs; }

bool monitorDraw(PixelBuffer& buf, uint64_t ns) {
  lastDrawNs = ns;
  fillRect(buf, 0, 0, buf.width, buf.height, 0);
  fillRect(buf, 0, 0, buf.width, 1, grey);
  drawTraces(buf, ns / binNs);
  drawPanel(buf, ns);
  uint64_t h = hashPixels(buf);
  bool changed = !drawnOnce || h != pictureHash;
  pictureHash = h;
  drawnOnce = true;
  return changed;
}
