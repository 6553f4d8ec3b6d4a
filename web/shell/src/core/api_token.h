// The backend's API token: its file below the project root, and the page command that hands
// it to the page.
#pragma once

#include <filesystem>
#include <string>

#include "core/app_state.h"
#include "os/os.h"

namespace kelva {

// The trimmed content of root/data/.api_token; empty when missing, unreadable or not UTF-8.
std::string read_api_token(Os& os, const std::filesystem::path& root);

// The page command: the cached token, else a fresh read from the project's token file (in the
// project root the supervisor found, else in one looked for now).
std::string get_api_token(Os& os, AppState& state);

}  // namespace kelva
