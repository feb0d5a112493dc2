// What the VCD and the port log share: the writers of the lines (the timer thread, the main
// flow) only put fixed-size records into a ring; a thread of low priority formats them and
// writes the file, at least every writeEveryNs, and never waits on it.
//
// A reader that stops (a pipe into a pager, a FIFO no one reads) makes the recording fall
// behind: the file holds what the reader has not taken, the ring fills, and then records are
// dropped and counted, with a message. The timer thread never waits for room; the main flow
// (the software loop plays the lines from it) waits for the thread when the recording is a
// regular file, which always takes what it is given, and for a stream only while its reader
// takes something: one that stops costs the main flow stallNs once.
//
// At the end the thread writes what is left; the teardown waits for it at most finishWaitNs,
// then cuts the recording at its last whole line and says so. ZOTREL_RECORD_MAX stops a
// recording at a whole line; a file system below 5 % free space is told of once.
//
// Recorder<Format> is a recording of one kind of record: its ring, and a pure formatter
// (platform/hosts/lines/vcdFormat.h, portLogFormat.h) that the thread asks for their text.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include "platform/hosts/lines/fileOut.h"
#include "platform/hosts/lines/lineRing.h"
#include "platform/machine/lines.h"
#include "platform/support/spinFlag.h"

class Recording : public LineSink {
 public:
  Recording(std::string path, std::string label, const char* threadName);
  ~Recording() override;
  int open(std::string& message);          // the file; 0, or 1 with "LABEL: path: reason"
  void limitTo(uint64_t bytes);            // ZOTREL_RECORD_MAX; 0 = none
  void startWriter();                      // the recorder's thread
  const char* name() const override { return name_.c_str(); }
  void begin() override;                   // start-up is over: the file gets what was recorded so far
  void closing(uint64_t ns) override;      // teardown: the thread writes the rest and ends
  void finish(uint64_t ns) override;       // waits for that at most finishWaitNs after closing, then cuts
  void abandon(uint64_t) override { release(); }
  virtual void release();                  // a refused start-up: the file as it was found (removed only if made by us)
  uint64_t failures() const override;
  const char* state() const override;
  bool stopped() const override;           // something was lost: a failed write, the limit, a drop, a cut
  std::string report() const override;     // empty when every record reached the file
  std::string news() override;             // once: the file system is nearly full
  size_t writeOut(size_t most = SIZE_MAX); // up to most records to the file (without the thread: tools, tests)

  static constexpr uint64_t writeEveryNs = 250'000'000;   // a crash or kill -9 loses at most this much
  static constexpr uint64_t finishWaitNs = 1'000'000'000;
  static constexpr uint64_t stallNs = 250'000'000;        // the main flow's longest wait for a thread that does not move
  static constexpr uint64_t spaceEveryNs = 10'000'000'000;  // how often the free space is looked at

 protected:
  virtual size_t take(size_t most) = 0;    // under outMutex_: up to most records from the ring into out_
  virtual void end(uint64_t ns) { (void)ns; }  // under outMutex_: the last lines, with nothing left in the ring
  virtual void idle() {}                   // under outMutex_: the thread woke and found nothing
  virtual void opened() {}                 // after open
  virtual bool ringFull() const = 0;
  virtual size_t lookAtRing() = 0;         // not the timer thread: the records in the ring now
  uint64_t dropped() const override = 0;
  virtual const char* what() const = 0;    // "line changes", "port accesses"

  bool accepting() const { return accepting_.load(std::memory_order_acquire); }
  void makeRoom();                         // not the timer thread: the ring is full
  void tell(std::string text);             // news for the main flow (any thread but the timer's)
  void pushed(size_t size, size_t capacity);  // after a push: the thread woken at a quarter

  FileOut out_;
  std::mutex outMutex_;                    // out_ and the formatting state of the sinks
  std::string label_;
  std::string path_;
  std::string name_;

 private:
  enum Phase { running, finishing, quitting };
  void writerLoop();
  void wake();
  void noteState();                        // under outMutex_
  void endWriter(Phase how);

  const char* threadName_;
  std::thread writer_;
  int wakeFd_ = -1;
  int fileFd_ = -1;                        // the file, for the thread's poll
  std::atomic<int> phase_{running};
  std::atomic<bool> accepting_{true};
  std::atomic<uint64_t> progressNs_{0};    // monotonic: the thread last took records or wrote bytes
  uint64_t finishNs_ = 0;
  uint64_t closingAt_ = 0;
  bool finished_ = false;
  bool ended_ = false;
  uint64_t limit_ = 0;
  std::atomic<uint64_t> lostBytes_{0};
  std::atomic<int> error_{0};
  std::atomic<bool> failed_{false}, atLimit_{false}, cut_{false}, told_{false};
  std::mutex newsMutex_;
  std::string news_;
  bool spaceWarned_ = false;
};

// Format: a Record type, add(record, text) and end(ns, text), appending to text.
template <class Format>
class Recorder : public Recording {
 public:
  using Record = typename Format::Record;
  Recorder(std::string path, std::string label, const char* threadName, size_t ringSize)
      : Recording(std::move(path), std::move(label), threadName), ring_(ringSize) {}
  void closing(uint64_t ns) override {
    Recording::closing(ns);
    waitForTurn();
  }

 protected:
  // timer thread: (and the main flow) into the ring, never the file; the writers take turns
  // at a flag (the line bus lets one through at a time already: for the VCD it is never held).
  // A full ring: the timer thread drops the record (counted); the main flow waits for room
  // outside the flag, so that the timer thread never waits for the main flow's wait.
  // A record stamped before another writer's came in (a software-loop pass, stamped at its
  // first record) takes that one's time: the recording's times never go back.
  void add(Record record) {
    if (!accepting()) return;
    takeTurn();
    if (record.ns < lastNs_) record.ns = lastNs_;
    lastNs_ = record.ns;
    bool in = accepting() && ring_.tryPush(record);
    size_t size = ring_.sizeSeen();
    giveTurn();
    if (!in && accepting()) {
      makeRoom();
      takeTurn();
      if (record.ns < lastNs_) record.ns = lastNs_;
      lastNs_ = record.ns;
      in = accepting() && ring_.push(record);  //false: dropped, the ring counts it
      size = ring_.look();
      giveTurn();
    }
    if (in) pushed(size, ring_.capacity());
  }
  void takeTurn() {
    if (!turnsGiven_) spinLock(turn_);
  }
  void giveTurn() {
    if (!turnsGiven_) spinUnlock(turn_);
  }
  void turnsGiven() { turnsGiven_ = true; }  // in the constructor: every add comes under a flag of the caller's
  size_t lookAtRing() override {  // the size now; the next pushes count from it
    takeTurn();
    size_t size = ring_.look();
    giveTurn();
    return size;
  }
  void waitForTurn() {  //a record on its way into the ring is in before this returns
    spinLock(turn_);
    spinUnlock(turn_);
  }
  size_t take(size_t most) override {
    Record batch[batchSize];
    size_t taken = 0;
    while (taken < most) {
      size_t n = ring_.take(batch, std::min(batchSize, most - taken));
      for (size_t i = 0; i < n; ++i) format_.add(batch[i], text_);
      taken += n;
      if (text_.size() >= pieceBytes) putText();
      if (n < batchSize) break;
    }
    putText();
    return taken;
  }
  void end(uint64_t ns) override {
    format_.end(ns, text_);
    putText();
  }
  void putText() {  // under outMutex_
    if (text_.empty()) return;
    out_.put(text_);
    text_.clear();
  }
  bool ringFull() const override { return ring_.full(); }
  uint64_t dropped() const override { return ring_.dropped(); }

  Format format_;             // this and text_: under outMutex_
  std::string text_;

 private:
  static constexpr size_t pieceBytes = 4096;   // text handed to the file at a time
  static constexpr size_t batchSize = 256;     // records taken from the ring at a time
  RecordRing<Record> ring_;
  std::atomic_flag turn_ = ATOMIC_FLAG_INIT;
  bool turnsGiven_ = false;
  uint64_t lastNs_ = 0;       // the time of the last record in: under the turn
};
