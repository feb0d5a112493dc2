// The list is set once by boot before any listener thread starts, and only read after: no lock.
// A Unix socket's peer is not the list's: its file's mode (0600) admits its owner alone.
#include "platform/hosts/remote/peerAllow.h"

#include "platform/control/remote.h"

namespace {

std::vector<AddressPrefix> allowed;
bool listSet = false;

}  // namespace

void allowPeers(const std::vector<AddressPrefix>& list) {
  allowed = list;
  listSet = !list.empty();
  setRemoteRefusedCounting(listSet);
}

bool peerListSet() { return listSet; }

bool peerAdmissible(const sockaddr* peer) {
  return !listSet || (peer && peer->sa_family == AF_UNIX) || addressListHolds(allowed, peer);
}

bool peerAllowed(const sockaddr* peer) {
  if (peerAdmissible(peer)) return true;
  countRefusedPeer();
  return false;
}
