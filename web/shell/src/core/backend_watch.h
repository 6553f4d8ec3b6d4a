// The backend the shell started, kept alive for the whole run: its end is noticed, it is
// started again with a back-off and a bound, its new token is read, and the page may ask for
// a fresh start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "os/os.h"

namespace kelva {

struct Shell;

// The log text for a backend that ended.
std::string backend_exit_line(const ProcessExit& exit);

// Starts the project's backend child and records it, logging `started_line` or the start
// failure. False when it did not start, or when the shell is ending (then it is stopped at
// once).
bool start_backend_child(Shell& shell, const std::filesystem::path& root,
                         std::string_view started_line);

// The recorded child's end, if it has ended: logged, the child taken out and the cached token
// dropped (the next backend writes a new one, which the token command then reads).
std::optional<ProcessExit> take_ended_backend(Shell& shell);

enum class WaitEnd { Healthy, TimedOut, Ended, Stopping };

// Probes the backend until it answers, the budget has run out, the recorded child has ended
// (its end logged), or the shell is ending. The first probe runs at once.
WaitEnd wait_for_health(Shell& shell, Millis budget);

// What a start-up wait logs as it ends.
struct StartLines {
  std::string ready;      // the backend answers
  std::string timed_out;  // the budget ran out
  std::string failed;     // it ended twice
};

// The start-up wait (the readiness budget from now): a started child that ends during it is
// started once more; when that one ends too, the wait is over at once. Logs how it ended and
// sets the backend's state for the page. `started`: whether a child was just started.
WaitEnd wait_for_start(Shell& shell, const std::filesystem::path& root, bool started,
                       const StartLines& lines);

// Stores the token the backend wrote, replacing the cached one.
void store_token(Shell& shell, const std::filesystem::path& root);

void set_backend_state(AppState& state, BackendState value);
// The state UntrustedProject, with the file or folder that others may change.
void set_untrusted_project(AppState& state, const std::filesystem::path& weak_point);
BackendState backend_state(AppState& state);
// "starting", "ready", "failed", "foreign_peer", "untrusted_project" or "no_project".
const char* backend_state_name(BackendState value);
// The page command backend_state's answer: {"state":"…"}, with "path" for an untrusted
// project.
std::string backend_state_answer(AppState& state);

// Another user's program holds the backend port: logged, and the page told; it gets no token
// and no login of ours, and no backend of ours could listen there anyway.
void stay_away_from_stranger(Shell& shell);
// The page's "Повторить": the supervisor tries again at once (see keep_backend_alive).
void request_backend_retry(AppState& state);

// The supervisor's work after the window is shown, until the shell ends: a child that ends
// is started again after the policy's pause, until the policy's bound; a retry the page asks
// for starts a fresh backend when none answers. A joined backend is never started or stopped
// by this.
void keep_backend_alive(Shell& shell);

}  // namespace kelva
