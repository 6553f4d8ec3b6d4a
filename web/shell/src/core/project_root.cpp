#include "core/project_root.h"

#include "core/text.h"

namespace kelva {

std::optional<std::filesystem::path> find_project_root(Os& os, Log* log) {
  std::vector<std::filesystem::path> starts;
  if (auto cwd = os.current_directory()) starts.push_back(*cwd);
  if (auto exe = os.executable_path(); exe && exe->has_parent_path()) {
    starts.push_back(exe->parent_path());
  }
  for (std::filesystem::path dir : starts) {
    while (true) {
      const std::filesystem::path marker = dir / "run.py";
      if (os.is_regular_file(marker)) {
        if (!os.others_can_change(marker)) return dir;
        if (log) {
          log->log_line("пропускаю run.py, который могут изменить другие пользователи: " +
                        path_text(marker));
        }
      }
      std::filesystem::path parent = dir.parent_path();
      if (parent.empty() || parent == dir) break;
      dir = parent;
    }
  }
  return std::nullopt;
}

}  // namespace kelva
