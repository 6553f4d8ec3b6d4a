// UTF-8 to and from code points, as the URL parser needs them.
#pragma once

#include <string>
#include <string_view>

namespace kelva::url_detail {

// Decodes UTF-8 the way a browser decodes bytes: every ill-formed sequence becomes one
// U+FFFD (maximal subparts), so any byte string gives a string of scalar values.
std::u32string utf8_decode(std::string_view bytes);

void utf8_append(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view text);

bool is_ascii(std::u32string_view text);
bool is_ascii_alpha(char32_t c);
bool is_ascii_digit(char32_t c);
bool is_ascii_hex_digit(char32_t c);
char32_t ascii_lower(char32_t c);

}  // namespace kelva::url_detail
