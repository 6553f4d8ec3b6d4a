// Percent-encoding and decoding with the URL Standard's encode sets.
#pragma once

#include <string>
#include <string_view>

namespace kelva::url_detail {

enum class EncodeSet {
  C0Control,     // C0 controls and everything above U+007E
  Fragment,      // C0Control + space " < > `
  Query,         // C0Control + space " # < >
  SpecialQuery,  // Query + '
  Path,          // Query + ? ^ ` { }
  Userinfo,      // Path + / : ; = @ [ \ ] |
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c, UTF-8 encoded and percent-encoded when it is in the set.
void percent_encode_append(std::string& out, char32_t c, EncodeSet set);

// Turns each "%" followed by two hex digits into its byte; everything else stays.
std::string percent_decode(std::string_view text);

}  // namespace kelva::url_detail
