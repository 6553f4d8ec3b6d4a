// The backend supervisor: finds or starts the backend, waits for its health and shows the
// main window. Runs on a thread of its own.
#pragma once

#include <filesystem>

#include "core/shell.h"
#include "os/os.h"

namespace kelva {

// The backend's interpreter: the first trusted candidate that exists under the root, else the
// bare fallback name for the system's program search. A candidate passed over is logged.
std::filesystem::path choose_interpreter(Os& os, const std::filesystem::path& root,
                                         Log* log = nullptr);

// Finds or starts the backend, waits for its health, stores its token and shows the window
// once its page has loaded.
void supervise_backend(Shell& shell);

}  // namespace kelva
