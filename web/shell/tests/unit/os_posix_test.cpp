// The POSIX os layer: a backend the shell started never outlives it, however the shell ends
// (here the shell is killed outright, after the thread that started the backend has already
// ended); who owns a file or a listening port, and files only this user may own.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "core/trust.h"
#include "support.h"

extern char** environ;

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

// Starts the probe with its output on a pipe; returns its pid and the backend's.
std::pair<pid_t, pid_t> start_probe(std::vector<std::string> args) {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  args.insert(args.begin(), KELVA_SPAWN_PROBE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t probe = 0;
  EXPECT_EQ(posix_spawn(&probe, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  return {probe, line.empty() ? 0 : static_cast<pid_t>(std::stol(line))};
}

bool running(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  return !stat.empty() && stat.substr(stat.rfind(')') + 2, 1) != "Z";
}

struct ProcessLifetime : ::testing::Test {
  // Orphans come to this process, so that the backend's end can be told exactly.
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

TEST_F(ProcessLifetime, TheBackendOutlivesTheStartingThreadButNotTheKilledShell) {
  const auto [probe, backend] = start_probe({"sleep", "30"});
  ASSERT_GT(backend, 0) << "the probe could not start its child";
  // The starting thread has ended; the backend stays as long as the shell lives.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(running(backend));

  ASSERT_EQ(::kill(probe, SIGKILL), 0);
  ASSERT_EQ(::waitpid(probe, nullptr, 0), probe);
  int status = 0;
  pid_t ended = 0;
  for (auto waited = 0ms; waited < 3000ms && ended == 0; waited += 20ms) {
    // Not ours to wait for (-1) until the killed probe has handed its orphan over.
    ended = std::max<pid_t>(0, ::waitpid(backend, &status, WNOHANG));
    if (ended == 0) std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(ended, backend) << "the backend outlived the killed shell";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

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

}  // namespace
}  // namespace kelva::test
