// A buffered file for the recorders: appends in memory, writes in large pieces, counts losses.
//
// Nothing reaches the file before begin(): a start-up that is refused leaves an existing file
// as it was, and removes only a file that open() made. A write that fails stops the file for
// good: it is cut back to its last complete line and every later byte is counted as lost.
#pragma once
#include <cstdint>
#include <string>

class FileOut {
 public:
  int  open(const std::string& path, std::string& error);  // "-" = standard output; 0, or -1 with strerror
  int  begin();                                            // start-up is over: empty an old file, write what was held; 0 or an errno
  void put(const char* text, size_t length);               // flushes by itself when the buffer is full
  void put(const std::string& text) { put(text.data(), text.size()); }
  void putChar(char c);
  void putDecimal(uint64_t value);
  void flush();
  void close();                                            // flush, then close (never standard output)
  void abandon();                                          // a refused start-up: close; remove the file only if open() made it
  uint64_t lostBytes() const { return lost_; }
  int lastError() const { return error_; }
  bool isOpen() const { return fd_ >= 0; }
  bool stopped() const { return stopped_; }                // a write failed: nothing more goes to the file

 private:
  void stop(int error);

  static constexpr size_t capacity = 1 << 16;
  int fd_ = -1;
  bool own_ = false;
  bool created_ = false;            // open() made the file
  bool begun_ = false;
  bool stopped_ = false;
  std::string path_;
  std::string buffer_;
  uint64_t written_ = 0;            // bytes in the file
  uint64_t lineEnd_ = 0;            // the file's size up to its last complete line
  uint64_t lost_ = 0;
  int error_ = 0;
};
