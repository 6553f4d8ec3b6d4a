// Os on Linux (POSIX + /proc).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "os/os.h"

// Implements the shell's system services with direct system calls, turning failures into empty
// results, false or an error text. Starting a backend takes the longest path: the request is
// handed to one permanent thread, which forks and waits on a pipe to learn whether the exec
// worked, and the caller blocks until the answer is back. Child and stream objects then wrap the
// raw process id and socket. Calls that a signal may interrupt are repeated on EINTR. The first
// request for the service object also makes the whole process ignore SIGPIPE.
extern char** environ;

namespace kelva {
namespace {

// For example, ENOENT (2) gives "No such file or directory (os error 2)". Pass a saved errno if
// other calls come between the failure and this one.
std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  bool terminate() override {
    // Once reaped, the process id may be given to an unrelated process, so it must not be
    // signalled any more.
    if (reaped_) return true;
    // An ended but unreaped child still accepts the signal; ESRCH means it is gone.
    return ::kill(pid_, SIGKILL) == 0 || errno == ESRCH;
  }

  std::optional<int> wait() override {
    if (reaped_) return exit_code_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return std::nullopt;
    note_reaped(status);
    return exit_code_;
  }

  std::optional<ProcessExit> poll_exit() override {
    if (reaped_) return exit_;
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return std::nullopt;
    note_reaped(status);
    return exit_;
  }

  long long id() const override { return pid_; }

 private:
  void note_reaped(int status) {
    reaped_ = true;
    if (WIFEXITED(status)) {
      exit_ = {.code = WEXITSTATUS(status), .signal = 0};
      exit_code_ = exit_.code;
    } else {
      exit_ = {.code = 128 + WTERMSIG(status), .signal = WTERMSIG(status)};
      exit_code_ = exit_.code;
    }
  }

  pid_t pid_;
  bool reaped_ = false;
  int exit_code_ = 0;
  ProcessExit exit_;
};

// Owns the descriptor from construction on and closes it exactly once; nothing else may close it.
class PosixStream final : public TcpStream {
 public:
  explicit PosixStream(int fd) : fd_(fd) {}
  ~PosixStream() override { ::close(fd_); }

  bool send_all(std::string_view data) override {
    while (!data.empty()) {
      // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a SIGPIPE.
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  long receive(char* buffer, std::size_t size, Millis timeout) override {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // Zero from poll is a time-out. It becomes -1 because 0 is reserved for a peer that closed the
    // connection.
    if (ready <= 0) return -1;
    ssize_t n;
    do {
      n = ::recv(fd_, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
  }

 private:
  int fd_;
};

// The program a bare name stands for, searched on PATH as execvp would; nothing when no
// directory holds it.
std::optional<std::string> search_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";
  // The "<=" lets a trailing colon count as a last, empty entry: for "/a:" start reaches 3, the
  // size, and yields one more directory; then start becomes 4 and the loop ends.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry in PATH stands for the current directory.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    // Directories usually carry the execute bit too, so access alone would accept a directory with
    // the wanted name.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// Starts the backend with the kernel's parent-death signal set, so that it is killed when the
// shell dies without stopping it (SIGKILL, a crash). Runs on the spawn thread (below).
SpawnResult fork_backend(const SpawnRequest& request) {
  SpawnResult result;
  std::string program = request.program.string();
  // A program given with a slash skips the search. The child calls execve after chdir, so a
  // relative one is resolved against the requested working directory.
  if (program.find('/') == std::string::npos) {
    std::optional<std::string> found = search_path(program);
    if (!found) {
      result.error = "program not found";
      return result;
    }
    program = *found;
  }

  // Everything the child needs is built before the fork: between fork and exec it may only
  // make system calls.
  std::vector<std::string> args{request.program.string()};
  // The first argument stays the name as requested, not the path found by the search.
  args.insert(args.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv;
  // argv only borrows the strings' buffers, so args must not change or go away before the fork.
  // The same holds for envp and env_strings below.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The "=" is part of the comparison, so setting FOO replaces "FOO=1" but keeps "FOOBAR=1".
  const std::string prefix = request.env_name + "=";
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env_strings.emplace_back(*e);
  }
  env_strings.push_back(prefix + request.env_value);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string directory = request.working_directory.string();

  // The child reports a failed chdir or exec through this pipe; a successful exec closes it.
  int report[2];
  // Close-on-exec is what signals success: the exec closes the child's write end and the parent
  // reads end of file.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    result.error = os_error_text(errno);
    return result;
  }
  // Taken before the fork so that the child can compare it with its current parent.
  const pid_t shell = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The shell may have died before the line above took effect.
    if (::getppid() != shell) ::_exit(127);
    // The signal mask survives both fork and exec, so without this the backend would inherit
    // whatever this thread blocks.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // we ignore it; the backend starts with the default
    // An empty directory means staying in the shell's own. If chdir fails, exec is skipped and
    // errno still tells why.
    if (directory.empty() || ::chdir(directory.c_str()) == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
    }
    const int error = errno;
    while (::write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  // Saved first, since close may overwrite errno. The parent must also close its write end before
  // reading, or the read would never see end of file.
  const int fork_error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    result.error = os_error_text(fork_error);
    return result;
  }
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // A whole int means the child failed before or in exec; end of file gives n = 0 and counts as
  // started.
  if (n == static_cast<ssize_t>(sizeof error)) {
    // The failed child is on its way to _exit; it is reaped here because no PosixChild will be
    // made for it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    result.error = os_error_text(error);
    return result;
  }
  result.process = std::make_unique<PosixChild>(pid);
  return result;
}

// The kernel sends the parent-death signal when the *thread* that forked ends, not the
// process; the supervisor thread ends soon after the start. So backends are forked from
// this thread, which lives as long as the process.
class SpawnThread {
 public:
  SpawnThread() {
    std::thread([this] { serve(); }).detach();
  }

  // Blocks until the work has run on the thread, so the work may refer to the caller's variables.
  // Calls from several threads run one after another, in queue order.
  SpawnResult run(std::function<SpawnResult()> work) {
    std::packaged_task<SpawnResult()> task(std::move(work));
    // Must be taken before the task is moved into the queue.
    std::future<SpawnResult> done = task.get_future();
    {
      std::lock_guard lock(lock_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  void serve() {
    while (true) {
      std::packaged_task<SpawnResult()> task;
      {
        std::unique_lock lock(lock_);
        // The condition also covers a task queued before the thread began to wait, and spurious
        // wake-ups.
        wake_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Runs without the lock, so other threads can queue work during a fork.
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<SpawnResult()>> tasks_;
};

SpawnThread& spawn_thread() {
  static SpawnThread* thread = new SpawnThread;  // never ends, never destroyed
  return *thread;
}

// Writes all of the data (continuing after partial or interrupted writes), then closes.
bool write_and_close(int fd, std::string_view data) {
  bool ok = true;
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

// The owners of the listening sockets on `port` in a /proc/net/tcp (or tcp6) table whose
// local address a connection to 127.0.0.1 reaches: 127.0.0.1 itself or the wildcard (for
// IPv6 the wildcard or the mapped 127.0.0.1). The kernel prints each 32-bit word of an
// address as a number in host order, the port as a number.
void listener_uids(const std::string& table, std::uint16_t port, bool v6,
                   std::vector<uid_t>& owners) {
  std::uint32_t loopback_words[4] = {0, 0, 0, 0};
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  if (v6) {
    loopback_words[2] = htonl(0xffff);
    loopback_words[3] = loopback;
  } else {
    loopback_words[0] = loopback;
  }
  const std::size_t words = v6 ? 4 : 1;
  std::size_t start = table.find('\n');  // past the header
  while (start != std::string::npos && start + 1 < table.size()) {
    const std::size_t end = table.find('\n', start + 1);
    const std::string line =
        table.substr(start + 1, end == std::string::npos ? end : end - start - 1);
    start = end;
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && line[i] == ' ') ++i;
      const std::size_t j = line.find(' ', i);
      if (i < line.size()) fields.push_back(line.substr(i, j == std::string::npos ? j : j - i));
      i = j == std::string::npos ? line.size() : j;
    }
    // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
    if (fields.size() < 8 || fields[3] != "0A") continue;
    const std::string& local = fields[1];
    const std::size_t colon = local.find(':');
    if (colon != words * 8) continue;
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
    bool any = true, lo = true;
    for (std::size_t w = 0; w < words; ++w) {
      const auto word =
          static_cast<std::uint32_t>(std::strtoul(local.substr(w * 8, 8).c_str(), nullptr, 16));
      any = any && word == 0;
      lo = lo && word == loopback_words[w];
    }
    if (any || lo)
      owners.push_back(static_cast<uid_t>(std::strtoul(fields[7].c_str(), nullptr, 10)));
  }
}

// --- one instance per session: a lock file held with flock and a socket beside it, both in
// the user's runtime folder, which no other user may enter.

class PosixInstanceClaim final : public InstanceClaim {
 public:
  PosixInstanceClaim(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  // The claim lives for the whole process; closing the lock releases it to the next start.
  ~PosixInstanceClaim() override {
    if (listen_fd_ >= 0) ::shutdown(listen_fd_, SHUT_RDWR);
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

 private:
  int lock_fd_;
  int listen_fd_;
};

// A folder only this user (or root) owns and no one else may write to.
bool private_folder(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Serves "show" requests of later starts of the same user; runs for the whole process.
void serve_show_requests(int listen_fd, std::function<void()> on_show) {
  while (true) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool same_user =
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid();
    char buffer[16] = {};
    pollfd p{fd, POLLIN, 0};
    ssize_t n = -1;
    if (same_user && ::poll(&p, 1, 2000) == 1) n = ::recv(fd, buffer, sizeof buffer - 1, 0);
    if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)) == "show\n") {
      on_show();
      (void)::send(fd, "ok\n", 3, MSG_NOSIGNAL);
    }
    ::close(fd);
  }
}

// Asks the session's first instance to show its window; it may be a moment away from
// listening (two starts close together), so connecting is tried for a few seconds.
bool ask_first_to_show(const std::string& path) {
  const sockaddr_un address = socket_address(path);
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (true) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      bool ok = ::send(fd, "show\n", 5, MSG_NOSIGNAL) == 5;
      char buffer[4] = {};
      pollfd p{fd, POLLIN, 0};
      ok = ok && ::poll(&p, 1, 3000) == 1 && ::recv(fd, buffer, 3, 0) == 3 &&
           std::string_view(buffer, 3) == "ok\n";
      ::close(fd);
      return ok;
    }
    ::close(fd);
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec >= 5) return false;
    ::usleep(50 * 1000);
  }
}

InstanceResult posix_claim_instance(const std::string& name, std::function<void()> on_show) {
  InstanceResult result;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string dir = runtime ? runtime : "";
  const std::string lock_path = dir + "/" + name + ".lock";
  const std::string socket_path = dir + "/" + name + ".socket";
  const auto unchecked = [&result](std::string why) {
    result.claim = std::make_unique<PosixInstanceClaim>(-1, -1);
    result.unchecked = std::move(why);
    return std::move(result);
  };
  if (dir.empty() || dir.front() != '/') return unchecked("нет XDG_RUNTIME_DIR");
  if (!private_folder(dir)) return unchecked(dir + " доступна другим пользователям");
  if (socket_path.size() >= sizeof(sockaddr_un{}.sun_path))
    return unchecked("путь слишком длинный");

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return unchecked(lock_path + ": " + os_error_text(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock_fd);
    if (error != EWOULDBLOCK) return unchecked(lock_path + ": " + os_error_text(error));
    result.first_reached = ask_first_to_show(socket_path);
    return result;
  }
  // Held: a socket left by an earlier run that ended is ours to replace.
  ::unlink(socket_path.c_str());
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = socket_address(socket_path);
  if (listen_fd < 0 ||
      ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    const int error = errno;
    if (listen_fd >= 0) ::close(listen_fd);
    result.claim = std::make_unique<PosixInstanceClaim>(lock_fd, -1);
    result.unchecked = socket_path + ": " + os_error_text(error);
    return result;
  }
  std::thread(serve_show_requests, listen_fd, std::move(on_show)).detach();
  result.claim = std::make_unique<PosixInstanceClaim>(lock_fd, listen_fd);
  return result;
}

class PosixOs final : public Os {
 public:
  std::optional<std::filesystem::path> executable_path() override {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
  }

  std::optional<std::filesystem::path> current_directory() override {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    return p;
  }

  std::optional<std::filesystem::path> temp_directory() override {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    if (ec) return std::nullopt;
    return p;
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }

  bool is_regular_file(const std::filesystem::path& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path) override {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return std::nullopt;
    std::filesystem::path resolved(real);
    std::free(real);
    return resolved;
  }

  std::optional<PathSecurity> path_security(const std::filesystem::path& path) override {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    PathSecurity security;
    security.owner = st.st_uid == ::geteuid() ? Owner::Me
                     : st.st_uid == 0         ? Owner::Administrator
                                              : Owner::Other;
    security.others_may_write = !S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH));
    security.sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    return security;
  }

  ListenerOwner listener_owner(std::uint16_t port) override {
    std::vector<uid_t> owners;
    const std::optional<std::string> v4 = read_file("/proc/net/tcp");
    if (!v4) return ListenerOwner::Unknown;
    listener_uids(*v4, port, false, owners);
    // Without IPv6 there is no such file, and no IPv6 listener either.
    if (std::optional<std::string> v6 = read_file("/proc/net/tcp6")) {
      listener_uids(*v6, port, true, owners);
    }
    if (owners.empty()) return ListenerOwner::Nobody;
    const uid_t me = ::geteuid();
    bool mine = false;
    for (uid_t uid : owners) {
      if (uid != me && uid != 0) return ListenerOwner::Other;
      mine = mine || uid == me;
    }
    return mine ? ListenerOwner::Me : ListenerOwner::System;
  }

  bool append_private_file(const std::filesystem::path& path, std::string_view data) override {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      ::close(fd);
      return false;
    }
    return write_and_close(fd, data);
  }

  std::optional<std::filesystem::path> state_directory() override {
    std::filesystem::path base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
      base = state;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
      base = std::filesystem::path(home) / ".local/state";
    } else {
      return std::nullopt;
    }
    const std::filesystem::path dir = base / "kelva";
    // Folders made here are this user's alone; existing ones are judged by the caller.
    std::filesystem::path partial;
    for (const std::filesystem::path& part : dir) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    }
    return dir;
  }

  std::optional<std::string> read_file(const std::filesystem::path& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string content;
    char buffer[65536];
    // Reads until end of file without asking for the size first, so files that report size 0, as
    // those in /proc do, work too. A read error discards what was read so far.
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
  }

  bool replace_file(const std::filesystem::path& path, std::string_view data) override {
    std::filesystem::path part = path;
    part += ".new";
    const int fd =
        ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    while (ok && !data.empty()) {
      const ssize_t n = ::write(fd, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ok = false;
      if (n > 0) data.remove_prefix(static_cast<std::size_t>(n));
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(part.c_str(), path.c_str()) == 0) return true;
    ::unlink(part.c_str());
    return false;
  }

  bool append_file(const std::filesystem::path& path, std::string_view data) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    return write_and_close(fd, data);
  }

  SpawnResult spawn(const SpawnRequest& request) override {
    // Capturing by reference is fine because run returns only after the work is done.
    return spawn_thread().run([&request] { return fork_backend(request); });
  }

  std::vector<std::filesystem::path> interpreter_candidates() override {
    return {"venv/bin/python", ".venv/bin/python"};
  }

  std::string interpreter_fallback() override { return "python3"; }

  std::unique_ptr<TcpStream> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                         Millis timeout) override {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Accepts only dotted IPv4 text; a host name such as "localhost" gives nothing.
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return nullptr;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    // Takes ownership at once, so every early return below closes the socket.
    auto stream = std::make_unique<PosixStream>(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (errno != EINPROGRESS) return nullptr;
      pollfd p{fd, POLLOUT, 0};
      const Millis deadline = monotonic_now() + timeout;
      int ready;
      do {
        // Recomputed after each interruption: with a 500 ms time-out and a signal after 200 ms,
        // poll gets the remaining 300 ms. The floor of zero matters because a negative value would
        // make poll wait forever.
        const Millis left = std::max(Millis::zero(), deadline - monotonic_now());
        ready = ::poll(&p, 1, static_cast<int>(left.count()));
      } while (ready < 0 && errno == EINTR);
      int so_error = 0;
      socklen_t len = sizeof so_error;
      // poll also returns when the attempt has failed; SO_ERROR tells the outcome, for example
      // ECONNREFUSED.
      if (ready <= 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0 ||
          so_error != 0) {
        return nullptr;
      }
    }
    // Reads wait in poll(), so the socket stays non-blocking.
    return stream;
  }

  std::int64_t utc_seconds() override {
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // tv_nsec is never negative, so half a second before 1970 is -1 s plus 500000000 ns and gives
    // -1.
    return ts.tv_sec;
  }

  Millis monotonic_now() override {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
    return Millis(static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  }

  void sleep_for(Millis duration) override { std::this_thread::sleep_for(duration); }

  InstanceResult claim_instance(const std::string& name, std::function<void()> on_show) override {
    return posix_claim_instance(name, std::move(on_show));
  }

  void write_stderr(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  bool open_in_browser(const std::string& address) override {
    // The desktop's own opener picks the browser; it is reaped on a thread of its own.
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }
};

}  // namespace

Os& system_os() {
  // A broken standard error (or any pipe) must not end the process.
  static PosixOs* os = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return new PosixOs;
  }();
  return *os;
}

}  // namespace kelva
