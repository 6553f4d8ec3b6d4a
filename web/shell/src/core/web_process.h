// A window whose web process has ended is given its page again, until that happens too often.
#pragma once

#include <string>

#include "host/host.h"

namespace kelva {

struct Shell;

// From the host's listener, on the main thread: logs the end and reloads the window's page,
// unless this is the third end within a minute; then the window is left as it is.
void web_process_ended(Shell& shell, const std::string& label, WebProcessEnd why);

}  // namespace kelva
