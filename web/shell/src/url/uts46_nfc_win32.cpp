// The NFC step of uts46_tables.cpp on Windows: the system's NormalizeString.
#include <windows.h>
//
#include <winnls.h>

#include "url/uts46_tables.h"

namespace kelva::url_detail::uts46_tables {

// Composes text to NFC by way of UTF-16, the form NormalizeString works on, and turns the answer
// back into code points. Empty text returns early, because a size of 0 counts as failure further
// down.
std::optional<std::u32string> nfc(std::u32string_view text) {
  if (text.empty()) return std::u32string();
  std::wstring wide;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      // U+1F600 becomes D83D DE00: 0xF600 is left after the subtraction, its upper bits give 0x3D
      // and its low ten bits 0x200.
      wide.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(c));
    }
  }
  // The system's first answer is an estimate; it asks again with the size it needs.
  int size =
      ::NormalizeString(NormalizationC, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  std::wstring out;
  for (int attempt = 0; attempt < 4 && size > 0; ++attempt) {
    out.resize(static_cast<std::size_t>(size));
    size = ::NormalizeString(NormalizationC, wide.data(), static_cast<int>(wide.size()), out.data(),
                             size);
    if (size > 0) break;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    // With this error the call returns the needed size negated, so -12 asks for 12 units.
    size = -size;
  }
  if (size <= 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(size));

  std::u32string result;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(out[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < out.size()) {
      const char32_t low = static_cast<char16_t>(out[++i]);
      result.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      result.push_back(unit);
    }
  }
  return result;
}

}  // namespace kelva::url_detail::uts46_tables
