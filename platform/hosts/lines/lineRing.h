// A lock-free ring of fixed-size records (line changes, port accesses) from the writers of the
// lines to one reader, the recorder's thread. The writers take turns (a spin flag lets one
// through at a time), so the ring has one writer at any moment: it never waits, and a record
// that finds the ring full is counted as dropped.
//
// The two ends meet as little as the ring allows: each keeps the other's position as last
// seen and looks again only when that says full (the writer) or empty (the reader); the
// reader takes records in batches and moves its position once a batch. So a record costs the
// writer a store into a slot and one of its own position, not a cache line fetched from the
// reader's core.
#pragma once
#include <algorithm>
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
  bool push(const Record& record) {       // writer; false: full, dropped and counted
    if (tryPush(record)) return true;
    countDrop();
    return false;
  }
  bool tryPush(const Record& record) {    // writer; false: full, nothing counted
    uint64_t head = head_.load(std::memory_order_relaxed);
    uint64_t tail = seenTail_.load(std::memory_order_relaxed);
    if (head - tail > mask_) {
      tail = tail_.load(std::memory_order_acquire);
      seenTail_.store(tail, std::memory_order_relaxed);
      if (head - tail > mask_) return false;
    }
    slots_[head & mask_] = record;
    head_.store(head + 1, std::memory_order_release);
    __builtin_prefetch(&slots_[(head + prefetchAhead) & mask_], 1);  //the line the reader last had, fetched before it is needed
    return true;
  }
  void countDrop() { dropped_.store(dropped_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }  // writer
  size_t sizeSeen() const {               // writer: at least the records in the ring (the reader may have taken some)
    return size_t(head_.load(std::memory_order_relaxed) - seenTail_.load(std::memory_order_relaxed));
  }
  size_t look() {                         // writer: the size now, and seen from here on
    uint64_t tail = tail_.load(std::memory_order_acquire);
    seenTail_.store(tail, std::memory_order_relaxed);
    return size_t(head_.load(std::memory_order_relaxed) - tail);
  }
  bool pop(Record& record) { return take(&record, 1) == 1; }  // reader; false: empty
  size_t take(Record* into, size_t most) {  // reader: up to most records, in order
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    uint64_t head = seenHead_;
    if (head - tail < most) head = seenHead_ = head_.load(std::memory_order_acquire);
    size_t n = size_t(std::min<uint64_t>(head - tail, most));
    for (size_t i = 0; i < n; ++i) into[i] = slots_[(tail + i) & mask_];
    if (n) tail_.store(tail + n, std::memory_order_release);
    return n;
  }
  bool full() const { return size() > mask_; }  // the next push would be dropped (reads both ends: not for every push)
  size_t size() const { return size_t(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire)); }
  size_t capacity() const { return mask_ + 1; }
  uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t line = 64;
  static constexpr uint64_t prefetchAhead = 4 * line / sizeof(Record) + 1;
  const uint64_t mask_;
  const std::unique_ptr<Record[]> slots_;
  alignas(line) std::atomic<uint64_t> head_{0};   // the writer's line: its position, the reader's as last seen, the drops
  std::atomic<uint64_t> seenTail_{0};
  std::atomic<uint64_t> dropped_{0};
  alignas(line) std::atomic<uint64_t> tail_{0};   // the reader's line
  uint64_t seenHead_ = 0;
};

using LineRing = RecordRing<LineChange>;
