// Hard copies (COPY): interrupt 05h only asks for one; right after it, still before the
// program runs on, the screen is copied off (a moment's work), and the PNG is composed,
// encoded and written on a thread of its own, so that no tick and no key waits for it. One at
// a time: a COPY while one is asked for or being written is counted and dropped, and the
// count is told when that one is done. A copy never replaces a file: it takes the next free
// number.
#pragma once

void setHardcopyPattern(const char* pattern);  // boot: ZOTREL_HARDCOPY (%d the number, %% a percent sign); the numbering starts again
void requestHardcopy();                        // main flow, interrupt 05h: one is wanted (dropped and counted while one is under way)
void startRequestedHardcopy();                 // main flow, once the interrupt has returned: the picture taken, the writer started
bool hardcopyUnderWay();                       // one is asked for or being written (the key script waits for it)
void finishHardcopy();                         // exit: the copy being written is written to its end, its thread gone

struct HardcopyCounts {
  long written;   // files made whole
  long failed;    // told as "no hard copy"
  long dropped;   // asked for while one was under way
};
HardcopyCounts hardcopyCounts();
