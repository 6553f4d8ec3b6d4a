/*
 * Settles which backend the window works with, in one pass on the supervisor's thread. A trusted
 * project root comes first, then the check of who holds the port, then joining a healthy backend
 * or starting one, then the wait and the token. Every way out of supervise_backend ends by showing
 * the window, so the user gets one even without a backend.
 */
#include "core/supervisor.h"

#include "core/api_token.h"
#include "core/backend_watch.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "core/peer.h"
#include "core/project_root.h"
#include "core/text.h"
#include "core/trust.h"

namespace kelva {

std::filesystem::path choose_interpreter(Os& os, const std::filesystem::path& root, Log* log) {
  for (const std::filesystem::path& candidate : os.interpreter_candidates()) {
    const std::filesystem::path program = root / candidate;
    // A missing candidate is skipped silently; only one that exists but is not trusted is logged.
    if (!os.is_regular_file(program)) continue;
    if (is_trusted(os, program)) return program;
    if (log) {
      log->log_line("пропускаю интерпретатор, который могут изменить другие пользователи: " +
                    path_text(program));
    }
  }
  return os.interpreter_fallback();
}

void supervise_backend(Shell& shell) {
  Os& os = shell.os;
  Log& log = shell.log;

  const ProjectSearch search = search_project_root(os, &log);
  const std::optional<std::filesystem::path>& root = search.root;
  if (!root) {
    log.log_line("не найден корень проекта (run.py) — окно без backend");
    if (search.passed_over) {
      // Recorded instead of NoProject, so that a run.py that was passed over can be told from none
      // at all.
      set_untrusted_project(shell.state, *search.passed_over);
    } else {
      set_backend_state(shell.state, BackendState::NoProject);
    }
    show_main_window_after_load(shell);
    return;
  }
  {
    // The block releases the lock before the probing and waiting below, which may take long.
    std::lock_guard lock(shell.state.project_root_lock);
    shell.state.project_root = *root;
  }

  // Must precede the health probe: another user's program could answer it as healthy and would
  // then be joined.
  if (port_held_by_stranger(os, shell.backend.port)) {
    stay_away_from_stranger(shell);
    show_main_window_after_load(shell);
    return;
  }
  // Stays false when a running backend is joined, which tells the wait that this shell started
  // none.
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

  // Asked again because the port may have changed hands during the wait; the token is stored only
  // after this second answer.
  if (port_held_by_stranger(os, shell.backend.port)) {
    // Taken while ours started: the wait did not count it, and it gets no token either.
    stay_away_from_stranger(shell);
  } else {
    store_token(shell, *root);
  }
  show_main_window_after_load(shell);
}

}  // namespace kelva
