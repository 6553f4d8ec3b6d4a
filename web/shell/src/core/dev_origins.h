// The origins the backend accepts besides its own, as the shell hands them over.
#pragma once

#include <string>
#include <vector>

#include "os/os.h"

namespace kelva {

// KELVA_DEV_ORIGINS for the backend: the shell's own list (trimmed, no blanks, no repeats)
// followed by each default origin not already in it, joined with ",".
std::string dev_origins(Os& os, const std::vector<std::string>& default_origins);

}  // namespace kelva
