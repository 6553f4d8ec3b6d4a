/*
 * Climbs from the working directory, then from the executable's directory, and returns at the
 * first run.py that passes the trust check. An untrusted one does not end the climb; it is
 * remembered and the search goes on upwards.
 */
#include "core/project_root.h"

#include "core/text.h"
#include "core/trust.h"

namespace kelva {

ProjectSearch search_project_root(Os& os, Log* log) {
  ProjectSearch search;
  std::vector<std::filesystem::path> starts;
  if (auto cwd = os.current_directory()) starts.push_back(*cwd);
  if (auto exe = os.executable_path(); exe && exe->has_parent_path()) {
    starts.push_back(exe->parent_path());
  }
  for (std::filesystem::path dir : starts) {
    while (true) {
      const std::filesystem::path marker = dir / "run.py";
      if (os.is_regular_file(marker)) {
        const TrustVerdict verdict = check_trust(os, marker);
        if (verdict.trusted) {
          search.root = dir;
          return search;
        }
        // Only the first weak point is kept, so later finds do not overwrite it.
        if (!search.passed_over) search.passed_over = verdict.weak_point;
        if (log) {
          log->log_line("пропускаю run.py, который могут изменить другие пользователи: " +
                        path_text(marker));
        }
      }
      std::filesystem::path parent = dir.parent_path();
      // The top directory is its own parent and a relative path runs out into an empty one;
      // without both tests the loop would not end.
      if (parent.empty() || parent == dir) break;
      dir = parent;
    }
  }
  return search;
}

}  // namespace kelva
