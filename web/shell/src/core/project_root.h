// Where the local backend's project is.
#pragma once

#include <filesystem>
#include <optional>

#include "core/log.h"
#include "os/os.h"

namespace kelva {

struct ProjectSearch {
  std::optional<std::filesystem::path> root;
  // The first place others may change where a run.py was passed over, for the page to
  // name when no root was found.
  std::optional<std::filesystem::path> passed_over;
};

// The nearest directory holding a regular file "run.py": first up from the working
// directory, then up from the executable's directory. A run.py that is not trusted (others
// could change it or a folder above it) is passed over and logged, given a log: what it runs
// would be theirs.
ProjectSearch search_project_root(Os& os, Log* log = nullptr);

inline std::optional<std::filesystem::path> find_project_root(Os& os, Log* log = nullptr) {
  return search_project_root(os, log).root;
}

}  // namespace kelva
