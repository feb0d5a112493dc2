// The instrument's own commands: the table, the cycle, keys, the figures the screen shows and
// the data files of the working directory; and the list of every table a command is looked up in.
#pragma once
#include "remote/scpiTable.h"

extern const ScpiTable        instrumentCommands;  // the table, keys, figures, files
extern const ScpiTable* const scpiTables[];        // searched in order; a group of commands in a file of its own adds its table here
extern const int              scpiTableCount;

void resetInstrument();                            // *RST: the table start-up has when no data file exists, redrawn, the cycle restarted
