#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/peer.h"
#include "core/trust.h"
#include "support.h"

namespace kelva::test {
namespace {

// Every entry is the user's own and closed to others unless the case says otherwise; links
// resolve as the case says.
class ChainOs : public TestOs {
 public:
  std::map<fs::path, std::optional<PathSecurity>> entries;
  std::map<fs::path, fs::path> links;
  std::vector<fs::path> missing;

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
    os.links[file] = target;
    os.entries = c.entries;
    const TrustVerdict verdict = check_trust(os, file);
    EXPECT_EQ(verdict.trusted, !c.weak) << c.name;
    if (c.weak) EXPECT_EQ(verdict.weak_point, *c.weak) << c.name;
  }

  ChainOs os;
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
  EXPECT_TRUE(port_held_by_stranger(os, unused_port()));
  os.listener = [](std::uint16_t) { return ListenerOwner::Me; };
  EXPECT_FALSE(port_held_by_stranger(os, server.port()));
}

TEST(Peer, ThePageLearnsTheStateAndTheWeakPlace) {
  EXPECT_EQ(backend_state_json({}), R"({"state":"starting"})");
  EXPECT_EQ(backend_state_json({BackendState::ForeignPeer, {}}), R"({"state":"foreign_peer"})");
  EXPECT_EQ(backend_state_json({BackendState::UntrustedProject, "/srv/\"k\""}),
            R"({"state":"untrusted_project","path":"/srv/\"k\""})");
}

#ifndef _WIN32
// Files and folders made by the test and given to another user need the administrator; the
// suite runs as root on CI. `nobody` stands for the other user.
constexpr uid_t kNobody = 65534;

TEST(PosixOs, TrustFollowsOwnersAndWriteBitsOfRealFiles) {
  struct Case {
    const char* name;
    mode_t file, dir;
    bool nobody_owns_file, nobody_owns_dir;
    bool trusted;
  } cases[] = {
      {"own file, own folder", 0644, 0755, false, false, true},
      {"group may write the file", 0664, 0755, false, false, false},
      {"anyone may write the file", 0646, 0755, false, false, false},
      {"group may write the folder", 0644, 02775, false, false, false},
      {"anyone may replace it", 0644, 0777, false, false, false},
      {"open folder with the sticky bit", 0644, 01777, false, false, true},
      {"file of another user", 0644, 0755, true, false, false},
      {"folder of another user", 0644, 0755, false, true, false},
  };
  for (const Case& c : cases) {
    if ((c.nobody_owns_file || c.nobody_owns_dir) && ::geteuid() != 0) continue;
    TempDir t;
    const fs::path file = t.write("d/run.py", "");
    const fs::path dir = file.parent_path();
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir), 0);
    if (c.nobody_owns_file) ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    if (c.nobody_owns_dir) ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    const TrustVerdict verdict = check_trust(system_os(), file);
    EXPECT_EQ(verdict.trusted, c.trusted) << c.name;
    if (!c.trusted) {
      EXPECT_EQ(verdict.weak_point, c.file != 0644 || c.nobody_owns_file ? file : dir) << c.name;
    }
  }

  TempDir t;
  EXPECT_FALSE(is_trusted(system_os(), t.path() / "missing.py"));
  // A link is judged by its target, and its own bits (always open) count for nothing.
  const fs::path target = t.write("real/run.py", "");
  fs::create_directories(t.path() / "open");
  ::chmod((t.path() / "open").c_str(), 0777);
  fs::create_symlink(target, t.path() / "link.py");
  fs::create_symlink(t.path() / "open", t.path() / "via");
  EXPECT_TRUE(is_trusted(system_os(), t.path() / "link.py"));
  const fs::path behind = t.write("open/run.py", "");
  EXPECT_EQ(check_trust(system_os(), t.path() / "via/run.py").weak_point, t.path() / "open");
  ::chmod((t.path() / "open").c_str(), 0755);
  (void)behind;
}

// A listening socket on 127.0.0.1 and a free port, made by this process or by a child that
// has become `nobody`.
class Listener {
 public:
  explicit Listener(bool as_nobody) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (as_nobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(1);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof address;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), len) != 0 || ::listen(fd, 1) != 0 ||
          ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        ::_exit(1);
      }
      const std::uint16_t port = ntohs(address.sin_port);
      if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    EXPECT_EQ(::read(ready[0], &port_, sizeof port_), static_cast<ssize_t>(sizeof port_));
    ::close(ready[0]);
  }
  ~Listener() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_;
  std::uint16_t port_ = 0;
};

TEST(PosixOs, TellsWhoseProgramListensOnALoopbackPort) {
  EXPECT_EQ(system_os().listener_owner(unused_port()), ListenerOwner::Nobody);
  Listener mine(false);
  EXPECT_EQ(system_os().listener_owner(mine.port()), ListenerOwner::Me);
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs the administrator";
  Listener theirs(true);
  EXPECT_EQ(system_os().listener_owner(theirs.port()), ListenerOwner::Other);
}

TEST(PosixOs, PrivateFilesAreCreatedForTheUserAloneAndNeverFollowed) {
  TempDir t;
  const fs::path log = t.path() / "kelva-client.log";
  ASSERT_TRUE(system_os().append_private_file(log, "a\n"));
  ASSERT_TRUE(system_os().append_private_file(log, "b\n"));
  EXPECT_EQ(read_text(log), "a\nb\n");
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted in its place is not followed, whatever it points at.
  const fs::path target = t.write("elsewhere.txt", "");
  fs::create_symlink(target, t.path() / "planted.log");
  EXPECT_FALSE(system_os().append_private_file(t.path() / "planted.log", "x"));
  EXPECT_EQ(read_text(target), "");

  if (::geteuid() != 0) return;
  const fs::path theirs = t.write("theirs.log", "");
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(system_os().append_private_file(theirs, "x"));
  EXPECT_EQ(read_text(theirs), "");
}
#endif

}  // namespace
}  // namespace kelva::test
