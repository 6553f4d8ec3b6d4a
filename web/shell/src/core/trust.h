// Whether a file the shell runs or obeys is the user's own: on a shared machine nothing that
// another user can change is trusted.
#pragma once

#include <filesystem>
#include <optional>

#include "os/os.h"

namespace kelva {

struct TrustVerdict {
  bool trusted = false;
  // When not trusted: the file or folder that others may change (or the file itself when it
  // is missing or cannot be looked at).
  std::filesystem::path weak_point;
};

// A file is trusted when it and every folder above it up to the root, both along the path as
// given and along the path with its links resolved, are owned by this user or the
// administrators and no one else may write them. A folder that others may write still counts
// when it is sticky (as /tmp is): there nobody may remove or rename another's entries.
TrustVerdict check_trust(Os& os, const std::filesystem::path& file);

inline bool is_trusted(Os& os, const std::filesystem::path& file) {
  return check_trust(os, file).trusted;
}

}  // namespace kelva
