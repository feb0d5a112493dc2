// The machine as one piece, for tests and tools that run it more than once in a process.
#pragma once

void resetMachine();                     // latches and devices to power-on, no sinks, no port log, the real clock
