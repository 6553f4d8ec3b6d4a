#include "core/peer.h"

#include "core/text.h"
#include "host/bridge.h"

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

std::string backend_state_json(const BackendStatus& status) {
  switch (status.state) {
    case BackendState::Starting:
      return R"({"state":"starting"})";
    case BackendState::Ready:
      return R"({"state":"ready"})";
    case BackendState::ForeignPeer:
      return R"({"state":"foreign_peer"})";
    case BackendState::UntrustedProject:
      return R"({"state":"untrusted_project","path":)" + json_quote(path_text(status.weak_point)) +
             "}";
    case BackendState::NoProject:
      return R"({"state":"no_project"})";
  }
  return R"({"state":"starting"})";
}

}  // namespace kelva
