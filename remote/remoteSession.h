// The remote clients as the editor's flow sees them: each a session with its error queue, its
// event status and its message, carried out command by command at idle keyboard polls.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

constexpr int remoteErrorQueueSize = 16;      // a 17th error replaces the last with scpiQueueOverflow

struct RemoteError {
  int         code;
  std::string detail;                          // after the standard text, or empty
};

struct RemoteMessage {                          // the message being carried out, command by command
  std::string                   text;
  std::vector<std::string_view> commands;      // into text: a session stays where it is while its message runs
  size_t                        next = 0;
  std::string                   answers;       // the queries' answers so far, ';' between
  std::string                   path;          // the compound rule's path: the last command's header but its last node
  bool                          answered = false;
};

// One client's context: what its commands see and change (through ScpiCall), and what it sent.
struct RemoteSession {
  uint32_t                client;
  std::deque<RemoteError> errors;              // oldest first
  uint8_t                 eventStatus;         // *ESR?: 2 query, 3 device, 4 execution, 5 command error
  RemoteMessage           message;             // the editor's flow carries out one client's message at a time
};

void        queueRemoteError(RemoteSession& session, int code, std::string detail = {});
std::string takeRemoteError(RemoteSession& session);          // 0,"No error" or <code>,"<text>"
void        clearRemoteStatus(RemoteSession& session);        // *CLS: queue and event status empty
std::string runRemoteMessage(RemoteSession& session, std::string_view message); // all of it at once (tests, fuzz); the joined answers, no LF
void        installRemoteSessions();                          // boot: messages are carried out at idle keyboard polls
void        runRemoteWork();                                  // one idle poll's share of the waiting work
void        resetRemoteSessions();                            // tests: no client, nothing waiting
