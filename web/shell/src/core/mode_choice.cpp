#include "core/shell.h"

namespace kelva {

// Server mode (an address in server.txt) plugs in here; until then every start is local.
bool choose_server_mode(Shell& shell) {
  shell.log.log_line("server.txt нигде не найден — локальный режим");
  return false;
}

}  // namespace kelva
