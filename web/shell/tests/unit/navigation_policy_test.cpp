// Where the main window may go: request kind × address × the page's origins → decision.
#include "host/navigation_policy.h"

#include <gtest/gtest.h>

namespace kelva::test {
namespace {

using enum NavigationRequest;
using enum NavigationDecision;

const std::vector<std::string> kLinux{"kelva://localhost"};
const std::vector<std::string> kWindows{"http://kelva.localhost", "https://kelva.localhost"};
const std::vector<std::string> kDev{"kelva://localhost", "http://localhost:5173"};
const std::vector<std::string> kServer{"https://kelva.example:8443"};

struct Case {
  NavigationRequest request;
  const char* address;
  const std::vector<std::string>* origins;
  NavigationDecision decision;
};

const Case kCases[] = {
    // The app's own pages.
    {Navigation, "kelva://localhost/index.html", &kLinux, Allow},
    {Navigation, "KELVA://localhost/index.html?x#y", &kLinux, Allow},
    // The custom scheme's host is opaque, case and all: the app does not serve this one.
    {Navigation, "kelva://LOCALHOST/index.html", &kLinux, Refuse},
    {Navigation, "http://kelva.localhost/index.html", &kWindows, Allow},
    {Navigation, "https://kelva.localhost/", &kWindows, Allow},
    {Navigation, "HTTP://Kelva.LocalHost:80/index.html", &kWindows, Allow},
    {Navigation, "http://localhost:5173/index.html", &kDev, Allow},
    {Navigation, "http://localhost:5173/index.html", &kLinux, Refuse},
    {Navigation, "http://localhost:5174/", &kDev, Refuse},
    {Navigation, "http://localhost/", &kDev, Refuse},
    {LinkActivation, "kelva://localhost/index.html#chat", &kLinux, Allow},
    // The server's origin, other paths included; another port or scheme is elsewhere.
    {Navigation, "https://kelva.example:8443/other/path?q", &kServer, Allow},
    {Navigation, "https://kelva.example/", &kServer, Refuse},
    {Navigation, "http://kelva.example:8443/", &kServer, Refuse},
    {LinkActivation, "https://kelva.example:8443/report", &kServer, Allow},
    // Leaving the page: refused as a navigation, the system browser for a link.
    {Navigation, "https://example.com/", &kLinux, Refuse},
    {LinkActivation, "https://example.com/1c?ref=42#doc", &kLinux, OpenInBrowser},
    {LinkActivation, "http://192.168.0.5:8080/base/", &kLinux, OpenInBrowser},
    {LinkActivation, "HTTPS://EXAMPLE.COM/", &kWindows, OpenInBrowser},
    // Userinfo does not make a host: these go to "evil".
    {Navigation, "http://kelva.localhost@evil/", &kWindows, Refuse},
    {Navigation, "kelva://localhost@evil/index.html", &kLinux, Refuse},
    {Navigation, "http://kelva.localhost:80@evil:80/", &kWindows, Refuse},
    {LinkActivation, "http://kelva.localhost@evil/", &kWindows, OpenInBrowser},
    {Navigation, "http://kelva.localhost.evil/", &kWindows, Refuse},
    {Navigation, "http://kelva.localhost:8080/", &kWindows, Refuse},
    // New windows never become a second web view.
    {NewWindow, "https://example.com/", &kLinux, OpenInBrowser},
    {NewWindow, "http://kelva.localhost/index.html", &kWindows, OpenInBrowser},
    {NewWindow, "kelva://localhost/index.html", &kLinux, Refuse},
    {NewWindow, "about:blank", &kLinux, Refuse},
    {NewWindow, "", &kLinux, Refuse},
    // Other schemes are refused whatever asks for them.
    {LinkActivation, "file:///etc/passwd", &kLinux, Refuse},
    {NewWindow, "FILE:///C:/Windows/win.ini", &kWindows, Refuse},
    {LinkActivation, "javascript:alert(1)", &kLinux, Refuse},
    {Navigation, "JavaScript:alert(1)", &kLinux, Refuse},
    {LinkActivation, "data:text/html,<script>1</script>", &kLinux, Refuse},
    {NewWindow, "data:text/html,x", &kLinux, Refuse},
    {LinkActivation, "e1c://server/base", &kLinux, Refuse},
    {LinkActivation, "mailto:a@example.com", &kLinux, Refuse},
    {Navigation, "about:blank", &kLinux, Refuse},
    {LinkActivation, "not a url", &kLinux, Refuse},
    {LinkActivation, "//example.com/", &kLinux, Refuse},
    // Drops never navigate, not even to the app's own page.
    {Drop, "kelva://localhost/index.html", &kLinux, Refuse},
    {Drop, "https://example.com/", &kLinux, Refuse},
    {Drop, "file:///home/user/invoice.pdf", &kLinux, Refuse},
};

TEST(NavigationPolicy, DecidesEachRequest) {
  for (const Case& c : kCases) {
    EXPECT_EQ(decide_navigation(c.request, c.address, *c.origins), c.decision)
        << "request " << static_cast<int>(c.request) << " to \"" << c.address << "\" from "
        << c.origins->front();
  }
}

TEST(NavigationPolicy, WindowOrigins) {
  const WindowSpec page{.content = WindowContent::AppPage, .address = "index.html"};
  EXPECT_EQ(window_page_origins(page, kDev), kDev);
  const WindowSpec server{.content = WindowContent::ExternalUrl,
                          .address = "HTTPS://user:pw@Kelva.Example:8443/app/?x"};
  EXPECT_EQ(window_page_origins(server, kLinux), kServer);
  const WindowSpec default_port{.content = WindowContent::ExternalUrl,
                                .address = "http://server:80/"};
  EXPECT_EQ(window_page_origins(default_port, kLinux), std::vector<std::string>{"http://server"});
}

// What each decision does: the browser gets web addresses, the log gets refusals, and only
// an allowed address loads.
TEST(NavigationPolicy, ObeysEachDecision) {
  struct Row {
    NavigationRequest request;
    const char* address;
    bool loads;
    std::vector<std::string> opened, logged;
  };
  const Row rows[] = {
      {Navigation, "kelva://localhost/index.html", true, {}, {}},
      {LinkActivation, "https://its.example/doc?id=1", false, {"https://its.example/doc?id=1"}, {}},
      {Navigation, "file:///etc/passwd", false, {}, {"навигация отклонена: file:///etc/passwd"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> opened, logged;
    const bool loads = obey_navigation(
        row.request, row.address, kLinux, [&](const std::string& a) { opened.push_back(a); },
        [&](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(loads, row.loads) << row.address;
    EXPECT_EQ(opened, row.opened) << row.address;
    EXPECT_EQ(logged, row.logged) << row.address;
  }
}

TEST(NavigationPolicy, ContextMenuKeepsEditingOnly) {
  for (const char* kept : {"copy", "cut", "paste", "selectAll"}) {
    EXPECT_TRUE(keep_context_menu_item(kept)) << kept;
  }
  for (const char* dropped :
       {"back", "forward", "reload", "inspectElement", "openLinkInNewWindow", "saveAs", "print"}) {
    EXPECT_FALSE(keep_context_menu_item(dropped)) << dropped;
  }
}

}  // namespace
}  // namespace kelva::test
