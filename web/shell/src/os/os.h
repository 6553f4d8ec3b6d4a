// Operating-system services the shell needs, behind one interface so that the core logic
// stays portable and can be tested with fakes. os_posix.cpp implements it for Linux;
// a Windows implementation lives beside it.
//
// Paths are std::filesystem::path; texts are UTF-8. No call throws: failures come back as
// empty optionals, false or an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

using Millis = std::chrono::milliseconds;

// How a child process ended: its exit code, or on POSIX the signal that ended it (0 when it
// exited by itself).
struct ProcessExit {
  int code = 0;
  int signal = 0;
  bool operator==(const ProcessExit&) const = default;
};

// A child process that the shell started. Destroying the object releases the handle and
// leaves the process alone.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // Ends the process unconditionally: exit code 1 on Windows (TerminateProcess), SIGKILL on
  // POSIX. A process that has already ended counts as success.
  virtual bool terminate() = 0;
  // Blocks without a time limit until the process has ended and reaps it. Returns its exit
  // code (on POSIX 128 + the signal number when a signal ended it), or nothing when the wait
  // failed.
  virtual std::optional<int> wait() = 0;
  // Without blocking: how the process ended, reaping it (no zombie is left), or nothing while
  // it runs. After it has answered once, wait() returns at once.
  virtual std::optional<ProcessExit> poll_exit() = 0;
  // The system's process id, for diagnostics and tests.
  virtual long long id() const = 0;
};

struct SpawnRequest {
  // A path to the program, or a bare name that the system's program search resolves
  // (execvp's search of PATH on POSIX, CreateProcess's search on Windows).
  std::filesystem::path program;
  // Arguments after the program name.
  std::vector<std::string> arguments;
  std::filesystem::path working_directory;
  // One variable added to (or replaced in) the shell's own environment; the rest is
  // inherited. Standard streams are inherited, nothing is redirected or detached.
  std::string env_name;
  std::string env_value;
};

struct SpawnResult {
  std::unique_ptr<ChildProcess> process;  // set when the process started
  // Otherwise why not: "program not found" when a bare name was found nowhere, else the
  // system's message followed by " (os error N)".
  std::string error;
};

// A connected TCP client socket; destroying it closes the connection.
class TcpStream {
 public:
  virtual ~TcpStream() = default;
  // Sends all of `data`, continuing after partial sends. False on any failure.
  virtual bool send_all(std::string_view data) = 0;
  // Waits at most `timeout` for data and reads up to `size` bytes of it. Returns the number
  // of bytes read (> 0), 0 when the peer closed the connection, -1 on failure or time-out.
  virtual long receive(char* buffer, std::size_t size, Millis timeout) = 0;
};

enum class Owner {
  Me,             // the user this process runs as
  Administrator,  // root; on Windows the Administrators group, the system or the installer
  Other,          // anyone else, or no owner at all
};

struct PathSecurity {
  Owner owner = Owner::Other;
  // Someone beside the owner and the administrators may change it: for a file its content,
  // for a folder which entries it holds. POSIX: the group or other write bit (never for a
  // link, whose bits mean nothing); Windows: a write right the DACL grants to anyone else.
  bool others_may_write = true;
  // A folder whose entries only their own owners may remove or rename (the sticky bit).
  bool sticky = false;
};

// Who holds a listening TCP port on the loopback.
enum class ListenerOwner {
  Nobody,   // nothing listens there
  Me,       // a process of this user
  System,   // root, or the system's own account on Windows
  Other,    // another user
  Unknown,  // it could not be told
};

// This user session's one instance, held for as long as the object lives.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

struct InstanceResult {
  // Set when this process is the session's first: it holds the claim.
  std::unique_ptr<InstanceClaim> claim;
  // Otherwise: whether the first one answered the request to show its window.
  bool first_reached = false;
  // Set when the session could not be told apart (the claim is then held all the same, so
  // the shell runs as it would alone); why, for the log.
  std::string unchecked;
};

class Os {
 public:
  virtual ~Os() = default;

  // Full path of the running executable.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  virtual std::optional<std::filesystem::path> current_directory() = 0;
  // The user's temporary directory as the system reports it.
  virtual std::optional<std::filesystem::path> temp_directory() = 0;
  // The variable's value: raw bytes on POSIX; UTF-8 on Windows, nothing when the value is
  // not valid Unicode. Nothing when unset.
  virtual std::optional<std::string> environment(const std::string& name) = 0;

  // True when the path names a regular file after following links.
  virtual bool is_regular_file(const std::filesystem::path& path) = 0;
  // The absolute path with every link resolved; nothing when it does not exist.
  virtual std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path) = 0;
  // Who owns the file or folder itself (a link is not followed) and who else may change it;
  // nothing when that cannot be read.
  virtual std::optional<PathSecurity> path_security(const std::filesystem::path& path) = 0;
  // The whole content as bytes; nothing when missing or unreadable.
  virtual std::optional<std::string> read_file(const std::filesystem::path& path) = 0;
  // Opens for appending (creating the file if missing), writes all of `data` (continuing
  // after partial or interrupted writes) and closes again. With empty data this only tests
  // that the file can be opened for appending. False on any failure.
  virtual bool append_file(const std::filesystem::path& path, std::string_view data) = 0;
  // Puts `data` in place of the file's content all at once: written beside it, then renamed
  // over it, so that a reader (or the next start after a crash) finds the old content or the
  // new, never half of it. The file is this user's alone. False on any failure.
  virtual bool replace_file(const std::filesystem::path& path, std::string_view data) = 0;

  virtual SpawnResult spawn(const SpawnRequest& request) = 0;
  // The backend's interpreter: candidate paths relative to the project root, in order of
  // preference ("venv/bin/python", ".venv/bin/python" on POSIX), and the bare name to search
  // for when none of them exists ("python3" on POSIX).
  virtual std::vector<std::filesystem::path> interpreter_candidates() = 0;
  virtual std::string interpreter_fallback() = 0;

  // Who holds 127.0.0.1:port (or the wildcard address on it) for listening.
  virtual ListenerOwner listener_owner(std::uint16_t port) = 0;
  // Like append_file, for a file only this user may own: a link is not followed, the file
  // is created readable by this user alone, and one owned by anyone else is refused.
  virtual bool append_private_file(const std::filesystem::path& path, std::string_view data) = 0;
  // The per-user folder for what the shell keeps ($XDG_STATE_HOME/kelva, %LOCALAPPDATA%\Kelva),
  // created for this user alone when missing; nothing when there is none.
  virtual std::optional<std::filesystem::path> state_directory() = 0;

  // Connects to an IPv4 address ("127.0.0.1"), giving up after `timeout`; nothing on failure.
  virtual std::unique_ptr<TcpStream> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                                 Millis timeout) = 0;

  // Whole seconds since 1970-01-01 00:00:00 UTC (negative before it), fraction dropped.
  virtual std::int64_t utc_seconds() = 0;
  // A monotonic clock with an arbitrary start.
  virtual Millis monotonic_now() = 0;
  virtual void sleep_for(Millis duration) = 0;

  // Claims the one instance of this user's session. When free, the claim is held and
  // `on_show` runs, on a thread of its own, each time a later start asks for the window. When
  // another process of the same user holds it, asks that one to show its window (waiting a
  // few seconds at most for it to listen) and returns no claim. Other users' sessions are
  // apart: Linux a lock and a socket in $XDG_RUNTIME_DIR, Windows a mutex in Local\ and a
  // message window.
  virtual InstanceResult claim_instance(const std::string& name, std::function<void()> on_show) = 0;

  // Writes to the standard error stream; ignores a missing or broken stream.
  virtual void write_stderr(std::string_view text) = 0;
  // Hands an http or https address to the user's browser (xdg-open on POSIX, the shell's
  // "open" verb on Windows) without waiting for it. False when it could not be handed over.
  virtual bool open_in_browser(const std::string& address) = 0;
};

// The platform's implementation (os_posix.cpp or os_win32.cpp); lives for the whole process.
Os& system_os();

}  // namespace kelva
