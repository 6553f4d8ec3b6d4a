// The local backend: where its project is, whether it answers, what it is started with,
// and its token file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace kelva {

inline constexpr std::uint16_t kBackendPort = 8000;
inline constexpr std::string_view kHealthRequest =
    "GET /api/health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:5173";

class Log;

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

// One probe of 127.0.0.1:port: yes when the first line of the answer to the health request
// contains "200". Bounded: 600 ms to connect, then at most 900 ms and 4 KiB of reading,
// which stops at the first line feed.
bool backend_healthy(Os& os, std::uint16_t port = kBackendPort);

// KELVA_DEV_ORIGINS for the backend: the shell's own list (trimmed, no blanks, no repeats)
// followed by each default origin not already in it, joined with ",".
std::string dev_origins(Os& os, const std::vector<std::string>& default_origins);

// The backend's interpreter: the first trusted candidate that exists under the root, else the
// bare fallback name for the system's program search. A candidate passed over is logged.
std::filesystem::path choose_interpreter(Os& os, const std::filesystem::path& root,
                                         Log* log = nullptr);

}  // namespace kelva
