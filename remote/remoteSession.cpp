// The clients' messages on the editor's flow. At an idle keyboard poll the waiting commands
// run one after the other until one redraws the screen or hands a key to the keyboard: then
// the editor loop goes on (a tick, a key) and the rest follows at the next idle poll, as a
// key script's words do.
#include "remote/remoteSession.h"

#include <vector>

#include "platform/remote.h"
#include "platform/textscreen.h"
#include "remote/scpiCommands.h"
#include "remote/scpiErrors.h"
#include "remote/scpiParser.h"

namespace {

constexpr int commandsPerPoll = 64;   // queries that draw nothing: a bound on one pass's work

struct Running {                       // the message being carried out
  bool                          active = false;
  uint32_t                      client = 0;
  std::string                   text;
  std::vector<std::string_view> commands;   // into text
  size_t                        next = 0;
  std::string                   answers;
  bool                          answered = false;
};

std::deque<RemoteEvent> pending;       // taken from the link, not yet carried out
std::vector<RemoteSession> sessions;   // the clients connected, as the editor's flow knows them
Running current;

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
  for (RemoteSession& s : sessions)
    if (s.client == client) return &s;
  return nullptr;
}

// one command; true when it handed a key to the keyboard
bool runCommand(RemoteSession& s, std::string_view text, std::string& answers, bool& answered) {
  ScpiCommand command;
  int error = parseCommand(text, command);
  ScpiCall call{command, s, {1, 1, 1, 1}, {}, {}, false};
  if (error == 0) error = dispatchScpi(scpiTables, scpiTableCount, call);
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

void finishMessage() {
  if (current.answered) postRemoteAnswer({current.client, current.answers + "\n"});
  current = Running{};
}

// opened, closed, too long: bookkeeping only
void handleEvent(RemoteEvent& e) {
  switch (e.kind) {
    case RemoteEventKind::opened:
      sessions.push_back({e.client, {}, 0});
      break;
    case RemoteEventKind::closed:
      for (size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].client == e.client) {
          sessions.erase(sessions.begin() + long(i));
          break;
        }
      postRemoteAnswer({e.client, {}});   // the slot may take a new client
      break;
    case RemoteEventKind::overlong:
      if (RemoteSession* s = sessionOf(e.client)) queueRemoteError(*s, scpiTooMuchData);
      break;
    case RemoteEventKind::message:
      current.active = true;
      current.client = e.client;
      current.text = std::move(e.text);
      splitMessage(current.text, current.commands);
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
  std::string answers;
  bool answered = false;
  for (std::string_view c : commands) runCommand(s, c, answers, answered);
  return answers;
}

void runRemoteWork() {
  uint64_t generation = screenGeneration();
  int done = 0;
  while (done < commandsPerPoll) {
    if (!current.active) {
      if (pending.empty()) takeRemoteEvents(pending);
      if (pending.empty()) break;
      RemoteEvent e = std::move(pending.front());
      pending.pop_front();
      handleEvent(e);
      continue;
    }
    RemoteSession* s = sessionOf(current.client);
    bool handedKey = false;
    while (s && current.next < current.commands.size() && done < commandsPerPoll) {
      handedKey = runCommand(*s, current.commands[current.next++], current.answers, current.answered);
      ++done;
      if (handedKey || screenGeneration() != generation) break;
    }
    if (!s || current.next == current.commands.size()) finishMessage();
    if (handedKey || screenGeneration() != generation) break;   // the editor loop goes on first
  }
  setRemoteBusy(current.active || !pending.empty());
}

void installRemoteSessions() { setRemoteRunner(runnerAtIdlePoll); }

void resetRemoteSessions() {
  pending.clear();
  sessions.clear();
  current = Running{};
  setRemoteBusy(false);
}
