// Stands in for python.exe in the process tests: Wine has no Python. It writes what it was
// started with into "stand-in-report.txt" in its working directory (UTF-8, one item a line),
// then exits with the code given as "--exit=N", or waits to be terminated.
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
  ::Sleep(INFINITE);
  return 0;
}
