// What the main window's web view may do with an address it is asked to go to. Both hosts
// ask this from their own events and only obey.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kelva {

enum class NavigationRequest {
  Navigation,      // the main frame (or a frame in it) is about to load an address
  LinkActivation,  // the user activated a link that would load in the main frame
  NewWindow,       // target="_blank", window.open, "open in new window"
  Drop,            // something dropped on the window would be loaded
};

enum class NavigationDecision { Allow, OpenInBrowser, Refuse };

// The main frame stays on the page it was given (one of `page_origins`); http: and https:
// addresses that would leave it or open a window go to the system browser; everything
// else, and every drop, is refused.
NavigationDecision decide_navigation(NavigationRequest request, std::string_view address,
                                     const std::vector<std::string>& page_origins);

// Carries out the decision for `address`: a web address leaving the page goes to
// `open_in_browser`, a refusal is logged once. True when the view may load the address.
bool obey_navigation(NavigationRequest request, const std::string& address,
                     const std::vector<std::string>& page_origins,
                     const std::function<void(const std::string&)>& open_in_browser,
                     const std::function<void(const std::string&)>& log);

// The origins a window's main frame may show: the app's (`app_origins`) for an app page,
// the server's for an external address.
std::vector<std::string> window_page_origins(const WindowSpec& spec,
                                             const std::vector<std::string>& app_origins);

// "scheme://host[:port]" of an address with a host, the custom app scheme's included
// ("kelva://localhost"); empty when it has none or does not parse.
std::string address_origin(std::string_view address);

// Whether a release build keeps a context-menu entry, named as WebView2 names them ("copy",
// "selectAll"): editing entries stay; those that navigate, reload or inspect go.
bool keep_context_menu_item(std::string_view name);

}  // namespace kelva
