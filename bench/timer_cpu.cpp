// CPU use of a ZOTREL run in timer mode: user + system seconds per second of run, for the
// whole process and for each of its threads; its resident and locked memory at the end, and
// whether it mapped any of the window's libraries.
//   bench_timer_cpu [seconds = 60] [zotrel arguments, default /T10]
// The zotrel program is $ZOTREL_BIN, or the one beside this program. It runs headless
// (ZOTREL_DISPLAY=none) in an empty directory and is ended with SIGTERM.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
std::string zotrelPath() {
  if (const char* bin = std::getenv("ZOTREL_BIN")) return bin;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "zotrel";
  self[n] = 0;
  std::string dir(self);
  return dir.substr(0, dir.rfind('/')) + "/zotrel";
}

struct ThreadCpu {
  std::string name;
  double seconds;
};

//utime and stime of every thread, from /proc/PID/task/TID/stat
std::vector<ThreadCpu> threadCpu(pid_t pid) {
  std::vector<ThreadCpu> out;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  double tick = double(sysconf(_SC_CLK_TCK));
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    FILE* f = std::fopen((dir + "/" + e->d_name + "/stat").c_str(), "r");
    if (!f) continue;
    char line[1024] = {};
    size_t len = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[len] = 0;
    char* open = std::strchr(line, '(');
    char* close = std::strrchr(line, ')');
    if (!open || !close) continue;
    std::string name(open + 1, close);
    unsigned long utime = 0, stime = 0;
    //fields after the name: state is 3, utime 14, stime 15
    if (std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2)
      out.push_back({name + " " + e->d_name, double(utime + stime) / tick});
  }
  closedir(d);
  return out;
}
//"VmRSS:  7676 kB" and the like from /proc/PID/status
long statusKb(pid_t pid, const char* field) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (!std::strncmp(line, field, n) && line[n] == ':') kb = std::atol(line + n + 1);
  std::fclose(f);
  return kb;
}

int windowLibraries(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  if (!f) return -1;
  char line[1024];
  int found = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strstr(line, "libSDL2") || std::strstr(line, "libX11") || std::strstr(line, "libpulse")) ++found;
  std::fclose(f);
  return found;
}
}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "usage: %s [seconds] [zotrel arguments]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> args{zotrelPath()};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  if (args.size() == 1) args.push_back("/T10");

  char dirTemplate[] = "/tmp/zotrel-cpu.XXXXXX";
  char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    setenv("ZOTREL_DISPLAY", "none", 1);
    if (FILE* quiet = std::freopen("/dev/null", "w", stdout)) (void)quiet;  //the banner
    std::vector<char*> cargs;
    for (auto& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    std::perror(cargs[0]);
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::vector<ThreadCpu> threads = threadCpu(pid);
  long rssKb = statusKb(pid, "VmRSS"), lockedKb = statusKb(pid, "VmLck"), hwmKb = statusKb(pid, "VmHWM");
  int windowMaps = windowLibraries(pid);
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rmdir(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zotrel ended with status %d\n", status);
    return 1;
  }
  double user = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6;
  double sys = double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
  std::printf("%s", args[0].c_str());
  for (size_t i = 1; i < args.size(); ++i) std::printf(" %s", args[i].c_str());
  std::printf(": %.1f s run\n", elapsed);
  std::printf("whole process: user %.3f s + system %.3f s = %.2f %% of a core\n", user, sys,
              100.0 * (user + sys) / elapsed);
  std::printf("resident %ld kB (highest %ld kB), locked %ld kB, window library mappings %d\n", rssKb, hwmKb,
              lockedKb, windowMaps);
  for (const ThreadCpu& t : threads)
    std::printf("  thread %-24s %.3f s = %.2f %% of a core\n", t.name.c_str(), t.seconds, 100.0 * t.seconds / seconds);
  return 0;
}
