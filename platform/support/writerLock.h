// One writer per file: an advisory lock of the open file description (fcntl OFD, released when
// the last descriptor of it closes, so also when the process ends, however it ends), with the
// holder's process id beside it. An OFD lock has no owner the kernel reports, so each holder
// also locks one byte far past any real data at markBase + its pid: a second process asks the
// kernel for the lock that stands in its way over that stretch, and its start names the holder.
// Neither lock grows the file or touches its bytes.
//
// A folder is marked the same way with a read lock (a directory opens read-only), which any
// number of processes may hold at once: each finds the others' marks.
#pragma once
#include <sys/types.h>
#include <string>

int lockForWriting(int fd, pid_t& holder);    // 0: ours until fd's description closes; EAGAIN: holder has it (0: unknown); else an errno
std::string writerLockFailure(int error, pid_t holder);  // "another ZOTREL (process 1234) is writing it", or the system's reason
int markFolder(int directoryFd, pid_t& other);// 0: marked; other: another process that marked it (0: none); else an errno
