// The POSIX os layer: a backend the shell started never outlives it, however the shell ends
// (here the shell is killed outright, after the thread that started the backend has already
// ended), and which files other users could change.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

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

TEST(PosixOs, OthersCanChangeAFileThatIsWorldWritableOrInAnOpenDirectory) {
  struct Case {
    const char* name;
    mode_t file, dir;
    bool others;
  } cases[] = {
      {"own file, own directory", 0644, 0755, false},
      {"group may write", 0664, 0775, false},
      {"anyone may write the file", 0646, 0755, true},
      {"anyone may replace it", 0644, 0777, true},
      {"open directory with the sticky bit", 0644, 01777, false},
  };
  for (const Case& c : cases) {
    TempDir t;
    const fs::path file = t.write("d/run.py", "");
    ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(::chmod(file.parent_path().c_str(), c.dir), 0);
    EXPECT_EQ(system_os().others_can_change(file), c.others) << c.name;
    ::chmod(file.parent_path().c_str(), 0755);
  }
  TempDir t;
  EXPECT_TRUE(system_os().others_can_change(t.path() / "missing.py"));
  // Another owner can only be made by the administrator.
  if (::geteuid() == 0) {
    const fs::path file = t.write("run.py", "");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_TRUE(system_os().others_can_change(file));
  }
}

}  // namespace
}  // namespace kelva::test
