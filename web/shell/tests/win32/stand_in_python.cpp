// Stands in for python.exe in the process tests: Wine has no Python. It writes what it was
// started with into "stand-in-report.txt" in its working directory (UTF-8, one item a line),
// then exits with the code given as "--exit=N", or waits to be terminated; "--say=TEXT" writes
// TEXT to its standard output. With
// KELVA_STAND_IN_SERVE=PORT it plays the backend meanwhile: it writes data\.api_token and
// answers every connection on 127.0.0.1:PORT with a healthy status line.
#include <winsock2.h>
//
#include <windows.h>
//
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

void serve_health(int port) {
  ::CreateDirectoryW(L"data", nullptr);
  HANDLE token = ::CreateFileW(L"data\\.api_token", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(token, "stand-in-token\r\n", 16, &written, nullptr);
  ::CloseHandle(token);

  WSADATA data;
  ::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  ::listen(listener, 8);
  const char answer[] = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n{}";
  while (true) {
    SOCKET client = ::accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    char request[512];
    ::recv(client, request, sizeof request, 0);
    ::send(client, answer, sizeof answer - 1, 0);
    ::closesocket(client);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::string report;
  wchar_t cwd[MAX_PATH];
  ::GetCurrentDirectoryW(MAX_PATH, cwd);
  report += "cwd=" + utf8(cwd) + "\n";
  int exit_code = -1;
  for (int i = 1; i < argc; ++i) {
    report += "arg=" + utf8(argv[i]) + "\n";
    if (wcsncmp(argv[i], L"--exit=", 7) == 0) exit_code = _wtoi(argv[i] + 7);
    if (wcsncmp(argv[i], L"--say=", 6) == 0) {
      const std::string text = utf8(argv[i] + 6);
      DWORD said = 0;
      ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                  &said, nullptr);
    }
  }
  // Every variable whose name is KELVA_DEV_ORIGINS in any case, as the block holds them.
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    if (_wcsnicmp(p, L"KELVA_DEV_ORIGINS=", 18) == 0) report += "env=" + utf8(p + 18) + "\n";
    if (_wcsnicmp(p, L"KELVA_STAND_IN_MARK=", 20) == 0) report += "mark=" + utf8(p + 20) + "\n";
  }
  ::FreeEnvironmentStringsW(block);
  report += "end\n";

  // Written aside and renamed, so that a reader never sees half a report.
  HANDLE file = ::CreateFileW(L"stand-in-report.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  ::WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(L"stand-in-report.tmp", L"stand-in-report.txt", MOVEFILE_REPLACE_EXISTING);
  if (exit_code >= 0) return exit_code;
  if (const wchar_t* port = _wgetenv(L"KELVA_STAND_IN_SERVE")) serve_health(_wtoi(port));
  ::Sleep(INFINITE);
  return 0;
}
