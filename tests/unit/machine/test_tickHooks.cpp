// The machine's tick hooks, as the board puts a gate on them: each tick path (IRQ 0 delivery,
// the software-loop pass) asks the gate before the tick and tells it after, and every write of
// a line port goes through the filter; unset, the machine runs every tick and takes every
// write as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "platform/dos/ports.h"
#include "platform/dos/tickGate.h"
#include "platform/dos/vectors.h"
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/machine.h"
#include "platform/machine/tickHooks.h"

namespace {

std::vector<std::string> journal;
bool letThrough = true;

void note(const char* what, int port = -1, int value = -1) {
  char text[32];
  if (port < 0) std::snprintf(text, sizeof text, "%s", what);
  else std::snprintf(text, sizeof text, "%s %02X=%02X", what, port, value);
  journal.push_back(text);
}

bool begin() {
  note("begin");
  return letThrough;
}
void end() { note("end"); }
uint8_t passWrite(int port, uint8_t value) {
  note("write", port, value);
  return value;
}
uint8_t turnWrite(int port, uint8_t value) {  //the latch takes the byte inverted, the 8251 its idle command
  note("write", port, value);
  return port == 0x40 ? uint8_t(~value) : uint8_t(0x27);
}

const TickHooks passing{begin, end, passWrite};
const TickHooks turning{begin, end, turnWrite};

void linesTick(int16_t) {
  note("tick");
  outportb(0x40, 0xF9);
  outportb(0x32, 0x25);
}
void linesHandler() {
  linesTick(0);
  outportb(0x00, 0x20);  //non-specific EOI
}

void irqTick() { raiseIrq(0); }
void loopTick() { gatedTick(linesTick); }

class TickHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetMachine();
    setvect(0x08, linesHandler);
    journal.clear();
    letThrough = true;
  }
  void TearDown() override {
    setTickHooks(nullptr);
    setvect(0x08, nullptr);
    resetMachine();
  }
};
}  // namespace

TEST_F(TickHooksTest, EachTickPathAsksTheGateAndEveryLineWriteGoesThroughTheFilter) {
  using Journal = std::vector<std::string>;
  const Journal through = {"begin", "tick", "write 40=F9", "write 32=25", "end"};
  struct Case {
    const char* name;
    void (*tick)();
    const TickHooks* hooks;
    bool letThrough;
    Journal journal;
    uint8_t printer, command;  //what the latch and the 8251 hold after the tick
  };
  const Case cases[] = {
      {"IRQ 0, no hooks", irqTick, nullptr, true, {"tick"}, 0xF9, 0x25},
      {"loop, no hooks", loopTick, nullptr, true, {"tick"}, 0xF9, 0x25},
      {"IRQ 0, through", irqTick, &passing, true, through, 0xF9, 0x25},
      {"loop, through", loopTick, &passing, true, through, 0xF9, 0x25},
      {"IRQ 0, filtered", irqTick, &turning, true, through, 0x06, 0x27},
      {"loop, filtered", loopTick, &turning, true, through, 0x06, 0x27},
      {"IRQ 0, held", irqTick, &turning, false, {"begin"}, 0x00, 0x00},
      {"loop, held", loopTick, &turning, false, {"begin"}, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setTickHooks(c.hooks);
    letThrough = c.letThrough;
    uint8_t printerBefore = printerRead(), commandBefore = i8251CommandByte();
    c.tick();
    EXPECT_EQ(journal, c.journal);
    EXPECT_EQ(printerRead(), c.letThrough ? c.printer : printerBefore);
    EXPECT_EQ(i8251CommandByte(), c.letThrough ? c.command : commandBefore);
    TearDown();
  }
}

// A tick the gate holds reaches no handler and so needs no EOI: the next request is delivered.
TEST_F(TickHooksTest, AHeldIrqLeavesNothingInService) {
  setTickHooks(&passing);
  letThrough = false;
  raiseIrq(0);
  letThrough = true;
  journal.clear();
  raiseIrq(0);
  EXPECT_EQ(journal, (std::vector<std::string>{"begin", "tick", "write 40=F9", "write 32=25", "end"}));
  EXPECT_FALSE(irqWaiting());
}

// A write outside any tick (the main flow's shutdown) goes through the filter too: the gate
// decides what it means there.
TEST_F(TickHooksTest, AMainFlowWriteOfALinePortGoesThroughTheFilterAndNoOtherPortDoes) {
  setTickHooks(&turning);
  outportb(0x40, 0x0F);
  outportb(0x32, 0x37);
  outportb(0x77, 0x36);
  EXPECT_EQ(journal, (std::vector<std::string>{"write 40=0F", "write 32=37"}));
  EXPECT_EQ(printerRead(), 0xF0);
  EXPECT_EQ(i8251CommandByte(), 0x27);
}
