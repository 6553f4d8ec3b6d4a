// The supervisor on Windows: the interpreter under venv\Scripts (or a bare "python" found on
// PATH) is started, waited for, and ended with exit code 1 on close. A stand-in python.exe
// plays the backend, since Wine has no Python.
#include <windows.h>
//
#include <gtest/gtest.h>

#include "../unit/support.h"
#include "core/launch.h"
#include "core/supervisor.h"
#include "core/text.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;

fs::path stand_in() { return system_os().executable_path()->parent_path() / KELVA_STAND_IN; }

struct WindowsSupervisorTest : ::testing::Test {
  ShellFixture f;
  TempDir root;
  std::uint16_t port = unused_port();

  void SetUp() override {
    root.write("run.py", "");
    f.os.cwd = root.path();
    f.shell.backend.port = port;
    f.shell.backend.readiness_budget = 1500ms;  // the product waits 30 s
    ::SetEnvironmentVariableW(L"KELVA_STAND_IN_SERVE", std::to_wstring(port).c_str());
    note_page_loaded(f.state);  // these cases are about the backend
  }
  void TearDown() override {
    stop_backend(f.state);
    ::SetEnvironmentVariableW(L"KELVA_STAND_IN_SERVE", nullptr);
  }

  void install_interpreter(const char* relative) {
    fs::create_directories((root.path() / relative).parent_path());
    fs::copy_file(stand_in(), root.path() / relative);
  }
};

TEST_F(WindowsSupervisorTest, StartsTheVenvInterpreterAndEndsItWithExitCodeOne) {
  install_interpreter("venv/Scripts/python.exe");
  install_interpreter(".venv/Scripts/python.exe");
  f.shell.backend.readiness_budget = 20s;  // only spent if it fails
  supervise_backend(f.shell);

  EXPECT_EQ(f.logged(), (std::vector<std::string>{"backend запущен (python run.py --backend-only)",
                                                  "backend готов (health ok)"}));
  EXPECT_EQ(f.state.api_token, "stand-in-token");
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
  const std::string report = read_text(root.path() / "stand-in-report.txt");
  EXPECT_EQ(report, "cwd=" + path_text(root.path()) +
                        "\narg=run.py\narg=--backend-only\n"
                        "env=kelva://localhost\nend\n");

  // Watch the child from outside while the shell stops it.
  ASSERT_TRUE(f.state.backend_process);
  HANDLE child = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                               static_cast<DWORD>(f.state.backend_process->id()));
  ASSERT_TRUE(child);
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  ASSERT_TRUE(::QueryFullProcessImageNameW(child, 0, image, &size));
  EXPECT_TRUE(fs::equivalent(image, root.path() / "venv/Scripts/python.exe")) << image;

  stop_backend(f.state);
  DWORD code = 0;
  EXPECT_EQ(::WaitForSingleObject(child, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(::GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 1u);
  ::CloseHandle(child);
  EXPECT_FALSE(f.state.backend_process);
  stop_backend(f.state);  // the exit callback afterwards finds nothing
}

TEST_F(WindowsSupervisorTest, BarePythonIsFoundOnPath) {
  const std::wstring saved = _wgetenv(L"PATH");
  ::SetEnvironmentVariableW(L"PATH", (stand_in().parent_path().wstring() + L";" + saved).c_str());
  f.shell.backend.readiness_budget = 20s;
  supervise_backend(f.shell);
  ::SetEnvironmentVariableW(L"PATH", saved.c_str());
  EXPECT_EQ(f.logged(), (std::vector<std::string>{"backend запущен (python run.py --backend-only)",
                                                  "backend готов (health ok)"}));
  EXPECT_TRUE(f.state.backend_process);
}

TEST_F(WindowsSupervisorTest, NoPythonAnywhereIsLoggedAndTheWindowStillShows) {
  // A python.exe in the shell's working directory alone is not found.
  install_interpreter("python.exe");
  const fs::path saved = fs::current_path();
  fs::current_path(root.path());
  supervise_backend(f.shell);
  fs::current_path(saved);
  EXPECT_EQ(f.logged(),
            (std::vector<std::string>{"не удалось запустить backend: program not found",
                                      "backend не ответил за 1,5 с — показываю окно как есть"}));
  EXPECT_FALSE(f.state.backend_process);
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace kelva::test
