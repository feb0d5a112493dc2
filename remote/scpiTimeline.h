// The commands of one timeline: absolute-time runs, the clock, LAN events.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiTimelineTable;
