// The files a remote client may touch (MMEMory:LOAD and MMEMory:STORe, the web panel's upload):
// a regular file of this process's effective user whose first line is the data file's header,
// and none that the process holds for its own use (heldFiles.h). Asked of the descriptor that
// was opened, never of a name, so that what is checked is what is read or replaced.
#pragma once

bool clientMayUse(int fd);   // the file open on fd may be read, or replaced, for a client
