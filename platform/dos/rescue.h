// Where a table goes that could not be saved: a new file in the first writable of
// $XDG_STATE_HOME/zotrel, $HOME/.local/state/zotrel and the system's temporary directory.
#pragma once
#include <string>
#include "platform/dos/textfile.h"

TextFile* openRescueFile(const char* name, std::string& path, int& error, int& place); // "NAME-yyyymmdd-hhmmss.EXT", never an existing file, in the first writable place from `place` on (set to the one taken); null: none (error)
void      reportLostSave(const char* name, int reason, const std::string& rescuedIn, int rescueReason); // one notice: the file, the reason, where the table is
