// Where the local backend's project is.
#pragma once

#include <filesystem>
#include <optional>

#include "core/log.h"
#include "os/os.h"

namespace kelva {

// The nearest directory holding a regular file "run.py": first up from the working
// directory, then up from the executable's directory. A run.py that other users could
// change is passed over (and logged, given a log): what it runs would be theirs.
std::optional<std::filesystem::path> find_project_root(Os& os, Log* log = nullptr);

}  // namespace kelva
