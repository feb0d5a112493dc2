// The recorder's thread and what the recordings share.
#include "platform/hosts/lines/recording.h"
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>
#include <system_error>
#include <ctime>
#include "platform/machine/i8259.h"
#include "platform/support/monotonic.h"

namespace {
constexpr int writerNice = 10;          // below the editor: the file may wait, the screen not
constexpr size_t writerPiece = 4096;    // records formatted at a time, the file's room asked between

std::string bytesText(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }
}  // namespace

Recording::Recording(std::string path, std::string label, const char* threadName)
    : label_(std::move(label)), path_(std::move(path)), threadName_(threadName) {
  name_ = label_ + " " + path_;
}

Recording::~Recording() {
  endWriter(quitting);
  if (wakeFd_ >= 0) close(wakeFd_);
}

int Recording::open(std::string& message) {
  std::string error;
  if (out_.open(path_, error) != 0) {
    message = label_ + ": " + path_ + ": " + error;
    return 1;
  }
  opened();
  return 0;
}

void Recording::limitTo(uint64_t bytes) {
  limit_ = bytes;
  out_.limitTo(bytes);
}

void Recording::startWriter() {
  if (writer_.joinable() || !out_.isOpen()) return;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) return;  //without the thread the main flow writes, as the tools do
  progressNs_.store(monotonicNs());
  std::lock_guard<std::mutex> lock(outMutex_);
  out_.dontWait();
  fileFd_ = out_.fd();  //the thread's own copy: out_ is read under the lock only
  try {
    writer_ = std::thread([this] { writerLoop(); });
  } catch (const std::system_error&) {  //a limit on tasks: the program's own timer thread is refused with its message
    out_.waitForReader();
  }
}

// an eventfd write never blocks: the counter would have to reach 2^64 - 1
void Recording::wake() {
  if (wakeFd_ < 0) return;
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd_, &one, sizeof one);
  (void)ignored;
}

// size: the ring as the writers last looked, which only grows a record at a time between looks
// and is never less than the truth: it reaches a quarter once on the way up, when the ring
// holds at most that
void Recording::pushed(size_t size, size_t capacity) {
  if (writer_.joinable()) {
    if (size == capacity / 4) wake();
  } else if (size >= capacity / 2 && !inInterruptHandler() && lookAtRing() >= capacity / 2) {
    writeOut();  //no thread (the tools, tests): whoever fills the ring writes it
  }
}

void Recording::makeRoom() {
  if (inInterruptHandler()) return;  //the timer thread never waits: the record is dropped
  if (!writer_.joinable()) {
    writeOut();
    return;
  }
  wake();
  //a regular file takes whatever it is given: only the thread's share of the machine holds it
  //back, and that is waited for; a stream's reader may have stopped, and that is not
  const bool patient = !out_.stream();
  while (ringFull() && phase_.load(std::memory_order_acquire) == running &&
         (patient || monotonicNs() - progressNs_.load(std::memory_order_acquire) < stallNs)) {
    timespec pause{0, 50000};
    nanosleep(&pause, nullptr);
  }
}

size_t Recording::writeOut(size_t most) {
  std::lock_guard<std::mutex> lock(outMutex_);
  if (!out_.isOpen()) return 0;
  size_t taken = take(most);
  out_.flush();
  noteState();
  return taken;
}

void Recording::writerLoop() {
  pthread_setname_np(pthread_self(), threadName_);
  setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), writerNice);   //this thread only
  uint64_t nextSpaceCheck = 0;
  bool holding = false;
  for (;;) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {fileFd_, POLLOUT, 0}};  //the second: a reader that took nothing yet
    int ready = poll(fds, holding ? 2 : 1, int(writeEveryNs / 1000000));
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      uint64_t count;
      ssize_t ignored = read(wakeFd_, &count, sizeof count);
      (void)ignored;
    }
    int phase = phase_.load(std::memory_order_acquire);
    if (phase == quitting) break;
    std::lock_guard<std::mutex> lock(outMutex_);
    if (phase_.load(std::memory_order_acquire) == quitting) break;  //finish has the file now
    size_t taken = 0;
    while (out_.room()) {
      size_t n = take(writerPiece);
      taken += n;
      if (n) progressNs_.store(monotonicNs(), std::memory_order_release);  //the main flow's wait goes on
      if (n < writerPiece) break;
    }
    if (taken == 0) idle();
    uint64_t before = out_.writtenBytes();
    out_.flush();
    uint64_t now = monotonicNs();
    if (taken || out_.writtenBytes() != before) progressNs_.store(now, std::memory_order_release);
    if (!spaceWarned_ && now >= nextSpaceCheck) {
      nextSpaceCheck = now + spaceEveryNs;
      if (out_.lowOnSpace()) {
        spaceWarned_ = true;
        {
          std::lock_guard<std::mutex> hold(newsMutex_);
          news_ = name_ + ": the file system holding it has less than 5 % free space";
        }
        lineSinkStopped();  //the main flow looks at the sinks' news
      }
    }
    if (phase == finishing) {
      if (!ended_ && out_.room()) {  //room left after taking: the ring is empty, and nothing comes any more
        end(finishNs_);
        ended_ = true;
        out_.flush();
      }
      if (ended_ && !out_.holding()) {
        out_.close();
        noteState();
        break;
      }
    }
    holding = out_.holding();
    noteState();
  }
}

void Recording::endWriter(Phase how) {
  if (!writer_.joinable()) return;
  phase_.store(how, std::memory_order_release);
  wake();
  writer_.join();
}

void Recording::begin() {
  std::lock_guard<std::mutex> lock(outMutex_);
  out_.begin();
  noteState();
}

void Recording::closing(uint64_t ns) {
  if (!accepting_.exchange(false)) return;
  finishNs_ = ns;
  closingAt_ = monotonicNs();
  phase_.store(finishing, std::memory_order_release);
  wake();
}

// The rest is written here, not left to the thread (of low priority, it may get little time on
// a busy machine): a regular file takes it all at once; a stream's reader is given what is
// left of the second after closing, then the recording is cut at its last whole line.
void Recording::finish(uint64_t ns) {
  if (finished_) return;
  finished_ = true;
  closing(ns);
  phase_.store(quitting, std::memory_order_release);  //the thread lets go of the file at its next turn
  wake();
  std::unique_lock<std::mutex> lock(outMutex_);
  while (out_.isOpen()) {  //the thread may have ended it already
    while (out_.room() && take(writerPiece) == writerPiece) {}
    if (!ended_ && out_.room()) {  //the ring is empty
      end(finishNs_);
      ended_ = true;
    }
    out_.flush();
    if (ended_ && !out_.holding()) break;
    uint64_t now = monotonicNs();
    if (!writer_.joinable() || now >= closingAt_ + finishWaitNs) {
      out_.cut();  //a reader that took nothing for a second: the end is now
      break;
    }
    pollfd p{out_.fd(), POLLOUT, 0};
    lock.unlock();
    poll(&p, 1, int(std::min<uint64_t>(closingAt_ + finishWaitNs - now, 50'000'000) / 1000000 + 1));
    lock.lock();
  }
  out_.close();
  noteState();
  lock.unlock();
  if (writer_.joinable()) writer_.join();
}

void Recording::release() {
  accepting_.store(false);
  endWriter(quitting);
  std::lock_guard<std::mutex> lock(outMutex_);
  finished_ = true;
  out_.abandon();
}

void Recording::noteState() {
  lostBytes_.store(out_.lostBytes(), std::memory_order_relaxed);
  if (out_.stopped()) {
    error_.store(out_.lastError(), std::memory_order_relaxed);
    atLimit_.store(out_.atLimit(), std::memory_order_relaxed);
    if (out_.wasCut()) cut_.store(true, std::memory_order_relaxed);
    if (out_.lastError() != 0) failed_.store(true, std::memory_order_release);
  }
  if ((out_.stopped() || dropped() > 0) && !told_.exchange(true, std::memory_order_acq_rel)) lineSinkStopped();
}

uint64_t Recording::failures() const { return lostBytes_.load(std::memory_order_relaxed) + dropped(); }

const char* Recording::state() const {
  if (failed_.load(std::memory_order_acquire)) return "failed";
  if (atLimit_.load(std::memory_order_acquire)) return "limit";
  if (cut_.load(std::memory_order_acquire)) return "cut";
  if (dropped() > 0) return "behind";
  return "ok";
}

bool Recording::stopped() const {
  return failed_.load(std::memory_order_acquire) || atLimit_.load(std::memory_order_acquire) ||
         cut_.load(std::memory_order_acquire) || dropped() > 0;
}

std::string Recording::report() const {
  std::string text;
  uint64_t lost = lostBytes_.load(std::memory_order_relaxed);
  if (failed_.load(std::memory_order_acquire))
    text = "writing failed (" + std::string(std::strerror(error_.load())) + "); the recording stopped at its last whole line, " +
           bytesText(lost) + " lost";
  else if (atLimit_.load(std::memory_order_acquire))
    text = "ZOTREL_RECORD_MAX (" + bytesText(limit_) + ") reached; the recording stopped at its last whole line, " +
           bytesText(lost) + " not written";
  else if (cut_.load(std::memory_order_acquire))
    text = "not taken within a second at exit; the recording was cut at its last whole line, " + bytesText(lost) +
           " not written";
  if (uint64_t n = dropped())
    text += (text.empty() ? "" : "; ") + std::to_string(n) + " " + what() + " dropped: the recording fell behind";
  return text.empty() ? text : name_ + ": " + text;
}

std::string Recording::news() {
  std::lock_guard<std::mutex> hold(newsMutex_);
  std::string text;
  text.swap(news_);
  return text;
}

void Recording::tell(std::string text) {
  {
    std::lock_guard<std::mutex> hold(newsMutex_);
    news_ = std::move(text);
  }
  lineSinkStopped();
}
