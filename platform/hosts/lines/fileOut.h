// A buffered file for the recorders: appends in memory, writes in large pieces, counts losses.
//
// The file is opened once, through its directory and without following a link in its last
// part, and written only through that descriptor (platform/safePath.h). Nothing reaches it
// before begin(): a start-up that is refused leaves an existing file as it was, and removes
// only a file that open() made. A write that fails stops the file for good: it is cut back to
// its last complete line and every later byte is counted as lost; a size limit stops it the
// same way, at the last whole line within the limit.
//
// A pipe, FIFO, terminal or socket (a stream) is written without blocking, in whole lines of
// at most PIPE_BUF bytes, each of which a pipe takes whole or not at all: what its reader does
// not take stays held here. By default flush() then waits for the reader (the tools); a
// recorder thread that must never wait calls dontWait() and comes back when poll says so.
#pragma once
#include <cstdint>
#include <string>
#include "platform/support/safePath.h"

class FileOut {
 public:
  ~FileOut();
  int  open(const std::string& path, std::string& error);  // "-" = standard output; 0, or -1 with the reason
  void limitTo(uint64_t bytes) { limit_ = bytes; }         // at most this many bytes in the file; 0 = no limit
  void dontWait() { wait_ = false; }                       // flush() leaves what a stream's reader does not take now
  void waitForReader() { wait_ = true; }
  int  begin();                                            // start-up is over: empty an old file, write what was held; 0 or an errno
  void put(const char* text, size_t length);               // flushes by itself when the buffer is full
  void put(const std::string& text) { put(text.data(), text.size()); }
  void putChar(char c) { put(&c, 1); }
  void flush();
  bool room() const;                                       // false: a stream holds a buffer full its reader has not taken
  bool holding() const { return begun_ && !stopped_ && buffer_.size() > sent_; }  // bytes not yet written
  bool stream() const { return stream_; }
  int  fd() const { return fd_; }
  void cut();                                              // the end without waiting: what is held is lost, the file ends at a whole line
  void close();                                            // flush, then close
  void abandon();                                          // a refused start-up: close; remove the file only if open() made it
  bool lowOnSpace();                                       // the file system holding a regular file has less than 5 % free
  uint64_t lostBytes() const { return lost_; }
  uint64_t writtenBytes() const { return written_; }
  int lastError() const { return error_; }                 // the failed write's errno; 0 when it stopped at its limit or was cut
  bool isOpen() const { return fd_ >= 0; }
  bool stopped() const { return stopped_; }                // nothing more goes to the file
  bool atLimit() const { return atLimit_; }
  bool wasCut() const { return cut_; }

  static constexpr size_t capacity = 1 << 16;

 private:
  void stop(int error);
  int  writeSome(size_t length);                           // the next length bytes held: 1 some written, 0 not now, -1 stopped
  bool streamReady();                                      // a stream may take PIPE_BUF bytes now (or flush may wait for it)

  int fd_ = -1;
  OpenedFile file_;                 // the file and its directory; fd -1 for standard output
  bool standardOutput_ = false;
  bool stream_ = false;             // not a regular file: never truncated
  bool ownDescription_ = true;      // O_NONBLOCK is ours to set; standard output's dup shares the shell's
  bool wait_ = true;
  bool stalled_ = false;            // a stream took nothing at the last flush
  bool closing_ = false;            // close(): a last part line goes too
  bool begun_ = false;
  bool stopped_ = false;
  bool atLimit_ = false;
  bool cut_ = false;
  std::string buffer_;
  size_t sent_ = 0;                 // bytes at the front of buffer_ already written
  uint64_t limit_ = 0;
  uint64_t written_ = 0;            // bytes in the file
  uint64_t lineEnd_ = 0;            // the file's size up to its last complete line
  uint64_t lost_ = 0;
  int error_ = 0;
};

bool belowFreeShare(uint64_t freeBlocks, uint64_t totalBlocks, unsigned percent);  // free < percent % of total
