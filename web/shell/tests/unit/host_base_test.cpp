// The steps every platform host shares: what a new window is given, and what its events get.
#include "host/host_base.h"

#include <gtest/gtest.h>

#include "host/origins.h"

namespace kelva::test {
namespace {

// A platform host that only records what the shared steps hand it.
class RecordingHost final : public HostBase {
 public:
  // The single app origin handed to the base is what the page, bridge and notification checks in
  // the tests are measured against.
  RecordingHost() : HostBase({std::string(kGtkAppOrigin)}) {}

  std::map<std::string, WindowPlan> built;
  std::vector<std::string> logged, opened;

  std::optional<std::string> run() override { return std::nullopt; }
  void show_window(const std::string&) override {}
  void request_attention(const std::string&) override {}
  std::vector<ScreenRect> work_areas() override { return {}; }
  void reload_window(const std::string&) override {}

  using HostBase::answer;
  using HostBase::bridge_key;
  using HostBase::may_notify;
  using HostBase::obey;

 protected:
  // Reads the record that create_window_impl fills, so a label counts as in use as soon as its
  // window has been built.
  bool has_window(const std::string& label) const override { return built.count(label) > 0; }
  std::optional<std::string> create_window_impl(const WindowSpec& spec, WindowPlan plan) override {
    // The plan is kept whole, so a test can read the address and origins the shared step worked
    // out. The assignment would overwrite an earlier plan for the same label; returning nullopt
    // reports success.
    built[spec.label] = std::move(plan);
    return std::nullopt;
  }
};

WindowSpec spec(std::string label, WindowContent content, std::string address) {
  WindowSpec s;
  s.label = std::move(label);
  s.content = content;
  s.address = std::move(address);
  return s;
}

TEST(HostBase, GivesEachNewWindowItsAddressAndPageOrigins) {
  RecordingHost host;
  const std::string base = kDevServerBuild ? "http://localhost:5173/" : "kelva://localhost/";
  ASSERT_EQ(host.create_window(spec("main", WindowContent::AppPage, "index.html")), std::nullopt);
  EXPECT_EQ(host.built["main"].address, base + "index.html");
  EXPECT_EQ(host.built["main"].page_origins.front(), "kelva://localhost");

  ASSERT_EQ(host.create_window(
                spec("server", WindowContent::ExternalUrl, "https://srv.example:8443/app/")),
            std::nullopt);
  EXPECT_EQ(host.built["server"].address, "https://srv.example:8443/app/");
  // The address is cut down to scheme, host and port. The app's own origin is absent, so a
  // server's page is not taken for the app page.
  EXPECT_EQ(host.built["server"].page_origins,
            std::vector<std::string>{"https://srv.example:8443"});
}

TEST(HostBase, RefusesALabelInUseBeforeThePlatformBuildsAnything) {
  RecordingHost host;
  ASSERT_EQ(host.create_window(spec("main", WindowContent::AppPage, "index.html")), std::nullopt);
  EXPECT_EQ(host.create_window(spec("main", WindowContent::ExternalUrl, "https://x.example/")),
            "a window labelled \"main\" exists");
  // The recorded address is still the first window's, which shows that the refused request never
  // reached create_window_impl.
  EXPECT_TRUE(host.built["main"].address.ends_with("index.html"));
}

TEST(HostBase, ObeysThePolicyThroughTheRegisteredLogAndBrowser) {
  RecordingHost host;
  host.on_log([&host](const std::string& line) { host.logged.push_back(line); });
  host.on_open_in_browser([&host](const std::string& address) { host.opened.push_back(address); });
  const std::vector<std::string> page{"kelva://localhost"};

  // Three outcomes: an address within the page's origins is allowed and leaves no trace, an
  // outside link is refused but handed to the browser, and any other outside navigation is refused
  // and logged.
  EXPECT_TRUE(host.obey(NavigationRequest::Navigation, "kelva://localhost/index.html", page));
  EXPECT_FALSE(host.obey(NavigationRequest::LinkActivation, "https://example.com/", page));
  EXPECT_FALSE(host.obey(NavigationRequest::Navigation, "https://example.com/", page));
  EXPECT_EQ(host.opened, std::vector<std::string>{"https://example.com/"});
  EXPECT_EQ(host.logged, std::vector<std::string>{"навигация отклонена: https://example.com/"});
}

TEST(HostBase, AnswersOnlyCallsWithItsKeyFromTheAppOrigin) {
  RecordingHost host;
  // Returns its arguments unchanged, so the text of the answer also shows that they arrived
  // intact.
  host.add_command("echo", [](std::string_view args) { return std::string(args); });
  const std::string key = host.bridge_key();
  EXPECT_EQ(key.size(), 32u);

  const BridgeAnswer ok = host.answer({key, "echo", "[1]"}, "kelva://localhost");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.text, "[1]");
  EXPECT_FALSE(host.answer({key, "echo", "[1]"}, "https://example.com").ok);
  // The wrong key has the right length of 32, so it is refused for its content and not for its
  // size.
  EXPECT_FALSE(host.answer({std::string(32, 'x'), "echo", "[1]"}, "kelva://localhost").ok);
  // Each host makes its own key, so one host's key does not open another's bridge.
  EXPECT_NE(RecordingHost().bridge_key(), key);
}

TEST(HostBase, LetsOnlyTheAppPageShowNotifications) {
  RecordingHost host;
  for (const auto& [origin, allowed] : std::vector<std::pair<std::string, bool>>{
           {"kelva://localhost", true},
           {"https://example.com", false},
           {"http://localhost:5173", kDevServerBuild},
           {"kelva://localhost.example.com", false},
           {"", false},
       }) {
    EXPECT_EQ(host.may_notify(origin), allowed) << origin;
  }
}

}  // namespace
}  // namespace kelva::test
