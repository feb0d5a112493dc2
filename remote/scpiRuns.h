// The run commands: output on and off, counted bursts, the trigger's source and slope,
// arming once or continuously, the bus trigger, abort, the run state.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiRunTable;
