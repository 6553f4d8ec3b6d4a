#include "core/trust.h"

namespace kelva {
namespace {

// The first entry of the chain from `file` up to the root that others may change.
std::optional<std::filesystem::path> weak_point_of(Os& os, const std::filesystem::path& file) {
  std::filesystem::path entry = file;
  bool folder = false;
  while (true) {
    const std::optional<PathSecurity> security = os.path_security(entry);
    if (!security || security->owner == Owner::Other) return entry;
    if (security->others_may_write && !(folder && security->sticky)) return entry;
    const std::filesystem::path parent = entry.parent_path();
    if (parent.empty() || parent == entry) return std::nullopt;
    entry = parent;
    folder = true;
  }
}

}  // namespace

TrustVerdict check_trust(Os& os, const std::filesystem::path& file) {
  const std::optional<std::filesystem::path> resolved = os.resolve_path(file);
  if (!resolved) return {false, file};
  // The chain as written matters too: whoever may swap a link on the way chooses the file.
  for (const std::filesystem::path& chain : {file.lexically_normal(), *resolved}) {
    if (auto weak = weak_point_of(os, chain)) return {false, *weak};
  }
  return {true, {}};
}

}  // namespace kelva
