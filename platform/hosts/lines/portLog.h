// ZOTREL_PORTLOG: every port access, one line each, in the text of
// platform/hosts/lines/portLogFormat.h. The bus only puts each access into a ring; the
// recorder's thread writes the file (platform/hosts/lines/recording.h).
#pragma once
#include <string>
#include "platform/hosts/lines/portLogFormat.h"
#include "platform/hosts/lines/recording.h"

class PortLogSink : public Recorder<PortLogFormat> {  // a sink only to be finished with the others
 public:
  explicit PortLogSink(std::string path);
  int open(std::string& message);        // opens the file and starts logging; 0, or 1 with message
  void change(uint64_t, LineLevels, LineLevels) override {}
  bool hearsChanges() const override { return false; }  // the bus gives it the accesses: a latch write needs no word
  void closing(uint64_t ns) override;    // logging stops
  void release() override;
  void record(uint64_t ns, bool out, int port, uint8_t value) { add(PortAccess{ns, uint8_t(port), value, out}); }  // from the bus, either thread

 protected:
  const char* what() const override { return "port accesses"; }

 private:
  void stopLogging();
};
