// The remote-control link between the network thread and the editor's flow. The network
// thread hands over whole messages, in the order they arrived; the editor's flow takes them
// at an idle keyboard poll and hands answers back. Neither side ever waits for the other:
// the queues are swapped under a lock held for a few pointer moves, which the timer thread
// never takes.
#pragma once
#include "platform/control/idlePump.h"
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

constexpr int remoteClientLimit = 8;                 // a 9th connection is closed at once
constexpr int remoteClientSlots = 2 * remoteClientLimit;  // connected, or gone and not yet seen gone by the editor's flow
constexpr size_t remoteMessageLimit = 64 * 1024;     // longer: -223, the rest of the line dropped
constexpr size_t remoteAnswerLimit = 64 * 1024;      // unread answers beyond this: disconnected
constexpr int remoteQueuedWake = 32;                 // queued messages of a client down to this: the network thread is told

// tableLoad: a page's upload, text the data file's bytes, loaded as MMEM:LOAD loads a file (all or
// nothing, an error queued when refused); tableStore: the table wanted as MMEM:STOR writes it.
// ended: the client said all it will say (its input reached its end) and still reads its
// answers; closed: it is gone, nobody reads what it would be answered. statusByte: a VXI-11
// link reads its status byte, after the messages it sent before (whether an answer waits
// unread is the network side's to add); deviceClear: its input and answers dropped, its waits
// ended; serviceRequests: its service requests wanted (text "1") or not
enum class RemoteEventKind { opened, message, overlong, ended, closed, statusByte, deviceClear, serviceRequests, tableLoad, tableStore };

struct RemoteEvent {
  RemoteEventKind kind;
  uint32_t        client;            // slot in the low bits, a connection number above them
  std::string     text;              // message: the line without CR LF
};

// statusByte: text[0] is the byte asked for, text[1] the service request enable; cleared: a device clear is carried out (answers
// before it are dropped); serviceRequest: the master summary bit of that client rose
enum class RemoteAnswerKind : uint8_t { line, statusByte, cleared, serviceRequest, table };

struct RemoteAnswer {
  uint32_t         client;
  std::string      text;             // line: one line, LF included; empty: the client's slot is free again
  RemoteAnswerKind kind = RemoteAnswerKind::line;
};

// The slots of the clients of every listener (socket clients and VXI-11 links), counted
// together against remoteClientLimit. A slot is claimed at connect, ended when no more comes
// from it, and freed once its socket is gone and the editor's flow is done with it.
enum class RemoteOwner : uint8_t { none, socket, vxi11, web };

inline int remoteSlot(uint32_t client) { return int(client % remoteClientSlots); }

// network threads
void postRemoteEvents(std::vector<RemoteEvent>& events);  // appended in order; events is emptied
int  remoteQueuedMessages(int slot);                      // messages of that slot not yet begun
bool takeRemoteAnswers(std::vector<RemoteAnswer>& into, RemoteOwner owner = RemoteOwner::socket);  // that owner's; false when none
void setRemoteNetworkWake(void (*wake)(), RemoteOwner owner = RemoteOwner::socket);  // called when answers wait or queued messages were begun
void setRemoteClientCount(int count);                     // every listener's clients (remoteSlotsConnected); -1: not listening
bool claimRemoteSlot(RemoteOwner owner, uint32_t& client);  // a free slot, when fewer than the limit are connected
bool remoteSlotWaiting();                                 // a slot is free for a newcomer, were one of the connected to go
int  remoteSlotsConnected();                              // claimed and not ended, every owner
void endRemoteSlot(int slot);                             // no more comes from it: it no longer counts
void freeRemoteSlot(int slot);                            // its socket is gone and the editor's flow is done with it
// a VXI-11 link's lock: while one is held, other clients' commands that change anything fail
void     setRemoteLockHolder(uint32_t client);            // 0: none
uint32_t remoteLockHolder();
void setRemoteChangeTest(bool (*changes)(std::string_view message));   // boot: the remote commands' own test
bool remoteMessageChanges(std::string_view message);      // a command of it changes anything (true without a test)
void setRemoteVxi11(bool listening);                      // a VXI-11 instrument is listening (*OPT? says VXI11)
bool remoteVxi11();
void countRefusedPeer();                                 // a peer outside ZOTREL_ALLOW was closed at accept

// editor's flow
bool remoteWorkWaiting();                                 // one load: the keyboard's idle poll asks it
bool takeRemoteEvents(std::deque<RemoteEvent>& into);     // appends what waits; false when nothing did
void remoteMessageBegun(uint32_t client);                 // one of its messages is being carried out (or dropped): no longer queued
void setRemoteBusy(bool busy);                            // the runner holds work of its own
void setRemoteWaiting(bool waiting);                      // a client waits for an operation: asked at idle polls that may sleep

// timer thread (the run control's end of a run): the editor's flow woken when a client waits; no lock
void wakeRemoteWaiter();
void postRemoteAnswer(RemoteAnswer answer);
void setRemoteRunner(void (*run)());                      // boot: what an idle poll calls while work waits
void runRemoteAtIdlePoll();                               // keyboard: runs the runner, never inside itself

int  remoteClientCount();                                 // connected now (monitor, status line); -1 when not listening
void setRemoteRefusedCounting(bool on);                   // boot: ZOTREL_ALLOW is set, the count is shown (from 0)
int64_t remoteRefusedPeers();                            // peers refused at accept (status line, stats); -1 when no list is set
void resetRemoteLink();                                   // tests: queues empty, no runner, no wake
extern const IdleWorker remoteWorker;                   // boot gives it to the idle pump: no wait after its work
extern const IdleWorker remoteWaitWorker;               // ... and this one after it: a waiting client looked at, then the poll sleeps
