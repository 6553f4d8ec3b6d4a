/*
 * Checks and trims UTF-8 text and renders durations and paths as strings. Validation and trimming
 * both rest on decode, whose length of 0 marks malformed bytes: the first then fails, the second
 * merely stops trimming there.
 */
#include "core/text.h"

#include <cstdint>

namespace kelva {
namespace {

// Decodes one code point at `i`; returns its length in bytes, or 0 when the bytes there
// are not well-formed UTF-8.
std::size_t decode(std::string_view s, std::size_t i, char32_t* out) {
  // char may be signed, and a byte from 0x80 up would then be negative and pass the ASCII test
  // below.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp, min;
  // The lead byte gives the length, the top bits of the code point and the smallest value that
  // needs this length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this also keeps the loop below within
  // bounds.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms, values past the Unicode range and surrogates. The bytes C0 80 decode
  // to 0, below the minimum of 0x80 for two bytes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *out = cp;
  return len;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    std::size_t len = decode(text, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Returns a view into the caller's text, which must outlive it. Text of white space alone gives an
// empty view.
std::string_view trim_unicode_space(std::string_view text) {
  // Leading: decode forwards.
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    std::size_t len = decode(text, begin, &cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  // Trailing: step back to the start of each last code point.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    // The length must reach exactly to end, or stray continuation bytes would be cut off with the
    // character before them. For "a" followed by C2 A0, end is 3, start is 1 and the length 2
    // matches, so the no-break space goes.
    if (decode(text, start, &cp) != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string seconds_text(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 == 0) return text;
  // Adding 1000 keeps the leading zeros: 1050 ms gives "1050", then "050", then "05", and the
  // result is "1,05". The fraction is not zero here, so the stripping below stops at a digit.
  std::string fraction = std::to_string(1000 + ms % 1000).substr(1);  // "500" for 0,5
  while (fraction.back() == '0') fraction.pop_back();
  return text + "," + fraction;
}

// u8string yields char8_t, which does not convert to std::string, so the bytes are copied over one
// by one.
std::string path_text(const std::filesystem::path& path) {
  std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace kelva
