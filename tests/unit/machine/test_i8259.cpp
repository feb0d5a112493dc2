// The 8259 model: mask registers, end of interrupt, which requests reach vector 08h and
// when, and the main flow running only between handlers.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include "platform/dos/ports.h"
#include "platform/dos/vectors.h"
#include "platform/machine/devices.h"
#include "platform/machine/i8259.h"
#include "platform/machine/lines.h"
#include "platform/machine/machine.h"
#include "platform/machine/timing.h"
#include "tests/support/systemReset.h"

namespace {
std::atomic<int> calls{0};
std::atomic<int> depth{0};
std::atomic<int> deepest{0};
std::atomic<bool> endInterrupt{true};
std::atomic<bool> raiseAgain{false};

void countingHandler() {
  int d = ++depth;
  if (d > deepest) deepest = d;
  ++calls;
  if (raiseAgain.exchange(false)) raiseIrq(0);  //a request that comes while this one is in service
  if (endInterrupt) outportb(0x00, 0x20);
  --depth;
}

class Pic : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    setvect(0x08, countingHandler);
    calls = 0;
    depth = 0;
    deepest = 0;
    endInterrupt = true;
    raiseAgain = false;
  }
};
}  // namespace

TEST_F(Pic, MaskRegistersReadBackWhatWasWritten) {
  outportb(0x02, 0xA5);
  outportb(0x0A, 0x3C);
  EXPECT_EQ(inportb(0x02), 0xA5);
  EXPECT_EQ(inportb(0x0A), 0x3C);
  i8259SetMasks(0x12, 0x34);
  EXPECT_EQ(inportb(0x0A), 0x12);
  EXPECT_EQ(inportb(0x02), 0x34);
}

TEST_F(Pic, UnmaskedRequestRunsTheVectorOnce) {
  raiseIrq(0);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(irqWaiting());
  raiseIrq(0);
  EXPECT_EQ(calls, 2);
  raiseIrq(1);  //not wired
  EXPECT_EQ(calls, 2);
}

TEST_F(Pic, MaskedRequestWaitsAndComesOnTheTimerSideOnly) {
  outportb(0x02, 0x01);
  raiseIrq(0);
  raiseIrq(0);  //one request waits, however many come
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(irqWaiting());
  outportb(0x02, 0x00);  //the main flow unmasks: nothing runs in the main flow
  EXPECT_EQ(calls, 0);
  deliverPendingIrqs();  //the timer side
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(irqWaiting());
  deliverPendingIrqs();
  EXPECT_EQ(calls, 1);
}

TEST_F(Pic, OtherMaskBitsDoNotBlockIrq0) {
  outportb(0x02, 0xFE);
  outportb(0x0A, 0xFF);
  raiseIrq(0);
  EXPECT_EQ(calls, 1);
}

TEST_F(Pic, InServiceHoldsTheNextRequestUntilEndOfInterrupt) {
  endInterrupt = false;
  raiseIrq(0);
  raiseIrq(0);
  raiseIrq(0);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(irqWaiting());
  endInterrupt = true;
  outportb(0x00, 0x20);
  deliverPendingIrqs();
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(irqWaiting());
}

TEST_F(Pic, RequestDuringHandlerComesAfterItNotInsideIt) {
  raiseAgain = true;
  raiseIrq(0);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(deepest, 1);
}

TEST_F(Pic, OnlyAnEndOfInterruptForLevelZeroEndsTheService) {
  endInterrupt = false;
  raiseIrq(0);
  outportb(0x00, 0x61);  //specific EOI of level 1
  outportb(0x08, 0x20);  //the slave's EOI
  raiseIrq(0);
  deliverPendingIrqs();
  EXPECT_EQ(calls, 1);
  outportb(0x00, 0x20);  //non-specific
  deliverPendingIrqs();
  EXPECT_EQ(calls, 2);
  outportb(0x00, 0x60);  //specific, level 0
  raiseIrq(0);
  EXPECT_EQ(calls, 3);
}

namespace {
std::atomic<bool> inside{false};
std::atomic<bool> finished{false};
std::mutex logLock;
std::vector<std::pair<int, uint8_t>> writes;

void logWrites(uint64_t, bool out, int port, uint8_t value) {
  if (!out) return;
  std::lock_guard<std::mutex> hold(logLock);
  writes.push_back({port, value});
}

void slowHandler() {
  inside = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  outportb(0x40, 0x11);  //a tick that had found the outputs on
  finished = true;
  outportb(0x00, 0x20);
}
}  // namespace

TEST_F(Pic, MainFlowWriteWaitsForTheHandlerInFlight) {
  setvect(0x08, slowHandler);
  inside = false;
  finished = false;
  writes.clear();
  setPortLog(logWrites);
  std::thread timer([] { raiseIrq(0); });
  while (!inside) std::this_thread::yield();
  outportb(0x40, 0x00);  //shutdown's idle level
  EXPECT_TRUE(finished);
  timer.join();
  setPortLog(nullptr);
  EXPECT_EQ(printerRead(), 0x00);
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes.front(), std::make_pair(0x40, uint8_t(0x11)));
  EXPECT_EQ(writes.back(), std::make_pair(0x40, uint8_t(0x00)));
}

TEST_F(Pic, MaskingFromTheMainFlowReturnsOnceNoHandlerRuns) {
  setvect(0x08, slowHandler);
  inside = false;
  finished = false;
  std::thread timer([] { raiseIrq(0); });
  while (!inside) std::this_thread::yield();
  //the mask write may not wait before it (the handler may be inside a long tick when the
  //write begins), but once it returns the handler is done and no other can begin
  i8259Write(0x02, 0x01);
  EXPECT_TRUE(finished);
  timer.join();
  raiseIrq(0);
  EXPECT_TRUE(irqWaiting());
}

TEST_F(Pic, HandlerWritesDoNotWaitForThemselves) {
  std::thread timer([] { raiseIrq(0); });  //countingHandler writes the EOI from inside
  timer.join();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(inInterruptHandler());
}
