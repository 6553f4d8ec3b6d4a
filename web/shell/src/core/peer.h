// Whose backend answers on the loopback port, and what the page is told about it. On a shared
// machine another user's program may hold the port; the shell joins only a backend of its own
// user and hands nothing secret to any other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "os/os.h"

namespace kelva {

enum class BackendState {
  Starting,          // the supervisor has not decided yet
  Ready,             // our backend, started or joined (healthy or not)
  ForeignPeer,       // the port is held by another user's program, or by one we cannot tell
  UntrustedProject,  // the only run.py found lies where others may change it
  NoProject,         // no run.py anywhere
};

struct BackendStatus {
  BackendState state = BackendState::Starting;
  // For UntrustedProject: the file or folder others may change.
  std::filesystem::path weak_point;
};

// A listener we may join: one of this user's, or of the system's own account.
bool may_join(ListenerOwner owner);

// Whether the port is held by a program we must not join: another user's, or one whose owner
// cannot be told while something accepts connections there.
bool port_held_by_stranger(Os& os, std::uint16_t port);

// The answer of the page command get_backend_state: {"state":"…"} with "path" (the file or
// folder others may change) for an untrusted project.
std::string backend_state_json(const BackendStatus& status);

}  // namespace kelva
