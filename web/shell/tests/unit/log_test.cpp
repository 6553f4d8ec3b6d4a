#include "core/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <regex>
#include <sstream>

#include "support.h"

namespace kelva::test {
namespace {

// The standard library's calendar is the independent reference for the stamp (gmtime_r is
// missing on Windows, whose C runtime also stops at the year 3000). The Gregorian calendar
// repeats every 400 years (146097 days), which keeps any instant within the library's range.
std::string reference_stamp(std::int64_t seconds) {
  using namespace std::chrono;
  // One cycle is 12622780800 seconds. For 253402300800 the quotient is 20 and the remainder
  // 946684800, which is 2000-01-01; adding 20 * 400 years gives 10000-01-01.
  constexpr std::int64_t kCycle = 146097LL * 86400;
  const sys_seconds instant{std::chrono::seconds(seconds % kCycle)};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02d:%02d:%02d ",
                static_cast<long long>(static_cast<int>(date.year()) + 400 * (seconds / kCycle)),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

TEST(LogLine, StampMatchesReferenceOverManyInstants) {
  // Many of these sit on a calendar edge: 951782400 begins 29 February 2000, 4107542400 begins 1
  // March 2100, a year without a leap day, and 2147483648 is one past the signed 32-bit range.
  std::vector<std::int64_t> instants = {
      0,           59,         86399,      86400,        951782399,    951782400,  951868800,
      4107542399,  4107542400, 1784912409, 253402300799, 253402300800, 1709164800, 1709251199,
      68255999999, 946684799,  946684800,  2147483647,   2147483648};
  // The fixed seed repeats the same sequence of engine values on each run. The range spans 400
  // cycles, so years run up to 161970 and the year field often has more than four digits.
  std::mt19937_64 random(20260724);
  std::uniform_int_distribution<std::int64_t> any(0, 400LL * 146097 * 86400);
  for (int i = 0; i < 20000; ++i) instants.push_back(any(random));
  for (std::int64_t s : instants) {
    ASSERT_EQ(format_log_line(s, "m"), reference_stamp(s) + "m\n") << "at " << s;
  }
}

TEST(LogLine, KnownLineAndClockBefore1970) {
  EXPECT_EQ(format_log_line(1784912409, "backend готов (health ok)"),
            "2026-07-24 17:00:09 backend готов (health ok)\n");
  // A time before the epoch is held at the epoch, not counted backwards. INT64_MIN is the extreme,
  // where negating the value would overflow.
  for (std::int64_t s : std::vector<std::int64_t>{-1, -86400, -31536000LL * 50, INT64_MIN}) {
    EXPECT_EQ(format_log_line(s, "x"), "1970-01-01 00:00:00 x\n") << s;
  }
  // Years past 9999 keep all their digits.
  EXPECT_EQ(format_log_line(253402300800, "x"), "10000-01-01 00:00:00 x\n");
}

TEST(Log, WritesBesideTheExecutableAndEchoesToStandardError) {
  ShellFixture f;
  f.os.fixed_utc = 1784912409;
  f.log.log_line("первая");
  // A line feed inside a message is passed through: the second half gets neither a stamp in the
  // file nor a prefix on standard error.
  f.log.log_line("две\nстроки");
  EXPECT_EQ(f.log.log_file_path(), f.exe_dir.path() / "kelva-client.log");
  EXPECT_EQ(read_text(f.exe_dir.path() / "kelva-client.log"),
            "2026-07-24 17:00:09 первая\n2026-07-24 17:00:09 две\nстроки\n");
  EXPECT_EQ(f.os.stderr_text, "Kelva: первая\nKelva: две\nстроки\n");
}

TEST(Log, PathIsChosenOnceAndCreatesTheFileEvenWhenEmpty) {
  ShellFixture f;
  const fs::path expected = f.exe_dir.path() / "kelva-client.log";
  EXPECT_EQ(f.log.log_file_path(), expected);
  EXPECT_TRUE(fs::exists(expected));
  EXPECT_EQ(fs::file_size(expected), 0u);
  // Moving the executable afterwards changes nothing for this process.
  TempDir other;
  f.os.exe = other.path() / "kelva";
  f.log.log_line("x");
  EXPECT_EQ(f.log.log_file_path(), expected);
  EXPECT_FALSE(fs::exists(other.path() / "kelva-client.log"));
}

TEST(Log, FallsBackToThePerUserStateFolder) {
  struct Case {
    const char* name;
    std::function<void(ShellFixture&)> arrange;
  };
  const Case cases[] = {
      {"program folder not writable",
       [](ShellFixture& f) { f.os.unwritable.push_back(f.exe_dir.path()); }},
      {"no executable path", [](ShellFixture& f) { f.os.exe.reset(); }},
      {"executable path without parent", [](ShellFixture& f) { f.os.exe = "kelva"; }},
  };
  for (const Case& c : cases) {
    ShellFixture f;
    TempDir state, temp;
    f.os.state_dir = state.path();
    f.os.temp = temp.path();
    c.arrange(f);
    f.log.log_line("строка");
    EXPECT_EQ(f.log.log_file_path(), state.path() / "kelva-client.log") << c.name;
    EXPECT_TRUE(read_text(state.path() / "kelva-client.log").ends_with(" строка\n")) << c.name;
    EXPECT_FALSE(fs::exists(f.exe_dir.path() / "kelva-client.log")) << c.name;
    EXPECT_FALSE(fs::exists(temp.path() / "kelva-client.log")) << c.name;
  }
}

TEST(Log, NeverWritesWhereAnotherUserCouldHavePlantedTheFile) {
  struct Case {
    const char* name;
    std::function<void(ShellFixture&, const fs::path& state)> arrange;
  };
  const Case cases[] = {
      {"no state folder", [](ShellFixture& f, const fs::path&) { f.os.state_dir.reset(); }},
      {"state folder of another user",
       [](ShellFixture& f, const fs::path& state) { f.os.foreign = {state}; }},
      {"a link planted as the log file",
       [](ShellFixture& f, const fs::path& state) {
         // Windows lets only some users make links (and Wine none at all).
         std::error_code no_link;
         fs::create_symlink(f.exe_dir.path() / "elsewhere", state / "kelva-client.log", no_link);
         if (no_link) f.os.foreign = {state};
       }},
  };
  for (const Case& c : cases) {
    ShellFixture f;
    TempDir state;
    f.os.state_dir = state.path();
    f.os.unwritable = {f.exe_dir.path()};
    c.arrange(f, state.path());
    f.log.log_line("пропадёт");
    EXPECT_EQ(f.os.stderr_text, "Kelva: пропадёт\n") << c.name;
    EXPECT_FALSE(fs::exists(f.exe_dir.path() / "elsewhere")) << c.name;
    if (!fs::is_symlink(state.path() / "kelva-client.log")) {
      EXPECT_FALSE(fs::exists(state.path() / "kelva-client.log")) << c.name;
    }
  }
}

TEST(Log, UnwritableEverywhereLosesLinesQuietly) {
  ShellFixture f;
  TempDir state;
  f.os.state_dir = state.path();
  f.os.unwritable = {f.exe_dir.path(), state.path()};
  f.log.log_line("пропадёт");
  EXPECT_EQ(f.os.stderr_text, "Kelva: пропадёт\n");
  EXPECT_FALSE(fs::exists(state.path() / "kelva-client.log"));
}

TEST(Log, TwoThreadsLoggingAtOnceGiveWholeLinesInOneFile) {
  ShellFixture f;
  constexpr int kLines = 400;
  auto writer = [&f](const char* who) {
    for (int i = 0; i < kLines; ++i) {
      f.log.log_line(std::string(who) + " " + std::to_string(i) + " " + std::string(200, 'x'));
    }
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  std::istringstream lines(read_text(f.exe_dir.path() / "kelva-client.log"));
  const std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [ab] \d+ x{200})");
  std::map<std::string, int> seen;
  for (std::string line; std::getline(lines, line);) {
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
    // The stamp and its space take 20 characters, the closing space and 200 x's take 201, together
    // 221. A line for "a 17" has 225 characters, so 4 are kept.
    ++seen[line.substr(20, line.size() - 221)];
  }
  // 800 different messages, each seen once, show that no line was lost, doubled or mixed with
  // another.
  EXPECT_EQ(seen.size(), 2u * kLines);
  for (const auto& [message, count] : seen) EXPECT_EQ(count, 1) << message;
}

}  // namespace
}  // namespace kelva::test
