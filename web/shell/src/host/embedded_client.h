// The built web client (web/dist) stored inside the executable, compressed with zlib by a
// build-time step; shared by every host.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelva {

struct EmbeddedFile {
  std::string_view path;      // "/index.html", "/assets/index-1a2b3c.js"
  std::string_view mime;      // "text/html; charset=utf-8", "text/javascript", …
  std::string_view deflated;  // zlib stream
  std::size_t size;           // size after inflating
};

// The generated table (embedded_client_data.cpp in the build tree).
std::span<const EmbeddedFile> embedded_files();

struct EmbeddedResponse {
  std::string_view mime;
  const std::string* body;  // inflated on first request, kept for the rest of the run
};

// Sent with every embedded file: the pages load only their own files and talk only to the
// backend's API; nothing is framed or embedded.
inline constexpr std::string_view kClientContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' http://127.0.0.1:8000; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// The file served at `path` ("/" is the entry page "/index.html"), or nothing for any path
// outside the embedded set. Thread-safe.
std::optional<EmbeddedResponse> find_embedded(std::string_view path);

}  // namespace kelva
