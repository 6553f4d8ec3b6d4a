// libFuzzer target for the URL parser and the server.txt reader. The first byte chooses what
// the rest is:
//   0: an address on its own;
//   1: a base and an address, separated by the first 0xFF byte (never part of UTF-8);
//   2: the bytes of a server.txt, whose address the shell would then parse.
// Any URL that parses must serialise to an href that parses back to the same href.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/server_txt.h"
#include "core/text.h"
#include "url/url.h"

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

// The reader's promise: the address is a non-empty, trimmed single line taken from the file.
void check_server_txt(std::string_view bytes) {
  kelva::ServerTxt read = kelva::read_server_txt(std::string(bytes));
  if (read.state != kelva::ServerTxtState::Found) return;
  const std::string& address = read.address;
  if (address.empty() || address.find('\n') != std::string::npos ||
      kelva::trim_unicode_space(address) != address || bytes.find(address) == std::string::npos) {
    std::fprintf(stderr, "server.txt reader gave a bad address: %s\n", address.c_str());
    std::abort();
  }
  kelva::UrlParseResult result = kelva::parse_url(address);
  if (result.url) check_round_trip(*result.url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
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
    case 2:
      check_server_txt(rest);
      break;
  }
  return 0;
}
