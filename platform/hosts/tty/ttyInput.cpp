// The reader thread sleeps in poll() on standard input and a wake pipe. A sequence that has
// only begun (a lone ESC) waits ttyEscapeTimeoutMs for the rest before it counts as it is.
#include "platform/hosts/tty/ttyInput.h"
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

std::thread reader;
int wakePipe[2] = {-1, -1};
std::mutex queueLock;
std::condition_variable queueFilled;
std::vector<TtyKeyEvent> queue;      // guarded by queueLock
bool stopping = false;               // guarded by queueLock
bool woken = false;                  // guarded by queueLock: wakeTtyInput came
std::atomic<int> wakeFd{-1};         // an eventfd, made once and never closed: a signal may write it at any time

void publish(std::vector<TtyKeyEvent>& events) {
  if (events.empty()) return;
  {
    std::lock_guard<std::mutex> hold(queueLock);
    queue.insert(queue.end(), events.begin(), events.end());
  }
  events.clear();
  queueFilled.notify_all();
}

void readKeys() {
  std::vector<uint8_t> pending;
  std::vector<TtyKeyEvent> events;
  bool inputOpen = true;
  for (;;) {
    pollfd fds[3] = {{inputOpen ? STDIN_FILENO : -1, POLLIN, 0}, {wakePipe[0], POLLIN, 0}, {wakeFd.load(), POLLIN, 0}};
    int timeout = pending.empty() ? -1 : ttyEscapeTimeoutMs;
    int ready = poll(fds, 3, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;                     // stop
    if (fds[2].revents & POLLIN) {                  // the main flow is wanted: its wait returns
      uint64_t count;
      if (read(fds[2].fd, &count, sizeof count) < 0) {}
      {
        std::lock_guard<std::mutex> hold(queueLock);
        woken = true;
      }
      queueFilled.notify_all();
      if (ready == 1) continue;
    }
    if (ready == 0) {                               // nothing more came: take the rest as it is
      decodeTtyKeys(pending.data(), pending.size(), true, events);
      pending.clear();
      publish(events);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      uint8_t buffer[512];
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        pending.insert(pending.end(), buffer, buffer + n);
        size_t used = decodeTtyKeys(pending.data(), pending.size(), false, events);
        pending.erase(pending.begin(), pending.begin() + long(used));
        publish(events);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        inputOpen = false;                          // end of input: no more keys
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      inputOpen = false;
    }
  }
}

}  // namespace

bool startTtyInput() {
  if (wakeFd.load() < 0) wakeFd.store(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  {
    std::lock_guard<std::mutex> hold(queueLock);
    stopping = false;
    queue.clear();
  }
  try {
    reader = std::thread(readKeys);
  } catch (...) {
    close(wakePipe[0]);
    close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
    return false;
  }
  return true;
}

void stopTtyInput() {
  if (!reader.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(queueLock);
    stopping = true;
  }
  char byte = 1;
  while (write(wakePipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  reader.join();
  queueFilled.notify_all();
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

void takeTtyKeys(std::vector<TtyKeyEvent>& out) {
  std::lock_guard<std::mutex> hold(queueLock);
  out.insert(out.end(), queue.begin(), queue.end());
  queue.clear();
}

void waitTtyInput(int ms) {
  std::unique_lock<std::mutex> hold(queueLock);
  queueFilled.wait_for(hold, std::chrono::milliseconds(ms), [] { return !queue.empty() || stopping || woken; });
  woken = false;
}

// async-signal-safe: one write; the reader thread passes it on to the waiting main flow
void wakeTtyInput() {
  uint64_t one = 1;
  int fd = wakeFd.load();
  if (fd >= 0 && write(fd, &one, sizeof one) < 0) {
    // the counter is full: a wake is pending anyway
  }
}
