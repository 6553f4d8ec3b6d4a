#include "core/web_process.h"

#include <gtest/gtest.h>

#include "core/launch.h"
#include "core/shell.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

// The host reports a web process's end; the page is reloaded, but not after the third end
// within a minute.
TEST(WebProcessEnded, ReloadsThePageUntilTheThirdEndWithinAMinute) {
  ShellFixture f;
  register_shell(f.shell);
  ASSERT_TRUE(f.host.web_process_ended);
  const struct {
    Millis at;
    WebProcessEnd why;
    bool reloaded;
    const char* line;
  } ends[] = {
      {10s, WebProcessEnd::Crashed, true,
       "процесс страницы завершился (сбой) — перезагружаю страницу"},
      {20s, WebProcessEnd::OutOfMemory, true,
       "процесс страницы завершился (нехватка памяти) — перезагружаю страницу"},
      {69s, WebProcessEnd::Ended, false,
       "процесс страницы завершился (остановлен) трижды за минуту — больше не перезагружаю"},
      // A minute after the second, only the third is recent.
      {80s, WebProcessEnd::Crashed, true,
       "процесс страницы завершился (сбой) — перезагружаю страницу"},
  };
  std::size_t reloads = 0;
  for (const auto& end : ends) {
    SCOPED_TRACE(end.line);
    f.os.fixed_monotonic = end.at;
    f.host.web_process_ended("main", end.why);
    if (end.reloaded) ++reloads;
    EXPECT_EQ(f.host.reloaded, std::vector<std::string>(reloads, "main"));
    EXPECT_EQ(f.logged().back(), end.line);
  }
}

}  // namespace
}  // namespace kelva::test
