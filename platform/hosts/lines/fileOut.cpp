// Buffered recorder output with plain write(2): no stdio lock in the thread that writes.
#include "platform/hosts/lines/fileOut.h"
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include "platform/control/heldFiles.h"
#include "platform/support/writerLock.h"

namespace {
constexpr unsigned lowSpacePercent = 5;

// Standard output's descriptor shares its file description with the shell (and whoever else
// was started with it): O_NONBLOCK set there would reach them all. A pipe or a terminal is
// opened again through procfs instead, a description of our own; anything else is a dup.
int standardOutputCopy(bool& own) {
  struct stat out;
  own = false;
  if (fstat(1, &out) != 0) return -1;
  if (S_ISFIFO(out.st_mode) || (S_ISCHR(out.st_mode) && isatty(1))) {
    int fd = ::open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat mine;
    if (fd >= 0 && fstat(fd, &mine) == 0 && mine.st_dev == out.st_dev && mine.st_ino == out.st_ino) {
      own = true;
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  return fcntl(1, F_DUPFD_CLOEXEC, 3);
}
}  // namespace

bool belowFreeShare(uint64_t freeBlocks, uint64_t totalBlocks, unsigned percent) {
  if (totalBlocks == 0) return false;  //a file system that gives no figures
  return freeBlocks * 100 < totalBlocks * uint64_t(percent);
}

FileOut::~FileOut() {
  if (fd_ >= 0 && standardOutput_) ::close(fd_);
  closeOpened(file_);
}

// The file is made here when it does not exist (and then is ours to remove); an existing one
// is only opened, and emptied at begin(), so that a refused start-up never truncates it.
int FileOut::open(const std::string& path, std::string& error) {
  buffer_.reserve(capacity);
  if (path == "-") {  //a descriptor of its own: boot then gives descriptor 1 to the program's text
    standardOutput_ = true;
    fd_ = standardOutputCopy(ownDescription_);
    if (fd_ < 0) {
      error = std::strerror(errno);
      return -1;
    }
  } else {
    if (int refused = openOnce(path, file_); refused != 0) {  // no link another user planted, now or meanwhile
      error = openFailure(refused);
      return -1;
    }
    fd_ = file_.fd;
  }
  struct stat st;
  stream_ = fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode);
  if (!stream_) {  //one writer: a second ZOTREL is refused here, before anything could empty the file
    pid_t holder = 0;
    if (int refused = lockForWriting(fd_, holder); refused != 0) {
      error = writerLockFailure(refused, holder);
      file_.created = false;  //the other's now, whoever made it
      closeOpened(file_);
      fd_ = -1;
      return -1;
    }
  }
  holdFile(fd_);  //no remote client reads or replaces the recording
  return 0;
}

int FileOut::begin() {
  if (begun_ || fd_ < 0) return 0;
  begun_ = true;
  if (!standardOutput_ && !file_.created && !stream_ && ftruncate(fd_, 0) != 0) {
    stop(errno);
    return error_;
  }
  flush();
  return error_;
}

// a stream whose reader took nothing at the last try is tried again by the next flush() of the
// recorder, not at every byte: a formatter filling a stalled buffer never searches it over and over
void FileOut::put(const char* text, size_t length) {
  if (!stopped_ && !stalled_ && buffer_.size() + length > capacity) flush();
  if (stopped_) {  //also when that flush has just failed
    lost_ += length;
    return;
  }
  buffer_.append(text, length);
}

bool FileOut::room() const { return !begun_ || stopped_ || buffer_.size() - sent_ < capacity; }

// A descriptor of our own is non-blocking and says so by EAGAIN; a shared one is asked first.
bool FileOut::streamReady() {
  if (ownDescription_) return true;
  pollfd p{fd_, POLLOUT, 0};
  while (poll(&p, 1, wait_ ? -1 : 0) < 0 && errno == EINTR) {}
  return (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;  //an error is the write's to tell
}

// 1: some written; 0: the stream takes nothing now; -1: the file stopped
int FileOut::writeSome(size_t length) {
  const char* at = buffer_.data() + sent_;
  for (;;) {
    ssize_t written = ::write(fd_, at, length);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) {
      if (!wait_) return 0;
      pollfd p{fd_, POLLOUT, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
      continue;
    }
    if (written <= 0) {
      lost_ += buffer_.size() - sent_;
      buffer_.clear();
      sent_ = 0;
      stop(written < 0 ? errno : EIO);
      return -1;
    }
    if (const char* end = static_cast<const char*>(memrchr(at, '\n', size_t(written))))
      lineEnd_ = written_ + uint64_t(end - at) + 1;
    written_ += uint64_t(written);
    sent_ += size_t(written);
    return 1;
  }
}

void FileOut::flush() {
  if (!begun_ || stopped_ || fd_ < 0) return;  // before begin the buffer holds all (start-up is short)
  stalled_ = false;
  size_t end = buffer_.size();
  if (stream_ && !closing_) {  //whole lines only: a reader that stops leaves no part line in the pipe
    const char* last = static_cast<const char*>(memrchr(buffer_.data() + sent_, '\n', end - sent_));
    end = last ? size_t(last - buffer_.data()) + 1 : sent_;
  }
  bool limited = false;
  if (limit_ && written_ + (end - sent_) > limit_) {  //the last whole line within the limit ends the file
    size_t allowed = size_t(limit_ - written_);
    const char* base = buffer_.data() + sent_;
    const char* last = allowed ? static_cast<const char*>(memrchr(base, '\n', allowed)) : nullptr;
    end = sent_ + (last ? size_t(last - base) + 1 : 0);
    limited = true;
  }
  while (sent_ < end) {
    size_t length = end - sent_;
    if (stream_) {
      if (length > PIPE_BUF) {  //a pipe takes up to PIPE_BUF bytes whole or not at all
        const char* last = static_cast<const char*>(memrchr(buffer_.data() + sent_, '\n', PIPE_BUF));
        length = last ? size_t(last - (buffer_.data() + sent_)) + 1 : PIPE_BUF;
      }
      if (!streamReady()) {
        stalled_ = true;
        break;
      }
    }
    int wrote = writeSome(length);
    if (wrote < 0) return;
    if (wrote == 0) {
      stalled_ = true;
      break;
    }
  }
  if (limited && sent_ == end) {
    lost_ += buffer_.size() - sent_;
    buffer_.clear();
    sent_ = 0;
    atLimit_ = true;
    stop(0);
    return;
  }
  if (sent_ > 0) {
    buffer_.erase(0, sent_);
    sent_ = 0;
  }
}

// the part line written before the end goes, so that the file ends with a whole line
void FileOut::stop(int error) {
  stopped_ = true;
  error_ = error;
  if (fd_ >= 0 && !stream_ && ftruncate(fd_, off_t(lineEnd_)) == 0) {
    lost_ += written_ - lineEnd_;
    written_ = lineEnd_;
  }
}

void FileOut::cut() {
  if (fd_ < 0 || stopped_) return;
  if (begun_) {
    lost_ += buffer_.size() - sent_;
    buffer_.clear();
    sent_ = 0;
  }
  cut_ = true;
  stop(0);
}

void FileOut::close() {
  if (fd_ < 0) return;
  begin();  //an orderly end writes what it holds, begun or not
  closing_ = true;
  flush();
  if (holding()) {  //a stream whose reader took no more
    lost_ += buffer_.size() - sent_;
    buffer_.clear();
    sent_ = 0;
  }
  if (::close(fd_) != 0 && error_ == 0 && !standardOutput_ && !stopped_) {
    stopped_ = true;
    error_ = errno;
  }
  fd_ = -1;
  file_.fd = -1;
  closeOpened(file_);
}

void FileOut::abandon() {
  if (fd_ < 0) return;
  removeIfMade(file_);  // made by this run and still the file of that name
  if (standardOutput_) ::close(fd_);
  fd_ = -1;
  closeOpened(file_);
  buffer_.clear();
  sent_ = 0;
}

bool FileOut::lowOnSpace() {
  struct statvfs fs;
  if (fd_ < 0 || stream_ || fstatvfs(fd_, &fs) != 0) return false;
  return belowFreeShare(fs.f_bavail, fs.f_blocks, lowSpacePercent);
}
