// The bytes go through a memory file so that the loader reads them exactly as it reads a file
// of the working directory: the same header check, the same ranges, the same DOS text rules.
#include "remote/tableTransfer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "display/entryGrid.h"
#include "display/waveform.h"
#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/dos/textStream.h"
#include "platform/dos/textfile.h"
#include "remote/scpiErrors.h"

namespace {
bool writeWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}
}  // namespace

int loadTableBytes(const std::string& bytes, std::string& detail) {
  int fd = memfd_create("zotrel-upload", MFD_CLOEXEC);
  if (fd < 0 || !writeWhole(fd, bytes) || lseek(fd, 0, SEEK_SET) != 0) {
    detail = std::string("upload: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return scpiMassStorageError;
  }
  TextFile* file = textStreamOn(fd);
  PatternImage image = patternImage();
  int16_t result = readPatternFile(file, image);
  textClose(file);
  if (result != 0) {   // nothing of it reaches the table
    detail = result == 2 ? "upload: not a ZOTREL data file" : "upload: a number out of range";
    return scpiMassStorageError;
  }
  takeTableImage(image);
  return 0;
}

void takeTableImage(const PatternImage& image) {
  clockMultiplier.store(image.multiplier);
  for (int e = 0; e < entryCount; ++e)
    for (int ch = 0; ch < channelCount; ++ch)
      if (PatternTable[e][ch].load() != image.held[e][ch]) PatternTable[e][ch].store(image.held[e][ch]);
  drawAllCells();
  refreshViews(0);
}

// the data file's lines: the header, the multiplier, the start delays as held, entries held + 1
std::string tableFileBytes() {
  std::string out = "ZOTREL DATA FILE\r\n";
  char line[64];
  std::snprintf(line, sizeof line, "%d\t\t;wait\r\n", clockMultiplier.load(std::memory_order_relaxed) + 1);
  out += line;
  std::snprintf(line, sizeof line, "%d\t%d\t;0\r\n", PatternTable[0][0].load(std::memory_order_relaxed),
                PatternTable[0][1].load(std::memory_order_relaxed));
  out += line;
  for (int j = 1; j < entryCount; ++j) {
    std::snprintf(line, sizeof line, "%d\t%d\t;%d\r\n", PatternTable[j][0].load(std::memory_order_relaxed) + 1,
                  PatternTable[j][1].load(std::memory_order_relaxed) + 1, j);
    out += line;
  }
  return out;
}
