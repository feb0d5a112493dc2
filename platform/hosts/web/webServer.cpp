// The listener: civetweb, with its own threads (one per connection being served, each page's
// WebSocket holding one), a thread that takes the pages' answers from the remote link, and a
// sending thread per page. A page's session is an ordinary remote client: its slot counts
// against the clients' limit, its messages take turns with the others', its answers come back
// through the link. The editor's flow never waits for a page: it swaps a pointer to the
// picture; a page whose socket does not take what is sent holds up its own sender alone.
#include "platform/hosts/web/webPanel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <civetweb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/control/remote.h"
#include "platform/machine/host.h"
#include "platform/hosts/remote/peerAllow.h"
#include "platform/hosts/remote/scpiEndpoints.h"
#include "platform/hosts/web/webFrame.h"
#include "platform/hosts/web/webMessage.h"
#include "platform/hosts/web/webRequest.h"
#include "platform/hosts/web/webShared.h"
#include "platform/support/quietThread.h"

// Serves the panel over HTTP and WebSocket and joins an open page to the remote link as a client.
// beginRequest checks the peer and routes the request; downloads and uploads borrow a short
// session through askSession, while a page lives from socketConnect to socketClose. Answers come
// back through takeAnswers and deliver, which hand them to the waiting request or queue them for
// the page's sendPage thread. Pages, waiters, picture and status are shared under webLock, and
// webChanged signals their changes. stopWebPanel releases waiting requests before mg_stop joins
// their threads.
extern const char webPanelPage[];   // webPage.cpp

namespace {

constexpr size_t pageTextLimit = 64 * 1024;   // answers a page has not taken: past it, the page is closed
constexpr int pageQueuedLimit = 64;           // a page's messages waiting to run: more are refused
constexpr auto answerWait = std::chrono::seconds(10);

// Made in socketConnect, kept as the connection's user data, and deleted in socketClose once the
// sender is joined. The queues and the closing and dead flags are touched under webLock; sent,
// screenSeen and tableSeen belong to the sender and need no lock.
struct Page {
  mg_connection*          conn = nullptr;
  uint32_t                client = 0;
  bool                    controls = false;
  std::deque<std::string> texts;          // to send, under webLock
  size_t                  textBytes = 0;
  std::deque<char>        tags;           // what each awaited answer is for, in order
  uint64_t                frameSeen = 0, statusSeen = 0, screenSeen = 0;
  uint64_t                tableSeen = ~uint64_t(0);   // the first picture brings the grid
  bool                    closing = false;
  bool                    dead = false;   // its socket failed: nothing more is sent
  std::vector<uint32_t>   sent;           // the picture as the page has it (the sender's own)
  std::thread             sender;
};

struct Waiter {                           // a download or upload waiting for its session's answer
  uint32_t    client;
  bool        done = false;
  std::string text;
};

// Written by startWebPanel before mg_start and only read afterwards, so the request threads read
// it without a lock. The recording's device and inode below follow the same rule.
WebSettings settings;
mg_context* context = nullptr;
int listenPort = 0;
dev_t recordingDevice = 0;
ino_t recordingInode = 0;

std::mutex webLock;                       // everything below
// Page senders and waiting requests sleep on this one variable with different conditions, so it is
// signalled with notify_all: notify_one could wake a thread that has nothing to do.
std::condition_variable webChanged;
std::shared_ptr<const WebFrame> latestFrame;
uint64_t frameNumber = 0;
std::string latestStatus;
uint64_t statusNumber = 0;
std::vector<Page*> pages;
// These point into the stack of askSession, and pages at objects socketClose deletes. An entry
// must leave its list under webLock before its object goes, since deliver follows the pointers.
std::vector<Waiter*> waiters;
std::set<uint32_t> retiring;              // ended: freed once the editor's flow is done with it

int answerWake = -1;
std::thread answerThread;
std::atomic<bool> stopping{false};

// The eventfd counter adds up: three wakes before a read become one readable event, and a single
// read clears them. A write that fails because the counter is full loses nothing, as the
// descriptor is readable already.
void wakeAnswers() {
  uint64_t one = 1;
  if (write(answerWake, &one, sizeof one) < 0) {}
}

// Recounted from the link's slots rather than stepped up or down, so an extra call does not make
// the count drift.
void countClients() { setRemoteClientCount(remoteSlotsConnected()); }

void post(RemoteEventKind kind, uint32_t client, std::string text = {}) {
  std::vector<RemoteEvent> events{{kind, client, std::move(text)}};
  postRemoteEvents(events);
}

// under webLock
void queueText(Page& p, std::string text) {
  if (p.dead) return;
  // Counts what has been queued since the sender last took the queue, not what it is sending now.
  // Exactly 65536 bytes still pass; one more marks the page dead, and later texts are dropped at
  // the top.
  p.textBytes += text.size();
  p.texts.push_back(std::move(text));
  if (p.textBytes > pageTextLimit) p.dead = true;   // it takes nothing: it is closed below
  webChanged.notify_all();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

void deliver(std::vector<RemoteAnswer>& answers) {
  std::lock_guard<std::mutex> hold(webLock);
  for (RemoteAnswer& a : answers) {
    if (a.text.empty() && a.kind == RemoteAnswerKind::line) {   // the editor's flow is done with an ended client
      // erase reports whether the id was still listed, so a repeated empty line frees nothing
      // twice. Until this point the slot stays taken, which keeps its id from going to a new
      // client while events of the old one are still pending.
      if (retiring.erase(a.client)) freeRemoteSlot(remoteSlot(a.client));
      continue;
    }
    for (Waiter* w : waiters)
      if (w->client == a.client && !w->done) {
        // The first answer alone is kept; done makes later ones for the same session pass by.
        w->done = true;
        w->text = std::move(a.text);
        webChanged.notify_all();
      }
    for (Page* p : pages)
      if (p->client == a.client) {
        char tag = 'A';
        // Tags are matched to answers by order alone, so a message that brings an answer must have
        // pushed a tag, or it takes the tag of the next one. With none waiting the answer goes out
        // as 'A'.
        if (!p->tags.empty()) {
          tag = p->tags.front();
          p->tags.pop_front();
        }
        queueText(*p, std::string(1, tag) + " " + trimmed(std::move(a.text)));
      }
  }
}

// the answers, and the editor's flow woken now and then while pages are open: the monitor moves
// and the status changes with nothing else to wake it
void takeAnswers() {
  pollfd p{answerWake, POLLIN, 0};
  auto lastWake = std::chrono::steady_clock::now();
  while (!stopping.load()) {
    int wakeMs = webPanelWakeMs();
    // A negative wake time means no regular wake is wanted; the poll then still returns once a
    // second. Answers and stopWebPanel cut it short through answerWake.
    if (poll(&p, 1, wakeMs < 0 ? 1000 : wakeMs) > 0) {
      uint64_t count;
      if (read(answerWake, &count, sizeof count) < 0) {}
    }
    wakeMs = webPanelWakeMs();
    auto now = std::chrono::steady_clock::now();
    // Measured from the last wake, not from the poll, so a burst of answers does not wake the
    // editor's flow more often: with wakeMs 50, answers at 10 and 20 ms wake nothing.
    if (wakeMs >= 0 && now - lastWake >= std::chrono::milliseconds(wakeMs)) {
      lastWake = now;
      if (const Host* h = currentHost())
        if (h->wake) h->wake();
    }
    std::vector<RemoteAnswer> answers;
    if (takeRemoteAnswers(answers, RemoteOwner::web)) deliver(answers);
  }
}

bool sendText(mg_connection* conn, const std::string& text) {
  // civetweb returns the bytes written, 0 for a closed connection and -1 for an error, so only a
  // positive result counts as sent.
  return mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size()) > 0;
}

void sendPage(Page* p) {
  pthread_setname_np(pthread_self(), "zotrel-web-page");
  std::unique_lock<std::mutex> hold(webLock);
  for (;;) {
    webChanged.wait(hold, [p] {
      return p->closing || (!p->dead && (!p->texts.empty() || p->frameSeen != frameNumber || p->statusSeen != statusNumber));
    });
    if (p->closing) return;
    // The whole queue is taken in one go and the byte count restarts at 0, so texts arriving
    // during the writes below gather in a fresh queue.
    std::deque<std::string> texts = std::move(p->texts);
    p->texts.clear();
    p->textBytes = 0;
    std::shared_ptr<const WebFrame> frame;
    if (p->frameSeen != frameNumber) frame = latestFrame;
    // The number is taken in the same hold as the picture. If the page had 7 and the count is now
    // 10, it gets picture 10 and skips 8 and 9; one published during the write raises the number
    // and starts another round.
    p->frameSeen = frameNumber;
    std::string status;
    // The "S " prefix makes even an empty status a non-empty text, so an empty string below means
    // that nothing new is to be sent.
    if (p->statusSeen != statusNumber) status = "S " + latestStatus;
    p->statusSeen = statusNumber;
    // The socket writes run without webLock, because a page that reads slowly would otherwise stop
    // publishWebFrame, deliver and the other senders. The shared pointer keeps this picture alive
    // if a newer one replaces it meanwhile.
    hold.unlock();
    bool ok = true;
    if (!status.empty()) ok = sendText(p->conn, status);
    for (const std::string& t : texts)
      if (ok) ok = sendText(p->conn, t);
    if (ok && frame) {
      std::string out;
      // Compared with the last picture this page was sent, not the last one published, so a table
      // change in a skipped picture is still reported with the next one.
      bool table = frame->tableVersion != p->tableSeen;
      uint8_t flags = uint8_t((frame->screenCount != p->screenSeen ? frameScreenChanged : 0) | (table ? frameTableChanged : 0));
      p->screenSeen = frame->screenCount;
      p->tableSeen = frame->tableVersion;
      if (encodeFrame(frame->rgb.data(), webFrameWidth, webFrameHeight, p->sent, flags, out))
        ok = mg_websocket_write(p->conn, MG_WEBSOCKET_OPCODE_BINARY, out.data(), out.size()) > 0;
      else if (table)
        ok = sendText(p->conn, "T");   // the table changed and the picture did not: the grid is asked for all the same
    }
    hold.lock();
    if (!ok) p->dead = true;
    if (p->dead && !p->closing) {   // past its limit, or its socket failed: a close frame, then civetweb ends it
      hold.unlock();
      mg_websocket_write(p->conn, MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE, "", 0);
      hold.lock();
      // The sender does not free the page; it waits here for socketClose to set closing, join it
      // and delete the Page.
      webChanged.wait(hold, [p] { return p->closing; });
      return;
    }
  }
}

// the peer as an address: false when civetweb's text is none
bool peerAddress(const mg_request_info* ri, sockaddr_storage& peer) {
  std::memset(&peer, 0, sizeof peer);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
  if (inet_pton(AF_INET, ri->remote_addr, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(ri->remote_port));
    return true;
  }
  if (inet_pton(AF_INET6, ri->remote_addr, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(ri->remote_port));
    return true;
  }
  return false;
}

bool loopbackPeer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) return ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24 == 127;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
}

// Asked once for a page, when it connects, and again for each upload. With no token set
// tokenGrants is false, so only loopback peers control.
bool controls(const mg_request_info* ri) {
  sockaddr_storage peer;
  if (!peerAddress(ri, peer)) return false;
  return loopbackPeer(peer) || tokenGrants(ri->query_string ? ri->query_string : "", settings.token);
}

// extra holds complete header lines, each with its own CR LF. The body goes out through mg_write
// with its counted length, so it may contain NUL bytes. The returned code is not zero, which tells
// civetweb that beginRequest has answered.
int respond(mg_connection* conn, int code, const char* type, const std::string& body, const char* extra = "") {
  mg_printf(conn,
            "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n%sConnection: close\r\n\r\n",
            code, mg_get_response_code_text(conn, code), type, body.size(), extra);
  if (!body.empty()) mg_write(conn, body.data(), body.size());
  return code;
}

// the host the request named (its Host header without the port), when it is a plain name or address
std::string requestHost(mg_connection* conn) {
  const char* header = mg_get_header(conn, "Host");
  std::string host = header ? header : "";
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    // For "[::1]:8080" close is 4, and substr(1, 3) gives "::1". The brackets must go first, since
    // the port search below would stop at the first colon of the address.
    host = close == std::string::npos ? "" : host.substr(1, close - 1);
  } else if (size_t colon = host.find(':'); colon != std::string::npos) {
    host.resize(colon);
  }
  // The name goes into the identification and the welcome page, so a character outside this set,
  // such as '<', replaces the whole host with 127.0.0.1.
  for (char c : host)
    if (!(std::isalnum((unsigned char)c) || c == '.' || c == '-' || c == ':')) return "127.0.0.1";
  return host.empty() ? "127.0.0.1" : host;
}

WebIdentity identityFor(mg_connection* conn) {
  WebIdentity id = settings.identity;
  std::string host = requestHost(conn);
  bool v6 = host.find(':') != std::string::npos;
  id.panel = "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(listenPort) + "/";
  for (const WebEndpoint& e : settings.endpoints) {
    // An endpoint on any address is named by the host the client itself used: an empty host with
    // port 5025, asked for as "bench", gives TCPIP::bench::5025::SOCKET.
    std::string at = e.host.empty() ? host : e.host;
    id.resources.push_back(e.instrument ? "TCPIP::" + at + "::INSTR" : "TCPIP::" + at + "::" + std::to_string(e.port) + "::SOCKET");
  }
  return id;
}

// a session of its own for one request: the events posted, the answer waited for
bool askSession(std::vector<RemoteEvent> events, std::string& answer) {
  uint32_t id = 0;
  if (!claimRemoteSlot(RemoteOwner::web, id)) return false;
  Waiter w{id};
  {
    // Listed before anything is posted: an answer or the final empty line could otherwise arrive
    // while deliver knows neither the waiter nor the retiring id, and the slot would not be freed.
    std::lock_guard<std::mutex> hold(webLock);
    waiters.push_back(&w);
    retiring.insert(id);
  }
  std::vector<RemoteEvent> all{{RemoteEventKind::opened, id, {}}};
  for (RemoteEvent& e : events) {
    // Callers leave the client as 0 in their events; the claimed id is put in here.
    e.client = id;
    all.push_back(std::move(e));
  }
  // The end is posted in the same batch as the work, so the session finishes by itself even if the
  // wait below times out, and deliver frees the slot later.
  all.push_back({RemoteEventKind::ended, id, {}});
  endRemoteSlot(remoteSlot(id));
  postRemoteEvents(all);
  std::unique_lock<std::mutex> hold(webLock);
  webChanged.wait_for(hold, answerWait, [&w] { return w.done || stopping.load(); });
  // Runs on timeout and stop too, with webLock held again by the wait, because w leaves the stack
  // on return.
  waiters.erase(std::find(waiters.begin(), waiters.end(), &w));
  answer = std::move(w.text);
  return w.done;
}

int download(mg_connection* conn) {
  std::string bytes;
  if (!askSession({{RemoteEventKind::tableStore, 0, {}}}, bytes))
    return respond(conn, 503, "text/plain", "every client place is taken, or the editor is busy\n");
  return respond(conn, 200, "application/octet-stream", bytes, "Content-Disposition: attachment; filename=\"ZOTREL.DAT\"\r\n");
}

int upload(mg_connection* conn, const mg_request_info* ri) {
  if (!controls(ri)) return respond(conn, 403, "text/plain", "this page may only look\n");
  // civetweb gives -1 when the request states no length, so such an upload is refused here, before
  // the buffer is allocated. Exactly 65536 bytes are accepted.
  if (ri->content_length < 0 || ri->content_length > (long long)webUploadLimit)
    return respond(conn, 413, "text/plain", "a data file is at most 64 KiB\n");
  std::string body(size_t(ri->content_length), '\0');
  size_t got = 0;
  // mg_read may return less than asked, so reading goes on until the stated length is there; 0 or
  // a negative result before that means the client stopped.
  while (got < body.size()) {
    int n = mg_read(conn, &body[got], body.size() - got);
    if (n <= 0) return respond(conn, 400, "text/plain", "the upload ended early\n");
    got += size_t(n);
  }
  std::string answer;
  // The load is followed by an error query in the same session, and the query's reply is the
  // result. askSession keeps the first answer, so this counts on the load giving none itself.
  if (!askSession({{RemoteEventKind::tableLoad, 0, std::move(body)}, {RemoteEventKind::message, 0, "SYST:ERR?"}}, answer))
    return respond(conn, 503, "text/plain", "every client place is taken, or the editor is busy\n");
  answer = trimmed(answer);
  // A reply starting with "0," means no error and gives 200; one such as "-222,..." starts with
  // '-' and gives 422, with the text passed on.
  return respond(conn, answer.rfind("0,", 0) == 0 ? 200 : 422, "text/plain", answer + "\n");
}

int recording(mg_connection* conn) {
  if (settings.recording.empty()) return respond(conn, 404, "text/plain", "no recording (ZOTREL_VCD names no file)\n");
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the open
  // from hanging if a FIFO now has that name.
  int fd = open(settings.recording.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The checks are made on the opened descriptor, so they concern the very file that is read, and
  // it must be the one startWebPanel found.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != recordingDevice || st.st_ino != recordingInode) {
    if (fd >= 0) close(fd);
    return respond(conn, 404, "text/plain", "the recording is not there any more\n");
  }
  std::string bytes;
  std::vector<char> buffer(65536);   // not on the stack: a server thread's stack is small
  // Content-Length comes from the bytes read rather than st_size, so a file that grows meanwhile
  // still gets a matching length.
  for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) bytes.append(buffer.data(), size_t(n));
  close(fd);
  return respond(conn, 200, "application/octet-stream", bytes, "Content-Disposition: attachment; filename=\"zotrel.vcd\"\r\n");
}

int beginRequest(mg_connection* conn) {
  const mg_request_info* ri = mg_get_request_info(conn);
  sockaddr_storage peer;
  if (!peerAddress(ri, peer) || !peerAllowed(reinterpret_cast<const sockaddr*>(&peer))) {
    mg_printf(conn, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return 403;
  }
  std::string path = ri->request_uri ? ri->request_uri : "";
  switch (webRoute(ri->request_method ? ri->request_method : "", path)) {
    case WebRoute::panel: return respond(conn, 200, "text/html; charset=utf-8", webPanelPage);
    case WebRoute::identification: return respond(conn, 200, "text/xml; charset=utf-8", identificationXml(identityFor(conn)));
    case WebRoute::welcome: return respond(conn, 200, "text/html; charset=utf-8", welcomePage(identityFor(conn)));
    case WebRoute::table: return download(conn);
    case WebRoute::tableUpload: return upload(conn, ri);
    case WebRoute::recording: return recording(conn);
    // Returning 0 lets civetweb carry on to the handler set for "/ws"; the peer check above has
    // already been applied to this request.
    case WebRoute::socket: return 0;   // the WebSocket handler takes it
    case WebRoute::badPath: return respond(conn, 400, "text/plain", "bad path\n");
    case WebRoute::badMethod: return respond(conn, 405, "text/plain", "method not allowed\n");
    case WebRoute::notFound: break;
  }
  return respond(conn, 404, "text/plain", "not found\n");
}

int socketConnect(const mg_connection* conn, void*) {
  uint32_t id = 0;
  if (!claimRemoteSlot(RemoteOwner::web, id)) return 1;   // every place taken: refused, as a 9th client is
  Page* p = new Page;
  p->conn = const_cast<mg_connection*>(conn);
  p->client = id;
  p->controls = controls(mg_get_request_info(conn));
  mg_set_user_connection_data(conn, p);
  post(RemoteEventKind::opened, id);
  countClients();
  return 0;
}

void socketReady(mg_connection* conn, void*) {
  Page* p = static_cast<Page*>(mg_get_user_connection_data(conn));
  if (!p) return;
  {
    // Listing the page and queueing its "H" text happen in one hold, so no answer can enter the
    // queue ahead of it.
    std::lock_guard<std::mutex> hold(webLock);
    pages.push_back(p);
    queueText(*p, p->controls ? "H 1" : "H 0");
  }
  p->sender = startQuietThread([p] { return std::thread(sendPage, p); });
  noteWebPages(1);
}

int socketData(mg_connection* conn, int bits, char* data, size_t length, void*) {
  Page* p = static_cast<Page*>(mg_get_user_connection_data(conn));
  // The low four bits are the opcode and the top bit marks a final fragment: 0x81 & 0xF is 1,
  // text. Returning 0 closes the connection and 1 keeps it.
  int opcode = bits & 0xF;
  if (opcode == MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE) return 0;
  if (!p || opcode != MG_WEBSOCKET_OPCODE_TEXT) return 1;
  PageMessage m = parsePageMessage(std::string_view(data, length), p->controls);
  std::lock_guard<std::mutex> hold(webLock);
  if (m.ok && remoteQueuedMessages(remoteSlot(p->client)) >= pageQueuedLimit) {
    m.ok = false;
    m.why = "too many messages waiting";
  }
  if (!m.ok) {
    queueText(*p, "N " + m.why);
    return 1;
  }
  // Pushed before the message is posted, with webLock held over both, so deliver cannot meet the
  // answer before its tag.
  if (m.tag) p->tags.push_back(m.tag);
  post(RemoteEventKind::message, p->client, std::move(m.scpi));
  return 1;
}

void socketClose(const mg_connection* conn, void*) {
  Page* p = static_cast<Page*>(mg_get_user_connection_data(conn));
  if (!p) return;
  // A page whose socketReady did not run has no sender and was not counted, so the join and the -1
  // are skipped for it.
  bool started = p->sender.joinable();
  {
    std::lock_guard<std::mutex> hold(webLock);
    p->closing = true;
    // Once unlisted under the lock, the page is out of deliver's reach. Its id goes into retiring
    // before the closed event is posted, so the final empty line finds it there.
    pages.erase(std::remove(pages.begin(), pages.end(), p), pages.end());
    retiring.insert(p->client);
    webChanged.notify_all();
  }
  if (started) {
    // The sender uses both p and the connection, so it must have ended before p is deleted and
    // this handler returns.
    p->sender.join();
    noteWebPages(-1);
  }
  endRemoteSlot(remoteSlot(p->client));
  post(RemoteEventKind::closed, p->client);
  countClients();
  mg_set_user_connection_data(conn, nullptr);
  delete p;
}

// A nonzero return tells civetweb that the message has been dealt with.
int quietLog(const mg_connection*, const char*) { return 1; }   // civetweb's own messages: not on the terminal's screen

}  // namespace

// Only the pointer is replaced under the lock; a sender still encoding the previous picture holds
// its own reference. The number starts at 0, so a page opened after the first picture sees a
// difference and gets the latest at once.
void publishWebFrame(std::shared_ptr<const WebFrame> frame) {
  std::lock_guard<std::mutex> hold(webLock);
  latestFrame = std::move(frame);
  ++frameNumber;
  webChanged.notify_all();
}

void publishWebStatus(const std::string& status) {
  std::lock_guard<std::mutex> hold(webLock);
  latestStatus = status;
  // Every call counts as a change, so the same text published twice is sent twice.
  ++statusNumber;
  webChanged.notify_all();
}

int checkWebEndpoint(const std::string& value, std::string& message) {
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  if (parseScpiEndpoints(value, endpoints, why) != 0) {
    message = "ZOTREL_HTTP=\"" + value + "\": " + why;
    return 1;
  }
  // The listener can serve just one TCP address, so a list, a Unix socket or an instrument
  // endpoint is refused even though the parser accepts it.
  if (endpoints.size() != 1 || endpoints[0].unixSocket || endpoints[0].vxi11) {
    message = "ZOTREL_HTTP=\"" + value + "\": one HOST:PORT (an IPv4 address, [IPv6] or localhost)";
    return 1;
  }
  return 0;
}

int startWebPanel(const WebSettings& given, std::string& message) {
  if (checkWebEndpoint(given.listen, message) != 0) return 1;
  std::vector<ScpiEndpoint> endpoints;
  std::string why;
  // The result is not checked because checkWebEndpoint has just accepted the same text, which also
  // guarantees that endpoints[0] exists.
  parseScpiEndpoints(given.listen, endpoints, why);
  const ScpiEndpoint& e = endpoints[0];
  int fd = -1;
  if (openScpiEndpoint(e, fd, why) != 0) {   // the reason an address cannot be taken, in the words every listener uses
    message = "ZOTREL_HTTP=\"" + given.listen + "\": " + why;
    return 1;
  }
  // This socket only tested the address; it must be closed before mg_start binds the same port. If
  // another program takes the port in between, the null context below reports it.
  close(fd);
  settings = given;
  char address[INET6_ADDRSTRLEN] = "";
  std::string ports;
  if (e.address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(e.address);
    inet_ntop(AF_INET6, &a.sin6_addr, address, sizeof address);
    listenPort = ntohs(a.sin6_port);
    ports = "[" + std::string(address) + "]:" + std::to_string(listenPort);
  } else {
    const auto& a = reinterpret_cast<const sockaddr_in&>(e.address);
    inet_ntop(AF_INET, &a.sin_addr, address, sizeof address);
    listenPort = ntohs(a.sin_port);
    ports = std::string(address) + ":" + std::to_string(listenPort);
  }
  struct stat st;
  if (!settings.recording.empty() && stat(settings.recording.c_str(), &st) == 0) {
    recordingDevice = st.st_dev;
    recordingInode = st.st_ino;
  } else {
    // Without a file at start there is no device and inode to compare with, so the download stays
    // off for this run.
    settings.recording.clear();
  }
  // Names and values alternate up to the null. With decoding left to webRoute, "/%2574able.dat"
  // becomes "/%74able.dat" and is not found; a second decoding would turn it into "/table.dat".
  const char* options[] = {"listening_ports", ports.c_str(), "num_threads", "24", "request_timeout_ms", "10000",
                           "websocket_timeout_ms", "10000", "enable_websocket_ping_pong", "yes",
                           "enable_keep_alive", "no", "max_request_size", "16384",
                           "decode_url", "no", "tcp_nodelay", "1", nullptr};   // a picture goes at once, not after the last one's ACK   // the path as sent: decoded once, by webRoute
  mg_callbacks callbacks{};
  callbacks.begin_request = beginRequest;
  callbacks.log_message = quietLog;
  mg_init_library(0);
  struct sigaction child{};
  sigaction(SIGCHLD, nullptr, &child);   // civetweb sets SIGCHLD ignored; ours stays as it was
  answerWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Cleared before any thread starts: left true by an earlier stop, it would end takeAnswers at
  // once and make askSession give up without waiting.
  stopping.store(false);
  context = startQuietThread([&] { return mg_start(&callbacks, nullptr, options); });
  sigaction(SIGCHLD, &child, nullptr);
  if (!context) {
    message = "ZOTREL_HTTP=\"" + given.listen + "\": the web server cannot start on " + ports;
    close(answerWake);
    answerWake = -1;
    return 1;
  }
  mg_set_websocket_handler(context, "/ws", socketConnect, socketReady, socketData, socketClose, nullptr);
  setRemoteNetworkWake(wakeAnswers, RemoteOwner::web);
  // A negative count is replaced by 0, and a count that is already there is kept.
  if (remoteClientCount() < 0) setRemoteClientCount(0);
  answerThread = startQuietThread([] { return std::thread([] {
    pthread_setname_np(pthread_self(), "zotrel-web");
    takeAnswers();
  }); });
  if (e.loopback && peerAdmissible(reinterpret_cast<const sockaddr*>(&e.address)))   // a loopback page controls
    std::fprintf(stderr,
                 "zotrel: ZOTREL_HTTP: %s is loopback, which every user of this machine reaches: any of them can "
                 "drive the outputs from a page (loopback is not private)\n",
                 e.text.c_str());
  // Like the note above, this is only printed; the panel is running and the result stays 0.
  if (!e.loopback && !peerListSet())
    std::fprintf(stderr,
                 "zotrel: ZOTREL_HTTP: %s is not loopback: whoever reaches it sees the screen%s (set ZOTREL_ALLOW to "
                 "the addresses that may connect)\n",
                 e.text.c_str(), settings.token.empty() ? "" : ", and drives the outputs with the token");
  return 0;
}

void stopWebPanel() {
  // A start that failed, or a second stop, leaves context null and nothing to undo.
  if (!context) return;
  stopping.store(true);
  {
    // stopping is set outside the lock, so a request could have tested it and be about to sleep.
    // Taking webLock before the notify closes that gap; without it mg_stop could wait up to ten
    // seconds for that thread.
    std::lock_guard<std::mutex> hold(webLock);
    webChanged.notify_all();
  }
  mg_stop(context);   // every connection closed, its close handler run, civetweb's threads joined
  context = nullptr;
  // The link must drop the callback before answerWake is closed, and the thread polling it is
  // woken and joined first as well.
  setRemoteNetworkWake(nullptr, RemoteOwner::web);
  wakeAnswers();
  if (answerThread.joinable()) answerThread.join();
  close(answerWake);
  answerWake = -1;
  listenPort = 0;
}

int webPort() { return listenPort; }
