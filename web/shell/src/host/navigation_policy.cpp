/*
 * Decides whether a web view may load an address, by comparing the address's origin text with the
 * origins its window was given. window_page_origins makes that list when a window is created;
 * obey_navigation later turns each decision into a browser launch, a log line or plain permission.
 * Both sides are built by origin_key or must be spelt exactly like its result, since the
 * comparison is by string.
 */
#include "host/navigation_policy.h"

#include <algorithm>

#include "url/url.h"

namespace kelva {
namespace {

// "scheme://host[:port]" of a URL with a host; the custom app scheme ("kelva://localhost")
// gets one too, although the URL Standard gives non-special schemes an opaque origin.
std::string origin_key(const Url& url) {
  // Without a host there is no origin; callers read the empty string as no match.
  if (!url.host || url.host->empty()) return {};
  std::string key = url.scheme;
  key.append("://").append(*url.host);
  if (url.port) key.append(":").append(std::to_string(*url.port));
  return key;
}

bool is_web(const Url& url) { return url.scheme == "http" || url.scheme == "https"; }

}  // namespace

NavigationDecision decide_navigation(NavigationRequest request, std::string_view address,
                                     const std::vector<std::string>& page_origins) {
  // A drop is refused whatever it holds, so its address is not even parsed.
  if (request == NavigationRequest::Drop) return NavigationDecision::Refuse;
  const UrlParseResult parsed = parse_url(address);
  if (!parsed.url) return NavigationDecision::Refuse;
  const Url& url = *parsed.url;
  const std::string origin = origin_key(url);
  const bool on_page = !origin.empty() && std::find(page_origins.begin(), page_origins.end(),
                                                    origin) != page_origins.end();
  switch (request) {
    case NavigationRequest::Navigation:
      // Without a user's click, leaving the page is refused rather than handed to the browser.
      return on_page ? NavigationDecision::Allow : NavigationDecision::Refuse;
    case NavigationRequest::LinkActivation:
      if (on_page) return NavigationDecision::Allow;
      return is_web(url) ? NavigationDecision::OpenInBrowser : NavigationDecision::Refuse;
    case NavigationRequest::NewWindow:
      // Never a second web view: web addresses, the app's own included, go to the browser.
      return is_web(url) ? NavigationDecision::OpenInBrowser : NavigationDecision::Refuse;
    case NavigationRequest::Drop:
      break;
  }
  return NavigationDecision::Refuse;
}

std::vector<std::string> window_page_origins(const WindowSpec& spec,
                                             const std::vector<std::string>& app_origins) {
  if (spec.content == WindowContent::AppPage) return app_origins;
  const UrlParseResult parsed = parse_url(spec.address);
  // An empty list matches no address, so decide_navigation allows nothing for such a window.
  if (!parsed.url) return {};
  std::string origin = origin_key(*parsed.url);
  if (origin.empty()) return {};
  return {origin};
}

bool obey_navigation(NavigationRequest request, const std::string& address,
                     const std::vector<std::string>& page_origins,
                     const std::function<void(const std::string&)>& open_in_browser,
                     const std::function<void(const std::string&)>& log) {
  switch (decide_navigation(request, address, page_origins)) {
    case NavigationDecision::Allow:
      return true;
    case NavigationDecision::OpenInBrowser:
      // Without an opener the address is dropped, and the view still may not load it.
      if (open_in_browser) open_in_browser(address);
      return false;
    case NavigationDecision::Refuse:
      if (log) log("навигация отклонена: " + address);
      return false;
  }
  return false;
}

std::string address_origin(std::string_view address) {
  const UrlParseResult parsed = parse_url(address);
  return parsed.url ? origin_key(*parsed.url) : std::string();
}

bool keep_context_menu_item(std::string_view name) {
  static constexpr std::string_view kEditing[] = {
      "copy",      "cut",   "paste",      "pasteAndMatchStyle",
      "selectAll", "emoji", "spellCheck", "copyLinkLocation",
      "copyImage",
  };
  // Names match exactly, case included; an unlisted name gives false.
  return std::find(std::begin(kEditing), std::end(kEditing), name) != std::end(kEditing);
}

}  // namespace kelva
