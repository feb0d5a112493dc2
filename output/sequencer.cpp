// The pulse sequencer. ch1 drives D0 (inverse D2) and RTS, ch2 drives D1 (inverse D3) and DTR;
// D4 turns over at every cycle start. The levels live in the printer latch, read back each tick.
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/dos/ports.h"

std::atomic<int16_t> channelState[2];
int16_t  phaseIndex[2];
int32_t  phaseCounter[2];
uint8_t  printerByte;
uint8_t  serialCommandByte;
std::atomic<int16_t> outputEnabled{0};

namespace {
constexpr int     printerPort = 0x40;
constexpr int     commandPort = 0x32;
constexpr uint8_t alwaysSet = 0xE0;           //D5..D7 carry no signal and stay high
constexpr uint8_t cycleBit = 0x10;            //D4
constexpr uint8_t levelBit[2] = {0x01, 0x02}; //D0 ch1, D1 ch2
constexpr uint8_t inverseBit[2] = {0x04, 0x08};
constexpr uint8_t commandIdle = 0x05;         //8251: TxEN and RxE, DTR and RTS low
constexpr uint8_t commandRts = 0x20;
constexpr uint8_t commandDtr = 0x02;

inline int32_t multiplier() { return int32_t(clockMultiplier.load(std::memory_order_relaxed)) + 1; }

inline void setLevel(int c, bool on) {
  if (on) printerByte = uint8_t(printerByte | levelBit[c]);
  else printerByte = uint8_t(printerByte & ~levelBit[c]);
}

//Start phase 1..139 of a channel: level and count; false at a REPT mark, the level kept.
inline bool startPhase(int c, int index, int32_t m) {
  int16_t held = PatternTable[index][c].load(std::memory_order_relaxed);
  if (held < 0) return false;
  setLevel(c, index & 1);
  phaseCounter[c] = (int32_t(held) + 1) * m;
  return true;
}

//A running channel only ever goes idle here: it never stores 1 over a reset from the editor.
inline void advance(int c) {
  if (--phaseCounter[c] != 0) return;
  int index = ++phaseIndex[c];
  //past entry 139 the sequence ends as at a mark; entry 140 is never read
  if (index >= entryCount || !startPhase(c, index, multiplier())) channelState[c].store(0, std::memory_order_relaxed);
}

inline void startCycle(int c, int32_t m) {
  phaseIndex[c] = 0;
  int16_t delay = PatternTable[0][c].load(std::memory_order_relaxed);
  bool running;
  if (delay != 0) {
    setLevel(c, false);
    phaseCounter[c] = int32_t(delay) * m;
    running = true;
  } else {
    phaseIndex[c] = 1;
    running = startPhase(c, 1, m);
  }
  channelState[c].store(running ? 1 : 0, std::memory_order_relaxed);
}
}  // namespace

void sequencerTick(int16_t reset) {
  if (reset != 0 || outputEnabled.load(std::memory_order_relaxed) == 0) {
    channelState[0].store(0, std::memory_order_relaxed);
    channelState[1].store(0, std::memory_order_relaxed);
    return;
  }

  printerByte = uint8_t(inportb(printerPort) | alwaysSet);

  for (int c = 0; c < 2; ++c)
    if (channelState[c].load(std::memory_order_relaxed) == 1) advance(c);

  if (channelState[0].load(std::memory_order_relaxed) == 0 && channelState[1].load(std::memory_order_relaxed) == 0) {
    printerByte ^= cycleBit;
    int32_t m = multiplier();
    startCycle(0, m);
    startCycle(1, m);
  }

  serialCommandByte = commandIdle;
  for (int c = 0; c < 2; ++c) {
    if (printerByte & levelBit[c]) {
      printerByte = uint8_t(printerByte & ~inverseBit[c]);
      serialCommandByte = uint8_t(serialCommandByte | (c == 0 ? commandRts : commandDtr));
    } else {
      printerByte = uint8_t(printerByte | inverseBit[c]);
    }
  }

  outportb(printerPort, printerByte);
  outportb(commandPort, serialCommandByte);
}

void resetSequencer() {
  for (int c = 0; c < 2; ++c) {
    channelState[c].store(0);
    phaseIndex[c] = 0;
    phaseCounter[c] = 0;
  }
  printerByte = 0;
  serialCommandByte = 0;
  outputEnabled.store(0);
}
