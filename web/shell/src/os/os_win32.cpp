// Os on Windows (Win32 + Winsock). Texts cross the boundary here: the core speaks UTF-8,
// the system UTF-16.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h first: windows.h would otherwise pull in the old winsock.h.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <iphlpapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "os/os.h"
#include "os/os_win32.h"

namespace kelva {

// Gives the shell its Windows services behind the Os interface: paths, files, environment, child
// processes, TCP, clocks, console output and the one-instance claim. Callers get the one Win32Os
// from system_os(); its methods lean on the helpers above it and return nullopt, false or an error
// text instead of throwing on a failed system call. The ownership checks form a second layer:
// current_user_sid() supplies the identity that judge_security(), trusted_owner() and
// process_owner() compare against. State shared between calls is small: the backend job, the
// Winsock start-up and the instance window's thread, each set up on first need and kept until the
// process ends.
BOOL(WINAPI* flash_window)(PFLASHWINFO info) = ::FlashWindowEx;

// Converts in two passes: the first call only measures, the second fills a buffer of that size.
// The explicit length keeps a terminator out of the count, so "é", one UTF-16 unit, gives a string
// of exactly 2 bytes. An unpaired surrogate gives nullopt instead of a replacement character.
std::optional<std::string> to_utf8(std::wstring_view text) {
  // The API reports failure for a length of 0, so without this an empty text would look like a
  // broken one.
  if (text.empty()) return std::string();
  const int size =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size, nullptr, nullptr);
  return out;
}

// Mirror of to_utf8(): measure, then fill. Malformed UTF-8 gives nullopt, which callers must tell
// apart from an empty string.
std::optional<std::wstring> to_utf16(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
  return out;
}

namespace {

// Lossy, for texts that only go into messages.
std::wstring widen(std::string_view text) { return to_utf16(text).value_or(L"?"); }

// The system allocates the message and it must go back through LocalFree, hence the copy first.
// The error code is passed in, not read here, so callers have to save GetLastError() before any
// other call can change it.
std::string os_error_text(DWORD error) {
  wchar_t* message = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring text = length ? std::wstring(message, length) : L"";
  if (message) ::LocalFree(message);
  // System messages end in a line break, which would split the line that the number is appended
  // to.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string utf8 = to_utf8(text).value_or("");
  // An unknown code has no message; code 12345 without a text would read "error (os error 12345)".
  if (utf8.empty()) utf8 = "error";
  return utf8 + " (os error " + std::to_string(error) + ")";
}

// Handles closed on scope exit.
struct Handle {
  // Both this value and null mean "no handle", because CreateFileW reports failure with the first
  // and OpenProcess with the second. A Handle must stay the sole owner of its value: two copies
  // would close it twice.
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
};

// One argument as the C runtime's command-line parser reads it back: quotes only when
// needed; backslashes are doubled only where a quote follows them.
void append_argument(std::wstring& line, std::wstring_view arg) {
  // An empty argument must go on to the quoting, otherwise it would vanish from the line instead
  // of arriving as "".
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  // Counts the backslashes seen but not yet written, since how many to write depends on the
  // character after them.
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Twice the pending backslashes plus one to escape the quote itself: a\"b has one pending,
      // so three are written and the result is "a\\\"b".
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      // Before any other character backslashes stand for themselves, so C:\my dir only gains the
      // surrounding quotes.
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Ordinal comparison ignoring case, as Windows treats variable names: "Path" and "PATH" are the
// same variable whatever the user's language.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "NAME=value" → NAME; entries such as "=C:=C:\dir" keep their leading "=" in the name.
std::wstring_view variable_name(std::wstring_view entry) {
  // The search starts at index 1, so for "=C:=C:\dir" it finds the sign at index 3 and yields
  // "=C:". Without any later "=" the whole entry is the name.
  return entry.substr(0, entry.find(L'=', 1));
}

// The process's own environment with one variable added or replaced, as a Unicode block
// sorted by name (case-insensitive), as the system expects it.
std::wstring environment_block(std::wstring_view name, std::wstring_view value) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    // The block is a run of null-terminated strings closed by an empty one, so each step skips the
    // text and its terminator.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring_view entry = p;
      // The old entry is dropped here and the new one added after the loop, so a variable that
      // differs only in case cannot appear twice.
      if (!same_name(variable_name(entry), name)) entries.emplace_back(entry);
    }
    ::FreeEnvironmentStringsW(block);
  }
  entries.push_back(std::wstring(name) + L"=" + std::wstring(value));
  // The same ordinal, case-blind order as same_name(); a plain wstring comparison would put all
  // upper-case names before the lower-case ones.
  std::stable_sort(
      entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        std::wstring_view x = variable_name(a), y = variable_name(b);
        return ::CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(),
                                      static_cast<int>(y.size()), TRUE) == CSTR_LESS_THAN;
      });
  // Each entry ends in a null and one more closes the block: A=1 and B=2 give "A=1\0B=2\0\0".
  std::wstring out;
  for (const std::wstring& e : entries) {
    out += e;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

// Returns an empty string on failure, which search_program() skips as a directory.
std::wstring module_directory() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off. The buffer then doubles, 260
    // to 520 and so on, until the path fits with its terminator.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path().wstring();
}

// Takes GetSystemDirectoryW or GetWindowsDirectoryW, which share this signature. When the buffer
// is too small they return the size needed, so a result of MAX_PATH or more is no valid length and
// yields an empty string.
std::wstring system_path(UINT (*get)(LPWSTR, UINT)) {
  wchar_t buffer[MAX_PATH];
  const UINT n = get(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

// The first call counts the terminator and the second does not: for "abc" size is 4 and n is 3. If
// the value grew in between, n is no longer below size and the result is empty. An unset variable
// also gives an empty string.
std::wstring environment_wide(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
  value.resize(n < size ? n : 0);
  return value;
}

// Asks for no access rights beyond attributes, so a file that the user may run but not read still
// passes. Backup semantics lets directories open too, and the attribute test then rejects them;
// the file type test rules out devices such as NUL.
bool regular_file(const std::wstring& path) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT follows links to their target.
  Handle file{::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (!file.ok()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileType(file.h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file.h, &info) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program search for a bare name: the executable's own directory, the system
// directories, then PATH, with ".exe" added when the name has no extension. Unlike
// CreateProcess's own search, the working directory is not looked at.
std::optional<std::wstring> search_program(const std::wstring& name) {
  // "python" becomes "python.exe", while a name like "tool.bat" is left as it is. Any extension
  // counts, so "python3.11" is searched for unchanged.
  std::wstring file = name;
  if (std::filesystem::path(file).extension().empty()) file += L".exe";
  std::vector<std::wstring> dirs{module_directory(), system_path(::GetSystemDirectoryW),
                                 system_path(::GetWindowsDirectoryW)};
  std::wstring path_var = environment_wide(L"PATH");
  // The condition is <= so that the last piece is handled even when it is empty. After it, start
  // is one past the size and the loop ends.
  for (std::size_t start = 0; start <= path_var.size();) {
    std::size_t end = path_var.find(L';', start);
    if (end == std::wstring::npos) end = path_var.size();
    std::wstring dir = path_var.substr(start, end - start);
    // PATH entries may be quoted, and the quotes are not part of the directory name.
    dir.erase(std::remove(dir.begin(), dir.end(), L'"'), dir.end());
    dirs.push_back(dir);
    start = end + 1;
  }
  for (const std::wstring& dir : dirs) {
    // Joining an empty directory with the file would give a relative path, which is looked up in
    // the working directory.
    if (dir.empty()) continue;
    const std::wstring candidate = (std::filesystem::path(dir) / file).wstring();
    if (regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

// The job that holds the backends this shell started. The shell holds its only handle and
// never closes it: when the shell ends, by any means, the system closes it and ends the
// processes in the job. Nothing when the job cannot be made.
HANDLE backend_job() {
  // Made once, on first use, and the result is kept even if it is null, so a failed attempt is not
  // repeated.
  static const HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (!h) return HANDLE{nullptr};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // A job without this limit would not end its processes, so it is given up instead of being
    // used half configured.
    if (!::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      ::CloseHandle(h);
      return HANDLE{nullptr};
    }
    return h;
  }();
  return job;
}

// Owns the process handle from spawn(). As long as that handle is open the system does not reuse
// the process id, so id() keeps naming this process.
class Win32Child final : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD id) : process_(process), id_(id) {}
  // Closing the handle does not end the process; that takes terminate() or the closing of the job.
  ~Win32Child() override { ::CloseHandle(process_); }

  // True means termination was requested or the process had already ended. TerminateProcess does
  // not wait for the end, so a caller that needs it must follow with wait(). The process gets exit
  // code 1.
  bool terminate() override {
    if (::TerminateProcess(process_, 1)) return true;
    // A process that has already ended refuses termination with "access denied".
    return ::GetLastError() == ERROR_ACCESS_DENIED &&
           ::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
  }

  // Blocks without limit. The exit code is read only after the wait succeeds, since a running
  // process would report STILL_ACTIVE (259) as if it were its code.
  std::optional<int> wait() override {
    if (::WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_, &code)) return std::nullopt;
    // Codes above the int range turn negative: 0xC0000005, an access violation, comes out as
    // -1073741819.
    return static_cast<int>(code);
  }

  // The handle keeps the ended process's record; nothing is left behind once it is closed.
  std::optional<ProcessExit> poll_exit() override {
    // A timeout of 0 only looks at the state. Nullopt therefore means "still running" as well as
    // "could not be asked".
    if (::WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_, &code)) return std::nullopt;
    // Windows has no exit signals, so that field is always 0 here.
    return ProcessExit{.code = static_cast<int>(code), .signal = 0};
  }

  long long id() const override { return id_; }

 private:
  HANDLE process_;
  DWORD id_;
};

// Owns the socket and closes it on destruction. It expects the socket in blocking mode, as
// tcp_connect() leaves it.
class WinsockStream final : public TcpStream {
 public:
  explicit WinsockStream(SOCKET s) : socket_(s) {}
  ~WinsockStream() override { ::closesocket(socket_); }

  bool send_all(std::string_view data) override {
    while (!data.empty()) {
      // send() takes an int length, so the data goes out in pieces of at most 1 MiB; 2.5 MiB needs
      // at least three calls. On false, part of the data may already have been sent.
      const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
      const int n = ::send(socket_, data.data(), chunk, 0);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Returns the bytes read, 0 when the peer has closed the connection, and -1 on an error. A
  // timeout is also -1, so the caller cannot tell the two apart from the result.
  long receive(char* buffer, std::size_t size, Millis timeout) override {
    // A zero SO_RCVTIMEO would mean "wait forever".
    const DWORD ms = static_cast<DWORD>(std::max<Millis::rep>(1, timeout.count()));
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    const int n =
        ::recv(socket_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
    return n < 0 ? -1 : static_cast<long>(n);
  }

 private:
  SOCKET socket_;
};

// Writes all of the data, continuing after partial writes.
bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
    if (!::WriteFile(file, data.data(), chunk, &n, nullptr) || n == 0) return false;
    data.remove_prefix(n);
  }
  return true;
}

// The system's table of listening TCP sockets with their processes, for one address family.
std::optional<std::vector<BYTE>> listener_table(ULONG family) {
  ULONG size = 0;
  std::vector<BYTE> buffer;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the two calls.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    // On the first pass size is 0, so the buffer starts at one full IPv6 table struct; later
    // passes use the size that the failed call reported. The lower bound also keeps the buffer
    // large enough to be read as the struct when there are no rows.
    buffer.resize(std::max<std::size_t>(size, sizeof(MIB_TCP6TABLE_OWNER_PID)));
    size = static_cast<ULONG>(buffer.size());
    result =
        ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR) return std::nullopt;
  return buffer;
}

// --- one instance per session: a mutex in the session's Local\ namespace and a message-only
// window the later starts find and ask to show the main window.

const UINT kShowMessage = WM_APP + 23;

// Holds the mutex open for as long as the claim lives. The mutex is never locked: its mere
// existence marks the first instance, so closing the last handle frees the name. The handle is
// null when the mutex could not be made.
class Win32InstanceClaim final : public InstanceClaim {
 public:
  explicit Win32InstanceClaim(HANDLE mutex) : mutex_(mutex) {}
  ~Win32InstanceClaim() override {
    if (mutex_) ::CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

// The first instance registers this class and later starts search for it, so both sides have to
// build the name here.
std::wstring instance_class(const std::string& name) { return widen(name) + L".instance"; }

LRESULT CALLBACK instance_window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Runs on the window's own thread, not the one that made the claim, so the callback must hand
  // over to the UI thread itself where that matters. The sender waits while the callback runs.
  if (message == kShowMessage) {
    auto* on_show =
        reinterpret_cast<std::function<void()>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (on_show) (*on_show)();
    // This answer proves that the message was understood; the default handling of an unknown
    // message would return 0.
    return 1;
  }
  return ::DefWindowProcW(window, message, w, l);
}

// Builds the message window on a thread of its own that pumps its messages for the whole
// process; returns once the window exists (or could not be made).
bool start_instance_window(const std::string& name, std::function<void()> on_show) {
  // The manual-reset event makes the caller wait, which keeps `made` and `ready` alive while the
  // thread uses them by reference. The name and the callback are the thread's own, because it
  // outlives this call.
  HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool made = false;
  std::thread([&, name, on_show = std::move(on_show)]() mutable {
    const std::wstring class_name = instance_class(name);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = instance_window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    ::RegisterClassW(&window_class);
    // Created on this thread because a window's messages arrive only at the thread that made it,
    // so the loop below has to run here too.
    HWND window = ::CreateWindowExW(0, class_name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, window_class.hInstance, nullptr);
    auto* handler = new std::function<void()>(std::move(on_show));  // lives with the window
    // Set before the message loop starts, so a request from another process finds the callback in
    // place when it is dispatched.
    if (window) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
    made = window != nullptr;
    ::SetEvent(ready);  // `made` and `ready` are not touched after this
    if (!window) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
  }).detach();
  ::WaitForSingleObject(ready, INFINITE);
  ::CloseHandle(ready);
  return made;
}

// The first instance may be a moment away from its message window (two starts close
// together), so it is looked for during a few seconds.
bool ask_first_to_show(const std::string& name) {
  // Returns true only if the first instance answered in time; a false does not prove that none is
  // running.
  const std::wstring class_name = instance_class(name);
  const ULONGLONG start = ::GetTickCount64();
  while (true) {
    // Message-only windows do not show up in an ordinary search of the top-level windows, so the
    // search has to name HWND_MESSAGE as the parent.
    if (HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr)) {
      DWORD pid = 0;
      ::GetWindowThreadProcessId(window, &pid);
      // This start came from the user, so it may hand the foreground to the first one.
      ::AllowSetForegroundWindow(pid);
      DWORD_PTR answer = 0;
      // Waits up to 3 s for the reply and gives up early on a hung process. Success takes both a
      // delivered message and the 1 that instance_window_proc() returns.
      return ::SendMessageTimeoutW(window, kShowMessage, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer) !=
                 0 &&
             answer == 1;
    }
    // With a 50 ms pause this gives about 100 looks in 5 s. A window found at the last moment can
    // add its own 3 s, so a start may wait about 8 s in total.
    if (::GetTickCount64() - start >= 5000) return false;
    ::Sleep(50);
  }
}

// Has three outcomes. A claim without `unchecked` means this is the first instance; a claim with
// `unchecked` lets the program run although something could not be set up; no claim means another
// instance exists, and `first_reached` tells whether it answered.
InstanceResult win32_claim_instance(const std::string& name, std::function<void()> on_show) {
  InstanceResult result;
  const std::wstring mutex_name = L"Local\\" + widen(name) + L".instance";
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, mutex_name.c_str());
  // Read at once and also on success, because CreateMutexW reports an existing mutex through the
  // last error while still returning a valid handle.
  const DWORD error = ::GetLastError();
  if (!mutex) {
    result.claim = std::make_unique<Win32InstanceClaim>(nullptr);
    result.unchecked = os_error_text(error);
    return result;
  }
  // The handle just opened has to be closed, or this start would itself keep the name taken after
  // the first instance ends.
  if (error == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    result.first_reached = ask_first_to_show(name);
    return result;
  }
  if (!start_instance_window(name, std::move(on_show))) {
    result.unchecked = os_error_text(::GetLastError());
  }
  // The claim is given even without a message window, since the mutex already marks this instance
  // as the first. Later starts then still give way, but cannot reach it.
  result.claim = std::make_unique<Win32InstanceClaim>(mutex);
  return result;
}

class Win32Os final : public Os {
 public:
  // Grows the buffer the same way as module_directory(), but reports failure as nullopt instead of
  // an empty path.
  std::optional<std::filesystem::path> executable_path() override {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
      const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return std::nullopt;
      if (n < path.size()) {
        path.resize(n);
        return std::filesystem::path(path);
      }
      path.resize(path.size() * 2);
    }
  }

  std::optional<std::filesystem::path> current_directory() override {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring path(size, L'\0');
    const DWORD n = ::GetCurrentDirectoryW(size, path.data());
    // The first size counts the terminator and n does not, so n >= size means that the directory
    // changed to a longer one between the calls.
    if (n == 0 || n >= size) return std::nullopt;
    path.resize(n);
    return std::filesystem::path(path);
  }

  std::optional<std::filesystem::path> temp_directory() override {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // A result above MAX_PATH is the size that would have been needed, not the length of a path in
    // the buffer.
    if (n == 0 || n > MAX_PATH) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, n));
  }

  std::optional<std::string> environment(const std::string& name) override {
    const std::optional<std::wstring> wide_name = to_utf16(name);
    // A name that is not valid UTF-8 cannot be looked up and is reported like an unset variable.
    if (!wide_name || wide_name->empty()) return std::nullopt;
    const DWORD size = ::GetEnvironmentVariableW(wide_name->c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;  // unset (an empty value reports size 1)
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(wide_name->c_str(), value.data(), size);
    if (n >= size) return std::nullopt;  // changed under us
    value.resize(n);
    // A value with unpaired surrogates has no UTF-8 form and also comes back as nullopt, so
    // nullopt does not strictly mean "unset".
    return to_utf8(value);
  }

  bool is_regular_file(const std::filesystem::path& path) override {
    return regular_file(path.wstring());
  }

  std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path) override {
    std::error_code ec;
    // canonical() needs the path to exist and follows every link in it, so a missing file gives
    // nullopt.
    std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
  }

  std::optional<PathSecurity> path_security(const std::filesystem::path& path) override {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // If the user cannot be determined, null is passed on: nothing then counts as the user's own,
    // and only administrative accounts are trusted.
    std::vector<BYTE> me = current_user_sid();
    const PathSecurity security = judge_security(descriptor, attributes & FILE_ATTRIBUTE_DIRECTORY,
                                                 me.empty() ? nullptr : me.data());
    ::LocalFree(descriptor);
    return security;
  }

  // Tells whose program would answer on this port at 127.0.0.1. The tables give the process ids,
  // process_owner() finds each one's user, and judge_listeners() merges the answers. If the IPv4
  // table or the own SID is missing, the answer is Unknown, not Nobody.
  ListenerOwner listener_owner(std::uint16_t port) override {
    const std::optional<std::vector<BYTE>> v4 = listener_table(AF_INET);
    if (!v4) return ListenerOwner::Unknown;
    // Without IPv6 there is no such table, and no IPv6 listener either.
    const std::optional<std::vector<BYTE>> v6 = listener_table(AF_INET6);
    std::vector<BYTE> me = current_user_sid();
    if (me.empty()) return ListenerOwner::Unknown;
    return judge_listeners(
        loopback_listeners(
            reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4->data()),
            v6 ? reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6->data()) : nullptr, port),
        [&me](DWORD pid) { return process_owner(pid, me.data()); });
  }

  // Appends only if the opened object is a plain file with an accepted owner. The checks use the
  // open handle and not the path, so what was checked is what gets written, even if the name is
  // changed meanwhile.
  bool append_private_file(const std::filesystem::path& path, std::string_view data) override {
    std::vector<BYTE> me = current_user_sid();
    wchar_t* me_text = nullptr;
    if (me.empty() || !::ConvertSidToStringSidW(me.data(), &me_text)) return false;
    // A new file gets a DACL of its own that lets this user alone in.
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(me_text) + L")";
    ::LocalFree(me_text);
    // These attributes take effect only when the call creates the file. An existing file keeps its
    // own DACL, which is why its owner is checked after opening.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
      return false;
    }
    // The reparse point itself is opened, never what it points at.
    Handle file{::CreateFileW(path.c_str(), FILE_APPEND_DATA | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    ::LocalFree(attributes.lpSecurityDescriptor);
    if (!file.ok()) return false;
    BY_HANDLE_FILE_INFORMATION info;
    // Needed because the open succeeds on a link as well: the flag above opens the link itself,
    // and this test then turns it away.
    if (!::GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    // `owner` points into the descriptor, so the judgement has to come before the descriptor is
    // freed.
    const bool mine = trusted_owner(owner);
    ::LocalFree(descriptor);
    return mine && write_all(file.h, data);
  }

  std::optional<std::filesystem::path> state_directory() override {
    wchar_t* local = nullptr;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) != S_OK) {
      ::CoTaskMemFree(local);
      return std::nullopt;
    }
    const std::filesystem::path dir = std::filesystem::path(local) / L"Kelva";
    ::CoTaskMemFree(local);
    // Made inside the user's own profile folder, it inherits that folder's rights.
    if (!::CreateDirectoryW(dir.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::nullopt;
    }
    return dir;
  }

  // Shares the file for reading, writing and deleting, so one that another program has open for
  // appending can still be read. An error halfway gives nullopt, never the part read so far.
  std::optional<std::string> read_file(const std::filesystem::path& path) override {
    Handle file{::CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.ok()) return std::nullopt;
    std::string content;
    char buffer[65536];
    while (true) {
      DWORD n = 0;
      if (!::ReadFile(file.h, buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
      // At the end of a file ReadFile succeeds with 0 bytes; only a false result is an error.
      if (n == 0) break;
      content.append(buffer, n);
    }
    return content;
  }

  bool append_file(const std::filesystem::path& path, std::string_view data) override {
    // FILE_APPEND_DATA alone: every write lands at the current end, even with other writers.
    Handle file{::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.ok()) return false;
    return write_all(file.h, data);
  }

  // Writes a sibling file first and then renames it over the target, so a failure while writing
  // leaves the old content in place. Both names lie in the same folder, so the move is a rename
  // within one volume.
  bool replace_file(const std::filesystem::path& path, std::string_view data) override {
    std::filesystem::path part = path;
    part += L".new";
    bool ok = false;
    {
      // Share mode 0 keeps a second writer out: its open fails and it returns false without
      // touching this part file. CREATE_ALWAYS overwrites one left behind by an interrupted run.
      Handle file{::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
      if (!file.ok()) return false;
      ok = true;
      while (ok && !data.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
        ok = ::WriteFile(file.h, data.data(), chunk, &n, nullptr) && n > 0;
        if (ok) data.remove_prefix(n);
      }
      // Pushes the content to the disk before the rename gives it the real name. The scope ends
      // next, since the file cannot be renamed while this unshared handle is open.
      ok = ok && ::FlushFileBuffers(file.h);
    }
    if (ok && ::MoveFileExW(part.c_str(), path.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    ::DeleteFileW(part.c_str());
    return false;
  }

  // Works in a fixed order: find the program, build the command line and environment, choose the
  // handles, create the process suspended, put it in the job, then let it run. On failure
  // `process` stays empty and `error` holds the reason.
  SpawnResult spawn(const SpawnRequest& request) override {
    SpawnResult result;
    const std::wstring program = std::filesystem::path(request.program).make_preferred().wstring();
    std::wstring application = program;
    // Only a bare name such as "python" is searched for. Anything with a folder or drive is used
    // as given, and a relative one is resolved against the shell's working directory, not the
    // child's.
    if (!request.program.has_parent_path() && !request.program.has_root_name()) {
      std::optional<std::wstring> found = search_program(program);
      if (!found) {
        result.error = "program not found";
        return result;
      }
      application = *found;
    }

    // The program name is quoted without append_argument(), because a Windows path cannot contain
    // a quote. The child sees the name as requested, while `application` decides what actually
    // runs.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& arg : request.arguments) {
      line += L' ';
      append_argument(line, widen(arg));
    }
    std::wstring environment = environment_block(widen(request.env_name), widen(request.env_value));
    const std::wstring directory = request.working_directory.wstring();

    // The shell's standard handles, those it has, go to the backend and no other handle does.
    std::vector<HANDLE> inherited;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // Handles named in an inherit list must also be marked inheritable, which the loop does for
    // each one found.
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
      const HANDLE h = ::GetStdHandle(which);
      if (h == nullptr || h == INVALID_HANDLE_VALUE) continue;
      ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      // Output and error often share one handle, and the list may name it only once.
      if (std::find(inherited.begin(), inherited.end(), h) == inherited.end())
        inherited.push_back(h);
    }
    std::vector<char> attributes;
    if (!inherited.empty()) {
      startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
      startup.StartupInfo.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
      startup.StartupInfo.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
      startup.StartupInfo.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
      // The first call is expected to fail; it only reports how many bytes the list needs.
      SIZE_T size = 0;
      ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      attributes.resize(size);
      auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
      if (::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
          ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                      inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
      }
    }
    PROCESS_INFORMATION info{};
    // Beyond the block's encoding, the child is only held back until it is in the shell's job
    // (below): neither hidden nor detached, and a console interpreter gets a console of its own.
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                        (startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // Inheritance is switched on only together with the list, since without one the child would
    // receive every inheritable handle of the shell. CreateProcessW may write into the command
    // line, so it gets the string's own buffer.
    const BOOL created = ::CreateProcessW(
        application.c_str(), line.data(), nullptr, nullptr, startup.lpAttributeList != nullptr,
        flags, environment.data(), directory.empty() ? nullptr : directory.c_str(),
        &startup.StartupInfo, &info);
    // Saved before the clean-up on the next line, which could replace the error.
    const DWORD error = ::GetLastError();
    if (startup.lpAttributeList) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!created) {
      result.error = os_error_text(error);
      return result;
    }
    // In the job, the backend ends when the shell does, however it ends.
    if (const HANDLE job = backend_job()) ::AssignProcessToJobObject(job, info.hProcess);
    ::ResumeThread(info.hThread);
    ::CloseHandle(info.hThread);
    // The child object takes over the process handle; the thread handle was needed only to resume
    // the process.
    result.process = std::make_unique<Win32Child>(info.hProcess, info.dwProcessId);
    return result;
  }

  std::vector<std::filesystem::path> interpreter_candidates() override {
    // Relative paths in the layout of a Windows virtual environment, whose programs lie in
    // Scripts.
    return {"venv/Scripts/python.exe", ".venv/Scripts/python.exe"};
  }

  // Being a bare name, spawn() would look it up through search_program(), which adds ".exe".
  std::string interpreter_fallback() override { return "python"; }

  std::unique_ptr<TcpStream> tcp_connect(const std::string& ipv4, std::uint16_t port,
                                         Millis timeout) override {
    // Winsock is started once per process, by the first connection, and stays started. If that
    // fails, every later call returns null as well.
    static const bool started = [] {
      WSADATA data;
      return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return nullptr;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Accepts dotted numeric addresses only; a host name such as "localhost" gives null because
    // nothing is resolved here.
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return nullptr;

    // The socket is not inheritable, so a child started meanwhile cannot hold the connection open.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return nullptr;
    // Wrapped right away so that each early return below also closes the socket.
    auto stream = std::make_unique<WinsockStream>(s);

    // A blocking connect() could not be limited to the caller's timeout, so the socket is
    // non-blocking until the connection stands.
    u_long non_blocking = 1;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return nullptr;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return nullptr;
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      // Winsock reports a refused connection in the exception set, not the writable one; without
      // this a refusal would use up the whole timeout.
      FD_SET(s, &failed);
      const long long ms = std::max<Millis::rep>(0, timeout.count());
      // Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000.
      timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
      if (::select(0, nullptr, &writable, &failed, &limit) != 1 || !FD_ISSET(s, &writable)) {
        return nullptr;
      }
      // Confirms the outcome, because the connection attempt stores its error on the socket
      // instead of returning it from connect().
      int error = 0;
      int length = sizeof error;
      if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
          error != 0) {
        return nullptr;
      }
    }
    // Reads wait with SO_RCVTIMEO, which needs a blocking socket.
    u_long blocking = 0;
    if (::ioctlsocket(s, FIONBIO, &blocking) != 0) return nullptr;
    return stream;
  }

  std::int64_t utc_seconds() override {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // 100 ns ticks since 1601-01-01; 11644473600 s lie between 1601 and 1970.
    const std::int64_t ticks =
        (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    const std::int64_t since_1970 = ticks - 116444736000000000LL;
    std::int64_t seconds = since_1970 / 10000000;
    // Division rounds towards zero, so one tick before 1970 gives 0 with remainder -1, and this
    // step makes it -1.
    if (since_1970 % 10000000 < 0) --seconds;  // a clock before 1970: round down
    return seconds;
  }

  Millis monotonic_now() override {
    // The starting point of this clock is arbitrary, so only differences between two readings mean
    // anything. Changes to the system time do not affect it.
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
  }

  void sleep_for(Millis duration) override { std::this_thread::sleep_for(duration); }

  InstanceResult claim_instance(const std::string& name, std::function<void()> on_show) override {
    return win32_claim_instance(name, std::move(on_show));
  }

  void write_stderr(std::string_view text) override {
    // A windowed program normally has no standard error at all.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD mode;
    // This call succeeds only for a console. Output redirected to a file or pipe takes the path
    // below and gets the UTF-8 bytes unchanged.
    if (::GetConsoleMode(err, &mode)) {
      // A console shows UTF-16 correctly whatever its code page.
      const std::wstring wide = widen(text);
      DWORD written;
      ::WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    while (!text.empty()) {
      DWORD n = 0;
      if (!::WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) {
        return;
      }
      text.remove_prefix(n);
    }
  }

  // The system picks the program by the form of the text, so the caller has to pass a web address;
  // a file path would be opened just the same. True means the launch was accepted, not that the
  // page was loaded.
  bool open_in_browser(const std::string& address) override {
    const std::wstring wide = widen(address);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a number disguised as a handle, and values up to 32 are error codes.
    return result > 32;
  }
};

}  // namespace

Os& system_os() {
  // Never deleted, so it remains usable for threads and static destructors that still run while
  // the process ends.
  static Win32Os* os = new Win32Os;
  return *os;
}

// Returns the SID as a byte copy that the caller owns, or an empty vector if any step fails.
// Callers must check for empty before using data() as a SID.
std::vector<BYTE> current_user_sid() {
  std::vector<BYTE> sid;
  Handle token;
  DWORD size = 0;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token.h)) return sid;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (!size || !::GetTokenInformation(token.h, TokenUser, user.data(), size, &size)) return sid;
  // This pointer leads into `user`, so the SID is copied out before that buffer goes away.
  const PSID user_sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  sid.resize(::GetLengthSid(user_sid));
  ::CopySid(static_cast<DWORD>(sid.size()), sid.data(), user_sid);
  return sid;
}

namespace {

// The administrators, the system and the installer service: no ordinary user acts as them.
bool administrative_sid(PSID sid) {
  if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
      ::IsWellKnownSid(sid, WinLocalSystemSid)) {
    return true;
  }
  bool installer = false;
  PSID installer_sid = nullptr;
  // If the text cannot be converted, the installer service is simply not recognised and the SID
  // counts as an ordinary one.
  if (::ConvertStringSidToSidW(kInstallerServiceSid, &installer_sid)) {
    installer = ::EqualSid(sid, installer_sid);
    ::LocalFree(installer_sid);
  }
  return installer;
}

}  // namespace

bool trusted_owner(PSID owner) {
  // A descriptor may carry no owner at all; then nobody vouches for the file.
  if (!owner) return false;
  // Tried before the own SID, so administrative owners are accepted even when the current user
  // cannot be determined. Files made by an elevated program may belong to the administrators group
  // and not to the user.
  if (administrative_sid(owner)) return true;
  std::vector<BYTE> me = current_user_sid();
  return !me.empty() && ::EqualSid(owner, me.data());
}

// Reads the owner and the access list of a descriptor without changing or freeing it. `me` may be
// null; then no entry matches the current user.
PathSecurity judge_security(PSECURITY_DESCRIPTOR descriptor, bool folder, PSID me) {
  PathSecurity security;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner) {
    if (me && ::EqualSid(owner, me)) {
      security.owner = Owner::Me;
    } else if (administrative_sid(owner)) {
      security.owner = Owner::Administrator;
    }
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return security;
  if (!present || !dacl) return security;  // no DACL: everyone may do everything
  // The rights that let someone alter or replace the object. For a folder only deleting and taking
  // control count, not adding files: that right shares its bit with FILE_WRITE_DATA, which is in
  // the mask for files only.
  const ACCESS_MASK changes =
      DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL |
      (folder ? FILE_DELETE_CHILD
              : FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | GENERIC_WRITE);
  // The owner's rights apply to the owner, whoever it is.
  PSID owner_rights = nullptr;
  ::ConvertStringSidToSidW(L"S-1-3-4", &owner_rights);
  bool others = false;
  // One untrusted entry settles the answer, so the loop stops there.
  for (DWORD i = 0; i < dacl->AceCount && !others; ++i) {
    ACE_HEADER* header = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    // Only plain allow entries are weighed, so one counts even if a deny entry would cancel it.
    // Inherit-only entries apply to children, not to this object.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if (!(ace->Mask & changes)) continue;
    // The SID is stored inside the entry itself and starts at this field.
    PSID who = &ace->SidStart;
    // If the descriptor has no owner, `who` becomes null here and the entry counts as untrusted.
    if (owner_rights && ::EqualSid(who, owner_rights)) who = owner;
    const bool trusted = who && ((me && ::EqualSid(who, me)) || administrative_sid(who));
    others = !trusted;
  }
  if (owner_rights) ::LocalFree(owner_rights);
  security.others_may_write = others;
  return security;
}

std::vector<DWORD> loopback_listeners(const MIB_TCPTABLE_OWNER_PID* v4,
                                      const MIB_TCP6TABLE_OWNER_PID* v6, std::uint16_t port) {
  std::vector<DWORD> pids;
  // Addresses and ports are in network order.
  for (DWORD i = 0; v4 && i < v4->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = v4->table[i];
    // Only the low 16 bits hold the port, with its bytes swapped: 8080 is 0x1F90 and is stored as
    // 0x901F on a little-endian machine.
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    // Listeners bound to another address, such as that of a network card, do not receive loopback
    // connections and are left out.
    if (row.dwLocalAddr == htonl(INADDR_LOOPBACK) || row.dwLocalAddr == htonl(INADDR_ANY)) {
      pids.push_back(row.dwOwningPid);
    }
  }
  // The address ::, whose socket can take IPv4 connections too. The table does not show whether it
  // does, so it is always counted.
  static constexpr UCHAR kAny[16] = {};
  static constexpr UCHAR kMappedLoopback[16] = {0, 0, 0,    0,    0,   0, 0, 0,
                                                0, 0, 0xff, 0xff, 127, 0, 0, 1};
  for (DWORD i = 0; v6 && i < v6->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = v6->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    if (std::equal(row.ucLocalAddr, row.ucLocalAddr + 16, kAny) ||
        std::equal(row.ucLocalAddr, row.ucLocalAddr + 16, kMappedLoopback)) {
      pids.push_back(row.dwOwningPid);
    }
  }
  return pids;
}

// The first Other or Unknown decides, since any of the listeners might answer. Otherwise one
// listener of the user's is enough for Me: Me with System gives Me, System alone gives System, Me
// with Other gives Other.
ListenerOwner judge_listeners(const std::vector<DWORD>& pids,
                              const std::function<ListenerOwner(DWORD pid)>& owner_of) {
  if (pids.empty()) return ListenerOwner::Nobody;
  bool mine = false;
  for (DWORD pid : pids) {
    const ListenerOwner owner = owner_of(pid);
    if (owner == ListenerOwner::Other || owner == ListenerOwner::Unknown) return owner;
    mine = mine || owner == ListenerOwner::Me;
  }
  return mine ? ListenerOwner::Me : ListenerOwner::System;
}

ListenerOwner process_owner(DWORD pid, PSID me) {
  // No process named (0), or the kernel's (4), which holds the ports of HTTP.sys for any
  // user's program: whose it is cannot be told.
  if (pid == 0 || pid == 4) return ListenerOwner::Unknown;
  // The limited right is granted for more processes than full query access. If even that is
  // refused, the owner stays Unknown.
  Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!process.ok()) return ListenerOwner::Unknown;
  Handle token;
  if (!::OpenProcessToken(process.h, TOKEN_QUERY, &token.h)) return ListenerOwner::Unknown;
  DWORD size = 0;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (!size || !::GetTokenInformation(token.h, TokenUser, user.data(), size, &size)) {
    return ListenerOwner::Unknown;
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  // Compared first, so a shell that itself runs as the system sees its own processes as Me.
  if (me && ::EqualSid(sid, me)) return ListenerOwner::Me;
  if (::IsWellKnownSid(sid, WinLocalSystemSid)) return ListenerOwner::System;
  // Includes service accounts other than the system account, as well as other signed-in users.
  return ListenerOwner::Other;
}

}  // namespace kelva
