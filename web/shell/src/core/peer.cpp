#include "core/peer.h"

namespace kelva {

bool may_join(ListenerOwner owner) {
  return owner == ListenerOwner::Me || owner == ListenerOwner::System;
}

bool port_held_by_stranger(Os& os, std::uint16_t port) {
  switch (os.listener_owner(port)) {
    case ListenerOwner::Nobody:
    case ListenerOwner::Me:
    case ListenerOwner::System:
      return false;
    case ListenerOwner::Other:
      return true;
    case ListenerOwner::Unknown:
      // Nothing to join or to fear when nothing accepts there.
      return os.tcp_connect("127.0.0.1", port, Millis(600)) != nullptr;
  }
  return true;
}

}  // namespace kelva
