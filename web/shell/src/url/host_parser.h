// The host parser: domains (through IDNA), IPv4 and IPv6 addresses, opaque hosts.
#pragma once

#include <string>
#include <string_view>

namespace kelva::url_detail {

struct HostParse {
  std::string host;        // serialised: domain, dotted IPv4, [IPv6] or opaque host
  std::string_view error;  // empty on success, else one of the URL error texts
};

// Parses a host as it appears in a URL. `opaque` is true for URLs of non-special schemes.
HostParse parse_host(std::u32string_view input, bool opaque);

}  // namespace kelva::url_detail
