// What the shell's fuzz targets share: a failed property ends the run with a message that
// libFuzzer keeps beside the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace kelva::fuzz {

// Stops the run: the property `what` did not hold for `input`.
[[noreturn]] inline void fail(std::string_view what, std::string_view input) {
  std::fprintf(stderr, "%.*s\n  input: %s\n", static_cast<int>(what.size()), what.data(),
               std::string(input).c_str());
  std::abort();
}

inline void check(bool holds, std::string_view what, std::string_view input) {
  if (!holds) fail(what, input);
}

// Splits `rest` at its first 0xFF byte (never part of UTF-8): the part before, and `rest`
// keeps what follows. The whole of `rest` when there is no such byte.
inline std::string_view take_field(std::string_view& rest) {
  const std::size_t split = rest.find('\xFF');
  std::string_view field = rest.substr(0, split);
  rest = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  return field;
}

// Whether `url` is same-origin with one of `origins`, each of them read by the parser too.
inline bool same_origin_as_one_of(const Url& url, const std::vector<std::string>& origins) {
  if (!url.host || url.host->empty()) return false;
  for (const std::string& origin : origins) {
    const UrlParseResult page = parse_url(origin);
    if (page.url && page.url->scheme == url.scheme && page.url->host == url.host &&
        page.url->port == url.port)
      return true;
  }
  return false;
}

}  // namespace kelva::fuzz
