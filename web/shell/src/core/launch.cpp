#include "core/launch.h"

#include <memory>

#include "core/api_token.h"
#include "core/backend_watch.h"
#include "core/mode_choice.h"
#include "core/supervisor.h"
#include "core/web_process.h"
#include "host/bridge.h"

namespace kelva {

WindowSpec main_window_spec(WindowContent content, std::string address) {
  return WindowSpec{
      .label = kMainWindowLabel,
      .title = "Kelva — ассистент бухгалтера",
      .width = kDefaultWindowPlace.width,
      .height = kDefaultWindowPlace.height,
      .position = std::nullopt,
      .maximized = false,
      .min_width = 0,
      .min_height = 0,
      .zoom_percent = 100,
      .resizable = true,
      .visible = false,
      .content = content,
      .address = std::move(address),
      .on_failed = {},
      .on_zoom = {},
      .on_place_changed = {},
  };
}

void apply_window_place(Shell& shell, WindowSpec& spec, WindowMode mode) {
  const WindowPlace place =
      fit_to_screens(load_window_place(shell.os, mode), shell.host.work_areas());
  spec.width = place.width;
  spec.height = place.height;
  spec.position = place.position;
  spec.maximized = place.maximized;
  spec.zoom_percent = place.zoom_percent;
  spec.min_width = kMinWindowWidth;
  spec.min_height = kMinWindowHeight;
  spec.on_zoom = next_zoom;
  // Said once: the window goes on working, only its place is not kept.
  auto warned = std::make_shared<bool>(false);
  spec.on_place_changed = [&shell, mode, warned](const WindowPlace& now) {
    if (save_window_place(shell.os, mode, now) || *warned) return;
    *warned = true;
    shell.log.log_line("не удалось сохранить положение окна");
  };
}

bool create_main_window(Shell& shell, WindowSpec spec, WindowMode mode,
                        const std::string& failure) {
  apply_window_place(shell, spec, mode);
  Log& log = shell.log;
  spec.on_failed = [&log, failure](const std::string& error) { log.log_line(failure + error); };
  if (auto error = shell.host.create_window(spec)) {
    log.log_line(failure + *error);
    return false;
  }
  return true;
}

void register_shell(Shell& shell) {
  shell.host.add_command("get_api_token", [&shell](std::string_view /*arguments*/) {
    return json_quote(get_api_token(shell.os, shell.state));
  });
  // The page's sign that a reply landed while the user was elsewhere.
  shell.host.add_command("request_attention", [&shell](std::string_view /*arguments*/) {
    shell.host.request_attention(kMainWindowLabel);
    return std::string("null");
  });
  // The start-up error screen's "Повторить": the supervisor tries again, and the page learns
  // from the backend's state when there is no point in waiting longer.
  shell.host.add_command("retry_backend", [&shell](std::string_view /*arguments*/) {
    request_backend_retry(shell.state);
    return std::string("true");
  });
  // What became of the backend; the page asks before its first request, and sends nothing
  // to another user's program.
  shell.host.add_command("backend_state", [&shell](std::string_view /*arguments*/) {
    return backend_state_answer(shell.state);
  });
  shell.host.on_setup([&shell] { launch_sequence(shell); });
  shell.host.on_page_loaded([&shell](const std::string& label) {
    if (label == kMainWindowLabel) note_page_loaded(shell.state);
  });
  shell.host.on_close_requested([&shell](const std::string&) { stop_backend(shell.state); });
  shell.host.on_web_process_ended([&shell](const std::string& label, WebProcessEnd why) {
    web_process_ended(shell, label, why);
  });
  shell.host.on_exit([&shell] { stop_backend(shell.state); });
  shell.host.on_log([&shell](const std::string& line) { shell.log.log_line(line); });
  shell.host.on_open_in_browser(
      [&shell](const std::string& address) { shell.os.open_in_browser(address); });
}

void launch_sequence(Shell& shell) {
  // The first line of every run; it also fixes where the log goes.
  shell.log.log_line("=== старт Kelva ===");
  if (!shell.instance_unchecked.empty()) {
    shell.log.log_line("вторая копия Kelva не исключена: " + shell.instance_unchecked);
  }
  if (choose_server_mode(shell)) return;
  open_local_window(shell);
}

void open_local_window(Shell& shell) {
  shell.log.log_line("локальный режим: создаю окно (bundled webapp)");
  if (!create_main_window(shell, main_window_spec(WindowContent::AppPage, "index.html"),
                          WindowMode::Local, "ОШИБКА создания окна: ")) {
    return;
  }
  // It ends after showing the window. Failing to create the thread throws, which ends the
  // process.
  shell.start_supervisor([&shell] {
    supervise_backend(shell);
    keep_backend_alive(shell);
  });
}

void show_main_window(Shell& shell) {
  shell.host.show_window(kMainWindowLabel);
  shell.state.main_window_shown = true;
}

void note_page_loaded(AppState& state) {
  {
    std::lock_guard lock(state.page_load_lock);
    state.page_loaded = true;
  }
  state.page_load_over.notify_all();
}

void show_main_window_after_load(Shell& shell) {
  {
    std::unique_lock lock(shell.state.page_load_lock);
    shell.state.page_load_over.wait_for(lock, shell.page_load_bound,
                                        [&shell] { return shell.state.page_loaded; });
  }
  show_main_window(shell);
}

void stop_backend(AppState& state) {
  std::lock_guard lock(state.backend_process_lock);
  state.backend_stopping = true;
  std::unique_ptr<ChildProcess> child = std::move(state.backend_process);
  if (!child) return;
  child->terminate();
  child->wait();
}

}  // namespace kelva
