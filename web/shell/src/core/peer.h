// Whose backend answers on the loopback port. On a shared machine another user's program may
// hold the port; the shell joins only a backend of its own user and hands nothing secret to
// any other.
#pragma once

#include <cstdint>

#include "os/os.h"

namespace kelva {

// A listener we may join: one of this user's, or of the system's own account.
bool may_join(ListenerOwner owner);

// Whether the port is held by a program we must not join: another user's, or one whose owner
// cannot be told while something accepts connections there.
bool port_held_by_stranger(Os& os, std::uint16_t port);

}  // namespace kelva
