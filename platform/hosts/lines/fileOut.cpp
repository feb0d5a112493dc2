// Buffered recorder output with plain write(2): no stdio lock in the timer thread.
#include "platform/hosts/lines/fileOut.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int FileOut::open(const std::string& path, std::string& error) {
  buffer_.reserve(capacity);
  if (path == "-") {
    fd_ = 1;
    own_ = false;
    return 0;
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return -1;
  }
  own_ = true;
  return 0;
}

void FileOut::put(const char* text, size_t length) {
  if (buffer_.size() + length > capacity) flush();
  buffer_.append(text, length);
}

void FileOut::putChar(char c) {
  if (buffer_.size() + 1 > capacity) flush();
  buffer_.push_back(c);
}

void FileOut::putDecimal(uint64_t value) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[20];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  put(text, size_t(n));
}

void FileOut::flush() {
  const char* at = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0 && fd_ >= 0) {
    ssize_t written = ::write(fd_, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      break;
    }
    at += written;
    left -= size_t(written);
  }
  lost_ += left;
  buffer_.clear();
}

void FileOut::close() {
  if (fd_ < 0) return;
  flush();
  if (own_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
}
