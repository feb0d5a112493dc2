// Buffered recorder output with plain write(2): no stdio lock in the timer thread.
#include "platform/hosts/lines/fileOut.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/heldFiles.h"
#include "platform/safePath.h"

// The file is made here when it does not exist (and then is ours to remove); an existing one
// is only opened, and emptied at begin(), so that a refused start-up never truncates it.
int FileOut::open(const std::string& path, std::string& error) {
  buffer_.reserve(capacity);
  path_ = path;
  if (path == "-") {  //a descriptor of its own: boot then gives descriptor 1 to the program's text
    fd_ = fcntl(1, F_DUPFD_CLOEXEC, 3);
    own_ = false;
    if (fd_ < 0) {
      error = std::strerror(errno);
      return -1;
    }
    return 0;
  }
  if (int refused = resolvePath(path.c_str(), path_); refused != 0) {  // no link another user planted
    error = std::strerror(refused);
    return -1;
  }
  for (int attempt = 0; attempt < 10 && fd_ < 0; ++attempt) {  // a file that comes or goes meanwhile
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
      created_ = true;
      break;
    }
    if (errno != EEXIST) break;
    fd_ = openWithoutWaiting(path_.c_str());
    if (fd_ < 0 && errno != ENOENT) break;
  }
  if (fd_ < 0) {
    error = openFailure(errno);
    return -1;
  }
  own_ = true;
  holdFile(fd_);  //no remote client reads or replaces the recording
  return 0;
}

int FileOut::begin() {
  if (begun_ || fd_ < 0) return 0;
  begun_ = true;
  struct stat st;
  if (own_ && !created_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_, 0) != 0) {
    stop(errno);
    return error_;
  }
  flush();
  return error_;
}

void FileOut::put(const char* text, size_t length) {
  if (!stopped_ && buffer_.size() + length > capacity) flush();
  if (stopped_) {  //also when that flush has just failed
    lost_ += length;
    return;
  }
  buffer_.append(text, length);
}

void FileOut::putChar(char c) {
  if (!stopped_ && buffer_.size() + 1 > capacity) flush();
  if (stopped_) {
    ++lost_;
    return;
  }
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
  if (!begun_ || stopped_ || fd_ < 0) return;  // before begin the buffer holds all (start-up is short)
  const char* at = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    ssize_t written = ::write(fd_, at, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const char* end = static_cast<const char*>(memrchr(buffer_.data(), '\n', size_t(at - buffer_.data())));
      if (end) lineEnd_ = written_ - uint64_t(at - end) + 1;
      lost_ += left;
      buffer_.clear();
      stop(written < 0 ? errno : EIO);
      return;
    }
    at += written;
    left -= size_t(written);
    written_ += uint64_t(written);
  }
  if (const char* end = static_cast<const char*>(memrchr(buffer_.data(), '\n', buffer_.size())))
    lineEnd_ = written_ - uint64_t(buffer_.data() + buffer_.size() - end) + 1;
  buffer_.clear();
}

// the part line written before the failure goes, so the file ends with a whole line
void FileOut::stop(int error) {
  stopped_ = true;
  error_ = error ? error : EIO;
  struct stat st;
  if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_, off_t(lineEnd_)) == 0) {
    lost_ += written_ - lineEnd_;
    written_ = lineEnd_;
  }
}

void FileOut::close() {
  if (fd_ < 0) return;
  begin();  //an orderly end writes what it holds, begun or not
  flush();
  if (own_ && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
}

void FileOut::abandon() {
  if (fd_ < 0) return;
  struct stat mine, named;
  bool ours = created_ && fstat(fd_, &mine) == 0 && lstat(path_.c_str(), &named) == 0 &&
              mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
  if (own_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  if (ours) ::unlink(path_.c_str());  // made by this run and still the file of that name
}
