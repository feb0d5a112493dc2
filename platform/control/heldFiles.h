// The files this process keeps for its own use while it runs (the recordings, the statistics,
// the key script, the Unix socket): a remote command never replaces or reads one of them.
// Noted at start-up, before any client is let in; asked from the editor's flow.
#pragma once
#include <sys/types.h>

void holdFile(int fd);                        // the file open on fd (nothing for a pipe or a terminal)
void holdFileNamed(const char* path);         // the file of that name, as lstat finds it
bool fileHeld(dev_t device, ino_t inode);     // one of them
