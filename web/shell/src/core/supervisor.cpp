#include "core/supervisor.h"

#include "core/api_token.h"
#include "core/dev_origins.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "core/project_root.h"
#include "core/text.h"
#include "core/trust.h"
#include "host/origins.h"

namespace kelva {

std::filesystem::path choose_interpreter(Os& os, const std::filesystem::path& root, Log* log) {
  for (const std::filesystem::path& candidate : os.interpreter_candidates()) {
    const std::filesystem::path program = root / candidate;
    if (!os.is_regular_file(program)) continue;
    if (is_trusted(os, program)) return program;
    if (log) {
      log->log_line("пропускаю интерпретатор, который могут изменить другие пользователи: " +
                    path_text(program));
    }
  }
  return os.interpreter_fallback();
}

namespace {

void set_backend_status(AppState& state, BackendStatus status) {
  std::lock_guard lock(state.backend_status_lock);
  state.backend_status = std::move(status);
}

// Another user's program holds the port: it gets no token and no login of ours, and no
// backend of ours could listen there anyway.
void stay_away_from_stranger(Shell& shell) {
  shell.log.log_line("порт " + std::to_string(shell.backend.port) +
                     " занят программой другого пользователя — не подключаюсь, backend не "
                     "запускаю, токен странице не отдаю");
  set_backend_status(shell.state, {BackendState::ForeignPeer, {}});
  show_main_window_after_load(shell);
}

}  // namespace

void supervise_backend(Shell& shell) {
  Os& os = shell.os;
  Log& log = shell.log;

  const ProjectSearch search = search_project_root(os, &log);
  const std::optional<std::filesystem::path>& root = search.root;
  if (!root) {
    log.log_line("не найден корень проекта (run.py) — окно без backend");
    if (search.passed_over) {
      set_backend_status(shell.state, {BackendState::UntrustedProject, *search.passed_over});
    } else {
      set_backend_status(shell.state, {BackendState::NoProject, {}});
    }
    show_main_window_after_load(shell);
    return;
  }
  {
    std::lock_guard lock(shell.state.project_root_lock);
    shell.state.project_root = *root;
  }

  if (port_held_by_stranger(os, shell.backend.port)) {
    stay_away_from_stranger(shell);
    return;
  }
  if (backend_healthy(os, shell.backend.port)) {
    // Joined, not owned: this backend is never stopped by us.
    log.log_line("backend уже запущен на :" + std::to_string(shell.backend.port) +
                 " — подключаемся к существующему");
  } else {
    std::vector<std::string> defaults = shell.host.app_origins();
    if (shell.backend.dev_server) defaults.emplace_back(kDevServerOrigin);
    SpawnRequest request{
        .program = choose_interpreter(os, *root, &log),
        .arguments = {"run.py", "--backend-only"},
        .working_directory = *root,
        .env_name = "KELVA_DEV_ORIGINS",
        .env_value = dev_origins(os, defaults),
    };
    SpawnResult started = os.spawn(request);
    if (!started.process) {
      log.log_line("не удалось запустить backend: " + started.error);
    } else {
      log.log_line("backend запущен (python run.py --backend-only)");
      std::lock_guard lock(shell.state.backend_process_lock);
      shell.state.backend_process = std::move(started.process);
    }
  }

  const Millis deadline = os.monotonic_now() + shell.backend.readiness_budget;
  while (true) {
    if (os.monotonic_now() >= deadline) {
      log.log_line("backend не ответил за " + seconds_text(shell.backend.readiness_budget) +
                   " с — показываю окно как есть");
      break;
    }
    // Only our own backend's health counts: another user's program may take the port while
    // ours starts.
    if (backend_healthy(os, shell.backend.port) && !port_held_by_stranger(os, shell.backend.port)) {
      log.log_line("backend готов (health ok)");
      break;
    }
    os.sleep_for(shell.backend.probe_pause);
  }

  if (port_held_by_stranger(os, shell.backend.port)) {
    stay_away_from_stranger(shell);
    return;
  }
  std::string token = read_api_token(os, *root, &log);
  set_backend_status(shell.state, {BackendState::Ready, {}});
  {
    std::lock_guard lock(shell.state.api_token_lock);
    shell.state.api_token = std::move(token);
  }
  show_main_window_after_load(shell);
}

}  // namespace kelva
