/*
 * Starts the backend child, waits until it answers, restarts it when it ends and keeps the state
 * the page reads. keep_backend_alive is the loop: a retry goes to retry_start, an ended child to
 * restart_after_end. Both start through start_backend_child and wait through wait_for_health,
 * retry_start by way of wait_for_start. The child, the token and the state each have their own
 * lock in AppState, held one at a time. A child has to be taken out of AppState before the next is
 * recorded, which take_ended_backend and stop_own_child do.
 */
#include "core/backend_watch.h"

#include <utility>

#include "core/api_token.h"
#include "core/dev_origins.h"
#include "core/health_probe.h"
#include "core/peer.h"
#include "core/restart_policy.h"
#include "core/shell.h"
#include "core/supervisor.h"
#include "core/text.h"
#include "host/bridge.h"
#include "host/origins.h"

namespace kelva {
namespace {

bool shell_ending(AppState& state) {
  std::lock_guard lock(state.backend_process_lock);
  return state.backend_stopping;
}

std::string duration_text(Millis d) {
  // Whole minutes are shown as minutes: 120000 ms gives "2 мин", while 90000 ms leaves a remainder
  // and is shown in seconds. Zero also divides evenly and gives "0 мин".
  if (d.count() % 60000 == 0) return std::to_string(d.count() / 60000) + " мин";
  return seconds_text(d) + " с";
}

// Waits up to `pause` for a retry request; true (and the request taken) when one came.
bool wait_for_retry(AppState& state, Millis pause) {
  std::unique_lock lock(state.supervision_lock);
  // The predicate is tested before sleeping, so a request made while the supervisor was busy
  // elsewhere is not lost: the wait returns at once.
  state.supervision_wake.wait_for(lock, pause, [&state] { return state.retry_requested; });
  // Reading and clearing happen under one lock. As the request is a flag and not a count, several
  // made before this point lead to a single retry.
  return std::exchange(state.retry_requested, false);
}

// Stops the child this shell started, if any: it does not answer, and a fresh one is wanted.
void stop_own_child(AppState& state) {
  std::unique_ptr<ChildProcess> child;
  {
    std::lock_guard lock(state.backend_process_lock);
    // Moving the child out leaves nothing recorded, so take_ended_backend does not mistake this
    // deliberate stop for an end that calls for a restart. The wait below then runs without the
    // lock, which shell_ending and stop_backend also need.
    child = std::move(state.backend_process);
  }
  if (!child) return;
  child->terminate();
  child->wait();
}

// The page asked to try again: nothing to do when the backend answers; otherwise a fresh
// start with the start-up wait's rule, and the restarts counted anew.
void retry_start(Shell& shell, const std::filesystem::path& root, RestartBudget& budget) {
  // Asked before the health probe, because another user's program could answer that probe with
  // "200" too and would then be taken for our backend.
  if (port_held_by_stranger(shell.os, shell.backend.port)) {
    stay_away_from_stranger(shell);
    return;
  }
  if (backend_healthy(shell.os, shell.backend.port)) {
    shell.log.log_line("Повторить: backend отвечает");
    // Stored before the state turns Ready, so a page that sees Ready and asks for the token finds
    // the new one cached.
    store_token(shell, root);
    set_backend_state(shell.state, BackendState::Ready);
    return;
  }
  shell.log.log_line("Повторить: запускаю backend заново");
  stop_own_child(shell.state);
  budget = RestartBudget(shell.backend.restart);
  const bool started =
      start_backend_child(shell, root, "backend запущен (python run.py --backend-only)");
  const StartLines lines{
      .ready = "backend готов (health ok)",
      .timed_out = "backend не ответил за " + seconds_text(shell.backend.readiness_budget) +
                   " с после повторного запуска",
      .failed = "backend снова завершился при запуске",
  };
  if (wait_for_start(shell, root, started, lines) == WaitEnd::Healthy) {
    store_token(shell, root);
  }
}

// A child that ended after the start-up: started again after the policy's pause, until it
// answers, the policy's bound is reached, or the shell ends.
void restart_after_end(Shell& shell, const std::filesystem::path& root, RestartBudget& budget) {
  Os& os = shell.os;
  while (true) {
    std::optional<Millis> delay = budget.next_delay(os.monotonic_now());
    if (!delay) {
      const RestartPolicy& policy = budget.policy();
      shell.log.log_line("backend завершается слишком часто (перезапусков за " +
                         duration_text(policy.period) + ": " + std::to_string(policy.max_restarts) +
                         ") — больше не перезапускаю");
      set_backend_state(shell.state, BackendState::Failed);
      return;
    }
    set_backend_state(shell.state, BackendState::Starting);
    shell.log.log_line("перезапускаю backend через " + duration_text(*delay));
    // A retry asked for meanwhile only starts it sooner.
    wait_for_retry(shell.state, *delay);
    if (shell_ending(shell.state)) return;
    // Counted before the start is tried, so a start that fails uses up the budget as well.
    // Otherwise a program that cannot be spawned would be tried without a bound.
    budget.note_restart(os.monotonic_now());
    if (!start_backend_child(shell, root, "backend перезапущен (python run.py --backend-only)")) {
      // A false result means either a failed spawn or a shell that is ending. Only the first is
      // worth another round with its own pause.
      if (shell_ending(shell.state)) return;
      continue;
    }
    switch (wait_for_health(shell, shell.backend.readiness_budget)) {
      case WaitEnd::Healthy:
        shell.log.log_line("backend снова готов (health ok)");
        store_token(shell, root);
        set_backend_state(shell.state, BackendState::Ready);
        return;
      case WaitEnd::TimedOut:
        shell.log.log_line("backend не ответил за " + seconds_text(shell.backend.readiness_budget) +
                           " с после перезапуска");
        // The child is still recorded and may yet be starting; if it ends later,
        // keep_backend_alive notices and comes back here.
        return;
      case WaitEnd::Ended:
        // wait_for_health has already logged the end, removed the child and dropped the token
        // through take_ended_backend, so the next round can record a new child.
        continue;
      case WaitEnd::Stopping:
        return;
    }
  }
}

}  // namespace

std::string backend_exit_line(const ProcessExit& exit) {
  // A signal takes precedence over the code: signal 9 is reported as "по сигналу 9" whatever the
  // code holds, and a plain exit with 0 as "с кодом 0".
  if (exit.signal != 0) return "backend завершился по сигналу " + std::to_string(exit.signal);
  return "backend завершился с кодом " + std::to_string(exit.code);
}

bool start_backend_child(Shell& shell, const std::filesystem::path& root,
                         std::string_view started_line) {
  if (shell_ending(shell.state)) return false;
  Os& os = shell.os;
  std::vector<std::string> defaults = shell.host.app_origins();
  if (shell.backend.dev_server) defaults.emplace_back(kDevServerOrigin);
  SpawnRequest request{
      .program = choose_interpreter(os, root, &shell.log),
      .arguments = {"run.py", "--backend-only"},
      .working_directory = root,
      .env_name = "KELVA_DEV_ORIGINS",
      .env_value = dev_origins(os, defaults),
  };
  SpawnResult started = os.spawn(request);
  if (!started.process) {
    shell.log.log_line("не удалось запустить backend: " + started.error);
    return false;
  }
  shell.log.log_line(std::string(started_line));
  std::unique_ptr<ChildProcess> late;
  {
    std::lock_guard lock(shell.state.backend_process_lock);
    // The shell may have begun to end during the spawn, which ran without the lock. stop_backend
    // sets this flag and takes the recorded child under the same lock, so either it finds the new
    // child there or the flag is seen here; in neither case is the child left running.
    if (shell.state.backend_stopping) {
      late = std::move(started.process);  // the shell ended while it started
    } else {
      shell.state.backend_process = std::move(started.process);
    }
  }
  if (!late) return true;
  // Reached only for a child that was never recorded, so stop_backend cannot know of it and it has
  // to be stopped here, outside the lock.
  late->terminate();
  late->wait();
  return false;
}

std::optional<ProcessExit> take_ended_backend(Shell& shell) {
  std::optional<ProcessExit> ended;
  {
    std::lock_guard lock(shell.state.backend_process_lock);
    if (!shell.state.backend_process) return std::nullopt;
    // Polling and removal share one lock, so stop_backend cannot take the child between them. A
    // child still running stays recorded.
    ended = shell.state.backend_process->poll_exit();
    if (!ended) return std::nullopt;
    shell.state.backend_process.reset();
  }
  {
    std::lock_guard lock(shell.state.api_token_lock);
    shell.state.api_token.clear();
  }
  shell.log.log_line(backend_exit_line(*ended));
  return ended;
}

WaitEnd wait_for_health(Shell& shell, Millis budget) {
  Os& os = shell.os;
  const Millis deadline = os.monotonic_now() + budget;
  while (true) {
    // Ending is looked at first, so it wins over a deadline that has passed as well. A budget of
    // zero or less returns TimedOut without a probe.
    if (shell_ending(shell.state)) return WaitEnd::Stopping;
    if (os.monotonic_now() >= deadline) return WaitEnd::TimedOut;
    // Only our own backend's health counts: another user's program may take the port while
    // ours starts.
    if (backend_healthy(os, shell.backend.port) && !port_held_by_stranger(os, shell.backend.port)) {
      return WaitEnd::Healthy;
    }
    // Asked only after the health check fails: a backend that answers counts as Healthy even if
    // the recorded child has ended, and that end is picked up by a later call.
    if (take_ended_backend(shell)) return WaitEnd::Ended;
    os.sleep_for(shell.backend.probe_pause);
  }
}

WaitEnd wait_for_start(Shell& shell, const std::filesystem::path& root, bool started,
                       const StartLines& lines) {
  Os& os = shell.os;
  set_backend_state(shell.state, BackendState::Starting);
  // One deadline covers all starts in this wait. With a budget of 60 s and a first child that ends
  // after 20 s, the second has the remaining 40 s.
  const Millis deadline = os.monotonic_now() + shell.backend.readiness_budget;
  // When no child was started the count begins at 0, and the wait still runs, since a backend
  // started elsewhere may answer.
  int starts = started ? 1 : 0;
  while (true) {
    const WaitEnd end = wait_for_health(shell, deadline - os.monotonic_now());
    switch (end) {
      case WaitEnd::Healthy:
        shell.log.log_line(lines.ready);
        set_backend_state(shell.state, BackendState::Ready);
        return end;
      case WaitEnd::TimedOut:
        shell.log.log_line(lines.timed_out);
        return end;
      case WaitEnd::Stopping:
        return end;
      case WaitEnd::Ended:
        break;
    }
    if (starts >= kStartsDuringWait) {
      shell.log.log_line(lines.failed);
      set_backend_state(shell.state, BackendState::Failed);
      return end;
    }
    shell.log.log_line("backend завершился при запуске — запускаю ещё раз");
    if (!start_backend_child(shell, root, "backend запущен снова (python run.py --backend-only)")) {
      set_backend_state(shell.state, BackendState::Failed);
      return end;
    }
    ++starts;
  }
}

void store_token(Shell& shell, const std::filesystem::path& root) {
  // The file is read before the lock is taken, so get_api_token does not wait on the disk. A
  // failed read stores an empty token, which makes get_api_token try the file itself.
  std::string token = read_api_token(shell.os, root, &shell.log);
  std::lock_guard lock(shell.state.api_token_lock);
  shell.state.api_token = std::move(token);
}

void set_backend_state(AppState& state, BackendState value) {
  std::lock_guard lock(state.supervision_lock);
  state.backend_state = value;
}

BackendState backend_state(AppState& state) {
  std::lock_guard lock(state.supervision_lock);
  return state.backend_state;
}

void set_untrusted_project(AppState& state, const std::filesystem::path& weak_point) {
  std::lock_guard lock(state.supervision_lock);
  // State and path change under one lock, so backend_state_answer cannot pair the new state with
  // an old path.
  state.backend_state = BackendState::UntrustedProject;
  state.backend_weak_point = weak_point;
}

const char* backend_state_name(BackendState value) {
  switch (value) {
    case BackendState::Ready:
      return "ready";
    case BackendState::Failed:
      return "failed";
    case BackendState::ForeignPeer:
      return "foreign_peer";
    case BackendState::UntrustedProject:
      return "untrusted_project";
    case BackendState::NoProject:
      return "no_project";
    case BackendState::Starting:
      // Starting shares the final return, which also gives an answer for a value outside the enum.
      break;
  }
  return "starting";
}

std::string backend_state_answer(AppState& state) {
  // The field is read directly below: calling backend_state() here would lock the same
  // non-recursive mutex twice.
  std::lock_guard lock(state.supervision_lock);
  std::string answer =
      std::string(R"({"state":)") + json_quote(backend_state_name(state.backend_state));
  if (state.backend_state == BackendState::UntrustedProject) {
    answer += R"(,"path":)" + json_quote(path_text(state.backend_weak_point));
  }
  return answer + "}";
}

void stay_away_from_stranger(Shell& shell) {
  shell.log.log_line("порт " + std::to_string(shell.backend.port) +
                     " занят программой другого пользователя — не подключаюсь, backend не "
                     "запускаю, токен странице не отдаю");
  set_backend_state(shell.state, BackendState::ForeignPeer);
}

void request_backend_retry(AppState& state) {
  {
    std::lock_guard lock(state.supervision_lock);
    // The project is looked for once per run: without one there is nobody to try again.
    if (state.backend_state == BackendState::UntrustedProject ||
        state.backend_state == BackendState::NoProject) {
      return;
    }
    state.retry_requested = true;
    // The page starts over at once; it must not read the old verdict meanwhile.
    state.backend_state = BackendState::Starting;
  }
  // Notified after the lock is released, so the woken supervisor does not run straight into a held
  // mutex.
  state.supervision_wake.notify_all();
}

void keep_backend_alive(Shell& shell) {
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard lock(shell.state.project_root_lock);
    root = shell.state.project_root;
  }
  if (!root) return;
  // The budget lives as long as the loop, so restarts add up across separate ends; only
  // retry_start replaces it.
  RestartBudget budget(shell.backend.restart);
  while (true) {
    // This wait is also the pause between two looks at the child, and a retry cuts it short.
    const bool retry = wait_for_retry(shell.state, shell.backend.watch_pause);
    if (shell_ending(shell.state)) return;
    if (retry) {
      retry_start(shell, *root, budget);
    } else if (take_ended_backend(shell)) {
      restart_after_end(shell, *root, budget);
    }
  }
}

}  // namespace kelva
