// The input watchers: the serial port's modem inputs (TIOCMIWAIT, then TIOCMGET and the
// interrupt counters to tell which line moved which way) and the GPIO trig line (edge events
// of the outputs' own line request, with the kernel's timestamps). Each on a thread of its
// own, off the timer thread and the editor's flow; an edge goes to the run control.
#pragma once
#include <string>

class GpioSink;
class SerialSink;

int  startSerialWatch(SerialSink* sink);   // 0, or 1 when the thread cannot start
int  startGpioWatch(GpioSink* sink);
void stopTriggerWatch();                   // teardown: both threads ended, before the timer stops
std::string triggerWatchReport();          // at exit: why the modem inputs could not be watched, or empty
