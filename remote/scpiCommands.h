// The instrument's commands: identification, status and errors, the table, the cycle, keys,
// the figures the screen shows, and the data files of the working directory.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable scpiTables[];        // searched in order; a new group of commands adds its table here
extern const int       scpiTableCount;
