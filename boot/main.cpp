// Boot: read the environment, choose the host, set the machine up, hand over to the program.
// The platform's teardown is registered before the program's exit handlers, so it runs last.
#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <atomic>
#include <string>
#include <vector>

#include "pattern/patternTable.h"
#include "boot/config.h"
#include "boot/environmentNames.h"
#include "boot/headlessReport.h"
#include "boot/windowModule.h"
#include "platform/dos/ports.h"
#include "platform/dos/program.h"
#include "platform/dos/vectors.h"
#include "platform/control/earlySignals.h"
#include "platform/machine/host.h"
#include "platform/control/filesUsed.h"
#include "platform/control/hardcopy.h"
#include "platform/control/idlePump.h"
#include "platform/control/lanEvents.h"
#include "platform/control/lastMessage.h"
#include "platform/control/loopRate.h"
#include "platform/machine/timing.h"
#include "platform/hosts/lines/lineSinks.h"
#include "platform/hosts/lines/triggerWatch.h"
#include "platform/hosts/none/noneHost.h"
#include "platform/hosts/remote/lanListener.h"
#include "platform/hosts/remote/mdnsAnnounce.h"
#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/scpiEndpoints.h"
#include "platform/hosts/remote/scpiServer.h"
#include "platform/hosts/remote/vxi11Server.h"
#include "platform/hosts/timer/clockSteps.h"
#include "platform/hosts/timer/threadWake.h"
#include "platform/hosts/timer/timerThread.h"
#include "platform/hosts/tty/ttyHost.h"
#include "platform/hosts/web/webPanel.h"
#include "platform/machine/keyboard.h"
#include "platform/control/keyscript.h"
#include "platform/control/remote.h"
#include "platform/support/writerLock.h"
#include "platform/machine/lines.h"
#include "platform/machine/devices.h"
#include "platform/control/notice.h"
#include "platform/control/heldFiles.h"
#include "platform/support/monotonic.h"
#include "platform/support/safePath.h"
#include "platform/support/timeSeconds.h"
#include "remote/remoteSession.h"
#include "platform/support/visibleText.h"
#include "platform/control/runControl.h"
#include "platform/control/timeline.h"
#include "platform/machine/tickHooks.h"
#include "output/sequencer.h"  // the run control restarts the cycle with the program's own tick

namespace {

Config config;
OpenedFile statsFile;           // ZOTREL_STATS, opened once at start-up and written through at exit
std::atomic<int> stopSignal{0}; // the first signal that asked for the end
bool headlessStarted = false;   // the headless run said what it plays: it says how it ended
bool headlessTimer = false;

// An asked-for window that cannot open is not boot's to refuse: initgraph fails with the program's message.
const Host* chooseHost() {
  const Host* h = nullptr;
  switch (config.display) {
    case Display::sdl: h = windowHost(config.scale); break;
    case Display::tty: h = ttyHost(); break;
    case Display::none: break;
    case Display::automatic:
      if (windowDisplayReachable()) h = windowHost(config.scale);
      if (!h && ttyAvailable()) h = ttyHost();
      break;
  }
  return h ? h : noneHost();
}

// Runs: the run control gets the program's tick, the timer's restart and the input lines;
// ZOTREL_TRIGGER and ZOTREL_BURST start it armed, armed again after every run.
int setUpRuns(std::string& message) {
  setTickHooks(&runGate);  //the run control gates the machine's ticks and filters its line writes
  setRunTick(sequencerTick);
  setRunChannels([] { return int(channelState[0].load() != 0) + int(channelState[1].load() != 0); });
  setRunTimer(timerFirstTickAt);
  setRunEnded(wakeRemoteWaiter);   // a client waiting for the run looks at once
  setRunInputs(serialSinkOpen(), gpioTrigOpen());
  setRunLan(lanOpen());
  if (lanOpen()) setLanSender(sendLanEvent);
  setRunStartNews(lanRunStartNews);   // LAN:RUN: each run start told to the LAN thread
  startClockSteps();                  // a start at a timeline instant follows a step of the clock
  if (startInputWatch() != 0) {
    message = "the input watchers cannot start";
    return 1;
  }
  if (!config.runsArmed) return 0;
  setTriggerSource(config.triggerSource);
  setTriggerSlope(config.triggerSlope);
  if (config.burstCount != burstEndless) setBurstCount(config.burstCount);
  setInitiateContinuous(true);
  initiateRunAtStart();
  return 0;
}

void reportRuns() {
  std::string trouble = triggerWatchReport();
  TriggerSource s = runFigures().source;
  if (!trouble.empty() && s >= TriggerSource::dcd && s <= TriggerSource::ri) std::fprintf(stderr, "zotrel: %s\n", trouble.c_str());
}

// The recording's $comment, asked for when its first change comes: by then the program has
// loaded its files and started its timer.
std::string recordingDescription() {
  std::string files = textFilesRead();
  TimerFigures t = timerFigures();
  char mode[96];
  if (t.running && t.periodDen)
    std::snprintf(mode, sizeof mode, "/T %.4f ms (a tick each timer interrupt)",
                  1000.0 * double(t.periodNum) / double(t.periodDen));
  else
    std::snprintf(mode, sizeof mode, "software loop (a tick each editor-loop pass)");
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  uint64_t startNs = uint64_t(real.tv_sec) * 1000000000u + uint64_t(real.tv_nsec) - machineNs();
  //#0 on the timeline, to the ns: a file's time t is the edge at that + t on the chosen clock
  uint64_t machineZero = ~uint64_t(0);   //CLOCK_MONOTONIC at #0: the closest of a few readings, a preemption left out
  for (int i = 0; i < 4; ++i) {
    uint64_t machine = machineNs();
    uint64_t zero = monotonicNs() - machine;
    if (zero < machineZero) machineZero = zero;
  }
  uint64_t zeroNs = timelineAtMonotonic(machineZero);
  return "data file " + (files.empty() ? std::string("none (the table at start)") : files) + "; " + mode +
         "; clock multiplier " + std::to_string(clockMultiplier.load() + 1) + "; started " + vcdStartTime(startNs) +
         "; time 0 at " + timelineClockName(timelineClock()) + " " + secondsNsText(zeroNs);
}

// A refused start-up leaves the statistics file as it found it (removed if it made it); a run
// writes it, through the descriptor opened at start-up: the name may lead elsewhere by now.
void keepTimerStats() {
  if (statsFile.fd < 0) return;
  if (!lineSinksBegun()) {
    removeIfMade(statsFile);
  } else if (int error = writeTimerStats(statsFile.fd); error != 0) {
    std::fprintf(stderr, "zotrel: ZOTREL_STATS: cannot write %s: %s\n", visibleText(config.stats).c_str(),
                 openFailure(error).c_str());
  }
  closeOpened(statsFile);
}

// Written at exit: a place that cannot take it is refused now, not after the run. An existing
// file is not emptied here, so that a start-up refused later leaves it as it was. The file is
// opened once, here, without a link another user planted, and kept to the end.
int checkStatsFile() {
  if (int error = openOnce(config.stats, statsFile); error != 0) {
    std::fprintf(stderr, "zotrel: ZOTREL_STATS: %s: %s\n", visibleText(config.stats).c_str(), openFailure(error).c_str());
    return 1;
  }
  struct stat st;
  pid_t holder = 0;
  if (fstat(statsFile.fd, &st) == 0 && S_ISREG(st.st_mode))  //one writer: refused before the file is emptied at exit
    if (int refused = lockForWriting(statsFile.fd, holder); refused != 0) {
      std::fprintf(stderr, "zotrel: ZOTREL_STATS: %s: %s\n", visibleText(config.stats).c_str(),
                   writerLockFailure(refused, holder).c_str());
      statsFile.created = false;  //the other's now, whoever made it
      closeOpened(statsFile);
      return 1;
    }
  holdFile(statsFile.fd);  //no remote client reads or replaces it
  return 0;
}

// Two ZOTRELs started in one folder would save the same ZOTREL.DAT with F10: each marks the
// folder for the whole run (platform/support/writerLock.h) and the second says so.
void warnOfSharedFolder() {
  static int folder = -1;  //kept open to the end: the mark lasts as long
  folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  pid_t other = 0;
  if (folder < 0 || markFolder(folder, other) != 0 || other == 0) return;
  std::fprintf(stderr, "zotrel: another ZOTREL (process %ld) runs in this folder: F10 saves the same ZOTREL.DAT\n",
               long(other));
}

// A descriptor 0..2 that came closed would go to the first file opened, and a recording would
// take the banner: each is opened on /dev/null before anything else is.
int openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);  // the lowest free descriptor: fd itself
    if (null != fd) return 1;
  }
  return 0;
}

#ifndef ZOTREL_VERSION
#define ZOTREL_VERSION "0"
#endif

// What ZOTREL_MDNS announces: each TCP endpoint as a raw SCPI socket, each VXI-11 instrument
// at its core channel's port (known once it is open), and the instrument as an LXI device, with
// the identity *IDN? gives, at the web panel's port when it serves (beside _http._tcp there),
// else at the first of the others. Loopback is nobody's on the network: none of it is announced.
std::vector<MdnsService> mdnsServices() {
  std::vector<ScpiEndpoint> endpoints, web;
  std::string why;
  std::vector<MdnsService> services;
  const std::vector<std::string> lxi = {"txtvers=1", "Manufacturer=ZOTREL", "Model=ZOTREL", "SerialNumber=0",
                                        "FirmwareVersion=" ZOTREL_VERSION};
  if (!config.http.empty() && parseScpiEndpoints(config.http, web, why) == 0 && web.size() == 1 && !web[0].loopback) {
    services.push_back({"_lxi._tcp", web[0].address, lxi});
    services.push_back({"_http._tcp", web[0].address, {"path=/"}});
  }
  if (config.scpi.empty() || parseScpiEndpoints(config.scpi, endpoints, why) != 0) return services;
  for (const ScpiEndpoint& e : endpoints) {
    if (e.unixSocket || e.loopback) continue;
    sockaddr_storage at = e.address;
    if (e.vxi11) reinterpret_cast<sockaddr_in&>(at).sin_port = htons(vxi11CorePort());
    if (services.empty()) services.push_back({"_lxi._tcp", at, lxi});
    services.push_back({e.vxi11 ? "_vxi-11._tcp" : "_scpi-raw._tcp", at, {}});
  }
  return services;
}

// ZOTREL_HTTP: the panel names the instrument as *IDN? does and each SCPI endpoint as a VISA
// resource; an endpoint on any address is named by the address the page was reached at.
WebSettings webSettings() {
  WebSettings w;
  w.listen = config.http;
  w.token = config.httpToken;
  w.identity = {"ZOTREL", "ZOTREL", "0", ZOTREL_VERSION, {}, {}};
  if (config.vcd != "-") w.recording = config.vcd;
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  if (config.scpi.empty() || parseScpiEndpoints(config.scpi, endpoints, why) != 0) return w;
  for (const ScpiEndpoint& e : endpoints) {
    if (e.unixSocket) continue;
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    bool any = false;
    if (e.address.ss_family == AF_INET6) {
      const auto& a = reinterpret_cast<const sockaddr_in6&>(e.address);
      inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
      any = IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr);
      port = ntohs(a.sin6_port);
    } else {
      const auto& a = reinterpret_cast<const sockaddr_in&>(e.address);
      inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
      any = a.sin_addr.s_addr == htonl(INADDR_ANY);
      port = ntohs(a.sin_port);
    }
    w.endpoints.push_back({any ? std::string() : std::string(text), port, e.vxi11});
  }
  return w;
}

// What a headless run plays, said once the program has started its ticks (the period is the
// achieved one): at the first idle poll.
std::string runsText() {
  if (!config.runsArmed) return "";
  std::string cycles = config.burstCount == burstEndless ? "an endless run" : "a run of " + std::to_string(config.burstCount) +
                       (config.burstCount == 1 ? " cycle" : " cycles");
  switch (config.triggerSource) {
    case TriggerSource::immediate: return "runs of " + std::to_string(config.burstCount) + " cycles, one idle tick between";
    case TriggerSource::bus: return "armed: " + cycles + " on each bus trigger (*TRG)";
    case TriggerSource::gpio: return "armed: " + cycles + " on each edge of the GPIO line trig";
    default: return "armed: " + cycles + " on each edge of " + std::string(triggerSourceName(config.triggerSource)) + " of " + config.serial;
  }
}

bool headlessStartDue() { return !headlessStarted; }
void reportHeadlessStart() {
  headlessStarted = true;
  HeadlessStart start;
  start.files = textFilesRead();
  TimerFigures t = timerFigures();
  headlessTimer = t.running && t.periodDen;
  if (headlessTimer) start.periodMs = 1000.0 * double(t.periodNum) / double(t.periodDen);
  start.timer = headlessTimer;
  if (!config.serial.empty()) start.lines.push_back("serial " + config.serial + " (RTS ch1, DTR ch2)");
  if (!config.parport.empty()) start.lines.push_back("parallel port " + config.parport);
  if (!config.gpio.empty()) start.lines.push_back("GPIO " + config.gpio);
  if (!config.vcd.empty()) start.recordings.push_back("VCD " + config.vcd);
  if (!config.portLog.empty()) start.recordings.push_back("port log " + config.portLog);
  if (!config.stats.empty()) start.recordings.push_back("statistics " + config.stats + " at the end");
  start.runs = runsText();
  start.remote = config.scpi;
  if (!config.http.empty()) start.remote += (config.scpi.empty() ? "" : ", ") + ("the web panel http://" + config.http + "/");
  start.pid = long(getpid());
  std::fprintf(stderr, "zotrel: %s\n", visibleText(headlessStartLine(start)).c_str());
  std::fflush(stderr);
}
const IdleWorker headlessStartWorker{headlessStartDue, reportHeadlessStart, true};

void reportHeadlessEnd() {
  if (!headlessStarted) return;
  HeadlessEnd end;
  end.timer = headlessTimer;
  if (headlessTimer) {
    TimerFigures t = timerFigures();
    end.ticks = t.ticks;
    end.lost = t.lostTicks;
  } else {
    end.ticks = loopFigures().ticks;
  }
  end.signal = stopSignal.load();
  RunFigures runs = runFigures();
  end.runsUsed = config.runsArmed;
  end.runs = runs.runsCompleted;
  std::fprintf(stderr, "zotrel: %s\n", headlessEndLine(end).c_str());
}

// The host closes before anything is reported, so that the terminal is back to take it.
void teardown() {
  stopMdns();         // withdrawn while the endpoints still answer
  stopWebPanel();     // the pages closed before the sessions behind them go
  stopScpiServer();   // no client drives the outputs while they are put to rest
  stopLan();
  stopClockSteps();
  stopTriggerWatch();
  stopTimerThread();
  finishHardcopy();   // a copy being written is written whole: its notice comes with the others
  finishLineSinks();
  if (const Host* h = currentHost())
    if (h->close) h->close();
  flushNotices();
  reportLineSinks();
  reportRuns();
  keepTimerStats();
  if (int error = timerStartError())  //after the host: the terminal's normal screen shows it
    std::fprintf(stderr, "zotrel: the timer thread cannot start: %s%s\n", std::strerror(error),
                 error == EAGAIN ? " (a limit on tasks: ulimit -u, a cgroup's pids.max, a service's TasksMax)" : "");
  if (const char* saved = textFileSaved()) std::fprintf(stderr, "zotrel: the table was saved to %s\n", visibleText(saved).c_str());
  reportHeadlessEnd();
}

// The window's display is gone (the X server stopped, the connection dropped). The program
// cannot go on, but the lines end as an orderly quit leaves them: the timer stopped first, so
// that no tick comes after, then printer data low and the 8251 with DTR and RTS asserted.
void endForLostHost(const char* why) {
  dropLastMessage();  // the text layer holds the running screen, not a message
  stopTimerThread();
  outportb(0x40, 0x00);
  outportb(0x32, 0x27);
  std::fprintf(stderr, "zotrel: %s\n", why);
  std::exit(1);  // the exit handlers finish the recordings; the host calls nothing of the lost display
}

void noteStopSignal(int sig) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, sig);  // the first one is why
}

void quitSignal(int sig) {
  noteStopSignal(sig);
  requestQuit();
  noteEarlySignal(sig);  //during start-up: the end at the next checkpoint
}
void breakSignal(int sig) {  //SIGINT's only handler: the break once the program has hooked it (ctrlbrk)
  if (inStartup()) noteEarlySignal(sig);
  else postSpecial(specialBreak);
}

// SIGQUIT, SIGUSR1, SIGALRM and every other signal whose default ends the process: the same
// orderly quit as SIGTERM's (idle levels, recordings finished, the terminal given back), at
// any moment, start-up too; the last exit handler then dies by the signal, core and all.
void endingSignal(int sig) {
  noteStopSignal(sig);
  noteEndingSignal(sig);
  requestQuit();
}

// The signals whose default action ends the process and that nothing else here takes: the
// quit and break signals have their own handlers, SIGPIPE and SIGXFSZ are ignored (a failed
// write), the crash signals restore the terminal and die at once, and one real-time signal
// wakes the threads.
std::vector<int> endingSignals() {
  std::vector<int> sigs = {SIGQUIT, SIGTRAP, SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGIO,
                           SIGXCPU, SIGVTALRM, SIGPROF, SIGPWR, SIGSYS};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (sig != threadWakeSignal()) sigs.push_back(sig);
  return sigs;
}

void crashSignal(int sig) {
  if (const Host* h = currentHost())
    if (h->emergencyRestore) h->emergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);  // the default action: the core dump and exit status of the crash
}

void installSignals() {
  static char crashStack[64 * 1024];  // a stack overflow still gets the terminal back
  stack_t ss{};
  ss.ss_sp = crashStack;
  ss.ss_size = sizeof crashStack;
  sigaltstack(&ss, nullptr);

  struct sigaction sa{};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = quitSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sa.sa_handler = breakSignal;
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = SIG_IGN;          // a file past the size limit fails its write (EFBIG): a failed save, not a killed program
  sigaction(SIGXFSZ, &sa, nullptr);
  sigaction(SIGPIPE, &sa, nullptr);  // a recording to a pipe whose reader went fails its write (EPIPE): it stops, the lines go on

  sa.sa_handler = endingSignal;
  for (int sig : endingSignals()) sigaction(sig, &sa, nullptr);

  sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sa.sa_handler = crashSignal;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (openStandardDescriptors() != 0) return 1;  // nowhere to say so
  std::atexit(dieByEndingSignal);  //registered first, so it runs last: after every other exit handler
  installSignals();                //from the first moment: a quit signal never waits for start-up
  for (const std::string& warning : unknownSettingWarnings(environ))  //a typo would otherwise change nothing in silence
    std::fprintf(stderr, "zotrel: %s\n", visibleText(warning).c_str());
  std::string message;
  if (parseConfig(config, message) != 0) {
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());  //the value echoed may hold anything
    return 1;
  }
  if (!config.scpi.empty() && checkScpiEndpoints(config.scpi, message) != 0) {
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  if (!config.http.empty() && checkWebEndpoint(config.http, message) != 0) {
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  if (!config.mdnsName.empty() && mdnsServices().empty()) {
    std::fprintf(stderr, "zotrel: ZOTREL_MDNS=\"%s\": nothing to announce: ZOTREL_SCPI has no TCP or VXI-11 endpoint outside loopback\n",
                 visibleText(config.mdnsName).c_str());
    return 1;
  }
  allowPeers(config.allow);   // before any listener opens: its warning names ZOTREL_ALLOW when the list is not set
  if (!config.keys.empty()) {  // a refused script stops start-up before anything is opened
    char error[512];
    if (loadKeyScript(config.keys.c_str(), error, sizeof error) != 0) {
      std::fprintf(stderr, "zotrel: %s\n", visibleText(error).c_str());
      return 1;
    }
  }
  if (!config.stats.empty() && checkStatsFile() != 0) return 1;
  warnOfSharedFolder();
  std::setlocale(LC_CTYPE, "");
  setHostLostEnd(endForLostHost);
  setHost(chooseHost());
  installIdlePump();                 // an empty keyboard poll: host input, the picture, then the idle workers
  addIdleWorker(&keyScriptWorker);   // the script's keys are typed first ...
  addIdleWorker(&remoteWorker);      // ... the remote commands after them
  addIdleWorker(&remoteWaitWorker);  // ... and a client waiting for a run, looked at before the poll sleeps
  if (!config.http.empty()) {
    addIdleWorker(&webPanelWorker);   // ... the open pages' picture last
    setWebTableVersion([] {           // the pages ask for the grid when this moves
      uint64_t h = 1469598103934665603u;
      for (int e = 0; e < entryCount; ++e)
        for (int c = 0; c < channelCount; ++c) h = (h ^ uint16_t(PatternTable[e][c].load(std::memory_order_relaxed))) * 1099511628211u;
      return (h ^ uint16_t(clockMultiplier.load(std::memory_order_relaxed))) * 1099511628211u;
    });
  }
  if (currentHost() == noneHost() && config.keys.empty()) addIdleWorker(&headlessStartWorker);  // a service: its log says what plays

  setBiosTimerClock19968(config.timerClock19968);
  i8259SetMasks(config.slaveMask, config.masterMask);
  installPlatformVectors(config.hardcopy.c_str());
  describeRecordingsWith(recordingDescription);
  if (openLineSinks({config.serial, config.parport, config.gpio, config.vcd, config.portLog, config.recordMax,
                     config.vcdStepNs, config.vcdGtkw}, message) != 0) {
    finishLineSinks();
    keepTimerStats();
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  if (config.vcd == "-" || config.portLog == "-") dup2(2, 1);  //standard output is the recording's: the program's own text goes to standard error
  if (!config.scpi.empty() && openScpiListeners(config.scpi, message) != 0) {
    finishLineSinks();
    keepTimerStats();
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  if (!config.http.empty() && startWebPanel(webSettings(), message) != 0) {
    stopScpiServer();
    finishLineSinks();
    keepTimerStats();
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  setTimelineClock(config.clock);
  if (config.lan && openLan(config.lanSetting, message) != 0) {
    stopWebPanel();
    finishLineSinks();
    keepTimerStats();
    std::fprintf(stderr, "zotrel: %s\n", visibleText(message).c_str());
    return 1;
  }
  configureTimerThread({config.timerCatchupNs, config.timerSpin, config.timerSpinNs, config.timerCpu});
  installTimerThread();
  std::atexit(teardown);
  if (!config.scpi.empty() || !config.http.empty()) installRemoteSessions();   // a page is a remote client too
  if (!config.scpi.empty()) startScpiServer(config.scpiIdleMs);
  if (!config.mdnsName.empty()) startMdns(config.mdnsName, mdnsServices());
  startLan();
  if (setUpRuns(message) != 0) {
    std::fprintf(stderr, "zotrel: %s\n", message.c_str());
    return 1;
  }
  endIfSignalled();
  return zotrelMain(argc, argv);
}
