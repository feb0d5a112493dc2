// A buffered file for the recorders: appends in memory, writes in large pieces, counts losses.
#pragma once
#include <cstdint>
#include <string>

class FileOut {
 public:
  int  open(const std::string& path, std::string& error);  // "-" = standard output; 0, or -1 with strerror
  void put(const char* text, size_t length);               // flushes by itself when the buffer is full
  void put(const std::string& text) { put(text.data(), text.size()); }
  void putChar(char c);
  void putDecimal(uint64_t value);
  void flush();
  void close();                                            // flush, then close (never standard output)
  uint64_t lostBytes() const { return lost_; }
  int lastError() const { return error_; }
  bool isOpen() const { return fd_ >= 0; }

 private:
  static constexpr size_t capacity = 1 << 16;
  int fd_ = -1;
  bool own_ = false;
  std::string buffer_;
  uint64_t lost_ = 0;
  int error_ = 0;
};
