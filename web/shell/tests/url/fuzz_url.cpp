// libFuzzer target for the URL parser. The first byte chooses what the rest is:
//   0: an address on its own;
//   1: a base and an address, separated by the first 0xFF byte (never part of UTF-8).
// Any URL that parses must serialise to an href that parses back to the same href.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url.h"

namespace {

void check_round_trip(const kelva::Url& url) {
  std::string href = url.href();
  kelva::UrlParseResult again = kelva::parse_url(href);
  if (!again.url) {
    std::fprintf(stderr, "href does not parse back (%s): %s\n", std::string(again.error).c_str(),
                 href.c_str());
    std::abort();
  }
  if (again.url->href() != href) {
    std::fprintf(stderr, "href changes when parsed back:\n  %s\n  %s\n", href.c_str(),
                 again.url->href().c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 2) {
    case 0: {
      kelva::UrlParseResult result = kelva::parse_url(rest);
      if (result.url) check_round_trip(*result.url);
      break;
    }
    case 1: {
      size_t split = rest.find('\xFF');
      if (split == std::string_view::npos) break;
      kelva::UrlParseResult base = kelva::parse_url(rest.substr(0, split));
      if (!base.url) break;
      kelva::UrlParseResult result = kelva::parse_url(rest.substr(split + 1), &*base.url);
      if (result.url) check_round_trip(*result.url);
      break;
    }
  }
  return 0;
}
