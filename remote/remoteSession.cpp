// The clients' messages on the editor's flow. At an idle keyboard poll the clients take turns
// command by command: one command of the first client with work, then one of the next, so a
// long message delays another client's command by one command's time, not by its length. A
// pass ends when a command redraws the screen or hands a key to the keyboard: then the editor
// loop goes on (a tick, a key) and the rest follows at the next idle poll, as a key script's
// words do. A client whose command waits (*OPC?, *WAI) holds only itself.
#include "remote/remoteSession.h"

#include <algorithm>
#include <list>
#include <vector>

#include "platform/control/panelLock.h"
#include "platform/control/remote.h"
#include "platform/machine/textscreen.h"
#include "remote/remoteLock.h"
#include "remote/scpiCommands.h"
#include "remote/scpiErrors.h"
#include "remote/scpiParser.h"
#include "remote/tableTransfer.h"

namespace {

constexpr int commandsPerPoll = 64;   // queries that draw nothing: a bound on one pass's work

// The link as the editor's flow knows it: the sessions of the clients connected (a list: a
// session stays where it is while others come and go; the one whose turn it was goes to the
// end).
struct RemoteLinkState {
  std::list<RemoteSession> sessions;
  std::deque<RemoteEvent>  taken;              // kept: taking nothing allocates nothing
};

RemoteLinkState linkState;

// *ESR? bits by error class
uint8_t statusBit(int code) {
  if (code <= -100 && code > -200) return esrCommandError;
  if (code <= -200 && code > -300) return esrExecutionError;
  if (code <= -300 && code > -400) return esrDeviceError;
  if (code <= -400 && code > -500) return esrQueryError;
  return 0;
}

// an error's text inside its quotes: a quote doubled, control bytes and non-ASCII as '?'
void appendQuoted(std::string& out, const std::string& text) {
  for (char ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (ch == '"') out += "\"\"";
    else if (u < 0x20 || u >= 0x7F) out += '?';
    else out += ch;
  }
}

RemoteSession* sessionOf(uint32_t client) {
  for (RemoteSession& s : linkState.sessions)
    if (s.client == client) return &s;
  return nullptr;
}

enum class Ran { done, handedKey, holds };

// one command; holds: it waits, and runs again at a later turn
Ran runCommand(RemoteSession& s, std::string_view text, std::string& answers, bool& answered, std::string& path) {
  ScpiCommand command;
  int error = parseCommand(text, command);
  s.answerWaiting = answered;
  ScpiCall call{command, s, {1, 1, 1, 1}, {}, {}, false};
  if (error == 0 && lockedOut(s.client, command)) {
    error = scpiExecutionError;
    call.detail = "locked by another client";
  }
  if (error == 0) error = dispatchScpiInPath(scpiTables, scpiTableCount, call, path);
  if (error != 0) {
    queueRemoteError(s, error, call.detail);
    return Ran::done;
  }
  if (call.holds) return Ran::holds;
  if (command.query) {
    if (answered) answers += ';';
    answers += call.answer;
    answered = true;
  }
  return call.keyHandedOver ? Ran::handedKey : Ran::done;
}

void finishMessage(RemoteSession& s) {
  if (s.message.answered) {
    postRemoteAnswer({s.client, s.message.answers + "\n"});
    // the answer waits unread on the link's side: there the message available bit rises, and with
    // it the master summary when that bit is enabled (the link's side gives both to its serial poll)
    if (s.serviceRequests && (s.serviceEnable & stbMessage) && !s.masterSeen)
      postRemoteAnswer({s.client, {}, RemoteAnswerKind::serviceRequest});
  }
  s.message = RemoteMessage{};
}

bool busy(const RemoteSession& s) { return s.message.next < s.message.commands.size() || !s.inbox.empty(); }

// the next message of its inbox begun, an overlong line's error queued in its place
bool begin(RemoteSession& s) {
  while (s.message.next >= s.message.commands.size() && !s.inbox.empty()) {
    RemoteEvent e = std::move(s.inbox.front());
    s.inbox.pop_front();
    if (e.kind == RemoteEventKind::message) remoteMessageBegun(s.client);   // the network thread may read more of it
    if (e.kind == RemoteEventKind::overlong) {
      queueRemoteError(s, scpiTooMuchData);
      continue;
    }
    if (e.kind == RemoteEventKind::statusByte) {   // a link's serial poll, once what it sent before has run
      updateRemoteStatus(s);
      postRemoteAnswer({s.client, std::string{char(remoteStatusByte(s)), char(s.serviceEnable)}, RemoteAnswerKind::statusByte});
      continue;
    }
    if (e.kind == RemoteEventKind::tableLoad) {   // a page's upload, in its turn as MMEM:LOAD would be
      std::string detail;
      uint32_t holder = remoteLockHolder();
      if (holder != 0 && holder != s.client) queueRemoteError(s, scpiExecutionError, "locked by another client");
      else if (int error = loadTableBytes(e.text, detail)) queueRemoteError(s, error, detail);
      continue;
    }
    if (e.kind == RemoteEventKind::tableStore) {
      postRemoteAnswer({s.client, tableFileBytes(), RemoteAnswerKind::table});
      continue;
    }
    s.message = RemoteMessage{};
    s.message.text = std::move(e.text);
    splitMessage(s.message.text, s.message.commands);
    if (s.message.commands.empty()) s.message = RemoteMessage{};
  }
  return s.message.next < s.message.commands.size();
}

// a gone client whose last messages have run: its session goes, and the slot may take a new client
void retireGone() {
  for (auto i = linkState.sessions.begin(); i != linkState.sessions.end();) {
    if (!i->closing || busy(*i)) {
      ++i;
      continue;
    }
    unlockPanel(i->client);
    postRemoteAnswer({i->client, {}});
    i = linkState.sessions.erase(i);
  }
}

// opened, closed: bookkeeping; messages and overlong lines go to their client's inbox
void takeEvents() {
  std::deque<RemoteEvent>& events = linkState.taken;
  if (!takeRemoteEvents(events)) return;
  for (RemoteEvent& e : events) {
    RemoteSession* s = sessionOf(e.client);
    switch (e.kind) {
      case RemoteEventKind::opened:
        linkState.sessions.push_back(newRemoteSession(e.client));
        break;
      case RemoteEventKind::ended:   // nothing more will come; its answers, waits and lock go on
        if (s) s->closing = true;
        else postRemoteAnswer({e.client, {}});
        break;
      case RemoteEventKind::closed:
        if (!s) {
          postRemoteAnswer({e.client, {}});
          break;
        }
        s->closing = s->gone = true;
        clearRemoteWaits(*s);   // nobody waits for its answers; what it sent still runs
        unlockPanel(s->client);
        break;
      case RemoteEventKind::overlong:
      case RemoteEventKind::statusByte:
      case RemoteEventKind::tableLoad:
      case RemoteEventKind::tableStore:
      case RemoteEventKind::message:   // a client not connected has no one to answer: dropped
        if (s) s->inbox.push_back(std::move(e));
        else if (e.kind == RemoteEventKind::message) remoteMessageBegun(e.client);
        break;
      case RemoteEventKind::deviceClear:   // a link's device clear: what it sent before goes, and its waits end
        if (!s) break;
        for (const RemoteEvent& dropped : s->inbox)
          if (dropped.kind == RemoteEventKind::message) remoteMessageBegun(s->client);
        s->inbox.clear();
        s->message = RemoteMessage{};
        clearRemoteWaits(*s);
        postRemoteAnswer({s->client, {}, RemoteAnswerKind::cleared});
        break;
      case RemoteEventKind::serviceRequests:
        if (!s) break;
        s->serviceRequests = !e.text.empty();
        updateRemoteStatus(*s);
        s->masterSeen = remoteStatusByte(*s) & stbMasterSummary;
        break;
    }
  }
  events.clear();
}

// a link that asked for service requests is told when its master summary rises (looked at after
// each of its commands, so that a fall and a rise within one pass are both seen)
void watchService(RemoteSession& s) {
  if (!s.serviceRequests) return;
  updateRemoteStatus(s);
  bool master = remoteStatusByte(s) & stbMasterSummary;
  if (master && !s.masterSeen) postRemoteAnswer({s.client, {}, RemoteAnswerKind::serviceRequest});
  s.masterSeen = master;
}

void update(RemoteSession& s, const InstrumentStatus& now) {
  takeEdges(s.status, now);
  if (s.completePending && remoteOperationOver(s)) {
    s.completePending = false;
    s.eventStatus |= esrOperationComplete;
  }
}

void runnerAtIdlePoll() { runRemoteWork(); }

}  // namespace

void queueRemoteError(RemoteSession& s, int code, std::string detail) {
  s.eventStatus |= statusBit(code);
  if (int(s.errors.size()) < remoteErrorQueueSize) {
    s.errors.push_back({code, std::move(detail)});
    return;
  }
  s.errors.back() = {scpiQueueOverflow, {}};
  s.eventStatus |= statusBit(scpiQueueOverflow);
}

std::string takeRemoteError(RemoteSession& s) {
  if (s.errors.empty()) return "0,\"No error\"";
  RemoteError e = std::move(s.errors.front());
  s.errors.pop_front();
  std::string text = std::to_string(e.code) + ",\"";
  appendQuoted(text, scpiErrorText(e.code));
  if (!e.detail.empty()) {
    text += ';';
    appendQuoted(text, e.detail);
  }
  return text + "\"";
}

void clearRemoteStatus(RemoteSession& s) {
  updateRemoteStatus(s);   // the edges until now go with the rest
  s.errors.clear();
  s.eventStatus = 0;
  s.status.operation.event = 0;
  s.status.questionable.event = 0;
  s.status.lostAtRead = s.status.lostSeen;
  clearRemoteWaits(s);
}

RemoteSession newRemoteSession(uint32_t client) {
  RemoteSession s{client, {}, esrPowerOn, {}};
  startStatus(s.status, instrumentStatus());
  return s;
}

bool remoteOperationOver(RemoteSession& s) {
  // a gone client waits for nothing: its slot would stay taken for as long as the run
  if (s.operation != 0 && !s.gone && !runOperationOver(s.operation)) return false;
  s.operation = 0;
  return true;
}

void updateRemoteStatus(RemoteSession& s) { update(s, instrumentStatus()); }

uint8_t remoteStatusByte(const RemoteSession& s) {
  uint8_t b = 0;
  if (!s.errors.empty()) b |= stbErrorQueue;
  if (s.status.questionable.event & s.status.questionable.enable) b |= stbQuestionable;
  if (s.answerWaiting) b |= stbMessage;
  if (s.eventStatus & s.eventEnable) b |= stbEventStatus;
  if (s.status.operation.event & s.status.operation.enable) b |= stbOperation;
  if (b & s.serviceEnable & ~stbMasterSummary) b |= stbMasterSummary;
  return b;
}

void clearRemoteWaits(RemoteSession& s) {
  s.operation = 0;
  s.completePending = false;
}

// all at once (tests, fuzz): nothing ticks in between, so a command that would wait is left out
std::string runRemoteMessage(RemoteSession& s, std::string_view message) {
  std::vector<std::string_view> commands;
  splitMessage(message, commands);
  std::string answers, path;
  bool answered = false;
  for (std::string_view c : commands) runCommand(s, c, answers, answered, path);
  return answers;
}

void runRemoteWork() {
  uint64_t generation = screenGeneration();
  takeEvents();
  // a pending *OPC is looked at every pass; the other edges wait in the run control's counts
  // until a status command looks
  for (RemoteSession& s : linkState.sessions)
    if (s.completePending) updateRemoteStatus(s);
  int done = 0;
  bool waiting = false;
  std::vector<RemoteSession*> held;   // waited this pass: not asked again until the next
  while (done < commandsPerPoll) {
    RemoteSession* turn = nullptr;
    for (RemoteSession& s : linkState.sessions)
      if (std::find(held.begin(), held.end(), &s) == held.end() && begin(s)) {
        turn = &s;
        break;
      }
    if (!turn) break;
    RemoteSession& s = *turn;
    RemoteMessage& m = s.message;
    Ran ran = runCommand(s, m.commands[m.next], m.answers, m.answered, m.path);
    if (ran == Ran::holds) {
      held.push_back(&s);
      waiting = true;
      continue;
    }
    ++m.next;
    ++done;
    watchService(s);
    if (m.next == m.commands.size()) finishMessage(s);
    auto place = linkState.sessions.begin();
    while (&*place != &s) ++place;
    linkState.sessions.splice(linkState.sessions.end(), linkState.sessions, place);   // its turn is over
    if (ran == Ran::handedKey || screenGeneration() != generation) break;   // the editor loop goes on first
    takeEvents();   // a client that has just sent takes its turn in this pass too
  }
  retireGone();
  bool more = false;
  for (RemoteSession& s : linkState.sessions) {
    if (s.serviceRequests) {
      watchService(s);
      waiting = true;   // looked at again at the next idle poll, whatever else happens
    }
    if (std::find(held.begin(), held.end(), &s) != held.end()) continue;
    if (busy(s)) more = true;
    if (s.completePending) waiting = true;
  }
  setRemoteBusy(more);
  setRemoteWaiting(waiting);
}

void installRemoteSessions() {
  setRemoteRunner(runnerAtIdlePoll);
  setRemoteChangeTest(scpiMessageChanges);
}

void resetRemoteSessions() {
  linkState = RemoteLinkState{};
  setRemoteBusy(false);
  setRemoteWaiting(false);
  resetPanelLock();
}
