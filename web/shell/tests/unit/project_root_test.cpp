/*
 * Runs find_project_root over scratch trees through a TestOs, whose working directory, executable
 * path and foreign list stand in for the real ones. The first test is a table of starting points,
 * the second covers markers that other users could change. In both, the root is the nearest folder
 * upwards that holds an acceptable run.py, and no answer comes back as nullopt.
 */
#include "core/project_root.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "core/text.h"
#include "support.h"

namespace kelva::test {
namespace {

TEST(FindProjectRoot, SearchesUpFromTheWorkingDirectoryThenTheExecutable) {
  TempDir a, b, nowhere;
  a.write("run.py", "");
  b.write("run.py", "");
  fs::create_directories(a.path() / "sub/deeper");
  fs::create_directories(b.path() / "build/out");
  fs::create_directories(nowhere.path() / "x");
  fs::create_directories(a.path() / "dir/run.py");  // a directory is no marker
  fs::create_directories(nowhere.path() / "linked");
  // Windows lets only some users make links (and Wine none at all).
  std::error_code no_link;
  // The error code overload keeps a refused link from throwing, so the other cases still run.
  fs::create_symlink(b.path() / "run.py", nowhere.path() / "linked/run.py", no_link);

  struct Case {
    const char* name;
    std::optional<fs::path> cwd, exe, root;
  } cases[] = {
      {"working directory below the root", a.path() / "sub/deeper", nowhere.path() / "kelva",
       a.path()},
      {"executable below the root", nowhere.path() / "x", b.path() / "build/out/kelva", b.path()},
      {"working directory chain first", a.path() / "sub", b.path() / "build/out/kelva", a.path()},
      {"no working directory", std::nullopt, b.path() / "build/kelva", b.path()},
      {"directory named run.py skipped", a.path() / "dir", std::nullopt, a.path()},
      {"linked run.py counts", nowhere.path() / "linked", std::nullopt, nowhere.path() / "linked"},
      {"none", nowhere.path() / "x", nowhere.path() / "kelva", std::nullopt},
      {"nothing to start from", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Without the link this folder holds no run.py, and the expected root would be wrong.
    if (no_link && std::string_view(c.name) == "linked run.py counts") continue;
    TestOs os;
    os.cwd = c.cwd;
    os.exe = c.exe;
    EXPECT_EQ(find_project_root(os), c.root) << c.name;
  }
}

TEST(FindProjectRoot, PassesOverARunPyOthersCanChange) {
  TempDir a;
  a.write("run.py", "");
  a.write("sub/run.py", "");
  const fs::path planted = a.path() / "sub" / "run.py";
  fs::create_directories(a.path() / "sub/deeper");

  TestOs os;
  os.cwd = a.path() / "sub/deeper";
  os.exe = std::nullopt;
  // The search from sub/deeper meets sub/run.py first, skips it and goes on up to the outer one.
  os.foreign = {planted};
  Log log(os);
  EXPECT_EQ(find_project_root(os, &log), a.path());
  EXPECT_NE(os.stderr_text.find("Kelva: пропускаю run.py, который могут изменить другие "
                                "пользователи: " +
                                path_text(planted)),
            std::string::npos)
      << os.stderr_text;

  // The token command searches without a log, and passes over it all the same.
  os.foreign.push_back(a.path() / "run.py");
  // Now both markers on the way up are foreign and there is no executable to try.
  EXPECT_EQ(find_project_root(os), std::nullopt);
}

}  // namespace
}  // namespace kelva::test
