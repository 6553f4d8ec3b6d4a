// The backend's API token: its file below the project root, and the page command that hands
// it to the page.
#pragma once

#include <filesystem>
#include <string>

#include "core/app_state.h"
#include "os/os.h"

namespace kelva {

class Log;

// The trimmed content of root/data/.api_token; empty when missing, unreadable, not UTF-8, or
// not trusted (others could change it, or a folder above it), which is logged given a log.
std::string read_api_token(Os& os, const std::filesystem::path& root, Log* log = nullptr);

// The page command: the cached token, else a fresh read from the project's token file (in the
// project root the supervisor found, else in one looked for now). Nothing at all once the
// port turned out to be another user's.
std::string get_api_token(Os& os, AppState& state);

}  // namespace kelva
