/*
 * Claims the session's single instance at start and answers later starts by showing the window
 * again.
 */
#include "core/single_instance.h"

#include "core/launch.h"
#include "core/shell.h"

namespace kelva {

std::optional<InstanceDecision> claim_single_instance(Os& os, Log& log,
                                                      std::function<void()> on_show) {
  InstanceResult result = os.claim_instance(kInstanceName, std::move(on_show));
  // Without a claim another start holds the instance; first_reached only selects which line is
  // logged.
  if (!result.claim) {
    log.log_line(result.first_reached ? "Kelva уже запущена — показываю её окно"
                                      : "Kelva уже запущена, но её окно не ответило");
    return std::nullopt;
  }
  return InstanceDecision{.claim = std::move(result.claim), .unchecked = result.unchecked};
}

void on_later_start(Shell& shell) {
  shell.log.log_line("повторный запуск Kelva — показываю окно");
  // Showing it earlier would bypass the supervisor's wait for the page load.
  if (shell.state.main_window_shown) show_main_window(shell);
}

}  // namespace kelva
