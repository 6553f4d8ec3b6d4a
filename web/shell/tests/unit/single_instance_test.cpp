// One instance per session on Linux: the lock and the socket in the runtime folder.
#include "core/single_instance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>

#include "core/launch.h"
#include "core/shell.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

struct SingleInstance : ::testing::Test {
  TempDir runtime;
  std::optional<std::string> saved;
  void SetUp() override {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) saved = v;
    ::chmod(runtime.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved) {
      setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
};

TEST_F(SingleInstance, ALaterStartAsksTheFirstToShowAndHoldsNothing) {
  std::atomic<int> shows{0};
  InstanceResult first = system_os().claim_instance("kelva-test", [&] { ++shows; });
  ASSERT_TRUE(first.claim);
  EXPECT_EQ(first.unchecked, "");

  for (int later = 1; later <= 2; ++later) {
    InstanceResult second = system_os().claim_instance("kelva-test", [] { FAIL(); });
    EXPECT_FALSE(second.claim);
    EXPECT_TRUE(second.first_reached);
    EXPECT_EQ(shows, later);
  }
  // Another name is another program.
  EXPECT_TRUE(system_os().claim_instance("kelva-other", [] {}).claim);

  // Once the first has ended, the next start is the first again, over the socket left behind.
  first.claim.reset();
  InstanceResult next = system_os().claim_instance("kelva-test", [] {});
  EXPECT_TRUE(next.claim);
  EXPECT_EQ(next.unchecked, "");
}

TEST_F(SingleInstance, AFolderOthersMayChangeOrNoneAtAllLeavesTheSessionUnchecked) {
  const struct {
    const char* name;
    std::optional<std::string> dir;  // XDG_RUNTIME_DIR; nothing: unset
    mode_t mode;
    const char* why;
  } cases[] = {
      {"unset", std::nullopt, 0700, "нет XDG_RUNTIME_DIR"},
      {"relative", "run", 0700, "нет XDG_RUNTIME_DIR"},
      {"group-writable", runtime.path().string(), 0770, "доступна другим пользователям"},
      {"world-writable", runtime.path().string(), 0777, "доступна другим пользователям"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::chmod(runtime.path().c_str(), c.mode);
    if (c.dir) {
      setenv("XDG_RUNTIME_DIR", c.dir->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    // Both starts run, as they did before there was a check.
    InstanceResult a = system_os().claim_instance("kelva-test", [] {});
    InstanceResult b = system_os().claim_instance("kelva-test", [] {});
    EXPECT_TRUE(a.claim && b.claim);
    EXPECT_NE(a.unchecked.find(c.why), std::string::npos) << a.unchecked;
    EXPECT_FALSE(fs::exists(runtime.path() / "kelva-test.lock"));
  }
}

TEST_F(SingleInstance, TheCoreLogsTheLaterStartAndShowsOnlyAShownWindow) {
  ShellFixture first;
  std::optional<InstanceDecision> held =
      claim_single_instance(first.os, first.log, [&] { on_later_start(first.shell); });
  ASSERT_TRUE(held);
  EXPECT_TRUE(first.logged().empty());

  ShellFixture later;
  EXPECT_FALSE(claim_single_instance(later.os, later.log, [] {}));
  EXPECT_EQ(later.logged(), std::vector<std::string>{"Kelva уже запущена — показываю её окно"});
  EXPECT_EQ(first.logged(), std::vector<std::string>{"повторный запуск Kelva — показываю окно"});
  // Still hidden behind the start-up wait: the supervisor shows it when the wait is over.
  EXPECT_TRUE(first.host.shown().empty());

  show_main_window(first.shell);
  EXPECT_FALSE(claim_single_instance(later.os, later.log, [] {}));
  EXPECT_EQ(first.host.shown(), (std::vector<std::string>{"main", "main"}));
}

}  // namespace
}  // namespace kelva::test
