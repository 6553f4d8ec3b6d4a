// Windows-only parts of the os layer that the WebView2 host and the tests reach directly.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace kelva {

// The one pair of text conversions at the Win32 boundary (the core speaks UTF-8, the system
// UTF-16). Strict: invalid input (a lone surrogate, a broken UTF-8 sequence) gives nothing
// rather than replacement characters; each caller decides what a failure means for it.
std::optional<std::string> to_utf8(std::wstring_view text);
std::optional<std::wstring> to_utf16(std::string_view text);

// The installer service (TrustedInstaller), which owns the system's own files.
inline constexpr const wchar_t* kInstallerServiceSid =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Whether a file with this owner is one no other ordinary user could have put there: owned
// by this user, the administrators, the system or the installer service. A null owner (a
// security descriptor without one) is not.
bool trusted_owner(PSID owner);

// Asks for the user's attention on a window (FlashWindowEx). A seam, so that the tests can
// watch the call.
extern BOOL(WINAPI* flash_window)(PFLASHWINFO info);

}  // namespace kelva
