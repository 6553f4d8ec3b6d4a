// One Kelva per user session: a later start shows the first one's window and ends.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/log.h"
#include "os/os.h"

namespace kelva {

struct Shell;

inline constexpr const char* kInstanceName = "kelva";

struct InstanceDecision {
  // Held for the whole run when this is the session's first start.
  std::unique_ptr<InstanceClaim> claim;
  // Why the session could not be told apart, for the log once it is open; empty otherwise.
  std::string unchecked;
};

// Claims the session's one instance. Nothing when another start holds it: that one was asked
// to show its window and this start's one line is logged; the caller then ends (exit code 0)
// before anything else runs. `on_show` runs whenever a later start asks.
std::optional<InstanceDecision> claim_single_instance(Os& os, Log& log,
                                                      std::function<void()> on_show);

// What the first start does when a later one asks: a main window that is shown is shown
// again, un-minimised and raised; one still hidden behind the start-up wait stays so, as
// the supervisor shows it when the wait is over.
void on_later_start(Shell& shell);

}  // namespace kelva
