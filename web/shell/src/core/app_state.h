// The shell's one state object: lives for the whole process, shared by the main thread and
// the supervisor thread. Each field has its own lock and no code holds both.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/peer.h"
#include "os/os.h"

namespace kelva {

struct AppState {
  // The backend's token as the supervisor read it after the readiness wait; empty until then.
  std::mutex api_token_lock;
  std::string api_token;

  // The project root the supervisor found, so that the token command need not look again.
  std::mutex project_root_lock;
  std::optional<std::filesystem::path> project_root;

  // What the supervisor decided about the backend; the page asks before its first request.
  std::mutex backend_status_lock;
  BackendStatus backend_status;

  // Whether the main window's first page load is over (finished or failed); the supervisor
  // waits on it before showing the window.
  std::mutex page_load_lock;
  std::condition_variable page_load_over;
  bool page_loaded = false;

  // The backend child, only when this shell started it.
  std::mutex backend_process_lock;
  std::unique_ptr<ChildProcess> backend_process;
};

}  // namespace kelva
