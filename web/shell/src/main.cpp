// Kelva's desktop shell: registers the launch sequence, the token command and the stop
// handlers with the web-view host and runs its event loop. A later start in the same
// session shows the first one's window and ends at once.
#include <optional>
#include <string>

#include "core/launch.h"
#include "core/single_instance.h"

int main() {
  kelva::Os& os = kelva::system_os();
  kelva::Host& host = kelva::platform_host();
  // These live for the whole process: the supervisor thread may outlast main.
  auto* log = new kelva::Log(os);
  auto* state = new kelva::AppState;
  auto* shell = new kelva::Shell{os, host, *log, *state};
  std::optional<kelva::InstanceDecision> instance =
      kelva::claim_single_instance(os, *log, [shell] { kelva::on_later_start(*shell); });
  if (!instance) return 0;
  shell->instance_unchecked = instance->unchecked;
  kelva::register_shell(*shell);
  if (std::optional<std::string> error = host.run()) {
    os.write_stderr("Kelva: ошибка инициализации " + *error + "\n");
    return 1;
  }
  return 0;
}
