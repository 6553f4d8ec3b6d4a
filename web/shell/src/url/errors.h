// Why an input is not a URL: the parser's error texts. They appear in the shell log.
#pragma once

#include <string_view>

namespace kelva {

inline constexpr std::string_view kUrlErrorRelativeWithoutBase = "relative URL without a base";
inline constexpr std::string_view kUrlErrorEmptyHost = "empty host";
inline constexpr std::string_view kUrlErrorInvalidDomainName = "invalid international domain name";
inline constexpr std::string_view kUrlErrorInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kUrlErrorInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kUrlErrorInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kUrlErrorInvalidPort = "invalid port number";
inline constexpr std::string_view kUrlErrorTooLong = "URLs more than 4 GB are not supported";

}  // namespace kelva
