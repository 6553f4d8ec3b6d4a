#include "core/supervisor.h"

#include "core/api_token.h"
#include "core/dev_origins.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "core/project_root.h"
#include "core/text.h"
#include "host/origins.h"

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

  if (backend_healthy(os, shell.backend.port)) {
    // Joined, not owned: this backend is never stopped by us.
    log.log_line("backend уже запущен на :" + std::to_string(shell.backend.port) +
                 " — подключаемся к существующему");
  } else {
    std::vector<std::string> defaults = shell.host.app_origins();
    defaults.emplace_back(kDevServerOrigin);
    SpawnRequest request{
        .program = choose_interpreter(os, *root),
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
    if (backend_healthy(os, shell.backend.port)) {
      log.log_line("backend готов (health ok)");
      break;
    }
    os.sleep_for(shell.backend.probe_pause);
  }

  std::string token = read_api_token(os, *root);
  {
    std::lock_guard lock(shell.state.api_token_lock);
    shell.state.api_token = std::move(token);
  }
  show_main_window_after_load(shell);
}

}  // namespace kelva
