// The backend the shell started is kept alive: its end is noticed and it is started again
// with a back-off and a bound, a start that ends at once does not hold the window back, and
// the page's retry starts a fresh one. Against the stand-in backend on a free port.
#include "core/backend_watch.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "core/api_token.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "core/shell.h"
#include "core/supervisor.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

// Runs the real supervising functions on their own thread against a copy of the fixture's run.py.
// Each test calls start() once, and the thread has to be joined before the members it uses are
// destroyed.
struct BackendWatchTest : ::testing::Test {
  ShellFixture f;
  TempDir root;
  std::uint16_t port = unused_port();
  std::thread supervisor;

  void SetUp() override {
    fs::copy_file(KELVA_FIXTURE_RUN_PY, root.path() / "run.py");
    f.os.cwd = root.path();
    f.shell.backend.port = port;
    f.shell.backend.readiness_budget = 20s;  // only spent if something is wrong
    f.shell.backend.probe_pause = 50ms;
    f.shell.backend.watch_pause = 20ms;
    // The delay doubles from 50 ms up to the 200 ms ceiling, so the three restarts allowed within
    // a minute wait 0,05, 0,1 and 0,2 s.
    f.shell.backend.restart = {
        .first_delay = 50ms, .max_delay = 200ms, .max_restarts = 3, .period = 1min};
    setenv("KELVA_FIXTURE_PORT", std::to_string(port).c_str(), 1);
    setenv("KELVA_FIXTURE_TOKEN", "per-start", 1);
    unsetenv("KELVA_FIXTURE_MODE");
    // The page counts as loaded from the outset, so the moment the window is shown depends on the
    // backend alone.
    note_page_loaded(f.state);
  }
  void TearDown() override {
    // Stopping comes first because it is what ends the watching loop; a join before it would wait
    // for a thread that still has work. A test may already have joined, hence the joinable check.
    stop_backend(f.state);
    if (supervisor.joinable()) supervisor.join();
    unsetenv("KELVA_FIXTURE_TOKEN");
    unsetenv("KELVA_FIXTURE_MODE");
  }

  // The supervisor thread as the shell runs it.
  void start() {
    supervisor = std::thread([this] {
      supervise_backend(f.shell);
      keep_backend_alive(f.shell);
    });
  }
  // The mode file decides over KELVA_FIXTURE_MODE: with the variable still at "exit", writing
  // "healthy" here makes the next start succeed. That lets a test change the behaviour of later
  // starts while the supervisor runs.
  void set_mode(const char* mode) { root.write("data/mode.txt", mode); }
  // Splits the fixture's own record of its starts into lines. The tests use the count as evidence
  // of how many processes ran, independent of what the shell logged.
  std::vector<std::string> starts() {
    std::vector<std::string> pids;
    std::istringstream in(read_text(root.path() / "data/starts.txt"));
    for (std::string line; std::getline(in, line);) pids.push_back(line);
    return pids;
  }
  // Waits until `line` has been logged `times` times.
  bool logged_times(const std::string& line, long times, Millis timeout = 15s) {
    const Millis deadline = f.os.monotonic_now() + timeout;
    while (f.os.monotonic_now() < deadline) {
      const std::vector<std::string> lines = f.logged();
      // At least `times`, not exactly, so a line logged too often also passes here. Tests that
      // care compare the whole log afterwards.
      if (std::count(lines.begin(), lines.end(), line) >= times) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  long long child_pid() {
    // The supervisor thread replaces backend_process on a restart, so the pointer is checked and
    // used under its lock. Zero means that the shell holds no child.
    std::lock_guard guard(f.state.backend_process_lock);
    return f.state.backend_process ? f.state.backend_process->id() : 0;
  }
  std::string token() { return get_api_token(f.os, f.state); }
};

TEST_F(BackendWatchTest, AKilledBackendIsStartedAgainAndItsNewTokenHandedOut) {
  start();
  ASSERT_TRUE(f.host.wait_shown(15s));
  const long long first = child_pid();
  // This must end the test on 0, because kill() with pid 0 would signal the test's own process
  // group.
  ASSERT_GT(first, 0);
  EXPECT_EQ(token(), "token-" + std::to_string(first));
  ::kill(static_cast<pid_t>(first), SIGKILL);

  // A restart has its own ready line, different from that of the first start, so one match is
  // enough to know the replacement is up and its token can be read.
  ASSERT_TRUE(logged_times("backend снова готов (health ok)", 1));
  const long long second = child_pid();
  EXPECT_NE(second, first);
  EXPECT_EQ(token(), "token-" + std::to_string(second));
  EXPECT_EQ(f.logged(), (std::vector<std::string>{
                            "backend запущен (python run.py --backend-only)",
                            "backend готов (health ok)",
                            "backend завершился по сигналу 9",
                            "перезапускаю backend через 0,05 с",
                            "backend перезапущен (python run.py --backend-only)",
                            "backend снова готов (health ok)",
                        }));
  EXPECT_EQ(backend_state(f.state), BackendState::Ready);
  // The first one was reaped, not left behind as a zombie.
  EXPECT_NE(::kill(static_cast<pid_t>(first), 0), 0);
}

TEST_F(BackendWatchTest, ABackendThatKeepsEndingIsRestartedWithinTheBoundThenLeft) {
  start();
  ASSERT_TRUE(f.host.wait_shown(15s));
  // Written before the kill, so the first replacement already finds it. The running backend stays
  // healthy and ends only by the signal.
  set_mode("exit");
  ::kill(static_cast<pid_t>(child_pid()), SIGKILL);
  const std::string given_up =
      "backend завершается слишком часто (перезапусков за 1 мин: 3) — больше не перезапускаю";
  ASSERT_TRUE(logged_times(given_up, 1));
  // The killed backend uses up the first restart and two replacements that exit with code 3 use up
  // the others. The fourth ending finds three restarts within the period and gives up.
  const std::vector<std::string> expected = {
      "backend запущен (python run.py --backend-only)",
      "backend готов (health ok)",
      "backend завершился по сигналу 9",
      "перезапускаю backend через 0,05 с",
      "backend перезапущен (python run.py --backend-only)",
      "backend завершился с кодом 3",
      "перезапускаю backend через 0,1 с",
      "backend перезапущен (python run.py --backend-only)",
      "backend завершился с кодом 3",
      "перезапускаю backend через 0,2 с",
      "backend перезапущен (python run.py --backend-only)",
      "backend завершился с кодом 3",
      given_up,
  };
  EXPECT_EQ(f.logged(), expected);
  // One first start and three restarts.
  EXPECT_EQ(starts().size(), 4u);
  EXPECT_EQ(backend_state(f.state), BackendState::Failed);
  // The cached token belonged to a backend that is gone; the command follows the file now.
  EXPECT_EQ(f.state.api_token, "");

  // "Повторить" on the page: a fresh start, counted anew.
  root.write("data/mode.txt", "healthy");
  request_backend_retry(f.state);
  // The request itself sets Starting, so this can be checked without waiting for the supervisor
  // thread.
  EXPECT_EQ(backend_state(f.state), BackendState::Starting);
  // Two, because the very first start logged the same line: a retry is reported as a fresh start,
  // not as a restart.
  ASSERT_TRUE(logged_times("backend готов (health ok)", 2));
  EXPECT_EQ(f.logged().at(expected.size()), "Повторить: запускаю backend заново");
  EXPECT_EQ(backend_state(f.state), BackendState::Ready);
  EXPECT_EQ(token(), "token-" + std::to_string(child_pid()));
}

TEST_F(BackendWatchTest, ABackendThatEndsAtOnceIsStartedOnceMoreThenTheWindowShows) {
  setenv("KELVA_FIXTURE_MODE", "exit", 1);
  start();
  // The 15 s limit is below the 20 s readiness budget, so passing shows that the early exits were
  // noticed and the budget was not waited out.
  ASSERT_TRUE(f.host.wait_shown(15s));
  EXPECT_EQ(f.logged(), (std::vector<std::string>{
                            "backend запущен (python run.py --backend-only)",
                            "backend завершился с кодом 3",
                            "backend завершился при запуске — запускаю ещё раз",
                            "backend запущен снова (python run.py --backend-only)",
                            "backend завершился с кодом 3",
                            "backend снова завершился при запуске — показываю окно",
                        }));
  EXPECT_EQ(starts().size(), 2u);
  EXPECT_EQ(backend_state(f.state), BackendState::Failed);

  // Not restarted by the watch: the start has failed until the page asks again.
  std::this_thread::sleep_for(200ms);
  // The 200 ms pause covers the 50 ms first delay and several 20 ms watch pauses, enough for a
  // restart by the watch to show up in the count.
  EXPECT_EQ(starts().size(), 2u);
  set_mode("healthy");
  request_backend_retry(f.state);
  ASSERT_TRUE(logged_times("backend готов (health ok)", 1));
  EXPECT_EQ(starts().size(), 3u);
}

TEST_F(BackendWatchTest, ARetryWhileTheBackendAnswersStartsNothing) {
  start();
  ASSERT_TRUE(f.host.wait_shown(15s));
  request_backend_retry(f.state);
  ASSERT_TRUE(logged_times("Повторить: backend отвечает", 1));
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_EQ(backend_state(f.state), BackendState::Ready);
}

TEST_F(BackendWatchTest, NothingIsStartedOnceTheShellEnds) {
  start();
  ASSERT_TRUE(f.host.wait_shown(15s));
  const long long pid = child_pid();
  stop_backend(f.state);  // the window closed
  // Returns only if the watching loop has ended by itself after stop_backend. TearDown then stops
  // a second time and finds nothing to join.
  supervisor.join();
  // Signal 0 only asks whether the pid exists. An unreaped child would still exist, so this proves
  // the process was both ended and waited for.
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
  EXPECT_EQ(starts().size(), 1u);
  EXPECT_FALSE(backend_healthy(f.os, port));
}

TEST_F(BackendWatchTest, AJoinedBackendThatEndsIsNotStartedByUs) {
  // Something that already answers 200 on the port makes the supervisor join it instead of
  // starting run.py.
  LoopbackServer joined(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = joined.port();
  start();
  ASSERT_TRUE(f.host.wait_shown(15s));
  std::this_thread::sleep_for(200ms);
  // No starts file means the fixture never ran, and the zero pid below means the shell owns no
  // process to restart.
  EXPECT_FALSE(fs::exists(root.path() / "data/starts.txt"));
  EXPECT_EQ(child_pid(), 0);
}

}  // namespace
}  // namespace kelva::test
