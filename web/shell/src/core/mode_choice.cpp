#include "core/mode_choice.h"

#include "core/launch.h"
#include "core/server_txt.h"
#include "url/url.h"

namespace kelva {

bool choose_server_mode(Shell& shell) {
  const std::optional<ServerAddress> found = find_server_address(shell.os, shell.log);
  if (!found) {
    shell.log.log_line("server.txt нигде не найден — локальный режим");
    return false;
  }
  const UrlParseResult parsed = parse_url(found->address);
  std::optional<std::string> error;
  if (!parsed.url) {
    error = std::string(parsed.error);
  } else {
    error = refuse_server_url(parsed.url->scheme, parsed.url->host);
  }
  if (error) {
    // A broken address must not leave the user without a window: the launch sequence goes
    // on in local mode. Later candidates are not tried.
    shell.log.log_line("некорректный адрес в server.txt (" + mask_credentials(found->address) +
                       "): " + *error + " — откат в локальный режим");
    return false;
  }
  open_server_window(shell, found->address, parsed.url->href());
  return true;
}

void open_server_window(Shell& shell, const std::string& address, const std::string& href) {
  shell.log.log_line("серверный режим: создаю окно на " + mask_credentials(address));
  // No fall-back on failure: the user asked for that server, and a local window would hide it.
  if (!create_main_window(shell, main_window_spec(WindowContent::ExternalUrl, href),
                          WindowMode::Server, "ОШИБКА создания окна сервера: ")) {
    return;
  }
  // Nothing to wait for: the server's page is its own.
  show_main_window(shell);
  shell.log.log_line("окно сервера создано и показано");
}

}  // namespace kelva
