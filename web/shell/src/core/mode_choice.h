// Server mode or local mode, from server.txt.
#pragma once

#include <string>

#include "core/shell.h"

namespace kelva {

// The mode choice: true when a server address took over the main window, false for local
// mode. Logs its own lines.
bool choose_server_mode(Shell& shell);

// Builds the main window on a server's address (href, the parsed form; address, the text
// as written, for the log) and shows it at once. No supervisor, no backend.
void open_server_window(Shell& shell, const std::string& address, const std::string& href);

}  // namespace kelva
