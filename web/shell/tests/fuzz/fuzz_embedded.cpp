// libFuzzer target for the embedded client's lookup. The first byte chooses the input:
//   0: a path as the Linux host hands it over (the path of a kelva://localhost request);
//   1: a request's address as the Windows host gets it, which first becomes a path.
// Only the built client's own files are served, each whole and with its own type; an
// address gives a path only when the URL parser too puts it on the app's origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "host/embedded_client.h"
#include "host/origins.h"
#include "host/webview2/webview2_bridge.h"
#include "url/url.h"

namespace {

using kelva::fuzz::check;

// The table entry a path names, "/" standing for the entry page.
const kelva::EmbeddedFile* entry(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const kelva::EmbeddedFile& file : kelva::embedded_files()) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

void lookup(std::string_view path, std::string_view input) {
  const std::optional<kelva::EmbeddedResponse> found = kelva::find_embedded(path);
  const kelva::EmbeddedFile* file = entry(path);
  check(found.has_value() == (file != nullptr),
        found ? "a path outside the client was served" : "a file of the client was not served",
        input);
  if (!found) return;
  check(found->mime == file->mime && found->body && found->body->size() == file->size,
        "a file was served with another type or size", input);
  check(kelva::find_embedded(path)->body == found->body, "a file was inflated twice", input);
}

void address(std::string_view uri, std::string_view input) {
  constexpr std::string_view origin = kelva::kWebView2AppOrigin;
  const std::optional<std::string> path = kelva::app_path(uri, origin);
  if (!path) {
    check(kelva::origin_of(uri) != origin, "an address on the app's origin gave no path", input);
    return;
  }
  // The address is the origin, the path ("/" for none), then a query or fragment, if any.
  const std::string_view after = uri.substr(origin.size());
  const std::string_view written =
      *path == "/" && !after.starts_with('/') ? std::string_view() : std::string_view(*path);
  check(uri.starts_with(origin) && after.starts_with(written) &&
            path->find_first_of("?#") == std::string::npos,
        "the path is not the address's own", input);
  const std::string_view tail = after.substr(written.size());
  check(tail.empty() || tail[0] == '?' || tail[0] == '#', "the path stops short", input);
  const kelva::UrlParseResult parsed = kelva::parse_url(uri);
  check(parsed.url && parsed.url->username.empty() && parsed.url->password.empty() &&
            kelva::fuzz::same_origin_as_one_of(*parsed.url, {std::string(origin)}),
        "the parser puts an address with an app path elsewhere", input);
  lookup(*path, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool table_whole = [] {
    // Every file of the table is served: none fails to inflate.
    for (const kelva::EmbeddedFile& file : kelva::embedded_files()) {
      check(file.path.starts_with('/') && kelva::find_embedded(file.path).has_value(),
            "a file of the table is not served", file.path);
    }
    return true;
  }();
  if (size == 0 || !table_whole) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (data[0] % 2 == 0) {
    lookup(input.substr(1), input);
  } else {
    address(input.substr(1), input);
  }
  return 0;
}
