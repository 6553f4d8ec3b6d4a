#include "core/backend.h"

namespace kelva {

std::optional<std::filesystem::path> find_project_root(Os& os) {
  std::vector<std::filesystem::path> starts;
  if (auto cwd = os.current_directory()) starts.push_back(*cwd);
  if (auto exe = os.executable_path(); exe && exe->has_parent_path()) {
    starts.push_back(exe->parent_path());
  }
  for (std::filesystem::path dir : starts) {
    while (true) {
      if (os.is_regular_file(dir / "run.py")) return dir;
      std::filesystem::path parent = dir.parent_path();
      if (parent.empty() || parent == dir) break;
      dir = parent;
    }
  }
  return std::nullopt;
}

}  // namespace kelva
