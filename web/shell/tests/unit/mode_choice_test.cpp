#include "core/mode_choice.h"

#include <gtest/gtest.h>

#include <fstream>
#include <tuple>

#include "core/launch.h"
#include "core/text.h"
#include "support.h"

namespace kelva::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Where the three candidate directories are.
enum class Layout {
  Separate,  // executable, working directory and project root all differ
  NoRoot,    // no project root anywhere
  CwdIsExe,  // started from the executable's folder, no project root
  AllOne,    // the executable's folder is also the working directory and the project root
};

struct Case {
  const char* name;
  Layout layout;
  // server.txt content by candidate ("" = an empty file, nullopt = no file).
  std::optional<std::string> exe, cwd, root;
  // The log after the start line, up to the mode's window line; {exe}, {cwd} and {root}
  // stand for the candidate directories.
  std::vector<std::string> log;
  // The server window's address, or empty for local mode.
  std::string href;
  // The executable's server.txt belongs to another user.
  bool exe_foreign = false;
};

const char* const kLocal = "локальный режим: создаю окно (bundled webapp)";
const char* const kShown = "окно сервера создано и показано";
const char* const kNotWeb = "не адрес веб-сервера (нужен http:// или https:// с именем сервера)";

std::string fallback(const std::string& address, const std::string& error) {
  return "некорректный адрес в server.txt (" + address + "): " + error +
         " — откат в локальный режим";
}

const Case kCases[] = {
    {"BlankFirstLine",
     Layout::Separate,
     "\n   \nhttps://kelva.example/\n",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → https://kelva.example/",
      "серверный режим: создаю окно на https://kelva.example/", kShown},
     "https://kelva.example/"},
    {"EmptyFilesThenAnAddressInTheProjectRoot",
     Layout::Separate,
     "",
     " \r\n\t\r\n\u3000\n",
     "http://10.0.0.5:8000/",
     {"server.txt пуст: {exe}/server.txt", "server.txt пуст: {cwd}/server.txt",
      "server.txt найден: {root}/server.txt → http://10.0.0.5:8000/",
      "серверный режим: создаю окно на http://10.0.0.5:8000/", kShown},
     "http://10.0.0.5:8000/"},
    {"NoFileAnywhere",
     Layout::Separate,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {"нет server.txt: {exe}/server.txt", "нет server.txt: {cwd}/server.txt",
      "нет server.txt: {root}/server.txt", "server.txt нигде не найден — локальный режим", kLocal},
     ""},
    {"SameDirectoryTwice",
     Layout::CwdIsExe,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {"нет server.txt: {exe}/server.txt", "нет server.txt: {exe}/server.txt",
      "server.txt нигде не найден — локальный режим", kLocal},
     ""},
    {"SameDirectoryThreeTimes",
     Layout::AllOne,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {"нет server.txt: {exe}/server.txt", "нет server.txt: {exe}/server.txt",
      "нет server.txt: {exe}/server.txt", "server.txt нигде не найден — локальный режим", kLocal},
     ""},
    {"BlanksAroundTheAddress",
     Layout::Separate,
     std::nullopt,
     " \t\u00a0https://kelva.example:8443/app \u2003\r\nignored\n",
     std::nullopt,
     {"нет server.txt: {exe}/server.txt",
      "server.txt найден: {cwd}/server.txt → https://kelva.example:8443/app",
      "серверный режим: создаю окно на https://kelva.example:8443/app", kShown},
     "https://kelva.example:8443/app"},
    {"Ipv4AndPortWithoutSchemeFallsBackWithoutTryingLaterFiles",
     Layout::Separate,
     "192.168.1.10:8000",
     "https://kelva.example/",
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → 192.168.1.10:8000",
      fallback("192.168.1.10:8000", "relative URL without a base"), kLocal},
     ""},
    // It parses, with the host name for a scheme, and is no web server's address.
    {"HostNameAndPortIsASchemeAndPath",
     Layout::NoRoot,
     "kelva-server.local:8000",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → kelva-server.local:8000",
      fallback("kelva-server.local:8000", kNotWeb), kLocal},
     ""},
    {"FileShareIsNoWebServer",
     Layout::NoRoot,
     "file://host/share/x.html",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → file://host/share/x.html",
      fallback("file://host/share/x.html", kNotWeb), kLocal},
     ""},
    {"SmbShareIsNoWebServer",
     Layout::NoRoot,
     "smb://host/share",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → smb://host/share",
      fallback("smb://host/share", kNotWeb), kLocal},
     ""},
    {"PasswordInTheAddressIsNotLogged",
     Layout::NoRoot,
     "https://acc:secret@kelva.example/app",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → https://***@kelva.example/app",
      "серверный режим: создаю окно на https://***@kelva.example/app", kShown},
     "https://acc:secret@kelva.example/app"},
    {"PasswordInABrokenAddressIsNotLogged",
     Layout::NoRoot,
     "https:acc:secret@kelva.example:99999/",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → https:***@kelva.example:99999/",
      fallback("https:***@kelva.example:99999/", "invalid port number"), kLocal},
     ""},
    {"AnotherUsersServerTxtIsPassedOver",
     Layout::Separate,
     "https://their.example/",
     "https://kelva.example/",
     std::nullopt,
     {"пропускаю server.txt, который могут изменить другие пользователи: {exe}/server.txt",
      "server.txt найден: {cwd}/server.txt → https://kelva.example/",
      "серверный режим: создаю окно на https://kelva.example/", kShown},
     "https://kelva.example/",
     true},
    {"HashLineIsNoComment",
     Layout::NoRoot,
     "# our server\nhttps://kelva.example/\n",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → # our server",
      fallback("# our server", "relative URL without a base"), kLocal},
     ""},
    {"ByteOrderMarkStaysInFront",
     Layout::NoRoot,
     "\xEF\xBB\xBFhttps://kelva.example/\r\n",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → \xEF\xBB\xBFhttps://kelva.example/",
      fallback("\xEF\xBB\xBFhttps://kelva.example/", "relative URL without a base"), kLocal},
     ""},
    {"PortAbove65535",
     Layout::NoRoot,
     "http://kelva.example:65536/",
     std::nullopt,
     std::nullopt,
     {"server.txt найден: {exe}/server.txt → http://kelva.example:65536/",
      fallback("http://kelva.example:65536/", "invalid port number"), kLocal},
     ""},
    {"NotUtf8CountsAsNoFile",
     Layout::NoRoot,
     // "https://a.example/" saved as UTF-16 with its byte-order mark.
     "\xFF\xFEh\0t\0t\0p\0s\0:\0/\0/\0a\0.\0e\0x\0a\0m\0p\0l\0e\0/\0"s,
     "https://b.example/",
     std::nullopt,
     {"нет server.txt: {exe}/server.txt",
      "server.txt найден: {cwd}/server.txt → https://b.example/",
      "серверный режим: создаю окно на https://b.example/", kShown},
     "https://b.example/"},
};

class ServerTxtCandidates : public ::testing::TestWithParam<Case> {};

TEST_P(ServerTxtCandidates, ChooseTheModeAndLogEachStep) {
  const Case& c = GetParam();
  ShellFixture f;
  TempDir place;
  // The supervisor of the local-mode rows joins this stand-in backend at once.
  LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = backend.port();

  fs::path exe = f.exe_dir.path(), cwd, root;
  switch (c.layout) {
    case Layout::Separate:
      root = place.path();
      place.write("run.py", "");
      cwd = root / "work";
      fs::create_directories(cwd);
      break;
    case Layout::NoRoot:
      cwd = place.path();
      break;
    case Layout::CwdIsExe:
      cwd = exe;
      break;
    case Layout::AllOne:
      cwd = root = exe;
      f.exe_dir.write("run.py", "");
      break;
  }
  f.os.cwd = cwd;
  const auto write = [](const fs::path& dir, const std::optional<std::string>& text) {
    if (text) std::ofstream(dir / "server.txt", std::ios::binary) << *text;
  };
  write(exe, c.exe);
  if (c.exe_foreign) f.os.foreign = {exe / "server.txt"};
  write(cwd, c.cwd);
  if (!root.empty()) write(root, c.root);

  launch_sequence(f.shell);
  ASSERT_TRUE(f.host.wait_shown(5s));

  std::vector<std::string> expected{"=== старт Kelva ==="};
  for (std::string line : c.log) {
    for (auto [name, dir] : {std::pair{"{exe}", exe}, {"{cwd}", cwd}, {"{root}", root}}) {
      // The file's path is joined the platform's way ("\\" on Windows).
      const std::string file = std::string(name) + "/server.txt";
      if (auto at = line.find(file); at != std::string::npos) {
        line.replace(at, file.size(), path_text(dir / "server.txt"));
      } else if (at = line.find(name); at != std::string::npos) {
        line.replace(at, std::string_view(name).size(), path_text(dir));
      }
    }
    expected.push_back(line);
  }
  std::vector<std::string> logged = f.logged();
  if (logged.size() > expected.size()) logged.resize(expected.size());  // the supervisor's lines
  EXPECT_EQ(logged, expected);

  ASSERT_EQ(f.host.created.size(), 1u);
  const WindowSpec& window = f.host.created[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_FALSE(window.visible);  // built hidden, then shown
  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});
  if (c.href.empty()) {
    EXPECT_EQ(window.content, WindowContent::AppPage);
    EXPECT_EQ(window.address, "index.html");
  } else {
    EXPECT_EQ(window.content, WindowContent::ExternalUrl);
    EXPECT_EQ(window.address, c.href);
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ServerTxtCandidates, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Server mode starts nothing: no supervisor probes the backend, no child, no token.
TEST(ServerMode, ShowsTheWindowAtOnceAndStartsNothing) {
  ShellFixture f;
  LoopbackServer backend(answer("HTTP/1.0 200 OK\r\n\r\n"));
  f.shell.backend.port = backend.port();
  f.exe_dir.write("run.py", "");  // a project is at hand, and still not used
  f.exe_dir.write("data/.api_token", "local-token");
  f.exe_dir.write("server.txt", "http://[::1]:8080/kelva/../app?x#y\n");
  f.os.cwd = f.exe_dir.path();
  int supervisors = 0;
  f.shell.start_supervisor = [&](std::function<void()>) { ++supervisors; };
  register_shell(f.shell);
  f.host.setup();

  EXPECT_EQ(f.host.shown(), std::vector<std::string>{"main"});  // before setup returned
  ASSERT_EQ(f.host.created.size(), 1u);
  // The local window's attributes, on the parsed form of the address.
  const auto attributes = [](const WindowSpec& w) {
    return std::tie(w.label, w.title, w.width, w.height, w.resizable, w.visible, w.content,
                    w.address);
  };
  EXPECT_EQ(attributes(f.host.created[0]),
            attributes(main_window_spec(WindowContent::ExternalUrl, "http://[::1]:8080/app?x#y")));
  EXPECT_EQ(supervisors, 0);
  EXPECT_EQ(backend.first_request(), "");
  EXPECT_EQ(f.logged().back(), "окно сервера создано и показано");
  EXPECT_EQ(f.state.api_token, "");
  EXPECT_EQ(f.state.backend_process, nullptr);
  f.host.close_requested("main");  // nothing to stop
}

TEST(ServerMode, WindowFailureIsLoggedWithoutFallingBack) {
  ShellFixture f;
  TempDir nowhere;
  f.os.cwd = nowhere.path();
  f.exe_dir.write("server.txt", "https://kelva.example/");
  f.host.create_error = "display gone";
  launch_sequence(f.shell);
  EXPECT_EQ(f.logged(), (std::vector<std::string>{
                            "=== старт Kelva ===",
                            "server.txt найден: " + path_text(f.exe_dir.path() / "server.txt") +
                                " → https://kelva.example/",
                            "серверный режим: создаю окно на https://kelva.example/",
                            "ОШИБКА создания окна сервера: display gone"}));
  EXPECT_TRUE(f.host.created.empty());
  EXPECT_TRUE(f.host.shown().empty());
}

}  // namespace
}  // namespace kelva::test
