// ZOTREL_PORTLOG: every port access, one line each: "<ns> in|out <port> <value>",
// ns in decimal, port and value as two lower-case hex digits. The bus only puts each access
// into a ring; the recorder's thread writes the file (platform/hosts/lines/recording.h).
#pragma once
#include <atomic>
#include <string>
#include "platform/hosts/lines/lineRing.h"
#include "platform/hosts/lines/recording.h"

struct PortAccess {
  uint64_t ns;
  uint8_t  port;
  uint8_t  value;
  bool     out;
};

class PortLogSink : public Recording {  // a sink only to be finished with the others
 public:
  explicit PortLogSink(std::string path);
  int open(std::string& message);        // opens the file and starts logging; 0, or 1 with message
  void change(uint64_t, LineLevels, LineLevels) override {}
  void closing(uint64_t ns) override;    // logging stops
  void finish(uint64_t ns) override;
  void release() override;
  void record(uint64_t ns, bool out, int port, uint8_t value);  // from the bus, either thread

 protected:
  size_t take(size_t most) override;
  bool ringFull() const override { return ring_.full(); }
  uint64_t dropped() const override { return ring_.dropped(); }
  const char* what() const override { return "port accesses"; }

 private:
  void stopLogging();
  RecordRing<PortAccess> ring_{1u << 18};   // a second of the busiest software loop's accesses, and more
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;  // the bus's two threads take turns at the ring
};
