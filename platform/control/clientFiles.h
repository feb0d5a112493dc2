// The files a remote client may touch (MMEMory:LOAD and MMEMory:STORe, the web panel's upload):
// a regular file of this process's effective user whose first line is the data file's header,
// and none that the process holds for its own use (heldFiles.h). Asked of the descriptor that
// was opened, never of a name, so that what is checked is what is read or replaced.
#pragma once
#include <string_view>

bool clientMayUse(int fd);   // the file open on fd may be read, or replaced, for a client
bool plainFileName(std::string_view name);   // a name in the working directory: not empty, at most 255 bytes, no '/', NUL or other control character (C0, DEL), not "." or ".."
