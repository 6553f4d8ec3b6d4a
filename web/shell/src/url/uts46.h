// UTS #46 ToASCII, the one piece of the URL parser that comes from the platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelva::url_detail {

// Runs ToASCII on a UTF-8 domain with the URL Standard's options: non-transitional
// processing, CheckBidi and CheckJoiners on, CheckHyphens, VerifyDnsLength and
// UseSTD3ASCIIRules off. Returns the ASCII domain, or nothing when ToASCII reports an error.
// The caller checks for an empty result and for forbidden code points.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

// The Unicode version (major number) of the IDNA mapping data behind uts46_to_ascii.
int uts46_unicode_version();

}  // namespace kelva::url_detail
