// Terminal modes. Standard input carries the keys and the termios settings; standard output
// the picture.
#include "platform/hosts/tty/ttyTerminal.h"
#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// alternate screen, cursor hidden, no autowrap (the last column must not scroll), xterm
// modifyOtherKeys level 2 (CTRL and SHIFT reported with keys that are characters)
const char enterSequence[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[>4;2m\x1b[0m\x1b[2J";
// attributes off, autowrap on, modifyOtherKeys back to the terminal's own setting,
// cursor shown, normal screen (with the cursor where it was)
const char leaveSequence[] = "\x1b[0m\x1b[?7h\x1b[>4m\x1b[?25h\x1b[?1049l";
// from a crash signal a frame may be half written: CAN ends an escape sequence cut short
const char crashSequence[] = "\x18\x1b[0m\x1b[?7h\x1b[>4m\x1b[?25h\x1b[?1049l";

termios saved;                       // as found; written once before active is set
std::atomic<int> active{0};           // atomic: the stop and crash handlers may run on any thread

bool writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

bool ttyTerminalSize(int& columns, int& rows) {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  columns = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

static termios rawModes(const termios& from) {
  termios raw = from;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);   //ISIG off: Ctrl-C, Ctrl-Z, Ctrl-\ are keys
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

int enterTtyMode() {
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  termios raw = rawModes(saved);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return -1;
  active = 1;
  writeAll(enterSequence, sizeof enterSequence - 1);
  return 0;
}

void leaveTtyMode() {
  if (!active) return;
  writeAll(leaveSequence, sizeof leaveSequence - 1);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);   //keys typed for ZOTREL do not reach the shell
  active = 0;
}

void emergencyTtyRestore() {
  if (!active) return;
  active = 0;
  int savedErrno = errno;
  size_t left = sizeof crashSequence - 1;
  const char* p = crashSequence;
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  errno = savedErrno;
}

bool ttyWrite(const char* data, size_t size) { return writeAll(data, size); }

// Stopped from outside (SIGTSTP: the shell's Ctrl-Z is a key here, so it is kill or a job
// control command): the terminal goes back to the shell as it was found, then the process
// stops as the default action would. SIGCONT asks the main flow to take it back.
namespace {
std::atomic<int> continued{0};
std::atomic<int> givenBack{0};   // the stop gave the terminal back: it is to be taken again
static_assert(std::atomic<int>::is_always_lock_free);  // so that signal handlers may use them
struct sigaction ownStop, oldStop, oldCont;

void onStop(int sig) {
  int savedErrno = errno;
  if (active) {
    emergencyTtyRestore();
    givenBack = 1;
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);                                   // pending while this handler runs
  pthread_sigmask(SIG_UNBLOCK, &only, &before); // the stop, here; on SIGCONT the process goes on
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &ownStop, nullptr);
  errno = savedErrno;
}

void onContinue(int) { continued = 1; }
}  // namespace

void watchTtyStops() {
  continued = 0;
  givenBack = 0;
  ownStop = {};
  ownStop.sa_handler = onStop;
  sigemptyset(&ownStop.sa_mask);
  ownStop.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &ownStop, &oldStop);
  struct sigaction cont {};
  cont.sa_handler = onContinue;
  sigemptyset(&cont.sa_mask);
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, &oldCont);
}

void unwatchTtyStops() {
  sigaction(SIGTSTP, &oldStop, nullptr);
  sigaction(SIGCONT, &oldCont, nullptr);
}

bool ttyContinued() {
  return continued.exchange(0) != 0;
}

int resumeTtyMode() {
  if (givenBack) {
    termios raw = rawModes(saved);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return -1;
    givenBack = 0;
    active = 1;
  }
  if (!active) return -1;
  writeAll(enterSequence, sizeof enterSequence - 1);  //the shell may have drawn on either screen meanwhile
  return 0;
}
