// The shell's one state object: lives for the whole process, shared by the main thread and
// the supervisor thread. Each field has its own lock and no code holds both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "os/os.h"

namespace kelva {

// The backend as the page may learn it: being started (or started again), answering, or
// given up on (it ended during its start twice, or restarts ran out); or kept away from: the
// port is held by another user's program, or the only project lies where others may change
// it; or there is no project at all.
enum class BackendState { Starting, Ready, Failed, ForeignPeer, UntrustedProject, NoProject };

struct AppState {
  // The backend's token as the supervisor read it after the readiness wait; empty until then.
  std::mutex api_token_lock;
  std::string api_token;

  // The project root the supervisor found, so that the token command need not look again.
  std::mutex project_root_lock;
  std::optional<std::filesystem::path> project_root;

  // Whether the main window's first page load is over (finished or failed); the supervisor
  // waits on it before showing the window.
  std::mutex page_load_lock;
  std::condition_variable page_load_over;
  bool page_loaded = false;

  // The backend child, only when this shell started it; and whether the shell is ending,
  // after which no backend is started any more.
  std::mutex backend_process_lock;
  std::unique_ptr<ChildProcess> backend_process;
  bool backend_stopping = false;

  // What the supervisor is doing, for the page, and a fresh start the page asked for. The
  // supervisor sleeps on `supervision_wake` between its looks at the backend.
  std::mutex supervision_lock;
  std::condition_variable supervision_wake;
  BackendState backend_state = BackendState::Starting;
  // For UntrustedProject: the file or folder that others may change.
  std::filesystem::path backend_weak_point;
  bool retry_requested = false;

  // Whether the supervisor has shown the main window; a later start of the program then
  // raises it.
  std::atomic<bool> main_window_shown{false};
};

}  // namespace kelva
