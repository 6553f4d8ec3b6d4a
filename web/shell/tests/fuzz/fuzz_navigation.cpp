// libFuzzer target for the main window's navigation policy. The input is an address, or a
// server window's address, a 0xFF byte and an address. Each kind of request is decided for
// the address as given and again for its parsed form written back out; the policy must never
// let through what the URL parser rejects, must keep the main frame on its own origins, must
// send only web addresses to the browser, and must decide both forms alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "host/navigation_policy.h"
#include "host/origins.h"
#include "url/url.h"

namespace {

using kelva::NavigationDecision;
using kelva::NavigationRequest;
using kelva::fuzz::check;

constexpr NavigationRequest kRequests[] = {NavigationRequest::Navigation,
                                           NavigationRequest::LinkActivation,
                                           NavigationRequest::NewWindow, NavigationRequest::Drop};

// The policy's table: the main frame stays on its page; web addresses that would leave it,
// or open a window, go to the browser; all else is refused.
NavigationDecision expected(NavigationRequest request, const kelva::Url& url, bool stays) {
  const bool web = url.scheme == "http" || url.scheme == "https";
  switch (request) {
    case NavigationRequest::Navigation:
      return stays ? NavigationDecision::Allow : NavigationDecision::Refuse;
    case NavigationRequest::LinkActivation:
      if (stays) return NavigationDecision::Allow;
      return web ? NavigationDecision::OpenInBrowser : NavigationDecision::Refuse;
    case NavigationRequest::NewWindow:
      return web ? NavigationDecision::OpenInBrowser : NavigationDecision::Refuse;
    case NavigationRequest::Drop:
      break;
  }
  return NavigationDecision::Refuse;
}

const char* name(NavigationRequest request) {
  switch (request) {
    case NavigationRequest::Navigation:
      return "navigation";
    case NavigationRequest::LinkActivation:
      return "link";
    case NavigationRequest::NewWindow:
      return "new window";
    case NavigationRequest::Drop:
      return "drop";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest = input;
  std::vector<std::string> page_origins = {
      std::string(kelva::kGtkAppOrigin), std::string(kelva::kWebView2AppOrigin),
      std::string(kelva::kWebView2AppOriginHttps), std::string(kelva::kDevServerOrigin)};
  if (input.find('\xFF') != std::string_view::npos) {
    // A server window: its page origins come from its own address.
    kelva::WindowSpec spec;
    spec.content = kelva::WindowContent::ExternalUrl;
    spec.address = kelva::fuzz::take_field(rest);
    page_origins = kelva::window_page_origins(spec, page_origins);
    const kelva::UrlParseResult server = kelva::parse_url(spec.address);
    check(page_origins.size() == (server.url && server.url->host && !server.url->host->empty()),
          "a server window's page origins are not its address's one origin", input);
    if (!page_origins.empty()) {
      check(kelva::fuzz::same_origin_as_one_of(*server.url, page_origins),
            "a server window's own address is off its page", input);
    }
  }
  const std::string address(rest);
  const kelva::UrlParseResult parsed = kelva::parse_url(address);
  const bool stays = parsed.url && kelva::fuzz::same_origin_as_one_of(*parsed.url, page_origins);
  for (NavigationRequest request : kRequests) {
    const NavigationDecision decision = kelva::decide_navigation(request, address, page_origins);
    const std::string what = std::string(name(request)) + ": ";
    if (!parsed.url) {
      check(decision == NavigationDecision::Refuse, what + "an address the parser rejects passed",
            input);
      continue;
    }
    check(decision == expected(request, *parsed.url, stays),
          what + "decided against the policy's table", input);
    const std::string href = parsed.url->href();
    check(kelva::decide_navigation(request, href, page_origins) == decision,
          what + "the parsed form written out is decided otherwise: " + href, input);
  }
  return 0;
}
