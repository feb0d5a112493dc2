// The remote clients as the editor's flow sees them: each a session with its error queue, its
// event status and its message, carried out command by command at idle keyboard polls.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control/remote.h"
#include "remote/remoteStatus.h"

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
  uint8_t                 eventStatus;         // *ESR?: 0 operation complete, 2 query, 3 device, 4 execution, 5 command error, 7 power on
  RemoteMessage           message;             // being carried out, command by command, in turn with the other clients'
  std::deque<RemoteEvent> inbox;               // its messages (and overlong lines) not yet begun, in the order sent
  bool                    closing = false;     // its input ended: what it sent still runs, then the session goes
  bool                    gone = false;        // nobody reads its answers: it waits for nothing
  uint8_t                 eventEnable = 0;     // *ESE
  uint8_t                 serviceEnable = 0;   // *SRE
  StatusState             status;              // STATus:OPERation and :QUEStionable
  uint64_t                operation = 0;       // the counted run its INIT or *TRG started (runOperation), 0: none
  bool                    completePending = false;  // *OPC: bit 0 of eventStatus once the operation is over
  bool                    answerWaiting = false;    // an answer of this message is not yet out (MAV)
  bool                    serviceRequests = false;  // a VXI-11 link asked for them (device_enable_srq)
  bool                    masterSeen = false;       // the master summary bit as last looked at, for its rise
};

void        queueRemoteError(RemoteSession& session, int code, std::string detail = {});
std::string takeRemoteError(RemoteSession& session);          // 0,"No error" or <code>,"<text>"
void        clearRemoteStatus(RemoteSession& session);        // *CLS: queue, event status and event registers empty, no *OPC pending
RemoteSession newRemoteSession(uint32_t client);             // power on in its event status, the edges from now on
bool        remoteOperationOver(RemoteSession& session);      // its operation, if any, is over (then forgotten)
void        updateRemoteStatus(RemoteSession& session);       // the edges since the last look; a pending *OPC completed
uint8_t     remoteStatusByte(const RemoteSession& session);   // *STB?
void        clearRemoteWaits(RemoteSession& session);         // a device clear: no operation waited for
std::string runRemoteMessage(RemoteSession& session, std::string_view message); // all of it at once (tests, fuzz); the joined answers, no LF
void        installRemoteSessions();                          // boot: messages are carried out at idle keyboard polls
void        runRemoteWork();                                  // one idle poll's share of the waiting work
void        resetRemoteSessions();                            // tests: no client, nothing waiting
