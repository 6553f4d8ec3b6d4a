// uts46_to_ascii on Windows: the system's IdnToAscii, since no ICU exists for this build.
#include <windows.h>
//
#include <winnls.h>

#include <climits>

#include "uts46.h"

namespace kelva::url_detail {

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  if (domain.empty() || domain.size() > INT_MAX / 2) return std::nullopt;
  const int wide_size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(),
                                              static_cast<int>(domain.size()), nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(),
                        static_cast<int>(domain.size()), wide.data(), wide_size);

  // No flags: unassigned code points are errors and the STD3 rules are off, as the URL
  // Standard asks.
  const int size = ::IdnToAscii(0, wide.data(), wide_size, nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(size), L'\0');
  if (::IdnToAscii(0, wide.data(), wide_size, ascii.data(), size) != size) return std::nullopt;
  std::string out;
  for (wchar_t c : ascii) {
    if (c > 0x7F) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// The system does not say which Unicode version its IDNA table follows.
int uts46_unicode_version() { return 0; }

}  // namespace kelva::url_detail
