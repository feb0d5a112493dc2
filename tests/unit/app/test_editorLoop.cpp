// The editor loop's routing of keys (character code to the field first, then the scan code
// to the commands), its ends (SHIFT-f10, a host's quit request) and the orderly shutdown.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/commandKeys.h"
#include "app/numericEntry.h"
#include "app/shell.h"
#include "display/screenFrame.h"
#include "output/sequencer.h"
#include "pattern/patternTable.h"
#include "platform/control/keyscript.h"
#include "platform/dos/conio.h"
#include "platform/dos/ports.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/machine/devices.h"
#include "platform/machine/host.h"
#include "platform/machine/keyboard.h"
#include "platform/machine/textscreen.h"
#include "tests/support/systemReset.h"

namespace {

uint16_t key(int scan, int character = 0) { return static_cast<uint16_t>(scan << 8 | character); }

class EditorLoop : public HeadlessInTemporaryDirectory {
 protected:
  // runs the loop until it ends; a watchdog asks the host to quit after 20 s
  static bool runLoop() {
    std::atomic<bool> done{false};
    std::atomic<bool> timedOut{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!done) { timedOut = true; requestQuit(); }
    });
    editorLoop();
    done = true;
    watchdog.join();
    return !timedOut;
  }
};

TEST_F(EditorLoop, CharacterCodeFirstThenScanCode) {
  outputEnabled.store(1);
  // a redraw drains the keys waiting, so the keys after the first come from a script,
  // which types only while the loop is idle
  postKey(key(0x36, '7'), 0);          // a digit whatever its scan code: opens the field, not ROLL UP
  std::FILE* script = std::fopen("keys.txt", "w");
  ASSERT_NE(script, nullptr);
  std::fputs("Return             # commits 7 to ch1 entry 0\n"
             "5 F10 S-F10        # f10 and SHIFT-f10 swallowed by the open field\n"
             "Return             # commits 5\n"
             "Right Return       # cursor to ch1 entry 1; RETURN with the field closed: the mark\n"
             "S-F10\n", script);
  std::fclose(script);
  char error[256];
  ASSERT_EQ(loadKeyScript("keys.txt", error, sizeof error), 0) << error;
  ASSERT_TRUE(runLoop()) << "the loop did not end";
  EXPECT_EQ(PatternTable[0][0].load(), 5);
  EXPECT_EQ(cursorCell, 1);
  EXPECT_EQ(PatternTable[1][0].load(), ~0);
  EXPECT_EQ(quitRequested, 1);
  EXPECT_EQ(entryActive, 0);
  EXPECT_FALSE(std::filesystem::exists("ZOTREL.DAT")) << "f10 ran while the field was open";
  EXPECT_EQ(inportb(0x40) & 0xE0, 0xE0) << "the loop ticked";
}

TEST_F(EditorLoop, AHostQuitRequestEndsTheLoop) {
  requestQuit();   // SIGTERM, SIGHUP, the close button
  ASSERT_TRUE(runLoop());
  EXPECT_FALSE(std::filesystem::exists("ZOTREL.DAT"));
}

void reportShutdownState() {
  std::fprintf(stderr, "printer=%02x command=%02x enabled=%d cursor=%d fkeys=%d\n", inportb(0x40),
               i8251CommandByte(), int(outputEnabled.load()), int(textCursorVisible()),
               int(functionKeyLineVisible()));
}

TEST_F(EditorLoop, ShutdownLeavesTheIdleLevels) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hideFunctionKeyLine();
  _setcursortype(0);
  outportb(0x40, 0xF3);
  outportb(0x32, 0x05);
  outputEnabled.store(1);
  EXPECT_EXIT(
      {
        std::atexit(reportShutdownState);
        shutDown();
      },
      ::testing::ExitedWithCode(0), "printer=00 command=27 enabled=0 cursor=1 fkeys=1");
}

}  // namespace
