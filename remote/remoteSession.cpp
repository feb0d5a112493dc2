// The clients' messages on the editor's flow. At an idle keyboard poll the waiting commands
// run one after the other until one redraws the screen or hands a key to the keyboard: then
// the editor loop goes on (a tick, a key) and the rest follows at the next idle poll, as a
// key script's words do.
#include "remote/remoteSession.h"

#include <list>
#include <vector>

#include "platform/control/remote.h"
#include "platform/machine/textscreen.h"
#include "remote/scpiCommands.h"
#include "remote/scpiErrors.h"
#include "remote/scpiParser.h"

namespace {

constexpr int commandsPerPoll = 64;   // queries that draw nothing: a bound on one pass's work

// The link as the editor's flow knows it: the events taken from it, the sessions of the clients
// connected (a list: a session stays where it is while others come and go) and the one whose
// message is being carried out.
struct RemoteLinkState {
  std::deque<RemoteEvent>  pending;            // taken from the link, not yet carried out
  std::list<RemoteSession> sessions;
  RemoteSession*           running = nullptr;
};

RemoteLinkState linkState;

// *ESR? bits by error class
uint8_t statusBit(int code) {
  if (code <= -100 && code > -200) return 1 << 5;
  if (code <= -200 && code > -300) return 1 << 4;
  if (code <= -300 && code > -400) return 1 << 3;
  if (code <= -400 && code > -500) return 1 << 2;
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

// one command; true when it handed a key to the keyboard
bool runCommand(RemoteSession& s, std::string_view text, std::string& answers, bool& answered, std::string& path) {
  ScpiCommand command;
  int error = parseCommand(text, command);
  ScpiCall call{command, s, {1, 1, 1, 1}, {}, {}, false};
  if (error == 0) error = dispatchScpiInPath(scpiTables, scpiTableCount, call, path);
  if (error != 0) {
    queueRemoteError(s, error, call.detail);
    return false;
  }
  if (command.query) {
    if (answered) answers += ';';
    answers += call.answer;
    answered = true;
  }
  return call.keyHandedOver;
}

void finishMessage(RemoteSession& s) {
  if (s.message.answered) postRemoteAnswer({s.client, s.message.answers + "\n"});
  s.message = RemoteMessage{};
  linkState.running = nullptr;
}

// opened, closed, too long: bookkeeping only
void handleEvent(RemoteEvent& e) {
  switch (e.kind) {
    case RemoteEventKind::opened:
      linkState.sessions.push_back({e.client, {}, 0, {}});
      break;
    case RemoteEventKind::closed:
      for (auto i = linkState.sessions.begin(); i != linkState.sessions.end(); ++i)
        if (i->client == e.client) {
          linkState.sessions.erase(i);
          break;
        }
      postRemoteAnswer({e.client, {}});   // the slot may take a new client
      break;
    case RemoteEventKind::overlong:
      if (RemoteSession* s = sessionOf(e.client)) queueRemoteError(*s, scpiTooMuchData);
      break;
    case RemoteEventKind::message:   // a client not connected has no one to answer: dropped
      if (RemoteSession* s = sessionOf(e.client)) {
        s->message.text = std::move(e.text);
        splitMessage(s->message.text, s->message.commands);
        linkState.running = s;
      }
      break;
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
  s.errors.clear();
  s.eventStatus = 0;
}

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
  int done = 0;
  while (done < commandsPerPoll) {
    if (!linkState.running) {
      if (linkState.pending.empty()) takeRemoteEvents(linkState.pending);
      if (linkState.pending.empty()) break;
      RemoteEvent e = std::move(linkState.pending.front());
      linkState.pending.pop_front();
      handleEvent(e);
      continue;
    }
    RemoteSession& s = *linkState.running;
    RemoteMessage& m = s.message;
    bool handedKey = false;
    while (m.next < m.commands.size() && done < commandsPerPoll) {
      handedKey = runCommand(s, m.commands[m.next++], m.answers, m.answered, m.path);
      ++done;
      if (handedKey || screenGeneration() != generation) break;
    }
    if (m.next == m.commands.size()) finishMessage(s);
    if (handedKey || screenGeneration() != generation) break;   // the editor loop goes on first
  }
  setRemoteBusy(linkState.running || !linkState.pending.empty());
}

void installRemoteSessions() { setRemoteRunner(runnerAtIdlePoll); }

void resetRemoteSessions() {
  linkState = RemoteLinkState{};
  setRemoteBusy(false);
}
