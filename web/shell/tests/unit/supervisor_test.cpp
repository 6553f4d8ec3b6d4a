#include "core/supervisor.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "core/api_token.h"
#include "core/backend_watch.h"
#include "core/health_probe.h"
#include "core/launch.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

const char* kRunPy = KELVA_FIXTURE_RUN_PY;

// A project root holding the stand-in backend, with the shell started from it.
struct SupervisorTest : ::testing::Test {
  ShellFixture f;
  TempDir root;
  std::uint16_t port = unused_port();

  void SetUp() override {
    fs::copy_file(kRunPy, root.path() / "run.py");
    f.os.cwd = root.path();
    f.shell.backend.port = port;
    f.shell.backend.readiness_budget = 1500ms;  // the product waits 30 s
    setenv("KELVA_FIXTURE_PORT", std::to_string(port).c_str(), 1);
    // Cases that set a mode do not clear it themselves, so it is dropped here before the next one.
    unsetenv("KELVA_FIXTURE_MODE");
    // The page has loaded: these cases are about the backend; the wait for the page is
    // ShowAfterLoad's.
    note_page_loaded(f.state);
  }
  // Members are destroyed in reverse order, root before f. Stopping the child here ends it before
  // its working directory is deleted, which the fixture's own destructor would be too late for.
  void TearDown() override { stop_backend(f.state); }

  bool has_child() {
    // Taken because the process pointer is shared state that the supervisor's side may change.
    std::lock_guard guard(f.state.backend_process_lock);
    return f.state.backend_process != nullptr;
  }
};

TEST_F(SupervisorTest, NoProjectRootShowsTheWindowAtOnce) {
  TempDir nowhere;
  f.os.cwd = nowhere.path();
  LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));  // answers, yet is not probed
  f.shell.backend.port = backend.port();
  supervise_backend(f.shell);
  EXPECT_EQ(f.logged(),
            std::vector<std::string>{"не найден корень проекта (run.py) — окно без backend"});
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
  // Stays empty as long as no request bytes have been recorded.
  EXPECT_EQ(backend.first_request(), "");
  EXPECT_FALSE(has_child());
  EXPECT_EQ(get_api_token(f.os, f.state), "");
}

TEST_F(SupervisorTest, JoinsABackendThatAlreadyAnswers) {
  root.write("data/.api_token", "joined-token\n");
  LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = backend.port();
  supervise_backend(f.shell);
  EXPECT_EQ(f.logged(),
            (std::vector<std::string>{"backend уже запущен на :" + std::to_string(backend.port()) +
                                          " — подключаемся к существующему",
                                      "backend готов (health ok)"}));
  EXPECT_FALSE(has_child());
  EXPECT_FALSE(fs::exists(root.path() / "data/started.json"));
  // The line feed at the end of the token file is not part of the token.
  EXPECT_EQ(f.state.api_token, "joined-token");
  EXPECT_EQ(f.state.project_root, root.path());
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
}

TEST_F(SupervisorTest, NeitherJoinsNorStartsBesideAnotherUsersProgram) {
  root.write("data/.api_token", "earlier-token\n");
  LoopbackServer stranger(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = stranger.port();
  // An owner that cannot be determined is treated just like another user.
  for (ListenerOwner owner : {ListenerOwner::Other, ListenerOwner::Unknown}) {
    f.os.listener = [owner](std::uint16_t) { return owner; };
    // Reset so that the second round cannot pass on the ForeignPeer left by the first.
    set_backend_state(f.state, BackendState::Starting);
    supervise_backend(f.shell);
    EXPECT_EQ(backend_state(f.state), BackendState::ForeignPeer);
  }
  const std::string line = "порт " + std::to_string(stranger.port()) +
                           " занят программой другого пользователя — не подключаюсь, backend не "
                           "запускаю, токен странице не отдаю";
  // The log and the list of shows run on over both rounds, hence two of each.
  EXPECT_EQ(f.logged(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(stranger.first_request(), "") << "not even probed";
  EXPECT_FALSE(has_child());
  EXPECT_EQ(f.state.api_token, "");
  // The token file is there and readable, yet asking for the token again later must not hand it
  // out either.
  EXPECT_EQ(get_api_token(f.os, f.state), "");
  EXPECT_EQ(f.host.shown(), (std::vector<std::string>{"main", "main"}));
}

TEST_F(SupervisorTest, AStrangerTakingThePortWhileOursStartsGetsNoToken) {
  // Our backend never comes up; another user's program answers on the port meanwhile.
  setenv("KELVA_FIXTURE_MODE", "never", 1);
  root.write("data/.api_token", "our-token\n");
  LoopbackServer stranger(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = stranger.port();
  f.shell.backend.readiness_budget = 600ms;
  int looks = 0;
  // The first look finds the port free, so the supervisor goes on to start its own backend. From
  // the second look on the port belongs to someone else.
  f.os.listener = [&looks](std::uint16_t) {
    return ++looks == 1 ? ListenerOwner::Nobody : ListenerOwner::Other;
  };
  supervise_backend(f.shell);
  const std::vector<std::string> logged = f.logged();
  ASSERT_FALSE(logged.empty());
  // The stranger answers 200, but that answer must not be taken for our backend being ready.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "backend готов (health ok)"), 0);
  // Searching backwards from position 0 can only match at the start, so this checks the beginning
  // of the line and leaves its ending open.
  EXPECT_EQ(
      logged.back().rfind(
          "порт " + std::to_string(stranger.port()) + " занят программой другого пользователя", 0),
      0u);
  EXPECT_EQ(f.state.api_token, "");
  EXPECT_EQ(backend_state(f.state), BackendState::ForeignPeer);
}

TEST_F(SupervisorTest, TellsThePageWhereOthersMayChangeTheOnlyProject) {
  // The executable's folder has no run.py either, so there is no other project to fall back on.
  f.os.foreign = {root.path() / "run.py"};
  supervise_backend(f.shell);
  EXPECT_EQ(backend_state(f.state), BackendState::UntrustedProject);
  EXPECT_EQ(f.state.backend_weak_point, root.path() / "run.py");
  EXPECT_FALSE(has_child());
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
}

TEST_F(SupervisorTest, PassesOverATokenFileOthersCouldHavePlanted) {
  root.write("data/.api_token", "planted\n");
  f.os.foreign = {root.path() / "data/.api_token"};
  LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = backend.port();
  supervise_backend(f.shell);
  // The lines about joining and readiness come first, so the warning is the third. With fewer
  // lines at() throws and the case fails instead of reading past the end.
  EXPECT_EQ(f.logged().at(2),
            "пропускаю файл токена, который могут изменить другие "
            "пользователи: " +
                (root.path() / "data/.api_token").string());
  EXPECT_EQ(f.state.api_token, "");
  EXPECT_EQ(get_api_token(f.os, f.state), "");
  // A missing token does not hold back readiness.
  EXPECT_EQ(backend_state(f.state), BackendState::Ready);
}

TEST_F(SupervisorTest, StartsTheBackendAndShowsTheWindowOnceHealthy) {
  setenv("KELVA_FIXTURE_DELAY", "0.5", 1);
  f.shell.backend.readiness_budget = 20s;  // only spent if it fails
  // The blanks around the value are there on purpose: the origins checked below have it trimmed
  // and placed before the app's own origin.
  f.os.env["KELVA_DEV_ORIGINS"] = " http://extra.test ";
  std::vector<std::string> logged_at_show;
  std::string token_at_show;
  // FakeHost calls this before it records the show, so the copies hold what was already logged and
  // stored at the moment the window appears. Checking only after the supervisor returns would not
  // prove that order.
  f.host.on_show = [&] {
    logged_at_show = f.logged();
    std::lock_guard guard(f.state.api_token_lock);
    token_at_show = f.state.api_token;
  };
  supervise_backend(f.shell);
  // SetUp clears the mode but not the delay, so it is removed here.
  unsetenv("KELVA_FIXTURE_DELAY");

  const std::vector<std::string> expected = {"backend запущен (python run.py --backend-only)",
                                             "backend готов (health ok)"};
  EXPECT_EQ(f.logged(), expected);
  EXPECT_EQ(logged_at_show, expected);
  EXPECT_EQ(token_at_show, "fixture-token");
  // Must hold before the process pointer is followed below.
  ASSERT_TRUE(has_child());

  const std::string started = read_text(root.path() / "data/started.json");
  EXPECT_NE(started.find(R"("argv": ["run.py", "--backend-only"])"), std::string::npos) << started;
  EXPECT_NE(started.find("\"cwd\": \"" + root.path().string() + "\""), std::string::npos);
  // A release build leaves the development server's origin out.
  EXPECT_NE(started.find(R"("origins": "http://extra.test,kelva://localhost")"), std::string::npos)
      << started;

  // Closing stops the child it started: killed, reaped, port free again.
  const pid_t pid = static_cast<pid_t>(f.state.backend_process->id());
  stop_backend(f.state);
  EXPECT_FALSE(has_child());
  // Signal 0 delivers nothing and only asks whether the process exists. A child that was killed
  // but not reaped would still be found, so -1 shows both were done.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_FALSE(backend_healthy(f.os, port));
  stop_backend(f.state);  // the exit callback afterwards finds nothing
}

TEST_F(SupervisorTest, StartFailureStillWaitsAndShowsTheWindow) {
  // The root has no venv, so the choice falls through to this name, which no folder on the search
  // path should hold.
  f.os.fallback = "kelva-test-no-such-python";
  supervise_backend(f.shell);
  // A failed start does not cut the wait short: the budget of 1500 ms is still spent, and is
  // written as 1,5 in the message.
  EXPECT_EQ(f.logged(),
            (std::vector<std::string>{"не удалось запустить backend: program not found",
                                      "backend не ответил за 1,5 с — показываю окно как есть"}));
  EXPECT_FALSE(has_child());
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
}

TEST_F(SupervisorTest, StartFailureOfAnInterpreterPathGivesTheSystemMessage) {
  // A venv interpreter that exists but cannot be executed.
  root.write("venv/bin/python", "not a program");
  // TempDir::write creates an ordinary file without execute permission, so starting it fails with
  // error 13, while choose_interpreter accepts it as a regular file.
  supervise_backend(f.shell);
  const std::vector<std::string> logged = f.logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], "не удалось запустить backend: Permission denied (os error 13)");
}

TEST_F(SupervisorTest, NeverHealthyTimesOutAndKeepsTheChild) {
  // The child runs but does not pass the health check, so the wait lasts the whole budget.
  setenv("KELVA_FIXTURE_MODE", "unhealthy", 1);
  supervise_backend(f.shell);
  EXPECT_EQ(f.logged(),
            (std::vector<std::string>{"backend запущен (python run.py --backend-only)",
                                      "backend не ответил за 1,5 с — показываю окно как есть"}));
  EXPECT_TRUE(has_child());  // still recorded for stop_backend
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
}

TEST(ChooseInterpreter, PrefersVenvThenDotVenvThenTheBareName) {
  struct Case {
    std::vector<const char*> files;
    std::string expected;
  } cases[] = {
      {{"venv/bin/python", ".venv/bin/python"}, "venv/bin/python"},
      {{".venv/bin/python"}, ".venv/bin/python"},
      {{"venv/bin/python/x"}, "python3"},  // a directory is no interpreter
      {{}, "python3"},
  };
  for (const Case& c : cases) {
    TempDir root;
    // Parent folders are created on the way, so writing venv/bin/python/x turns python into a
    // directory.
    for (const char* file : c.files) root.write(file, "");
    TestOs os;
    const fs::path chosen = choose_interpreter(os, root.path());
    // The bare name is left for the system to look up, so it is compared as it stands and not
    // below the root.
    EXPECT_EQ(chosen, c.expected == "python3" ? fs::path("python3") : root.path() / c.expected);
  }
}

TEST(ChooseInterpreter, PassesOverOneOthersCouldHavePlanted) {
  TempDir root;
  const fs::path planted = root.write("venv/bin/python", "");
  root.write(".venv/bin/python", "");
  TestOs os;
  Log log(os);
  // Only the folder is marked, not the file in it: whoever can change the folder can swap the
  // interpreter. The message still names the file.
  os.foreign = {root.path() / "venv/bin"};
  EXPECT_EQ(choose_interpreter(os, root.path(), &log), root.path() / ".venv/bin/python");
  EXPECT_NE(os.stderr_text.find("пропускаю интерпретатор, который могут изменить другие "
                                "пользователи: " +
                                planted.string()),
            std::string::npos);
  // With both environments ruled out the bare name is left, and the search works without a log
  // too.
  os.foreign.push_back(root.path() / ".venv/bin/python");
  EXPECT_EQ(choose_interpreter(os, root.path()), fs::path("python3"));
}

}  // namespace
}  // namespace kelva::test
