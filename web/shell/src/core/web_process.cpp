/*
 * Answers the end of a page's web process: writes the reason to the log and asks the host to
 * reload the window, unless the ends recorded in the shell are too frequent.
 */
#include "core/web_process.h"

#include "core/launch.h"
#include "core/shell.h"

namespace kelva {
namespace {

const char* reason_text(WebProcessEnd why) {
  switch (why) {
    case WebProcessEnd::Crashed:
      return "сбой";
    case WebProcessEnd::OutOfMemory:
      return "нехватка памяти";
    case WebProcessEnd::Ended:
      break;
  }
  return "остановлен";
}

}  // namespace

void web_process_ended(Shell& shell, const std::string& label, WebProcessEnd why) {
  const Millis now = shell.os.monotonic_now();
  const std::string ended = std::string("процесс страницы завершился (") + reason_text(why) + ")";
  // Asked before this end is noted, so allows() judges by the earlier ones. A refused end is noted
  // as well.
  const bool reload = shell.web_process_ends.allows(now);
  shell.web_process_ends.note(now);
  if (!reload) {
    shell.log.log_line(ended + " трижды за минуту — больше не перезагружаю");
    return;
  }
  shell.log.log_line(ended + " — перезагружаю страницу");
  shell.host.reload_window(label);
}

}  // namespace kelva
