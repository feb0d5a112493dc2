// A save killed at any moment: a child saves two different tables in turn, over and over,
// and is killed with SIGKILL at a random moment; ZOTREL.DAT must then be the one table or the
// other, whole, and load. ZOTREL_SAVEKILL_ROUNDS sets the number of kills (scripts/savekill.sh
// runs hundreds); ZOTREL_SAVEKILL_SEED repeats a run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "pattern/dataFile.h"
#include "pattern/patternTable.h"
#include "platform/support/monotonic.h"
#include "tests/support/readAll.h"
#include "tests/support/scratchDir.h"
#include "tests/support/systemReset.h"

namespace {

// two tables that differ in every value, so a mix of the two cannot pass for either
void fillTable(int which) {
  clockMultiplier.store(int16_t(which ? 9998 : 0));
  for (int e = 0; e < entryCount; ++e)
    for (int c = 0; c < channelCount; ++c) {
      int16_t v = int16_t((e * 37 + c * 11 + which * 5000) % 9000);
      if (e > 0 && (e + which) % 17 == 0) v = int16_t(~v);  //some marks
      PatternTable[e][c].store(v);
    }
}

void sleepNs(uint64_t ns) {
  timespec t{time_t(ns / 1000000000u), long(ns % 1000000000u)};
  while (nanosleep(&t, &t) != 0) {
  }
}

long envNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

int leftovers(const std::string& dir) {  //files beside ZOTREL.DAT: temporaries of killed saves
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "ZOTREL.DAT") ++n;
    }
    closedir(d);
  }
  return n;
}

class SaveKill : public SystemTest {
 protected:
  ScratchDir scratch;
  std::string dir;
  void SetUp() override {
    SystemTest::SetUp();
    ASSERT_TRUE(scratch.make());
    dir = scratch.path();
  }
  void TearDown() override { scratch.remove(); }
};

}  // namespace

TEST_F(SaveKill, AKilledSaveLeavesTheOldTableOrTheNewOneWhole) {
  const std::string file = dir + "/ZOTREL.DAT";
  const long rounds = envNumber("ZOTREL_SAVEKILL_ROUNDS", 40);
  const unsigned seed = unsigned(envNumber("ZOTREL_SAVEKILL_SEED", long(monotonicNs() % 1000000007u)));
  std::mt19937 random(seed);

  // the two files as a whole save writes them, and the time one save takes here
  std::string content[2];
  uint64_t saveNs = 0;
  for (int which = 0; which < 2; ++which) {
    fillTable(which);
    uint64_t t0 = monotonicNs();
    ASSERT_EQ(savePatternFile(file.c_str()), 0);
    saveNs += monotonicNs() - t0;
    content[which] = readAll(file);
  }
  saveNs /= 2;
  ASSERT_NE(content[0], content[1]);

  int killedMidSave = 0, foundOld = 0, foundNew = 0;
  for (long round = 0; round < rounds; ++round) {
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipeFd[0]);
      for (int which = int(round % 2 == 0);; which ^= 1) {  //starts with the table not in the file
        fillTable(which);
        char b = char(which);
        if (write(pipeFd[1], &b, 1) != 1) _exit(2);
        if (savePatternFile(file.c_str()) != 0) _exit(3);
      }
    }
    close(pipeFd[1]);
    // after the k-th save has begun, a moment within about one save's time
    int saves = 1 + int(random() % 3);
    char b = 0;
    for (int i = 0; i < saves; ++i) ASSERT_EQ(read(pipeFd[0], &b, 1), 1) << "the saving child stopped";
    sleepNs(std::uniform_int_distribution<uint64_t>(0, saveNs + saveNs / 2)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFd[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself, status " << status;

    std::string now = readAll(file);
    bool whole = now == content[0] || now == content[1];
    ASSERT_TRUE(whole) << "round " << round << " (seed " << seed << "): ZOTREL.DAT is neither table, "
                       << now.size() << " bytes";
    (now == content[int(b)] ? foundNew : foundOld)++;
    resetPatternTable();
    ASSERT_EQ(loadPatternFile(file.c_str()), 0);
    if (leftovers(dir) > 0) ++killedMidSave;
    ASSERT_TRUE(removeScratchTree(dir));  //a fresh directory with the last file in it for the next round
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    std::ofstream(file, std::ios::binary) << now;
  }
  std::printf("savekill: %ld kills (seed %u, one save %.2f ms): %d inside a save (its temporary left), "
              "%d left the table being saved, %d the one before\n",
              rounds, seed, double(saveNs) / 1e6, killedMidSave, foundNew, foundOld);
}
