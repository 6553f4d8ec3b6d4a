/*
 * Hands the page the backend's token, from the shared state when one is cached there and from the
 * project's file otherwise. The locks are taken one after another, never nested, and none is held
 * while files are read. An empty string stands for every refusal or failure.
 */
#include "core/api_token.h"

#include "core/log.h"
#include "core/project_root.h"
#include "core/text.h"
#include "core/trust.h"

namespace kelva {

std::string read_api_token(Os& os, const std::filesystem::path& root, Log* log) {
  const std::filesystem::path file = root / "data" / ".api_token";
  if (!os.is_regular_file(file)) return {};
  if (!is_trusted(os, file)) {
    if (log) {
      log->log_line("пропускаю файл токена, который могут изменить другие пользователи: " +
                    path_text(file));
    }
    return {};
  }
  std::optional<std::string> content = os.read_file(file);
  if (!content || !is_valid_utf8(*content)) return {};
  return std::string(trim_unicode_space(*content));
}

std::string get_api_token(Os& os, AppState& state) {
  {
    std::lock_guard lock(state.supervision_lock);
    if (state.backend_state == BackendState::ForeignPeer) return {};
  }
  {
    std::lock_guard lock(state.api_token_lock);
    // take_ended_backend empties the cached token, so an empty one means not cached and the call
    // goes on to the file.
    if (!state.api_token.empty()) return state.api_token;
  }
  // Not cached yet: follow the file as the backend writes it, without storing what we read.
  std::optional<std::filesystem::path> root;
  {
    std::lock_guard lock(state.project_root_lock);
    root = state.project_root;
  }
  if (!root) root = find_project_root(os);
  if (!root) return {};
  return read_api_token(os, *root);
}

}  // namespace kelva
