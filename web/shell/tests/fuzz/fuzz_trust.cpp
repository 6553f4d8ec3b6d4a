// libFuzzer target for the trust rule over the files the shell runs or obeys. The input is
// the file's path, a 0xFF byte, the path its links resolve to (none: it does not exist), a
// 0xFF byte, and the bytes that give every path its owner and rights. The file is trusted
// exactly when it and every folder above it, along both paths, belong to this user or the
// administrators and no one else may change them (a sticky folder excepted); otherwise the
// verdict names the first such entry from the file up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trust.h"
#include "fuzz_check.h"
#include "fuzz_os.h"

namespace {

namespace fs = std::filesystem;
using kelva::fuzz::check;

// The file and every folder above it, from the file up, each spelled as the path's own
// leading components.
std::vector<fs::path> file_and_folders(const fs::path& path) {
  std::vector<fs::path> prefixes;
  fs::path prefix;
  for (const fs::path& part : path) {
    prefix /= part;
    prefixes.push_back(prefix);
  }
  return {prefixes.rbegin(), prefixes.rend()};
}

// Whether others may change this entry, or it cannot be told.
bool weak(const kelva::fuzz::FuzzOs& os, const fs::path& entry, bool folder) {
  const std::optional<kelva::PathSecurity> security = os.security(entry);
  if (!security || security->owner == kelva::Owner::Other) return true;
  return security->others_may_write && !(folder && security->sticky);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Paths as long as a system allows add nothing but time: the rule walks each step.
  if (size > 600) return 0;
  std::string_view rest = input;
  kelva::fuzz::FuzzOs os;
  os.file = std::string(kelva::fuzz::take_field(rest));
  if (os.file.empty()) return 0;
  if (input.find('\xFF') != std::string_view::npos) {
    // As the system resolves it: absolute, without dots or a closing separator.
    fs::path resolved =
        (fs::path("/") / std::string(kelva::fuzz::take_field(rest))).lexically_normal();
    if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
    os.resolved = resolved;
  }
  os.rights = rest;

  const kelva::TrustVerdict verdict = kelva::check_trust(os, os.file);
  std::optional<fs::path> expected_weak;
  if (!os.resolved) {
    expected_weak = os.file;
  } else {
    for (const fs::path& chain : {os.file.lexically_normal(), *os.resolved}) {
      const std::vector<fs::path> entries = file_and_folders(chain);
      for (std::size_t i = 0; i < entries.size() && !expected_weak; ++i) {
        if (weak(os, entries[i], i > 0)) expected_weak = entries[i];
      }
      if (expected_weak) break;
    }
  }
  check(verdict.trusted == !expected_weak,
        verdict.trusted ? "a file others may change, or one above it, was trusted"
                        : "a file of this user's alone was not trusted",
        input);
  if (expected_weak) {
    check(kelva::fuzz::FuzzOs::key(verdict.weak_point) == kelva::fuzz::FuzzOs::key(*expected_weak),
          "the verdict names another weak point: " + verdict.weak_point.string() + " for " +
              expected_weak->string(),
          input);
  }
  return 0;
}
