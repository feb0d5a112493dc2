// A lock-free ring of fixed-size records (line changes, port accesses) from the writers of the
// lines to one reader, the recorder's thread. The writers take turns (a spin flag lets one
// through at a time), so the ring has one writer at any moment: it never waits, and a record
// that finds the ring full is counted as dropped.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include "platform/machine/lines.h"

struct LineChange {
  uint64_t   ns;          // machineNs() of the write
  LineLevels levels;      // the latches after it
};

template <class Record>
class RecordRing {
 public:
  explicit RecordRing(size_t capacity)    // a power of two
      : mask_(capacity - 1), slots_(new Record[capacity]) {}
  bool push(const Record& change) {       // writer; false: full, dropped
    uint64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) > mask_) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    slots_[head & mask_] = change;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  bool pop(Record& change) {          // reader; false: empty
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    change = slots_[tail & mask_];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  bool full() const { return size() > mask_; }  // writer: the next push would be dropped
  size_t size() const { return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire)); }
  size_t capacity() const { return mask_ + 1; }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  const uint64_t mask_;
  std::unique_ptr<Record[]> slots_;
  std::atomic<uint64_t> head_{0}, tail_{0};
  std::atomic<uint64_t> dropped_{0};
};

using LineRing = RecordRing<LineChange>;
