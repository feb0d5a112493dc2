// Which commands a lock holds back: everything but queries and the client's own status
// commands (*CLS, *ESE, *SRE, *OPC, *WAI), which touch nothing another client sees.
#include "remote/remoteLock.h"

#include <vector>

#include "platform/control/remote.h"

namespace {

bool ownStatus(const ScpiCommand& command) {
  int suffixes[scpiMaxSuffixes];
  for (const char* header : {"*CLS", "*ESE", "*SRE", "*OPC", "*WAI"})
    if (matchHeader(header, command, suffixes)) return true;
  return false;
}

}  // namespace

bool scpiCommandChanges(const ScpiCommand& command) { return !command.query && !ownStatus(command); }

bool scpiMessageChanges(std::string_view text) {
  std::vector<std::string_view> commands;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    splitMessage(line, commands);
    for (std::string_view c : commands) {
      ScpiCommand command;
      if (parseCommand(c, command) == 0 && scpiCommandChanges(command)) return true;
    }
  }
  return false;
}

bool lockedOut(uint32_t client, const ScpiCommand& command) {
  uint32_t holder = remoteLockHolder();
  return holder != 0 && holder != client && scpiCommandChanges(command);
}
