/*
 * Decides whether a page may save a file, logs refusals and makes a plain file name out of the
 * page's suggestion. obey_download passes both addresses to decide_download, which compares their
 * origins with the app's list, and turns the answer into a bool for the host. The file name is a
 * separate step that does not affect the decision.
 */
#include "host/downloads.h"

#include <algorithm>

#include "host/navigation_policy.h"
#include "url/url.h"

namespace kelva {
namespace {

// A blob: address belongs to the origin inside it ("blob:kelva://localhost/<id>").
std::string file_origin(std::string_view address) {
  const UrlParseResult parsed = parse_url(address);
  if (!parsed.url) return {};
  const Url& url = *parsed.url;
  if (url.scheme == "blob") {
    // The address inside a blob: URL is its opaque path, so the origin is taken from there.
    return url.has_opaque_path && !url.path.empty() ? address_origin(url.path.front())
                                                    : std::string();
  }
  return address_origin(address);
}

bool listed(const std::string& origin, const std::vector<std::string>& origins) {
  // An empty origin stands for an address that yielded none and is refused even if the list holds
  // an empty entry.
  return !origin.empty() && std::find(origins.begin(), origins.end(), origin) != origins.end();
}

// A refused address goes into the log whole unless it is long (a data: address can be
// megabytes).
std::string shortened(const std::string& address) {
  constexpr std::size_t kLimit = 300;
  if (address.size() <= kLimit) return address;
  // The cut moves back while the first dropped byte continues a UTF-8 character: a two-byte one
  // starting at 299 is left out whole.
  std::size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(address[cut]) & 0xC0) == 0x80) --cut;
  return address.substr(0, cut) + "…";
}

}  // namespace

DownloadDecision decide_download(std::string_view address, std::string_view page_address,
                                 const std::vector<std::string>& app_origins) {
  if (!listed(address_origin(page_address), app_origins)) return DownloadDecision::Refuse;
  if (!listed(file_origin(address), app_origins)) return DownloadDecision::Refuse;
  return DownloadDecision::Save;
}

bool obey_download(const std::string& address, const std::string& page_address,
                   const std::vector<std::string>& app_origins,
                   const std::function<void(const std::string&)>& log) {
  if (decide_download(address, page_address, app_origins) == DownloadDecision::Save) return true;
  if (log) log("скачивание отклонено: " + shortened(address));
  return false;
}

std::string download_file_name(std::string_view suggested) {
  const std::size_t slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 names survive. "dir/a:b?.txt" becomes "a_b_.txt".
    const bool bad = byte < 0x20 || byte == 0x7F ||
                     std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    name += bad ? '_' : c;
  }
  // Only blanks and dots at the ends go: ".notes. " becomes "notes". A suggestion ending in a
  // slash is empty by now and gets the fallback name.
  const std::size_t first = name.find_first_not_of(" .");
  if (first == std::string::npos) return "файл";
  const std::size_t last = name.find_last_not_of(" .");
  return name.substr(first, last - first + 1);
}

}  // namespace kelva
