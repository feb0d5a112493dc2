// The VXI-11 core channel's calls: a link's messages in and its answers out, the calls that may
// wait (a read, a write against the lock or a full queue, a lock, a status byte) tried again until
// answered or past their deadlines, and the procedures that make them. On the network thread.
#include <algorithm>
#include <cstring>

#include "platform/hosts/remote/vxi11State.h"

namespace vxi11 {

namespace {

// Turns VXI-11 call records into replies appended to the connection and into events posted for the
// link. handleRecord checks the RPC header and passes a core call to core, which decodes it, finds
// the link, and either answers at once or fills c.pending and runs attempt. attempt answers and
// empties c.pending, or returns false and leaves the call there to be tried again. A connection
// has one c.pending, so its next call has to stay back while one waits. Links, the lock holder and
// readAwaitedUntil are shared between connections.
constexpr int queuedLimit = 64;                   // a link's messages waiting to run: its writes wait
constexpr long flagWaitLock = 1, flagEnd = 8, flagTermChar = 128;
constexpr long reasonCount = 1, reasonChar = 2, reasonEnd = 4;

// ---- messages in and answers out

// a write's bytes: a message ends at LF (a CR before it dropped) and where END is set
void takeWrite(Link& l, const std::string& data, bool end) {
  size_t start = 0;
  // Runs one past the last byte so that a tail without an LF is handled too: with "A\nB" the LF at
  // 1 ends "A", and the pass at i = 3 appends "B", which stays in partial for the next write
  // unless END is set.
  for (size_t i = 0; i <= data.size(); ++i) {
    bool lineEnd = i < data.size() && data[i] == '\n';
    bool last = i == data.size();
    if (!lineEnd && !last) continue;
    if (!l.discarding) {
      // One byte over the limit is let in, as it may be a CR that goes away at the LF; the exact
      // check follows below. Past that, the message is reported overlong once and the rest of it
      // skipped up to its end, so partial stays bounded.
      if (l.partial.size() + (i - start) > remoteMessageLimit + 1) {
        l.discarding = true;
        l.partial.clear();
        post(RemoteEventKind::overlong, l);
      } else {
        l.partial.append(data, start, i - start);
      }
    }
    if (lineEnd || (last && end)) {
      if (!l.discarding) {
        if (!l.partial.empty() && l.partial.back() == '\r') l.partial.pop_back();
        // An empty line is a message, but END right after an LF is not: "A\n" with END posts "A"
        // only, since the last pass finds partial empty and no LF.
        if (l.partial.size() > remoteMessageLimit) post(RemoteEventKind::overlong, l);
        else if (!l.partial.empty() || lineEnd) post(RemoteEventKind::message, l, std::move(l.partial));
      }
      l.partial.clear();
      l.discarding = false;
    }
    start = i + 1;
  }
}

// what a read gets of the oldest answer: up to the size asked, to the termination character
// when one is set, END with the answer's last byte
void readAnswer(Link& l, const Pending& p, Device_ReadResp& r, std::string& data) {
  // Needs at least one answer queued; attempt looks first. frontTaken is how much of the front
  // answer earlier reads took: of a 10-byte answer, a read of 4 takes bytes 0 to 3 with
  // reasonCount, a next one of 100 the remaining 6 with reasonEnd.
  std::string& a = l.answers.front();
  size_t n = std::min<size_t>(p.requestSize, a.size() - l.frontTaken);
  n = std::min<size_t>(n, VXI11_DATA_LIMIT);
  r.reason = 0;
  if (p.flags & flagTermChar) {
    size_t at = a.find(p.termChar, l.frontTaken);
    if (at != std::string::npos && at < l.frontTaken + n) {
      n = at + 1 - l.frontTaken;
      r.reason |= reasonChar;
    }
  }
  data.assign(a, l.frontTaken, n);
  l.frontTaken += n;
  l.unread -= n;
  if (n == p.requestSize) r.reason |= reasonCount;
  // Also holds for an empty answer, which is removed with END and no bytes. frontTaken belongs to
  // the front answer, so it starts over at 0 with the pop.
  if (l.frontTaken == a.size()) {
    r.reason |= reasonEnd;
    l.answers.pop_front();
    l.frontTaken = 0;
  }
}

// ---- calls that may wait: tried when made, again whenever something changed, and at their deadlines

bool expired(uint64_t deadline, uint64_t now) { return deadline != 0 && now >= deadline; }

// Reached from attempt once the lock does not stand in the way. Trigger, remote and local become
// ordinary messages; clear drops the input and output held here and then posts its own event.
// partial and discarding are reset together, or the next write would continue a message that was
// cleared.
void perform(Link& l, uint32_t procedure) {
  switch (procedure) {
    case device_trigger: post(RemoteEventKind::message, l, "*TRG"); break;
    case device_remote: post(RemoteEventKind::message, l, "SYSTem:REMote"); break;
    case device_local: post(RemoteEventKind::message, l, "SYSTem:LOCal"); break;
    case device_clear:
      l.partial.clear();
      l.discarding = false;
      l.answers.clear();
      l.frontTaken = 0;
      l.unread = 0;
      ++l.clears;
      post(RemoteEventKind::deviceClear, l);
      break;
  }
}

}  // namespace

// true when the call is answered
bool attempt(Connection& c, uint64_t now) {
  Pending& p = c.pending;
  Link* l = p.kind == Waiting::none ? nullptr : liveLink(p.client);
  if (p.kind == Waiting::none) return true;
  if (!l) {
    // The link can end while its call waits; the client still gets an answer to that call.
    replyFailure(c, p.xid, p.procedure, errInvalidLink);
  } else if (p.kind == Waiting::read) {
    // Answers come before the deadline, so a read with a timeout of 0 still gets one that is
    // already there.
    if (!l->answers.empty()) {
      Device_ReadResp r{};
      std::string data;
      readAnswer(*l, p, r, data);
      r.data.data_len = u_int(data.size());
      r.data.data_val = data.data();
      reply(c, p.xid, xdrproc_t(xdr_Device_ReadResp), &r);
    } else if (expired(p.ioDeadline, now)) {
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      return false;
    }
  } else if (p.kind == Waiting::write) {
    // The lock holds back only input that changes something, judged with partial in front, because
    // a message may have begun in an earlier write. Without flagWaitLock the refusal is immediate,
    // whatever lock_timeout says.
    if (lockedAgainst(*l) && remoteMessageChanges(l->partial + p.data)) {
      if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) replyFailure(c, p.xid, p.procedure, errLocked);
      else return false;
    } else if (remoteQueuedMessages(remoteSlot(l->client)) >= queuedLimit) {
      // The queue is looked at once per write, not per message: with 63 waiting, a write carrying
      // three lines is still taken whole. From 64 on nothing of the write is taken, and it waits
      // until its io deadline.
      if (!expired(p.ioDeadline, now)) return false;
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      takeWrite(*l, p.data, p.flags & flagEnd);
      if (p.flags & flagEnd) readAwaitedUntil = now + readAwaitNs;
      Device_WriteResp r{errNone, u_long(p.data.size())};
      reply(c, p.xid, xdrproc_t(xdr_Device_WriteResp), &r);
    }
  } else if (p.kind == Waiting::lock || p.kind == Waiting::createLink) {
    if (!lockedAgainst(*l)) {
      setLock(l->client);
      if (p.kind == Waiting::lock) {
        replyError(c, p.xid, errNone);
      } else {
        Create_LinkResp r{errNone, long(l->client), listening.abortPort, VXI11_DATA_LIMIT};
        reply(c, p.xid, xdrproc_t(xdr_Create_LinkResp), &r);
      }
    } else if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) {
      if (p.kind == Waiting::createLink) {
        // The link was opened before the lock was asked for, so a refused lock has to take it down
        // again; the client gets lid 0 and could not destroy it itself.
        endLink(*l);
        Create_LinkResp r{errLocked, 0, listening.abortPort, VXI11_DATA_LIMIT};
        reply(c, p.xid, xdrproc_t(xdr_Create_LinkResp), &r);
      } else {
        replyError(c, p.xid, errLocked);
      }
    } else {
      return false;
    }
  } else if (p.kind == Waiting::generic) {
    if (lockedAgainst(*l)) {
      if (!(p.flags & flagWaitLock) || expired(p.lockDeadline, now)) replyError(c, p.xid, errLocked);
      else return false;
    } else {
      perform(*l, p.procedure);
      replyError(c, p.xid, errNone);
    }
  } else if (p.kind == Waiting::statusByte) {
    // Negative until the byte that core asked for has been filled in. The lock is not looked at,
    // so a status byte can be read while another link holds it.
    if (p.statusByte >= 0) {
      Device_ReadStbResp r{errNone, u_char(p.statusByte)};
      reply(c, p.xid, xdrproc_t(xdr_Device_ReadStbResp), &r);
    } else if (expired(p.ioDeadline, now)) {
      replyFailure(c, p.xid, p.procedure, errTimeout);
    } else {
      return false;
    }
  }
  // Only after the reply, which still needs p.xid; kind none then marks the connection as having
  // no waiting call.
  p = Pending{};
  return true;
}

// ---- the core channel's procedures

namespace {

// A deadline of 0 means never to expired, so a timeout of 0 ms becomes now: the first attempt
// finds it reached and the call does not wait.
uint64_t deadlineOf(uint64_t now, unsigned long ms) { return ms == 0 ? now : after(now, ms); }

void createLink(Connection& c, const RpcCall& call, const std::string& record, uint64_t now) {
  Create_LinkParms p;
  if (!decode(c, record, call, xdrproc_t(xdr_Create_LinkParms), p)) return;
  Create_LinkResp r{errNone, 0, listening.abortPort, VXI11_DATA_LIMIT};
  uint32_t client = 0;
  // The name is checked first, so a wrong one does not use up a slot; "INST0" is accepted too.
  if (strcasecmp(p.device, "inst0") != 0) r.error = errNotAccessible;
  else if (!claimRemoteSlot(RemoteOwner::vxi11, client)) r.error = errResources;
  freeXdr(xdrproc_t(xdr_Create_LinkParms), &p);
  if (r.error != errNone) {
    reply(c, call.xid, xdrproc_t(xdr_Create_LinkResp), &r);
    return;
  }
  Link& l = links[remoteSlot(client)];
  l = Link{};
  l.live = true;
  l.client = client;
  l.connection = indexOf(c);
  l.heard = now;
  post(RemoteEventKind::opened, l);
  if (p.lockDevice) {
    c.pending = Pending{Waiting::createLink, call.xid, call.procedure, remoteSlot(client), client};
    // create_link brings no flags of its own; with the wait flag set, lock_timeout alone decides,
    // and 0 fails at once when another link has the lock.
    c.pending.flags = flagWaitLock;
    c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
    attempt(c, now);
    return;
  }
  r.lid = long(client);
  reply(c, call.xid, xdrproc_t(xdr_Create_LinkResp), &r);
}

void core(Connection& c, const std::string& record, const RpcCall& call, uint64_t now) {
  switch (call.procedure) {
    case 0:
      c.out += acceptedReply(call.xid, rpcSuccess);
      return;
    case create_link:
      createLink(c, call, record, now);
      return;
    case device_write: {
      Device_WriteParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_WriteParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
      } else {
        c.pending = Pending{Waiting::write, call.xid, call.procedure, remoteSlot(l->client), l->client};
        c.pending.flags = p.flags;
        c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
        c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
        // Copied, because the decoded buffer is freed below while the write may go on waiting; the
        // null check covers a write of no bytes.
        c.pending.data.assign(p.data.data_val ? p.data.data_val : "", p.data.data_len);
        attempt(c, now);
      }
      freeXdr(xdrproc_t(xdr_Device_WriteParms), &p);
      return;
    }
    case device_read: {
      Device_ReadParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_ReadParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
        return;
      }
      readAwaitedUntil = 0;
      c.pending = Pending{Waiting::read, call.xid, call.procedure, remoteSlot(l->client), l->client};
      c.pending.flags = p.flags;
      c.pending.requestSize = uint32_t(p.requestSize);
      c.pending.termChar = p.termChar;
      c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
      attempt(c, now);
      return;
    }
    case device_readstb:
    case device_trigger:
    case device_clear:
    case device_remote:
    case device_local: {
      Device_GenericParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_GenericParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyFailure(c, call.xid, call.procedure, errInvalidLink);
        return;
      }
      bool stb = call.procedure == device_readstb;
      c.pending = Pending{stb ? Waiting::statusByte : Waiting::generic, call.xid, call.procedure, remoteSlot(l->client),
                          l->client};
      c.pending.flags = p.flags;
      c.pending.ioDeadline = deadlineOf(now, p.io_timeout);
      c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
      // pending is in place before the request goes out, so the byte has a call to arrive in.
      if (stb) post(RemoteEventKind::statusByte, *l);
      attempt(c, now);
      return;
    }
    case device_lock: {
      Device_LockParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_LockParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (!l) {
        replyError(c, call.xid, errInvalidLink);
        return;
      }
      c.pending = Pending{Waiting::lock, call.xid, call.procedure, remoteSlot(l->client), l->client};
      c.pending.flags = p.flags;
      c.pending.lockDeadline = deadlineOf(now, p.lock_timeout);
      attempt(c, now);
      return;
    }
    case device_unlock:
    case destroy_link: {
      Device_Link lid;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_Link), lid)) return;
      Link* l = linkOf(c, lid);
      long error = errNone;
      // destroy_link needs no lock; unlock works only for the link that holds it, so one client
      // cannot release another's.
      if (!l) error = errInvalidLink;
      else if (call.procedure == destroy_link) endLink(*l);
      else if (lockHolder != l->client) error = errNoLock;
      else setLock(0);
      replyError(c, call.xid, error);
      return;
    }
    case device_enable_srq: {
      Device_EnableSrqParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_EnableSrqParms), p)) return;
      Link* l = linkOf(c, p.lid);
      if (l) {
        l->serviceRequests = p.enable;
        l->handle.assign(p.handle.handle_val ? p.handle.handle_val : "", p.handle.handle_len);
        post(RemoteEventKind::serviceRequests, *l, p.enable ? "1" : "");
      }
      freeXdr(xdrproc_t(xdr_Device_EnableSrqParms), &p);
      replyError(c, call.xid, l ? errNone : errInvalidLink);
      return;
    }
    case device_docmd: {
      Device_DocmdParms p;
      if (!decode(c, record, call, xdrproc_t(xdr_Device_DocmdParms), p)) return;
      freeXdr(xdrproc_t(xdr_Device_DocmdParms), &p);
      Device_DocmdResp r{errNotSupported, {0, nullptr}};
      reply(c, call.xid, xdrproc_t(xdr_Device_DocmdResp), &r);
      return;
    }
    case create_intr_chan:
      interruptChannel(c, call, record);
      return;
    case destroy_intr_chan: {
      bool there = c.interrupt.fd >= 0;
      closeInterrupt(c);
      replyError(c, call.xid, there ? errNone : errNoChannel);
      return;
    }
    default:
      c.out += acceptedReply(call.xid, rpcProcUnavail);
  }
}

}  // namespace

// one whole record; false: the connection goes (not a call at all)
bool handleRecord(Connection& c, const std::string& record, uint64_t now) {
  if (c.channel == Channel::portmap) {
    std::string answer = answerPortmap(record, listening.corePort);
    // Empty also for a CALLIT that answerPortmap leaves unanswered, so on this channel such a call
    // ends the connection.
    if (answer.empty()) return false;
    c.out += answer;
    return true;
  }
  RpcCall call;
  switch (decodeCall(record, call)) {
    case CallCheck::notCall: return false;
    case CallCheck::rpcMismatch: c.out += deniedVersionReply(call.xid); return true;
    case CallCheck::call: break;
  }
  // A core call on the abort channel, or the reverse, is answered with program unavailable, and
  // the connection stays open.
  uint32_t program = c.channel == Channel::core ? DEVICE_CORE : DEVICE_ASYNC;
  if (call.program != program) c.out += acceptedReply(call.xid, rpcProgUnavail);
  else if (call.version != 1) c.out += mismatchReply(call.xid, rpcProgMismatch, 1, 1);
  else if (c.channel == Channel::core) core(c, record, call, now);
  else abortCall(c, record, call);
  return true;
}

}  // namespace vxi11
