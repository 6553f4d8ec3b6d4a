// The Windows os layer against the real system (run under Wine on the build machines).
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: it needs its types.
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/health_probe.h"
#include "core/trust.h"
#include "os/os.h"
#include "os/os_win32.h"

namespace fs = std::filesystem;
using kelva::Millis;

namespace {

kelva::Os& os() { return kelva::system_os(); }

fs::path test_directory() { return os().executable_path()->parent_path(); }

fs::path stand_in() { return test_directory() / "stand-in" / "python.exe"; }

// A fresh folder with a non-ASCII name below the temporary directory, removed afterwards.
class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    path_ = fs::temp_directory_path() / (L"kelva-тест-" + std::to_wstring(::GetCurrentProcessId()) +
                                         L"-" + std::to_wstring(++counter));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string utf8(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// The stand-in's report once it is complete, or empty after a generous wait.
std::string wait_for_report(const fs::path& dir) {
  for (int i = 0; i < 400; ++i) {
    if (auto text = os().read_file(dir / "stand-in-report.txt"); text && text->ends_with("end\n")) {
      return *text;
    }
    ::Sleep(50);
  }
  return {};
}

void set_env(const wchar_t* name, const wchar_t* value) { ::SetEnvironmentVariableW(name, value); }

// Valid text crosses in both directions unchanged; invalid text of either kind gives nothing.
TEST(Win32Text, ConvertsValidTextAndRefusesTheRest) {
  const struct {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  } valid[] = {
      {"empty", "", L""},
      {"ASCII", "kelva", L"kelva"},
      {"Cyrillic", "\xD0\xB1\xD1\x83\xD1\x85", L"\x0431\x0443\x0445"},  // "бух"
      {"beyond the BMP", "\xF0\x9F\x93\x8E", L"\xD83D\xDCCE"},          // U+1F4CE
      {"an inner NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const auto& c : valid) {
    EXPECT_EQ(kelva::to_utf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(kelva::to_utf8(c.utf16), c.utf8) << c.name;
  }
  for (const char* broken : {"\xC0\xAF", "abc\xFF", "\xED\xA0\x80", "\xE2\x82"}) {
    EXPECT_EQ(kelva::to_utf16(broken), std::nullopt) << broken;
  }
  for (const std::wstring& lone : {std::wstring(L"\xD800"), std::wstring(L"a\xDC00"
                                                                         L"b")}) {
    EXPECT_EQ(kelva::to_utf8(lone), std::nullopt);
  }
}

TEST(Win32Os, PathsOfTheProcess) {
  const std::optional<fs::path> exe = os().executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(exe->filename(), L"win32_os_tests.exe");

  const std::optional<fs::path> cwd = os().current_directory();
  ASSERT_TRUE(cwd);
  EXPECT_TRUE(fs::equivalent(*cwd, fs::current_path()));

  const std::optional<fs::path> temp = os().temp_directory();
  ASSERT_TRUE(temp);
  EXPECT_TRUE(fs::is_directory(*temp));
}

TEST(Win32Os, EnvironmentComesBackAsUtf8) {
  set_env(L"KELVA_TEST_VALUE", L"путь C:\\Данные");
  EXPECT_EQ(os().environment("KELVA_TEST_VALUE"), "путь C:\\Данные");
  // Names are case-insensitive on Windows.
  EXPECT_EQ(os().environment("kelva_test_value"), "путь C:\\Данные");

  set_env(L"KELVA_TEST_VALUE", L"");
  EXPECT_EQ(os().environment("KELVA_TEST_VALUE"), "");

  set_env(L"KELVA_TEST_VALUE", nullptr);
  EXPECT_EQ(os().environment("KELVA_TEST_VALUE"), std::nullopt);

  const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
  set_env(L"KELVA_TEST_VALUE", lone_surrogate);
  EXPECT_EQ(os().environment("KELVA_TEST_VALUE"), std::nullopt);
  set_env(L"KELVA_TEST_VALUE", nullptr);
}

TEST(Win32Os, FilesUnderANonAsciiFolder) {
  TempFolder folder;
  const fs::path file = folder.path() / L"журнал.log";

  EXPECT_EQ(os().read_file(file), std::nullopt);
  EXPECT_FALSE(os().is_regular_file(file));

  // Empty data only opens (and creates) the file.
  ASSERT_TRUE(os().append_file(file, ""));
  EXPECT_TRUE(os().is_regular_file(file));
  EXPECT_EQ(os().read_file(file), "");

  const std::string first("строка\r\n\0x", 16);
  ASSERT_TRUE(os().append_file(file, first));
  ASSERT_TRUE(os().append_file(file, "second\n"));
  EXPECT_EQ(os().read_file(file), first + "second\n");

  EXPECT_FALSE(os().is_regular_file(folder.path()));
  EXPECT_EQ(os().read_file(folder.path()), std::nullopt);
  EXPECT_FALSE(os().append_file(folder.path() / "missing" / "x.log", "x"));
}

TEST(Win32Os, AFileTheUserJustMadeIsTrusted) {
  TempFolder folder;
  const fs::path file = folder.path() / L"run.py";
  EXPECT_FALSE(kelva::is_trusted(os(), file));  // missing: cannot be told
  ASSERT_TRUE(os().append_file(file, ""));
  const std::optional<kelva::PathSecurity> security = os().path_security(file);
  ASSERT_TRUE(security);
  EXPECT_NE(security->owner, kelva::Owner::Other);
  EXPECT_FALSE(security->others_may_write);
  EXPECT_TRUE(kelva::is_trusted(os(), file)) << kelva::check_trust(os(), file).weak_point;
}

// A security identifier from its string form, freed with the object.
class Sid {
 public:
  explicit Sid(const wchar_t* text) { ::ConvertStringSidToSidW(text, &sid_); }
  ~Sid() { ::LocalFree(sid_); }
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

TEST(Win32Os, OnlyOwnersNoOtherUserCanActAsAreTrusted) {
  std::vector<BYTE> user(256);
  HANDLE token = nullptr;
  DWORD size = 0;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), user.size(), &size));
  ::CloseHandle(token);
  const Sid administrators(L"S-1-5-32-544"), system(L"S-1-5-18"),
      installer(kelva::kInstallerServiceSid), everyone(L"S-1-1-0"), users(L"S-1-5-32-545"),
      someone_else(L"S-1-5-21-1-2-3-1001");
  const struct {
    const char* owner;
    PSID sid;
    bool trusted;
  } cases[] = {
      {"no owner in the descriptor", nullptr, false},
      {"this user", reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, true},
      {"administrators", administrators.get(), true},
      {"system", system.get(), true},
      {"installer service", installer.get(), true},
      {"everyone", everyone.get(), false},
      {"users", users.get(), false},
      {"another user", someone_else.get(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.owner);
    EXPECT_TRUE(c.sid || !c.trusted);  // the string forms above parsed
    EXPECT_EQ(kelva::trusted_owner(c.sid), c.trusted);
  }
}

TEST(Win32Os, SpawnPassesArgumentsDirectoryAndEnvironment) {
  TempFolder folder;
  // The parent's own copy, in another case, must be replaced and not doubled.
  set_env(L"kelva_dev_origins", L"old");
  set_env(L"KELVA_STAND_IN_MARK", L"унаследовано");

  const std::vector<std::string> arguments = {
      "run.py", "--backend-only",     "with space", "quote\"inside", "trailing\\", "two\\\\\"q",
      "",       "кириллица и пробел", "tab\there",  "--exit=7",
  };
  kelva::SpawnResult started = os().spawn({
      .program = stand_in(),
      .arguments = arguments,
      .working_directory = folder.path(),
      .env_name = "KELVA_DEV_ORIGINS",
      .env_value = "http://kelva.localhost,http://пример.рф",
  });
  set_env(L"kelva_dev_origins", nullptr);
  set_env(L"KELVA_STAND_IN_MARK", nullptr);
  ASSERT_TRUE(started.process) << started.error;
  EXPECT_EQ(started.error, "");
  EXPECT_GT(started.process->id(), 0);
  EXPECT_EQ(started.process->wait(), 7);

  std::string expected = "cwd=" + utf8(folder.path()) + "\n";
  for (const std::string& a : arguments) expected += "arg=" + a + "\n";
  expected += "env=http://kelva.localhost,http://пример.рф\n";
  expected += "mark=унаследовано\n";
  expected += "end\n";
  EXPECT_EQ(wait_for_report(folder.path()), expected);
}

TEST(Win32Os, TerminateEndsTheChildWithExitCodeOne) {
  TempFolder folder;
  kelva::SpawnResult started = os().spawn({.program = stand_in(),
                                           .arguments = {"run.py", "--backend-only"},
                                           .working_directory = folder.path(),
                                           .env_name = "KELVA_DEV_ORIGINS",
                                           .env_value = "x"});
  ASSERT_TRUE(started.process) << started.error;
  ASSERT_NE(wait_for_report(folder.path()), "");  // running, and waiting to be ended

  EXPECT_TRUE(started.process->terminate());
  EXPECT_EQ(started.process->wait(), 1);
  // Ended already: still a success.
  EXPECT_TRUE(started.process->terminate());
}

TEST(Win32Os, BareNameIsSearchedOnPathButNotInTheWorkingDirectory) {
  TempFolder folder;
  fs::copy_file(stand_in(), folder.path() / "python.exe");
  const kelva::SpawnRequest request{.program = "python",
                                    .arguments = {"--exit=3"},
                                    .working_directory = folder.path(),
                                    .env_name = "KELVA_DEV_ORIGINS",
                                    .env_value = "x"};

  kelva::SpawnResult missing = os().spawn(request);
  EXPECT_FALSE(missing.process);
  EXPECT_EQ(missing.error, "program not found");

  const std::wstring saved = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
  set_env(L"PATH", (stand_in().parent_path().wstring() + L";" + saved).c_str());
  kelva::SpawnResult found = os().spawn(request);
  set_env(L"PATH", saved.c_str());
  ASSERT_TRUE(found.process) << found.error;
  EXPECT_EQ(found.process->wait(), 3);
  EXPECT_NE(wait_for_report(folder.path()).find("arg=--exit=3\n"), std::string::npos);
}

TEST(Win32Os, SpawnOfAMissingProgramGivesTheSystemsMessage) {
  TempFolder folder;
  kelva::SpawnResult result = os().spawn({.program = folder.path() / "venv/Scripts/python.exe",
                                          .arguments = {"run.py"},
                                          .working_directory = folder.path(),
                                          .env_name = "KELVA_DEV_ORIGINS",
                                          .env_value = "x"});
  EXPECT_FALSE(result.process);
  EXPECT_TRUE(result.error.ends_with(" (os error 3)") || result.error.ends_with(" (os error 2)"))
      << result.error;
  EXPECT_GT(result.error.size(), std::string(" (os error 2)").size()) << result.error;
}

TEST(Win32Os, InterpreterValues) {
  EXPECT_EQ(os().interpreter_candidates(),
            (std::vector<fs::path>{"venv/Scripts/python.exe", ".venv/Scripts/python.exe"}));
  EXPECT_EQ(os().interpreter_fallback(), "python");
}

// A one-connection loopback server: answers with `reply` (or stays silent) and closes.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::optional<std::string> reply) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    int length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, reply] {
      SOCKET client = ::accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      char buffer[256];
      const int n = ::recv(client, buffer, sizeof buffer, 0);
      if (n > 0) received_.assign(buffer, n);
      if (reply) {
        ::send(client, reply->data(), static_cast<int>(reply->size()), 0);
      } else {
        while (!stop_) ::Sleep(20);  // silent until the test ends
      }
      ::closesocket(client);
    });
  }
  ~LoopbackServer() {
    stop_ = true;
    ::closesocket(listener_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::string received() {
    stop_ = true;
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  SOCKET listener_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string received_;
};

TEST(Win32Os, TcpStreamSendsAndReceives) {
  LoopbackServer server(std::string("HTTP/1.0 200 OK\r\n\r\nok"));
  auto stream = os().tcp_connect("127.0.0.1", server.port(), Millis(600));
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->send_all(kelva::kHealthRequest));
  std::string answer;
  char buffer[64];
  long n;
  while ((n = stream->receive(buffer, sizeof buffer, Millis(900))) > 0) answer.append(buffer, n);
  EXPECT_EQ(n, 0);  // the server closed
  EXPECT_EQ(answer, "HTTP/1.0 200 OK\r\n\r\nok");
  EXPECT_EQ(server.received(), kelva::kHealthRequest);
}

TEST(Win32Os, ReceiveFromASilentPeerTimesOut) {
  LoopbackServer server(std::nullopt);
  auto stream = os().tcp_connect("127.0.0.1", server.port(), Millis(600));
  ASSERT_TRUE(stream);
  char buffer[16];
  EXPECT_EQ(stream->receive(buffer, sizeof buffer, Millis(300)), -1);
}

TEST(Win32Os, ConnectToAClosedPortFails) {
  std::uint16_t port;
  { port = LoopbackServer(std::string()).port(); }  // a port that was just free
  EXPECT_FALSE(os().tcp_connect("127.0.0.1", port, Millis(600)));
  EXPECT_FALSE(os().tcp_connect("not an address", 80, Millis(600)));
}

TEST(Win32Os, HealthProbeOverWinsock) {
  struct Case {
    std::optional<std::string> reply;
    bool healthy;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{}", true},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", false},
      {std::nullopt, false},  // accepts and never answers
  };
  for (const Case& c : cases) {
    LoopbackServer server(c.reply);
    EXPECT_EQ(kelva::backend_healthy(os(), server.port()), c.healthy)
        << c.reply.value_or("(silent)");
  }
}

TEST(Win32Os, Clocks) {
  const std::int64_t now = os().utc_seconds();
  EXPECT_LE(std::abs(now - static_cast<std::int64_t>(std::time(nullptr))), 2);

  const Millis before = os().monotonic_now();
  os().sleep_for(Millis(50));
  EXPECT_GE(os().monotonic_now() - before, Millis(45));
}

// Runs the stderr probe with the given standard error handle (or none at all).
DWORD run_stderr_probe(HANDLE stderr_handle) {
  std::wstring command = L"\"" + (test_directory() / "stderr_probe.exe").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = stderr_handle;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, stderr_handle != nullptr,
                        DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
    return 9999;
  }
  ::WaitForSingleObject(info.hProcess, 20000);
  DWORD code = 9999;
  ::GetExitCodeProcess(info.hProcess, &code);
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return code;
}

TEST(Win32Os, TheBackendInheritsTheShellsStandardOutput) {
  TempFolder folder;
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, nullptr, 0));  // not inheritable as made
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  kelva::SpawnResult started = os().spawn({.program = stand_in(),
                                           .arguments = {"--say=привет", "--exit=0"},
                                           .working_directory = folder.path(),
                                           .env_name = "KELVA_DEV_ORIGINS",
                                           .env_value = "x"});
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(write_end);
  ASSERT_TRUE(started.process) << started.error;
  EXPECT_EQ(started.process->wait(), 0);
  std::string text;
  char buffer[256];
  DWORD n;
  while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  ::CloseHandle(read_end);
  EXPECT_EQ(text, "привет");
}

// A shell killed outright (a task manager's "end task") takes the backend it started along.
TEST(Win32Os, TheBackendEndsWhenTheShellIsKilled) {
  TempFolder folder;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  std::wstring line = L"\"" + (test_directory() / KELVA_SPAWN_PROBE).wstring() + L"\" \"" +
                      stand_in().wstring() + L"\" run.py";
  PROCESS_INFORMATION probe{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               folder.path().c_str(), &startup, &probe));
  ::CloseHandle(write_end);
  std::string id;
  char c;
  DWORD n;
  while (::ReadFile(read_end, &c, 1, &n, nullptr) && n == 1 && c != '\n') id += c;
  ::CloseHandle(read_end);
  ASSERT_FALSE(id.empty()) << "the probe could not start its child";
  HANDLE backend =
      ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                    static_cast<DWORD>(std::stoul(id)));
  ASSERT_TRUE(backend);
  // The thread that started it has ended; the backend runs as long as the shell does.
  EXPECT_EQ(::WaitForSingleObject(backend, 300), static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_TRUE(::TerminateProcess(probe.hProcess, 1));
  ::WaitForSingleObject(probe.hProcess, INFINITE);
  const DWORD ended = ::WaitForSingleObject(backend, 3000);
  if (ended != WAIT_OBJECT_0) ::TerminateProcess(backend, 1);
  EXPECT_EQ(ended, static_cast<DWORD>(WAIT_OBJECT_0)) << "the backend outlived the killed shell";
  ::CloseHandle(backend);
  ::CloseHandle(probe.hThread);
  ::CloseHandle(probe.hProcess);
}

TEST(Win32Os, StandardErrorIsWrittenOnlyWhenPresent) {
  EXPECT_EQ(run_stderr_probe(nullptr), 0u);

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end, write_end;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  EXPECT_EQ(run_stderr_probe(write_end), 0u);
  ::CloseHandle(write_end);
  std::string text;
  char buffer[256];
  DWORD n;
  while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  ::CloseHandle(read_end);
  EXPECT_EQ(text, "Kelva: проверка\n");
}

// A probe process started with its output on a pipe; its lines are read as they come.
class Probe {
 public:
  explicit Probe(const std::string& name) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE write_end;
    ::CreatePipe(&read_, &write_end, &inheritable, 0);
    ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring line = L"\"" + (test_directory() / "instance_probe.exe").wstring() + L"\" " +
                        std::wstring(name.begin(), name.end());
    started_ = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &info_);
    ::CloseHandle(write_end);
  }
  ~Probe() {
    if (started_) {
      ::TerminateProcess(info_.hProcess, 9);
      ::CloseHandle(info_.hThread);
      ::CloseHandle(info_.hProcess);
    }
    ::CloseHandle(read_);
  }
  std::string line() {
    std::string text;
    char c;
    DWORD n;
    while (::ReadFile(read_, &c, 1, &n, nullptr) && n == 1 && c != '\n') text += c;
    if (!text.empty() && text.back() == '\r') text.pop_back();  // text mode's line end
    return text;
  }
  DWORD exit_code() {
    DWORD code = 9999;
    if (started_ && ::WaitForSingleObject(info_.hProcess, 20000) == WAIT_OBJECT_0) {
      ::GetExitCodeProcess(info_.hProcess, &code);
    }
    return code;
  }

 private:
  HANDLE read_ = nullptr;
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// Two real processes: the first claims the session's instance, the later one finds it, asks
// it to show its window and ends; started at once, exactly one of them is first.
TEST(Win32Os, ALaterStartFindsTheFirstAndAsksItToShow) {
  const std::string name = "kelva-test-" + std::to_string(::GetCurrentProcessId());
  {
    Probe first(name);
    ASSERT_EQ(first.line(), "first");
    Probe later(name);
    EXPECT_EQ(later.line(), "later 1");
    EXPECT_EQ(later.exit_code(), 0u);
    EXPECT_EQ(first.line(), "shown");
    EXPECT_EQ(first.exit_code(), 0u);
  }
  // Started together: one first, one later, whichever order the system gives them.
  const std::string together = name + "-together";
  Probe a(together), b(together);
  std::vector<std::string> lines = {a.line(), b.line()};
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "later 1"}));
  // And this process, a start of another program name, is first of its own.
  kelva::InstanceResult own = os().claim_instance(name + "-own", [] {});
  EXPECT_TRUE(own.claim);
  EXPECT_EQ(own.unchecked, "");
}

// A child's end is seen without waiting for it, with its exit code.
TEST(Win32Os, AnEndedChildIsSeenWithoutWaiting) {
  TempFolder folder;
  kelva::SpawnResult started = os().spawn({.program = stand_in(),
                                           .arguments = {"--exit=3"},
                                           .working_directory = folder.path(),
                                           .env_name = "KELVA_DEV_ORIGINS",
                                           .env_value = "x"});
  ASSERT_TRUE(started.process) << started.error;
  std::optional<kelva::ProcessExit> ended;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = started.process->poll_exit();
    if (!ended) ::Sleep(25);
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->code, 3);
  EXPECT_EQ(started.process->wait(), 3);
}

}  // namespace

namespace {

// A security descriptor from its SDDL text, freed with the object.
class Descriptor {
 public:
  explicit Descriptor(const std::wstring& sddl) {
    ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_,
                                                           nullptr);
  }
  ~Descriptor() { ::LocalFree(sd_); }
  PSECURITY_DESCRIPTOR get() const { return sd_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
};

}  // namespace

// The rights as a terminal server hands them out: the drive's root lets every user add
// folders, and a folder made there inherits Modify for all authenticated users.
TEST(Win32Os, TheDaclDecidesWhoElseMayChangeAFileOrFolder) {
  const std::wstring me = L"S-1-5-21-7-8-9-1001";
  const Sid me_sid(me.c_str());
  const struct {
    const char* name;
    std::wstring sddl;
    bool folder;
    kelva::Owner owner;
    bool others;
  } cases[] = {
      {"the user's own file", L"O:" + me + L"D:P(A;;FA;;;" + me + L")(A;;FA;;;SY)(A;;FA;;;BA)",
       false, kelva::Owner::Me, false},
      {"installed by the administrators, read by users",
       L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", false, kelva::Owner::Administrator,
       false},
      {"modify for authenticated users",
       L"O:" + me + L"D:(A;;FA;;;" + me + L")(A;ID;0x1301bf;;;AU)", false, kelva::Owner::Me, true},
      {"a folder under C:\\ with inherited modify",
       L"O:" + me + L"D:(A;ID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)", true, kelva::Owner::Me, true},
      {"the drive's root: users may only add folders",
       L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;;0x4;;;AU)"
       L"(A;OICIIO;SDGXGWGR;;;AU)",
       true, kelva::Owner::Administrator, false},
      {"write for everyone", L"O:BAD:(A;;FW;;;WD)", false, kelva::Owner::Administrator, true},
      {"delete children of a folder", L"O:BAD:(A;;0x40;;;BU)", true, kelva::Owner::Administrator,
       true},
      {"change of the DACL", L"O:BAD:(A;;WD;;;BU)", false, kelva::Owner::Administrator, true},
      {"inherit-only rights do not apply to the folder", L"O:BAD:(A;OICIIO;FA;;;BU)", true,
       kelva::Owner::Administrator, false},
      {"owner rights follow a trusted owner", L"O:" + me + L"D:(A;;FA;;;OW)", false,
       kelva::Owner::Me, false},
      {"owned by another user", L"O:S-1-5-21-7-8-9-1002D:(A;;FA;;;SY)", false, kelva::Owner::Other,
       false},
      {"owner rights follow another owner", L"O:S-1-5-21-7-8-9-1002D:(A;;FA;;;OW)", false,
       kelva::Owner::Other, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Descriptor descriptor(c.sddl);
    ASSERT_TRUE(descriptor.get());
    const kelva::PathSecurity security =
        kelva::judge_security(descriptor.get(), c.folder, me_sid.get());
    EXPECT_EQ(security.owner, c.owner);
    EXPECT_EQ(security.others_may_write, c.others);
  }

  // No DACL at all lets everyone do everything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_TRUE(kelva::judge_security(&open, false, me_sid.get()).others_may_write);
}

TEST(Win32Os, TheListenerTableTellsWhoseProgramHoldsThePort) {
  // Room for three rows after each count.
  std::vector<BYTE> memory4(sizeof(MIB_TCPTABLE_OWNER_PID) + 3 * sizeof(MIB_TCPROW_OWNER_PID));
  std::vector<BYTE> memory6(sizeof(MIB_TCP6TABLE_OWNER_PID) + 3 * sizeof(MIB_TCP6ROW_OWNER_PID));
  auto* v4 = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(memory4.data());
  auto* v6 = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(memory6.data());
  struct Row {
    const char* address;  // IPv4 or IPv6 text
    std::uint16_t port;
    DWORD pid;
  };
  const std::map<DWORD, kelva::ListenerOwner> owners = {
      {10, kelva::ListenerOwner::Me},
      {20, kelva::ListenerOwner::Other},
      {30, kelva::ListenerOwner::System},
      {40, kelva::ListenerOwner::Unknown},
  };
  const auto owner_of = [&owners](DWORD pid) { return owners.at(pid); };
  const struct {
    const char* name;
    std::vector<Row> rows;
    kelva::ListenerOwner expected;
  } cases[] = {
      {"nothing listens", {}, kelva::ListenerOwner::Nobody},
      {"ours on the loopback", {{"127.0.0.1", 8000, 10}}, kelva::ListenerOwner::Me},
      {"another user's on all addresses", {{"0.0.0.0", 8000, 20}}, kelva::ListenerOwner::Other},
      {"another port or address is no matter",
       {{"127.0.0.1", 8001, 20},
        {"10.0.0.5", 8000, 20},
        {"::1", 8000, 20},
        {"127.0.0.1", 8000, 10}},
       kelva::ListenerOwner::Me},
      {"a stranger beside ours",
       {{"127.0.0.1", 8000, 10}, {"0.0.0.0", 8000, 20}},
       kelva::ListenerOwner::Other},
      {"a stranger's dual-stack socket",
       {{"127.0.0.1", 8000, 10}, {"::", 8000, 20}},
       kelva::ListenerOwner::Other},
      {"a stranger on the mapped loopback",
       {{"::ffff:127.0.0.1", 8000, 20}},
       kelva::ListenerOwner::Other},
      {"the system's", {{"127.0.0.1", 8000, 30}}, kelva::ListenerOwner::System},
      {"one whose token cannot be read", {{"127.0.0.1", 8000, 40}}, kelva::ListenerOwner::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    v4->dwNumEntries = v6->dwNumEntries = 0;
    for (const Row& r : c.rows) {
      if (std::string_view(r.address).find(':') == std::string_view::npos) {
        MIB_TCPROW_OWNER_PID& row = v4->table[v4->dwNumEntries++];
        row = {};
        row.dwState = MIB_TCP_STATE_LISTEN;
        ASSERT_EQ(::inet_pton(AF_INET, r.address, &row.dwLocalAddr), 1);
        row.dwLocalPort = htons(r.port);
        row.dwOwningPid = r.pid;
      } else {
        MIB_TCP6ROW_OWNER_PID& row = v6->table[v6->dwNumEntries++];
        row = {};
        row.dwState = MIB_TCP_STATE_LISTEN;
        ASSERT_EQ(::inet_pton(AF_INET6, r.address, row.ucLocalAddr), 1);
        row.dwLocalPort = htons(r.port);
        row.dwOwningPid = r.pid;
      }
    }
    EXPECT_EQ(kelva::judge_listeners(kelva::loopback_listeners(v4, v6, 8000), owner_of),
              c.expected);
  }
  EXPECT_EQ(kelva::loopback_listeners(nullptr, nullptr, 8000), std::vector<DWORD>{});

  // And the system's own table: a listener of this process is found, and is ours where the
  // system names the process (Wine names none, and the owner cannot be told).
  WSADATA wsa;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof address;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), len), 0);
  ASSERT_EQ(::listen(s, 1), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len), 0);
  const kelva::ListenerOwner owner = os().listener_owner(ntohs(address.sin_port));
  EXPECT_TRUE(owner == kelva::ListenerOwner::Me || owner == kelva::ListenerOwner::Unknown);
  ::closesocket(s);
  EXPECT_EQ(os().listener_owner(ntohs(address.sin_port)), kelva::ListenerOwner::Nobody);
  ::WSACleanup();
}

TEST(Win32Os, TheLogInTheStateFolderIsTheUsersAlone) {
  const std::optional<fs::path> state = os().state_directory();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->filename(), L"Kelva");
  EXPECT_TRUE(fs::is_directory(*state));
  TempFolder folder;
  const fs::path log = folder.path() / L"kelva-client.log";
  ASSERT_TRUE(os().append_private_file(log, "a\n"));
  ASSERT_TRUE(os().append_private_file(log, "b\n"));
  EXPECT_EQ(os().read_file(log), "a\nb\n");
  EXPECT_FALSE(os().append_private_file(folder.path(), "x"));  // a folder is no log
}
