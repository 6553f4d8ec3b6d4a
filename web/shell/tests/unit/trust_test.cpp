/*
 * Runs the trust rule over folder chains described by maps, then checks which port owners count as
 * strangers and what the page is told about the backend. ChainOs answers check_trust from its
 * maps, so a case lists just the entries that differ from the user's own closed ones. The port
 * checks swap the listener callback on one TestOs, so an answer depends on the callback set last
 * and on whether the port is in use. The last test carries one AppState from state to state, so
 * its steps must keep their order.
 */
#include "core/trust.h"

#include <gtest/gtest.h>

#include "core/backend_watch.h"
#include "core/peer.h"
#include "support.h"

namespace kelva::test {
namespace {

// Every entry is the user's own and closed to others unless the case says otherwise; links
// resolve as the case says.
class ChainOs : public TestOs {
 public:
  // An entry holding nothing makes path_security fail, which is not the same as having no entry:
  // an unlisted path counts as the user's own and closed.
  std::map<fs::path, std::optional<PathSecurity>> entries;
  std::map<fs::path, fs::path> links;
  std::vector<fs::path> missing;

  // A path listed as missing fails even if it also has a link, and a path in neither list resolves
  // to itself. The match is on the whole path, so a link given for a folder does not affect the
  // files below it.
  std::optional<fs::path> resolve_path(const fs::path& p) override {
    if (std::find(missing.begin(), missing.end(), p) != missing.end()) return std::nullopt;
    auto link = links.find(p);
    return link == links.end() ? p : link->second;
  }
  std::optional<PathSecurity> path_security(const fs::path& p) override {
    auto entry = entries.find(p);
    if (entry == entries.end()) return PathSecurity{Owner::Me, false, false};
    return entry->second;
  }
};

// After the owner come two flags: others may write, and the folder is sticky.
constexpr PathSecurity kOthers{Owner::Other, false, false};
constexpr PathSecurity kRoot{Owner::Administrator, false, false};
constexpr PathSecurity kOpen{Owner::Me, true, false};
constexpr PathSecurity kSticky{Owner::Administrator, true, true};

TEST(TrustRule, FileAndEveryFolderUpToTheRootMustBeClosedToOthers) {
  const fs::path file = "/srv/kelva/run.py";
  struct Case {
    const char* name;
    std::map<fs::path, std::optional<PathSecurity>> entries;
    std::optional<fs::path> weak;  // nothing: trusted
  } cases[] = {
      {"all the user's own", {}, std::nullopt},
      {"folders of the administrator", {{"/srv", kRoot}, {"/", kRoot}}, std::nullopt},
      {"file of the administrator", {{file, kRoot}}, std::nullopt},
      {"file of another user", {{file, kOthers}}, file},
      {"file others may write", {{file, kOpen}}, file},
      {"sticky means nothing for a file", {{file, kSticky}}, file},
      {"project folder others may write", {{"/srv/kelva", kOpen}}, "/srv/kelva"},
      {"project folder of another user", {{"/srv/kelva", kOthers}}, "/srv/kelva"},
      {"a folder higher up others may write", {{"/srv", kOpen}}, "/srv"},
      {"the root of another user", {{"/", kOthers}}, "/"},
      {"a sticky open folder on the way", {{"/srv", kSticky}}, std::nullopt},
      {"a folder that cannot be looked at", {{"/srv", std::nullopt}}, "/srv"},
      {"the nearest weak point is named", {{"/srv", kOpen}, {"/srv/kelva", kOthers}}, "/srv/kelva"},
  };
  for (const Case& c : cases) {
    ChainOs os;
    os.entries = c.entries;
    const TrustVerdict verdict = check_trust(os, file);
    // An empty weak means that trust is expected. The weak point is compared only for refused
    // files, so nothing is asserted about it in a trusted verdict.
    EXPECT_EQ(verdict.trusted, !c.weak) << c.name;
    if (c.weak) EXPECT_EQ(verdict.weak_point, *c.weak) << c.name;
  }
}

TEST(TrustRule, BothTheWrittenAndTheResolvedChainCount) {
  const fs::path file = "/home/u/kelva/venv/bin/python";
  const fs::path target = "/usr/bin/python3.11";
  struct Case {
    const char* name;
    std::map<fs::path, std::optional<PathSecurity>> entries;
    std::optional<fs::path> weak;
  } cases[] = {
      {"link into the system's folders", {{"/usr", kRoot}, {"/usr/bin", kRoot}}, std::nullopt},
      {"link to another user's program", {{target, kOthers}}, target},
      {"link into a folder others may write", {{"/usr/bin", kOpen}}, "/usr/bin"},
      {"link in a folder others may write", {{"/home/u/kelva/venv", kOpen}}, "/home/u/kelva/venv"},
      {"link of another user", {{file, kOthers}}, file},
  };
  for (const Case& c : cases) {
    ChainOs os;
    // Only the file itself is a link. A fault in /usr/bin can therefore be found only through the
    // resolved chain, and one in /home/u/kelva/venv only through the written one.
    os.links[file] = target;
    os.entries = c.entries;
    const TrustVerdict verdict = check_trust(os, file);
    EXPECT_EQ(verdict.trusted, !c.weak) << c.name;
    if (c.weak) EXPECT_EQ(verdict.weak_point, *c.weak) << c.name;
  }

  ChainOs os;
  // path_security would still call this file the user's own, so only the failed resolution can
  // make it weak.
  os.missing = {file};
  EXPECT_EQ(check_trust(os, file).weak_point, file) << "a missing file is not trusted";
}

TEST(Peer, OnlyOurOwnOrTheSystemsListenerMayBeJoined) {
  EXPECT_TRUE(may_join(ListenerOwner::Me));
  EXPECT_TRUE(may_join(ListenerOwner::System));
  EXPECT_FALSE(may_join(ListenerOwner::Other));
  EXPECT_FALSE(may_join(ListenerOwner::Unknown));
  EXPECT_FALSE(may_join(ListenerOwner::Nobody));

  // An owner that cannot be told is a stranger only while something accepts on the port.
  LoopbackServer server(answer("HTTP/1.0 200 OK\r\n\r\n"));
  TestOs os;
  os.listener = [](std::uint16_t) { return ListenerOwner::Unknown; };
  EXPECT_TRUE(port_held_by_stranger(os, server.port()));
  EXPECT_FALSE(port_held_by_stranger(os, unused_port()));
  os.listener = [](std::uint16_t) { return ListenerOwner::Other; };
  // A known other owner is enough by itself, even though nothing accepts on this port.
  EXPECT_TRUE(port_held_by_stranger(os, unused_port()));
  os.listener = [](std::uint16_t) { return ListenerOwner::Me; };
  EXPECT_FALSE(port_held_by_stranger(os, server.port()));
}

TEST(Peer, ThePageLearnsTheStateAndTheWeakPlace) {
  AppState state;
  EXPECT_EQ(backend_state_answer(state), R"({"state":"starting"})");
  set_backend_state(state, BackendState::ForeignPeer);
  EXPECT_EQ(backend_state_answer(state), R"({"state":"foreign_peer"})");
  // The quotes in the path must come out escaped, or the answer would not be valid JSON.
  set_untrusted_project(state, "/srv/\"k\"");
  EXPECT_EQ(backend_state_answer(state), R"({"state":"untrusted_project","path":"/srv/\"k\""})");
  // Nobody looks for a project again: a retry leaves the verdict as it is.
  request_backend_retry(state);
  EXPECT_EQ(backend_state(state), BackendState::UntrustedProject);
}

}  // namespace
}  // namespace kelva::test
