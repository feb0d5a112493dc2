// Inside the machine: the latches tell the line sinks what changed.
#pragma once
#include "platform/lines.h"

void linesChanged(LineLevels before, LineLevels now);  // only called when a bit changed
