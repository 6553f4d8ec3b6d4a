#include <gtest/gtest.h>

#include "core/shell.h"
#include "core/text.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

TEST(LaunchSequence, LocalModeBuildsTheHiddenMainWindowThenSupervises) {
  ShellFixture f;
  TempDir nowhere;
  f.os.cwd = nowhere.path();
  register_shell(f.shell);
  f.host.setup();
  f.host.page_loaded("main");
  ASSERT_TRUE(f.host.wait_shown(5s));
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
    ASSERT_TRUE(f.host.created[0].on_failed);
    f.host.created[0].on_failed("controller gone (0x80004005)");
    EXPECT_EQ(f.logged().back(), c.line);
  }
}

}  // namespace
}  // namespace kelva::test
