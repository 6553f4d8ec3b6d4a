/*
 * Implements the test doubles: scratch folders, an Os that overrides selected answers, a host that
 * records shows, and a small TCP server. LoopbackServer accepts on one thread and serves each
 * connection on another, and its destructor stops and joins them all. FakeHost can be called from
 * a supervisor thread while the test waits, so its list of shows is guarded by a lock. Socket
 * differences between the platforms are kept in the helpers at the top.
 */
#include "support.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <fstream>
#include <random>
#include <sstream>

namespace kelva::test {
namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using socklen_t = int;
// Winsock has no such flag. On POSIX it keeps a send to a closed connection from ending the test
// program with SIGPIPE.
constexpr int MSG_NOSIGNAL = 0;
void start_sockets() {
  // A static local is initialised once, even with several threads, so this may be called before
  // every socket.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM, 0); }
Socket accept_connection(Socket listener) { return ::accept(listener, nullptr, nullptr); }
// Above zero means readable, zero a time-out, below zero a failure.
int wait_readable(Socket s, int ms) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  return ::WSAPoll(&p, 1, ms);
}
void close_socket(Socket s) { ::closesocket(s); }
#else
void start_sockets() {}
// Close-on-exec, because a backend spawned during a test would otherwise inherit the socket and
// keep the port taken.
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
Socket accept_connection(Socket listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
int wait_readable(Socket s, int ms) {
  pollfd p{s, POLLIN, 0};
  return ::poll(&p, 1, ms);
}
void close_socket(Socket s) { ::close(s); }
#endif

}  // namespace

TempDir::TempDir() {
  std::random_device device;
  path_ = fs::temp_directory_path() / ("kelva-test-" + std::to_string(device()));
  fs::create_directories(path_);
  // Resolves links in the temporary path, so that paths compare equal to resolved ones. The folder
  // must exist by then.
  path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const fs::path& relative, std::string_view content) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

// A file that cannot be opened reads as empty text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::string> TestOs::environment(const std::string& name) {
  // An entry holding nullopt is returned as it is and so hides the real variable. Only names
  // without an entry reach the real environment.
  if (auto it = env.find(name); it != env.end()) return it->second;
  return real.environment(name);
}

bool TestOs::append_file(const fs::path& p, std::string_view data) {
  for (const fs::path& dir : unwritable) {
    // Only the direct parent counts: files in deeper folders stay writable.
    if (p.parent_path() == dir) return false;
  }
  return real.append_file(p, data);
}

bool TestOs::append_private_file(const fs::path& p, std::string_view data) {
  for (const fs::path& dir : unwritable) {
    if (p.parent_path() == dir) return false;
  }
  return real.append_private_file(p, data);
}

void TestOs::write_stderr(std::string_view text) {
  std::lock_guard guard(stderr_lock);
  stderr_text += text;
}

std::optional<std::string> FakeHost::create_window(const WindowSpec& spec) {
  // A refused window is not added to the created list.
  if (create_error) return create_error;
  created.push_back(spec);
  return std::nullopt;
}

void FakeHost::show_window(const std::string& label) {
  // Called before the lock is taken, so the hook may call shown() without blocking itself.
  if (on_show) on_show();
  std::lock_guard guard(lock_);
  shown_.push_back(label);
  changed_.notify_all();
}

bool FakeHost::wait_shown(Millis timeout) {
  std::unique_lock guard(lock_);
  // A show that came before the wait counts as well and returns at once.
  return changed_.wait_for(guard, timeout, [this] { return !shown_.empty(); });
}

std::vector<std::string> FakeHost::shown() {
  std::lock_guard guard(lock_);
  return shown_;
}

std::vector<std::string> ShellFixture::logged() {
  std::vector<std::string> messages;
  std::istringstream lines(read_text(exe_dir.path() / "kelva-client.log"));
  for (std::string line; std::getline(lines, line);) {
    // The time stamp takes the first 20 characters: a line of 25 gives its last 5. Shorter lines
    // are kept whole.
    messages.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return messages;
}

// Port 0 lets the system pick a free one, which getsockname reads back. Listening starts before
// the thread does, so a client can connect as soon as the constructor returns.
LoopbackServer::LoopbackServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  start_sockets();
  listener_ = new_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      // The short time-out lets the loop notice stopping_ when nobody connects.
      if (wait_readable(listener_, 50) <= 0) continue;
      const Socket fd = accept_connection(listener_);
      if (fd == static_cast<Socket>(-1)) continue;
      // Only the acceptor thread adds to this list, and the destructor reads it after joining that
      // thread, so it needs no lock.
      connections_.emplace_back([this, fd] {
        // Read the request (whatever arrives within a moment) before acting.
        std::string request;
        char buffer[512];
        // Ends at the blank line after the headers, at 200 ms of silence or when the peer closes.
        while (request.find("\r\n\r\n") == std::string::npos && wait_readable(fd, 200) > 0) {
          const auto n = ::recv(fd, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        {
          std::lock_guard guard(lock_);
          // The flag, not the text, marks the first: a connection that sent nothing still counts.
          if (!have_request_) first_request_ = request, have_request_ = true;
        }
        behaviour_(fd, stopping_);
        close_socket(fd);
      });
    }
  });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // Joined first, so that no connection thread is added while the others are being joined.
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  close_socket(listener_);
}

std::string LoopbackServer::first_request() {
  std::lock_guard guard(lock_);
  return first_request_;
}

LoopbackServer::Behaviour answer(std::string bytes, bool keep_open) {
  return [bytes, keep_open](Socket s, const std::atomic<bool>& stopping) {
    send_bytes(s, bytes);
    while (keep_open && !stopping) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
}

bool send_bytes(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    // One send may take only part: of 1000 bytes with 600 accepted, the next round sends the other
    // 400.
    const auto n = ::send(s, bytes.data(), static_cast<int>(bytes.size()), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The socket is bound but does not listen, so closing it frees the port at once.
std::uint16_t unused_port() {
  start_sockets();
  const Socket fd = new_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close_socket(fd);
  return ntohs(address.sin_port);
}

}  // namespace kelva::test
