/*
 * Runs the shell's launch against a fake host and OS. The search for server.txt chooses server or
 * local mode, the main window is created, and in local mode a supervisor then decides when to show
 * it. The log is the main evidence, compared in order because it records which branch was taken.
 * Where the fake host fires setup, page or log events, register_shell has to come first, since it
 * connects them to the shell. A supervisor that is still watching must be stopped through
 * stop_backend before its thread can be joined.
 */
#include "core/launch.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

TEST(LaunchSequence, LocalModeBuildsTheHiddenMainWindowThenSupervises) {
  ShellFixture f;
  TempDir nowhere;
  // An empty working directory keeps a server.txt or run.py from the place the tests are run in
  // out of the search.
  f.os.cwd = nowhere.path();
  register_shell(f.shell);
  f.host.setup();
  // Without this report the window would stay hidden until the page load bound ran out.
  f.host.page_loaded("main");
  ASSERT_TRUE(f.host.wait_shown(5s));
  // The executable's directory is searched before the working directory. A missing project root is
  // no failure: the window is still shown, only without a backend.
  EXPECT_EQ(
      f.logged(),
      (std::vector<std::string>{
          "=== старт Kelva ===", "нет server.txt: " + path_text(f.exe_dir.path() / "server.txt"),
          "нет server.txt: " + path_text(nowhere.path() / "server.txt"),
          "server.txt нигде не найден — локальный режим",
          "локальный режим: создаю окно (bundled webapp)",
          "не найден корень проекта (run.py) — окно без backend"}));
  // The main window, built hidden on the client's entry page (its title and size are seen
  // on the real window by the end-to-end tests).
  ASSERT_EQ(f.host.created.size(), 1u);
  const WindowSpec& w = f.host.created[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.content, WindowContent::AppPage);
  EXPECT_EQ(w.address, "index.html");
}

TEST(LaunchSequence, TheHostLogsAndOpensTheBrowserThroughTheShell) {
  ShellFixture f;
  register_shell(f.shell);
  // The host's own log and browser calls end in the shell's log and the OS's opener, which is the
  // route its navigation policy relies on.
  f.host.log("навигация отклонена: https://example.com/");
  f.host.open_in_browser("https://example.com/card");
  EXPECT_EQ(f.logged(), std::vector<std::string>{"навигация отклонена: https://example.com/"});
  EXPECT_EQ(f.os.opened_in_browser, std::vector<std::string>{"https://example.com/card"});
}

TEST(LaunchSequence, WindowFailureIsLoggedAndNothingIsSupervised) {
  ShellFixture f;
  TempDir nowhere;
  f.os.cwd = nowhere.path();
  f.host.create_error = "display gone";
  int supervisors = 0;
  // Counts the call and drops the work, so a supervisor started by mistake is seen without a
  // thread running.
  f.shell.start_supervisor = [&](std::function<void()>) { ++supervisors; };
  launch_sequence(f.shell);
  EXPECT_EQ(supervisors, 0);
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{});
  EXPECT_EQ(
      f.logged(),
      (std::vector<std::string>{
          "=== старт Kelva ===", "нет server.txt: " + path_text(f.exe_dir.path() / "server.txt"),
          "нет server.txt: " + path_text(nowhere.path() / "server.txt"),
          "server.txt нигде не найден — локальный режим",
          "локальный режим: создаю окно (bundled webapp)", "ОШИБКА создания окна: display gone"}));
}

// Creation has already returned success here, so the failure can arrive only through the on_failed
// callback carried by the window's spec. Its wording depends on the mode the window was created
// in.
TEST(LaunchSequence, AWebViewThatFailsAfterTheWindowWasBuiltLogsTheWindowErrorLine) {
  const struct {
    const char* server_txt;  // nullptr: local mode
    std::string line;
  } cases[] = {
      {nullptr, "ОШИБКА создания окна: controller gone (0x80004005)"},
      {"https://kelva.example/", "ОШИБКА создания окна сервера: controller gone (0x80004005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ShellFixture f;
    TempDir nowhere;
    f.os.cwd = nowhere.path();
    if (c.server_txt) f.exe_dir.write("server.txt", c.server_txt);
    register_shell(f.shell);
    launch_sequence(f.shell);
    f.host.page_loaded("main");
    ASSERT_TRUE(f.host.wait_shown(5s));  // the supervisor, if any, has had its say
    ASSERT_EQ(f.host.created.size(), 1u);
    // Calling an empty std::function throws, so the test stops here if no callback was set.
    ASSERT_TRUE(f.host.created[0].on_failed);
    f.host.created[0].on_failed("controller gone (0x80004005)");
    EXPECT_EQ(f.logged().back(), c.line);
  }
}

// When the main window's first page load is over, as the host reports it.
enum class Page {
  LoadedFirst,      // before the supervisor is ready to show
  LoadsAfterReady,  // once the supervisor is waiting
  NeverLoads,
};

// The window is shown once the backend is ready and the page has loaded, or after the bound;
// a server's window at once.
TEST(ShowAfterLoad, WaitsForTheFirstPageLoadOrTheBound) {
  // Joined gets a run.py and a server that answers on the port, NoProjectRoot an empty working
  // directory, and Server a server.txt beside the executable.
  enum class Mode { Joined, NoProjectRoot, Server };
  // The port is known only once the loopback server of a case is listening, so {port} is filled in
  // just before the comparison.
  const std::vector<std::string> joined = {
      "backend уже запущен на :{port} — подключаемся к существующему", "backend готов (health ok)"};
  const std::vector<std::string> no_root = {"не найден корень проекта (run.py) — окно без backend"};
  const std::vector<std::string> server = {"серверный режим: создаю окно на http://kelva.test/",
                                           "окно сервера создано и показано"};
  const struct {
    const char* name;
    Mode mode;
    Page page;
    Millis bound;  // long where the bound must not be what shows the window
    const std::vector<std::string>& last_lines;
  } cases[] = {
      {"page loaded before the backend is ready", Mode::Joined, Page::LoadedFirst, 60s, joined},
      {"backend ready before the page loaded", Mode::Joined, Page::LoadsAfterReady, 60s, joined},
      {"page never loads", Mode::Joined, Page::NeverLoads, 300ms, joined},
      {"no project root, page loaded first", Mode::NoProjectRoot, Page::LoadedFirst, 60s, no_root},
      {"no project root, page loads later", Mode::NoProjectRoot, Page::LoadsAfterReady, 60s,
       no_root},
      {"no project root, page never loads", Mode::NoProjectRoot, Page::NeverLoads, 300ms, no_root},
      {"server mode does not wait", Mode::Server, Page::NeverLoads, 60s, server},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShellFixture f;
    TempDir cwd;
    f.os.cwd = cwd.path();
    LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));
    f.shell.backend.port = backend.port();
    f.shell.page_load_bound = c.bound;
    if (c.mode == Mode::Joined) cwd.write("run.py", "");
    if (c.mode == Mode::Server) f.exe_dir.write("server.txt", "http://kelva.test/");
    std::thread supervisor;
    // The thread is held by the test so that it can be joined; it stays unjoinable when no work is
    // handed over.
    f.shell.start_supervisor = [&](std::function<void()> work) {
      supervisor = std::thread(std::move(work));
    };
    Millis shown_at{};
    // shown_at is read only after the supervisor has been joined, so a plain variable is enough
    // even when that thread sets it.
    f.host.on_show = [&] { shown_at = f.os.monotonic_now(); };
    register_shell(f.shell);
    // Another window's page does not count.
    f.host.page_loaded("other");
    if (c.page == Page::LoadedFirst) f.host.page_loaded("main");

    const Millis started = f.os.monotonic_now();
    f.host.setup();
    if (c.mode == Mode::Server) {
      EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});  // before setup returned
    }
    if (c.page == Page::LoadsAfterReady) {
      const std::string ready = c.last_lines.back();
      // Polls for up to 5 s (500 times 10 ms) until the ready line is the last one. The test for
      // an empty log must come first, as back() needs an element.
      for (int i = 0; i < 500 && (f.logged().empty() || f.logged().back() != ready); ++i) {
        std::this_thread::sleep_for(10ms);
      }
      ASSERT_EQ(f.logged().back(), ready);
      // With the bound at 60 s, half a second without a show means that a ready backend alone does
      // not show the window.
      EXPECT_FALSE(f.host.wait_shown(500ms)) << "shown before the page had loaded";
      f.host.page_loaded("main");
    }
    // Ten seconds is far below the 60 s bound, so in those rows the bound cannot be what showed
    // the window; the 300 ms rows rely on it.
    EXPECT_TRUE(f.host.wait_shown(10s));
    stop_backend(f.state);  // the supervisor keeps watching until the shell ends
    if (supervisor.joinable()) supervisor.join();
    // Exactly one entry: page load, readiness and the bound together must not show the window
    // twice.
    EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
    if (c.page == Page::NeverLoads && c.mode != Mode::Server) {
      EXPECT_GE(shown_at - started, c.bound);
    }
    std::vector<std::string> logged = f.logged();
    // The subtraction below would step before the beginning of a shorter log, so the size is
    // settled first.
    ASSERT_GE(logged.size(), c.last_lines.size());
    // Keeps only the last lines, because the earlier ones hold the temporary paths and the choice
    // of mode.
    logged.erase(logged.begin(), logged.end() - static_cast<long>(c.last_lines.size()));
    std::vector<std::string> expected = c.last_lines;
    for (std::string& line : expected) {
      if (auto at = line.find("{port}"); at != std::string::npos) {
        // 6 is the length of "{port}".
        line.replace(at, 6, std::to_string(backend.port()));
      }
    }
    EXPECT_EQ(logged, expected);
  }
}

}  // namespace
}  // namespace kelva::test
