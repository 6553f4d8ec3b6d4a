// A URL parser that follows the WHATWG URL Standard: the basic URL parser (without state
// override) and the URL serializer, with the accessors of the URL API.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/errors.h"

namespace kelva {

// Inputs and serialisations are limited to 4 GiB.
inline constexpr uint64_t kUrlMaxLength = uint64_t{1} << 32;

struct Url {
  std::string scheme;  // lowercase, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; empty for "file:///"
  std::optional<uint16_t> port;     // none when absent or the scheme's default
  // Path segments, or with has_opaque_path the one opaque path ("blank" of "about:blank").
  std::vector<std::string> path;
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  std::string href() const;
  std::string origin() const;
  // The URL API's accessors.
  std::string protocol() const;       // "https:"
  std::string host_and_port() const;  // the API's "host": "example.com:8080"
  std::string hostname() const;       // "example.com"
  std::string port_text() const;      // "8080" or ""
  std::string pathname() const;       // "/a/b"
  std::string search() const;         // "?q" or ""
  std::string hash() const;           // "#f" or ""
};

struct UrlParseResult {
  std::optional<Url> url;
  std::string_view error;  // when url is empty: one of the kUrlError texts (url/errors.h)
};

// Parses UTF-8 text (ill-formed sequences count as U+FFFD) as a URL, relative to base when
// one is given.
UrlParseResult parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace kelva
