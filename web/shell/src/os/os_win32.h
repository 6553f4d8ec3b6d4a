// Windows-only parts of the os layer that its tests reach directly.
#pragma once

#include <windows.h>

namespace kelva {

// The installer service (TrustedInstaller), which owns the system's own files.
inline constexpr const wchar_t* kInstallerServiceSid =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Whether a file with this owner is one no other ordinary user could have put there: owned
// by this user, the administrators, the system or the installer service. A null owner (a
// security descriptor without one) is not.
bool trusted_owner(PSID owner);

}  // namespace kelva
