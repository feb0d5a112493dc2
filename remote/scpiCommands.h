// The instrument's commands: identification, status and errors, the table, the cycle, keys,
// the figures the screen shows, and the data files of the working directory.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable        instrumentCommands;  // identification, status, the table, keys, figures, files
extern const ScpiTable* const scpiTables[];        // searched in order; a group of commands in a file of its own adds its table here
extern const int              scpiTableCount;
