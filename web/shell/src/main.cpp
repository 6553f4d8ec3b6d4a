// Kelva's desktop shell: registers the launch sequence, the token command and the stop
// handlers with the web-view host and runs its event loop.
#include <optional>
#include <string>

#include "core/launch.h"

int main() {
  kelva::Os& os = kelva::system_os();
  kelva::Host& host = kelva::platform_host();
  // These live for the whole process: the supervisor thread may outlast main.
  auto* log = new kelva::Log(os);
  auto* state = new kelva::AppState;
  auto* shell = new kelva::Shell{os, host, *log, *state};
  kelva::register_shell(*shell);
  if (std::optional<std::string> error = host.run()) {
    os.write_stderr("Kelva: ошибка инициализации " + *error + "\n");
    return 1;
  }
  return 0;
}
