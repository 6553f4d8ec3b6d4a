// Test doubles for the core: an Os that forwards to the real one except where a test says
// otherwise, a host that records what the core asks of it, a loopback TCP server with
// scripted behaviour, and scratch directories.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/launch.h"
#include "core/shell.h"

namespace kelva::test {

namespace fs = std::filesystem;

// A fresh directory under the temporary directory, removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }
  // Writes a file (creating parent directories) and returns its path.
  fs::path write(const fs::path& relative, std::string_view content) const;

 private:
  fs::path path_;
};

std::string read_text(const fs::path& path);

class TestOs : public Os {
 public:
  Os& real = system_os();
  std::optional<fs::path> exe = real.executable_path();
  std::optional<fs::path> cwd = real.current_directory();
  std::optional<fs::path> temp = real.temp_directory();
  std::map<std::string, std::optional<std::string>> env;  // overrides; nullopt = unset
  std::optional<std::int64_t> fixed_utc;
  std::vector<fs::path> unwritable;  // appends to files in these directories fail
  std::optional<std::string> fallback;
  std::mutex stderr_lock;
  std::string stderr_text;

  std::optional<fs::path> executable_path() override { return exe; }
  std::optional<fs::path> current_directory() override { return cwd; }
  std::optional<fs::path> temp_directory() override { return temp; }
  std::optional<std::string> environment(const std::string& name) override;
  bool is_regular_file(const fs::path& p) override { return real.is_regular_file(p); }
  std::vector<fs::path> foreign;  // files and folders that count as another user's
  std::optional<fs::path> resolve_path(const fs::path& p) override { return real.resolve_path(p); }
  std::optional<PathSecurity> path_security(const fs::path& p) override {
    if (std::find(foreign.begin(), foreign.end(), p) != foreign.end()) {
      return PathSecurity{Owner::Other, false, false};
    }
    return real.path_security(p);
  }
  std::function<ListenerOwner(std::uint16_t)> listener;  // overrides who holds a port
  ListenerOwner listener_owner(std::uint16_t port) override {
    return listener ? listener(port) : real.listener_owner(port);
  }
  bool append_private_file(const fs::path& p, std::string_view data) override;
  std::optional<fs::path> state_dir;  // the per-user state folder; none when unset
  std::optional<fs::path> state_directory() override { return state_dir; }
  std::optional<std::string> read_file(const fs::path& p) override { return real.read_file(p); }
  bool append_file(const fs::path& p, std::string_view data) override;
  bool replace_file(const fs::path& p, std::string_view data) override {
    return real.replace_file(p, data);
  }
  SpawnResult spawn(const SpawnRequest& r) override { return real.spawn(r); }
  std::vector<fs::path> interpreter_candidates() override { return real.interpreter_candidates(); }
  std::string interpreter_fallback() override {
    return fallback ? *fallback : real.interpreter_fallback();
  }
  std::unique_ptr<TcpStream> tcp_connect(const std::string& ip, std::uint16_t port,
                                         Millis timeout) override {
    return real.tcp_connect(ip, port, timeout);
  }
  std::int64_t utc_seconds() override { return fixed_utc ? *fixed_utc : real.utc_seconds(); }
  std::optional<Millis> fixed_monotonic;
  Millis monotonic_now() override {
    return fixed_monotonic ? *fixed_monotonic : real.monotonic_now();
  }
  void sleep_for(Millis d) override { real.sleep_for(d); }
  void write_stderr(std::string_view text) override;
  InstanceResult claim_instance(const std::string& name, std::function<void()> on_show) override {
    return real.claim_instance(name, std::move(on_show));
  }
  std::vector<std::string> opened_in_browser;
  bool open_in_browser(const std::string& address) override {
    opened_in_browser.push_back(address);
    return true;
  }
};

// Records windows and show requests; app origins as on Linux.
class FakeHost : public Host {
 public:
  std::optional<std::string> create_error;  // create_window fails with this
  std::vector<WindowSpec> created;
  std::map<std::string, CommandHandler> commands;
  std::function<void()> setup, exit;
  std::function<void(const std::string&)> page_loaded, close_requested;
  // Called on the showing thread, before the show is recorded.
  std::function<void()> on_show;

  void add_command(std::string name, CommandHandler h) override { commands[name] = h; }
  void on_setup(std::function<void()> hook) override { setup = hook; }
  void on_page_loaded(std::function<void(const std::string&)> l) override { page_loaded = l; }
  void on_close_requested(std::function<void(const std::string&)> l) override {
    close_requested = l;
  }
  std::function<void(const std::string&, WebProcessEnd)> web_process_ended;
  void on_web_process_ended(std::function<void(const std::string&, WebProcessEnd)> l) override {
    web_process_ended = l;
  }
  std::vector<std::string> reloaded;
  void reload_window(const std::string& label) override { reloaded.push_back(label); }
  void on_exit(std::function<void()> cb) override { exit = cb; }
  std::function<void(const std::string&)> log, open_in_browser;
  void on_log(std::function<void(const std::string&)> sink) override { log = sink; }
  void on_open_in_browser(std::function<void(const std::string&)> opener) override {
    open_in_browser = opener;
  }
  std::optional<std::string> run() override { return std::nullopt; }
  std::optional<std::string> create_window(const WindowSpec& spec) override;
  void show_window(const std::string& label) override;
  std::vector<std::string> app_origins() const override { return {"kelva://localhost"}; }
  std::vector<std::string> attention;  // labels, in the order asked
  void request_attention(const std::string& label) override { attention.push_back(label); }
  std::vector<ScreenRect> areas;  // the screens' work areas
  std::vector<ScreenRect> work_areas() override { return areas; }

  // Waits until a window was shown; false after the time-out.
  bool wait_shown(Millis timeout);
  std::vector<std::string> shown();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> shown_;
};

// Everything a core test needs, with the executable (and so the log) in a scratch folder.
struct ShellFixture {
  TempDir exe_dir;
  TestOs os;
  FakeHost host;
  Log log{os};
  AppState state;
  Shell shell{os, host, log, state};
  // The supervisor keeps watching the backend until the shell ends, so the fixture ends it
  // and waits for it rather than leave it running over a fixture that is gone.
  std::thread supervisor;

  ShellFixture() {
    os.exe = exe_dir.path() / "kelva";
#ifdef _WIN32
    // Wine names no process in its listener table; what listens in these tests is the test's
    // own. The table itself is judged in Win32Os.TheListenerTable….
    os.listener = [](std::uint16_t) { return ListenerOwner::Me; };
#endif
    shell.start_supervisor = [this](std::function<void()> work) {
      supervisor = std::thread(std::move(work));
    };
  }
  ~ShellFixture() {
    stop_backend(state);
    if (supervisor.joinable()) supervisor.join();
  }
  // The messages logged so far, without their time stamps.
  std::vector<std::string> logged();
};

// A connected socket of the loopback server (a SOCKET on Windows, a descriptor elsewhere).
#ifdef _WIN32
using Socket = std::uintptr_t;
#else
using Socket = int;
#endif

// Sends all of the bytes; false when the connection failed.
bool send_bytes(Socket s, std::string_view bytes);

// A TCP server on 127.0.0.1 and a free port; each accepted connection is handed to the
// behaviour on its own thread. The behaviour should return when `stopping` turns true.
class LoopbackServer {
 public:
  using Behaviour = std::function<void(Socket s, const std::atomic<bool>& stopping)>;
  explicit LoopbackServer(Behaviour behaviour);
  ~LoopbackServer();
  std::uint16_t port() const { return port_; }
  // The bytes of the first request received.
  std::string first_request();

 private:
  Socket listener_;
  std::uint16_t port_ = 0;
  Behaviour behaviour_;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::mutex lock_;
  std::string first_request_;
  bool have_request_ = false;
};

// Behaviours: answer with these bytes and close; write nothing.
LoopbackServer::Behaviour answer(std::string bytes, bool keep_open = false);

// A port with nothing listening (bound once, then released).
std::uint16_t unused_port();

}  // namespace kelva::test
