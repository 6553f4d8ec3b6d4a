#include "core/supervisor.h"

#include "core/api_token.h"
#include "core/backend_watch.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "core/project_root.h"
#include "core/text.h"

namespace kelva {

std::filesystem::path choose_interpreter(Os& os, const std::filesystem::path& root) {
  for (const std::filesystem::path& candidate : os.interpreter_candidates()) {
    if (os.is_regular_file(root / candidate)) return root / candidate;
  }
  return os.interpreter_fallback();
}

void supervise_backend(Shell& shell) {
  Os& os = shell.os;
  Log& log = shell.log;

  const std::optional<std::filesystem::path> root = find_project_root(os, &log);
  if (!root) {
    log.log_line("не найден корень проекта (run.py) — окно без backend");
    show_main_window_after_load(shell);
    return;
  }
  {
    std::lock_guard lock(shell.state.project_root_lock);
    shell.state.project_root = *root;
  }

  bool started = false;
  if (backend_healthy(os, shell.backend.port)) {
    // Joined, not owned: this backend is never stopped by us.
    log.log_line("backend уже запущен на :" + std::to_string(shell.backend.port) +
                 " — подключаемся к существующему");
  } else {
    started = start_backend_child(shell, *root, "backend запущен (python run.py --backend-only)");
  }

  wait_for_start(
      shell, *root, started,
      StartLines{
          .ready = "backend готов (health ok)",
          .timed_out = "backend не ответил за " + seconds_text(shell.backend.readiness_budget) +
                       " с — показываю окно как есть",
          .failed = "backend снова завершился при запуске — показываю окно",
      });

  store_token(shell, *root);
  show_main_window_after_load(shell);
}

}  // namespace kelva
