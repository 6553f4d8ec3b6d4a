// Windows-only parts of the os layer that the WebView2 host and the tests reach directly.
#pragma once

#include <windows.h>
// windows.h first: these need its types.
#include <iphlpapi.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"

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

// This process's user, as the bytes of a SID; empty when the token cannot be read.
std::vector<BYTE> current_user_sid();

// Judges a security descriptor's owner and DACL for the trust rule, for the user `me`. Write
// rights count when the DACL grants them to anyone but this user, the administrators, the
// system and the installer service: for a file the right to change, delete or re-own it; for
// a folder the right to remove or replace its entries, or itself, or to change its DACL.
// Adding new entries does not count (as for a sticky folder): the root of a drive lets every
// user make folders. Inherit-only entries do not apply to the object itself; a missing DACL
// grants everything to everyone.
PathSecurity judge_security(PSECURITY_DESCRIPTOR descriptor, bool folder, PSID me);

// The processes that listen on `port` where a connection to 127.0.0.1 arrives, in the tables
// of GetExtendedTcpTable(TCP_TABLE_OWNER_PID_LISTENER): 127.0.0.1 or the wildcard for IPv4,
// the wildcard (a dual-stack socket) or the mapped 127.0.0.1 for IPv6. Either may be missing.
std::vector<DWORD> loopback_listeners(const MIB_TCPTABLE_OWNER_PID* v4,
                                      const MIB_TCP6TABLE_OWNER_PID* v6, std::uint16_t port);

// Who holds the port, given its listening processes; `owner_of` tells whose a process is.
ListenerOwner judge_listeners(const std::vector<DWORD>& pids,
                              const std::function<ListenerOwner(DWORD pid)>& owner_of);

// Whose the process is, by its token's user: Me, System (the system's own account), Other,
// or Unknown when its token cannot be read (a service of another account, for instance).
ListenerOwner process_owner(DWORD pid, PSID me);

}  // namespace kelva
