// Notices: the latest one stays on the host until a newer one comes.
#include "platform/control/notice.h"
#include "platform/support/visibleText.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace {
std::mutex guard;
std::string latest;
std::vector<std::string> held;
bool holding = false;

void writeLine(const std::string& text) {
  std::fprintf(stderr, "zotrel: %s\n", visibleText(text).c_str());  //names files as the user gave them
  std::fflush(stderr);
}
}  // namespace

void postNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(guard);
  latest = text;
  if (holding) held.push_back(text);
  else writeLine(text);
}

void logNotice(const std::string& text) {
  std::lock_guard<std::mutex> lock(guard);
  if (!holding) writeLine(text);  //held: the report at exit says it again
}

std::string latestNotice() {
  std::lock_guard<std::mutex> lock(guard);
  return latest;
}

void holdNotices(bool hold) {
  std::lock_guard<std::mutex> lock(guard);
  holding = hold;
}

void flushNotices() {
  std::lock_guard<std::mutex> lock(guard);
  holding = false;
  for (const std::string& text : held) writeLine(text);
  held.clear();
}

void resetNotices() {
  std::lock_guard<std::mutex> lock(guard);
  latest.clear();
  held.clear();
  holding = false;
}
