// A thread (zotrel-clock) that learns of every step of the system clock (someone sets the
// time; a TAI offset changed) from a timerfd armed with TFD_TIMER_CANCEL_ON_SET, and has the
// run control map a start waiting for a timeline instant again.
#pragma once

void startClockSteps();   // boot
void stopClockSteps();    // teardown
