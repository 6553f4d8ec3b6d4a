// An Os for the fuzz targets that reads files: a made-up file system in which every path's
// owner and rights come from the fuzzer's bytes, and everything else fails. A reader can
// only have used what it was given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

namespace kelva::fuzz {

namespace fs = std::filesystem;

class FuzzOs : public Os {
 public:
  // One file with content; `resolved` is where its links lead (nothing: it does not exist).
  fs::path file;
  std::optional<fs::path> resolved;
  std::string content;
  // Each byte describes a path's owner and rights (bits 0-1 owner, 2 others may write,
  // 3 sticky, 4 unreadable); a path takes the one its name hashes to. None: every path is
  // this user's alone.
  std::string_view rights;
  std::optional<fs::path> state_folder;

  // A folder's answer does not depend on how its name is spelled: "dir/" and "dir//" are
  // "dir", "//a" is "/a".
  static std::string key(const fs::path& path) {
    std::string text;
    for (char c : path.string()) {
      if (c != '/' || text.empty() || text.back() != '/') text += c;
    }
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
  }

  // What path_security answers for `path`.
  std::optional<PathSecurity> security(const fs::path& path) const {
    if (rights.empty()) return PathSecurity{Owner::Me, false, false};
    const unsigned char bits = rights[std::hash<std::string>{}(key(path)) % rights.size()];
    if (bits & 0x10) return std::nullopt;
    const Owner owners[] = {Owner::Me, Owner::Administrator, Owner::Other, Owner::Me};
    return PathSecurity{owners[bits & 3], (bits & 4) != 0, (bits & 8) != 0};
  }

  std::optional<fs::path> resolve_path(const fs::path& path) override {
    return path == file ? resolved : std::nullopt;
  }
  std::optional<PathSecurity> path_security(const fs::path& path) override {
    return security(path);
  }
  bool is_regular_file(const fs::path& path) override { return path == file && resolved; }
  std::optional<std::string> read_file(const fs::path& path) override {
    if (path != file || !resolved) return std::nullopt;
    return content;
  }

  std::optional<fs::path> executable_path() override { return std::nullopt; }
  std::optional<fs::path> current_directory() override { return std::nullopt; }
  std::optional<fs::path> temp_directory() override { return std::nullopt; }
  std::optional<std::string> environment(const std::string&) override { return std::nullopt; }
  bool append_file(const fs::path&, std::string_view) override { return false; }
  bool replace_file(const fs::path&, std::string_view) override { return false; }
  SpawnResult spawn(const SpawnRequest&) override { return {nullptr, "no"}; }
  std::vector<fs::path> interpreter_candidates() override { return {}; }
  std::string interpreter_fallback() override { return {}; }
  ListenerOwner listener_owner(std::uint16_t) override { return ListenerOwner::Unknown; }
  bool append_private_file(const fs::path&, std::string_view) override { return false; }
  std::optional<fs::path> state_directory() override { return state_folder; }
  std::unique_ptr<TcpStream> tcp_connect(const std::string&, std::uint16_t, Millis) override {
    return nullptr;
  }
  std::int64_t utc_seconds() override { return 0; }
  Millis monotonic_now() override { return Millis(0); }
  void sleep_for(Millis) override {}
  InstanceResult claim_instance(const std::string&, std::function<void()>) override { return {}; }
  void write_stderr(std::string_view) override {}
  bool open_in_browser(const std::string&) override { return false; }
};

}  // namespace kelva::fuzz
