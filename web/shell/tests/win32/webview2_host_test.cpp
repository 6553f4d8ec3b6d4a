// The WebView2 host (host_webview2.cpp) against the stand-in web view, with the shell's own
// handlers registered. Each case runs the host's event loop once: the setup hook builds the
// window, the case's steps run on the UI thread while the loop runs, and the checks after
// the loop has ended look at what the host did. One host per process: CTest runs each case
// in a process of its own.
#include <gtest/gtest.h>
#include <windows.h>
//
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "WebView2.h"
#include "core/launch.h"
#include "core/text.h"
#include "core/window_state.h"
#include "host/embedded_client.h"
#include "host/host.h"
#include "host/webview2/webview2_bridge.h"
#include "os/os.h"
#include "os/os_win32.h"
#include "stand_in.h"

namespace kelva {
namespace {

namespace web = stand_in;
using namespace std::chrono_literals;

constexpr char kApp[] = "http://kelva.localhost";
constexpr char kToken[] = "token-from-the-backend";

// The shell as the program builds it: its command, close listener and exit callback. The
// launch sequence is replaced by the case's own setup.
struct Harness {
  Os& os = system_os();
  Host& host = platform_host();
  Log log{os};
  AppState state;
  Shell shell{os, host, log, state};
  std::vector<std::string> events;  // what happened, in order, besides the web view's calls
  std::uintmax_t log_start = 0;     // the log's size before this run

  explicit Harness(std::function<void(Harness&)> setup) {
    register_shell(shell);
    host.on_setup([this, setup] { setup(*this); });
    state.api_token = kToken;
    std::error_code error;
    log_start = std::filesystem::file_size(log.log_file_path(), error);
    if (error) log_start = 0;
  }

  // Runs the loop; the error text when the host could not be built.
  std::optional<std::string> run() { return host.run(); }
};

WindowSpec app_window() { return main_window_spec(WindowContent::AppPage, "index.html"); }

// The key the host gave its bridge script.
std::string bridge_key() {
  static const std::regex pattern("const key = \"([^\"]+)\"");
  for (const std::string& script : web::scripts()) {
    std::smatch found;
    if (std::regex_search(script, found, pattern)) return found[1];
  }
  return {};
}

std::string call(const std::string& key, int id, const std::string& command) {
  return key + "\n" + std::to_string(id) + "\n" + command + "\nnull";
}

// The host's top-level windows in this process (not its message-only window); other test
// processes in the same Wine session have their own.
std::vector<HWND> host_windows() {
  std::vector<HWND> found;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM list) {
        wchar_t name[32] = {};
        ::GetClassNameW(window, name, 32);
        const bool top_level = ::GetAncestor(window, GA_PARENT) == ::GetDesktopWindow();
        if (top_level && std::wstring_view(name) == L"KelvaWindow") {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

void close_main_window() { ::PostMessageW(web::host_window(), WM_CLOSE, 0, 0); }

TEST(WebView2Host, LoadsHiddenWithTheBridgeFirstAndShowsOnRequest) {
  HWND window = nullptr;
  bool hidden_after_load = false, shown = false, focused = false;
  std::optional<std::string> created;
  std::string document_while_hidden, key;
  std::size_t focus_calls_before_show = 0;
  Harness shell([&](Harness& h) {
    created = h.host.create_window(app_window());
    web::when_idle([&, &h = h] {
      window = web::host_window();
      hidden_after_load = ::IsWindow(window) && !::IsWindowVisible(window);
      document_while_hidden = web::document();
      key = bridge_key();
      for (const auto& c : web::calls())
        focus_calls_before_show += c.rfind("Controller.MoveFocus", 0) == 0;
      h.host.show_window(kMainWindowLabel);
      web::when_idle([&] {
        shown = ::IsWindowVisible(window);
        focused = ::GetForegroundWindow() == window;
        close_main_window();
      });
    });
  });
  EXPECT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(created, std::nullopt);

  EXPECT_TRUE(hidden_after_load) << "the window was shown before show_window";
  EXPECT_EQ(document_while_hidden, std::string(kApp) + "/index.html");
  // The bridge is in place before the first document is created.
  const auto script = web::find_call("WebView.AddScriptToExecuteOnDocumentCreated");
  const auto navigate = web::find_call("WebView.Navigate(");
  ASSERT_TRUE(script && navigate);
  EXPECT_LT(*script, *navigate);
  EXPECT_FALSE(key.empty()) << "the bridge script carries no key";
  EXPECT_TRUE(shown);
  EXPECT_TRUE(focused);
  EXPECT_EQ(focus_calls_before_show, 0u);
  EXPECT_TRUE(web::find_call("Controller.MoveFocus"));
  EXPECT_EQ(web::web_views(), 1);
  EXPECT_FALSE(web::find_call("E_NOTIMPL")) << "the host used a method the stand-in lacks";
}

// The shell's wait before showing: the window stays hidden while its document loads, until
// the first navigation has completed, whether the page loaded or failed.
void check_shown_after_load(bool success) {
  HWND window = nullptr;
  bool hidden_while_loading = false, loaded_before = true, loaded_after = false, shown = false;
  std::thread supervisor;
  Harness shell([&](Harness& h) {
    ASSERT_EQ(h.host.create_window(app_window()), std::nullopt);
    h.shell.page_load_bound = 15s;  // far longer than this case takes when the load shows it
    web::when_idle([&, &h = h] {
      window = web::host_window();
      supervisor = std::thread([&h] { show_main_window_after_load(h.shell); });
      ::Sleep(500);  // time enough for a supervisor that did not wait to have asked
      web::when_idle([&, &h = h] {
        hidden_while_loading = !web::document().empty() && !::IsWindowVisible(window);
        loaded_before = h.state.page_loaded;
        web::complete_navigation(success);
        loaded_after = h.state.page_loaded;
        supervisor.join();  // it has asked for the show
        web::when_idle([&] {
          shown = ::IsWindowVisible(window);
          close_main_window();
        });
      });
    });
  });
  EXPECT_EQ(shell.run(), std::nullopt);
  if (supervisor.joinable()) supervisor.join();
  EXPECT_TRUE(hidden_while_loading) << "shown before the navigation completed";
  EXPECT_FALSE(loaded_before);
  EXPECT_TRUE(loaded_after) << "NavigationCompleted did not reach the shell";
  EXPECT_TRUE(shown);
  EXPECT_FALSE(web::find_call("E_NOTIMPL")) << "the host used a method the stand-in lacks";
}

TEST(WebView2Host, ShowsTheWindowOnlyAfterThePageLoaded) { check_shown_after_load(true); }
TEST(WebView2Host, ShowsTheWindowAfterAFailedLoadToo) { check_shown_after_load(false); }

// A failed process of the page: the shell has the page loaded again, but not after the third
// failure within a minute; a child frame's process leaves the page alone.
TEST(WebView2Host, ReloadsThePageWhenItsProcessFails) {
  std::vector<std::size_t> reloads;
  const auto reload_count = [] {
    std::size_t n = 0;
    for (const auto& c : web::calls()) n += c == "WebView.Reload";
    return n;
  };
  bool restored = false;
  Harness shell([&](Harness& h) {
    ASSERT_EQ(h.host.create_window(app_window()), std::nullopt);
    web::when_idle([&, &h = h] {
      for (int kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
                       COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE}) {
        web::fail_process(kind);
        reloads.push_back(reload_count());
      }
      // A later start of the program shows a minimised window as it was.
      h.host.show_window(kMainWindowLabel);
      web::when_idle([&, &h = h] {
        ::ShowWindow(web::host_window(), SW_MINIMIZE);
        h.host.show_window(kMainWindowLabel);
        web::when_idle([&] {
          restored = ::IsWindowVisible(web::host_window()) && !::IsIconic(web::host_window());
          close_main_window();
        });
      });
    });
  });
  EXPECT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(reloads, (std::vector<std::size_t>{0, 1, 2, 2}));
  EXPECT_TRUE(restored);
  EXPECT_FALSE(web::find_call("E_NOTIMPL")) << "the host used a method the stand-in lacks";
}

// Who may call the bridge: only the app page, with the key it was given.
TEST(WebView2Host, AnswersTheBridgeOnlyForTheAppPageWithItsKey) {
  struct Case {
    const char* name;
    std::string source;  // the posting document
    bool from_frame;
    bool right_key;
    std::optional<std::string> reply;  // nothing: the page gets no answer
  };
  std::vector<Case> cases;
  std::vector<std::optional<std::string>> got;
  Harness shell([&](Harness& h) {
    h.host.create_window(app_window());
    web::when_idle([&] {
      const std::string key = bridge_key();
      cases = {
          {"app page, right key", std::string(kApp) + "/index.html", false, true,
           bridge_result("1", json_quote(kToken))},
          {"app page, wrong key", std::string(kApp) + "/index.html", false, false,
           bridge_error("2", "refused")},
          {"another origin", "http://evil.example/", false, true, std::nullopt},
          {"the app host over https", "https://kelva.localhost/", false, true, std::nullopt},
          {"a look-alike host", "http://kelva.localhost.evil.example/", false, true, std::nullopt},
          {"a child frame of the app", std::string(kApp) + "/frame.html", true, true, std::nullopt},
      };
      for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::size_t before = web::replies().size();
        const std::string text = call(c.right_key ? key : std::string(key.size(), 'x'),
                                      static_cast<int>(i + 1), "get_api_token");
        if (c.from_frame) {
          web::post_from_frame(c.source, text);
        } else {
          web::post_from_page(c.source, text);
        }
        got.push_back(web::replies().size() > before
                          ? std::optional<std::string>(web::replies().back())
                          : std::nullopt);
      }
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(got[i], cases[i].reply) << cases[i].name;
  }
  // Frames' messages arrive only through the frame interfaces: the host never asks for them.
  EXPECT_FALSE(web::find_call("E_NOTIMPL ICoreWebView2_4::add_FrameCreated"));
  for (const std::string& reply : web::replies()) {
    if (reply.find("refused") == std::string::npos) continue;
    EXPECT_EQ(reply.find(kToken), std::string::npos) << "a refusal carried the token";
  }
}

TEST(WebView2Host, GivesAServerPageNoBridge) {
  bool delivered = true;
  Harness shell([&](Harness& h) {
    h.host.create_window(main_window_spec(WindowContent::ExternalUrl, "https://server.example/"));
    web::when_idle([&] {
      delivered =
          web::post_from_page("https://server.example/", call(bridge_key(), 1, "get_api_token"));
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(web::document(), "https://server.example/");
  EXPECT_TRUE(web::find_call("Settings.put_IsWebMessageEnabled(0)"));
  EXPECT_FALSE(web::find_call("WebView.AddScriptToExecuteOnDocumentCreated"));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(web::replies().empty());
}

// Leaving the page: web addresses go to the system browser (never a second web view), other
// addresses are refused with one log line; the app's own page loads.
TEST(WebView2Host, SendsOffPageAddressesToTheBrowserAndOpensNoSecondView) {
  enum class Kind { NewWindow, Link, Script, Frame };
  struct Case {
    Kind kind;
    std::string uri;
    bool loads;  // the view goes ahead (for a new window: the request is handled)
    std::optional<std::string> browser;  // the address handed to the system browser
    bool refused;                        // one "навигация отклонена" line
  };
  const std::string page = std::string(kApp) + "/index.html";
  const std::vector<Case> cases = {
      {Kind::NewWindow, "https://example.com/doc", true, "https://example.com/doc", false},
      {Kind::NewWindow, page, true, page, false},
      {Kind::NewWindow, "javascript:alert(1)", true, std::nullopt, true},
      {Kind::Link, "https://example.com", false, "https://example.com", false},
      {Kind::Link, "http://example.com/a?b=1#c", false, "http://example.com/a?b=1#c", false},
      {Kind::Link, "file:///C:/x", false, std::nullopt, true},
      {Kind::Script, "javascript:alert(1)", false, std::nullopt, true},
      {Kind::Script, "https://example.com/", false, std::nullopt, true},
      {Kind::Frame, "file:///C:/x", false, std::nullopt, true},
      {Kind::Link, page + "?view=chat", true, std::nullopt, false},
      {Kind::Script, page, true, std::nullopt, false},
      {Kind::Frame, std::string(kApp) + "/frame.html", true, std::nullopt, false},
  };
  struct Seen {
    bool loads = false;
    std::vector<std::string> browser, log;
    std::string document_before, document_after;
  };
  std::vector<Seen> seen;
  std::vector<std::string> browser, log;
  Harness shell([&](Harness& h) {
    // The shell's seams (ShellExecuteW, the log file), watched.
    h.host.on_open_in_browser([&](const std::string& address) { browser.push_back(address); });
    h.host.on_log([&](const std::string& line) { log.push_back(line); });
    h.host.create_window(app_window());
    web::when_idle([&] {
      for (const Case& c : cases) {
        browser.clear();
        log.clear();
        Seen s;
        s.document_before = web::document();
        switch (c.kind) {
          case Kind::NewWindow:
            s.loads = web::open_window(c.uri);
            break;
          case Kind::Link:
            s.loads = web::navigate(c.uri, true);
            break;
          case Kind::Script:
            s.loads = web::navigate(c.uri, false);
            break;
          case Kind::Frame:
            s.loads = web::navigate_frame(c.uri);
            break;
        }
        s.document_after = web::document();
        s.browser = browser;
        s.log = log;
        seen.push_back(s);
      }
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(s.loads, c.loads);
    EXPECT_EQ(s.browser,
              c.browser ? std::vector<std::string>{*c.browser} : std::vector<std::string>{});
    EXPECT_EQ(s.log, c.refused ? std::vector<std::string>{"навигация отклонена: " + c.uri}
                               : std::vector<std::string>{});
    const bool main_frame_moves = c.loads && (c.kind == Kind::Link || c.kind == Kind::Script);
    EXPECT_EQ(s.document_after, main_frame_moves ? c.uri : s.document_before);
    EXPECT_EQ(s.document_after.rfind(kApp, 0), 0u) << "the window left the app page";
  }
  EXPECT_EQ(web::web_views(), 1) << "a second web view was opened";
  EXPECT_FALSE(web::find_call("runtime: popup"));
}

// The client's files come from the executable; other addresses are left to the web view.
TEST(WebView2Host, ServesTheEmbeddedClientUnderTheAppOrigin) {
  std::string script_path, style_path;
  for (const EmbeddedFile& file : embedded_files()) {
    if (file.path.ends_with(".js") && script_path.empty()) script_path = file.path;
    if (file.path.ends_with(".css") && style_path.empty()) style_path = file.path;
  }
  ASSERT_FALSE(script_path.empty());
  ASSERT_FALSE(style_path.empty());
  struct Case {
    std::string uri;
    std::optional<int> status;  // nothing: not answered by the host
    std::string content_type;
    std::string file;  // the embedded file whose bytes come back
  };
  const std::string html = "text/html; charset=utf-8";
  const std::vector<Case> cases = {
      {std::string(kApp) + "/", 200, html, "/index.html"},
      {std::string(kApp) + "/index.html?view=chat#top", 200, html, "/index.html"},
      {std::string(kApp) + script_path, 200, "text/javascript", script_path},
      {std::string(kApp) + style_path, 200, "text/css", style_path},
      {std::string(kApp) + "/missing.js", 404, "text/plain; charset=utf-8", ""},
      {std::string(kApp) + "/../index.html.bak", 404, "text/plain; charset=utf-8", ""},
      {"http://example.com/index.html", std::nullopt, "", ""},
      {"https://kelva.localhost/index.html", std::nullopt, "", ""},
      {"http://kelva.localhost.example.com/index.html", std::nullopt, "", ""},
  };
  std::vector<std::optional<web::Response>> got;
  Harness shell([&](Harness& h) {
    h.host.create_window(app_window());
    web::when_idle([&] {
      for (const Case& c : cases) got.push_back(web::request(c.uri));
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.uri);
    ASSERT_EQ(got[i].has_value(), c.status.has_value());
    if (!c.status) continue;
    EXPECT_EQ(got[i]->status, *c.status);
    // The client's own files carry the content policy; a 404 has none to give.
    const std::string policy = c.file.empty() ? ""
                                              : "\r\nContent-Security-Policy: " +
                                                    std::string(kClientContentSecurityPolicy);
    EXPECT_EQ(got[i]->headers, "Content-Type: " + c.content_type + policy);
    if (!c.file.empty()) {
      EXPECT_EQ(got[i]->body, *find_embedded(c.file)->body);
    } else {
      EXPECT_EQ(got[i]->body, "Not Found");
    }
  }
}

// The thread's keyboard state, which the host reads for the modifiers of a key.
void hold_control(bool down) {
  BYTE keys[256];
  ::GetKeyboardState(keys);
  keys[VK_CONTROL] = down ? 0x80 : 0;
  ::SetKeyboardState(keys);
}

// The keys zoom in the core's steps before the web view sees them, and what the web view zooms
// by itself (Ctrl+wheel) becomes a step in that direction; each change is reported.
TEST(WebView2Host, ZoomsInStepsFromTheKeysAndTheWheel) {
  struct Step {
    std::function<bool()> act;
    bool handled;
    double factor;
  };
  const std::vector<Step> steps = {
      {[] { return web::press_accelerator(VK_OEM_PLUS); }, true, 1.75},
      {[] { return web::press_accelerator(VK_ADD); }, true, 2.0},
      {[] { return web::press_accelerator(VK_OEM_PLUS); }, true, 2.0},  // no higher than 200 %
      {[] { return web::press_accelerator('0'); }, true, 1.0},
      {[] { return web::press_accelerator(VK_OEM_MINUS); }, true, 0.9},
      {[] { return web::press_accelerator(VK_SUBTRACT); }, true, 0.8},
      {[] { return web::press_accelerator('A'); }, false, 0.8},
      {[] {
         web::zoom_by_runtime(0.75);  // beyond the lowest step: back to it
         return false;
       },
       false, 0.8},
      {[] {
         web::zoom_by_runtime(0.9);
         return false;
       },
       false, 0.9},
      {[] {
         hold_control(false);  // a plain plus is the page's
         return web::press_accelerator(VK_OEM_PLUS);
       },
       false, 0.9},
  };
  double first = 0;
  std::vector<std::pair<bool, double>> seen;
  std::vector<int> reported;
  Harness shell([&](Harness& h) {
    WindowSpec spec = app_window();
    spec.zoom_percent = 150;
    spec.on_zoom = next_zoom;
    spec.on_place_changed = [&](const WindowPlace& place) {
      reported.push_back(place.zoom_percent);
    };
    ASSERT_EQ(h.host.create_window(spec), std::nullopt);
    web::when_idle([&] {
      first = web::zoom_factor();
      hold_control(true);
      for (const Step& step : steps) {
        const bool handled = step.act();
        seen.push_back({handled, web::zoom_factor()});
      }
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(first, 1.5);
  ASSERT_EQ(seen.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(seen[i].first, steps[i].handled) << "step " << i;
    EXPECT_NEAR(seen[i].second, steps[i].factor, 1e-9) << "step " << i;
  }
  // Each change at once, and the last once more as the window closes.
  EXPECT_EQ(reported, (std::vector<int>{175, 200, 100, 90, 80, 90, 90}));
}

// The saved place is where the window opens (logical pixels, 96 to the inch here), maximised
// when it was; closing reports the place it goes back to.
void check_place(bool maximized) {
  {
    RECT frame{}, client{};
    bool zoomed = false;
    std::vector<WindowPlace> reported;
    Harness shell([&](Harness& h) {
      WindowSpec spec = app_window();
      spec.position = ScreenPoint{120, 70};
      spec.width = 1000;
      spec.height = 700;
      spec.maximized = maximized;
      spec.on_place_changed = [&](const WindowPlace& place) { reported.push_back(place); };
      ASSERT_EQ(h.host.create_window(spec), std::nullopt);
      web::when_idle([&, &h = h] {
        ::GetWindowRect(web::host_window(), &frame);
        ::GetClientRect(web::host_window(), &client);
        h.host.show_window(kMainWindowLabel);
        web::when_idle([&] {
          zoomed = ::IsZoomed(web::host_window()) != FALSE;
          close_main_window();
        });
      });
    });
    ASSERT_EQ(shell.run(), std::nullopt);
    EXPECT_EQ(std::make_pair(frame.left, frame.top), std::make_pair(120L, 70L));
    EXPECT_EQ(std::make_pair(client.right, client.bottom), std::make_pair(1000L, 700L));
    EXPECT_EQ(zoomed, maximized);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (WindowPlace{ScreenPoint{120, 70}, 1000, 700, maximized, 100}));
  }
}

TEST(WebView2Host, OpensAtTheGivenPlaceAndReportsItOnClose) { check_place(false); }
TEST(WebView2Host, OpensMaximisedWhenItWasAndKeepsItsNormalPlace) { check_place(true); }

// Notifications for the app page alone; other permissions are left to the runtime.
TEST(WebView2Host, GrantsNotificationsToTheAppPageAlone) {
  struct Case {
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state;
  };
  const std::vector<Case> cases = {
      {std::string(kApp) + "/index.html", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
       COREWEBVIEW2_PERMISSION_STATE_ALLOW},
      {"https://example.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {"http://kelva.localhost.example.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
       COREWEBVIEW2_PERMISSION_STATE_DENY},
      {std::string(kApp) + "/index.html", COREWEBVIEW2_PERMISSION_KIND_CAMERA,
       COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
  };
  std::vector<COREWEBVIEW2_PERMISSION_STATE> seen;
  Harness shell([&](Harness& h) {
    ASSERT_EQ(h.host.create_window(app_window()), std::nullopt);
    web::when_idle([&] {
      for (const Case& c : cases) seen.push_back(web::request_permission(c.uri, c.kind));
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(seen[i], cases[i].state) << cases[i].uri;
}

// The page's request_attention flashes the taskbar button through the os layer's seam, only
// while the window is not the one in front.
TEST(WebView2Host, AsksForAttentionOnlyWhileTheWindowIsBehind) {
  static std::vector<std::pair<HWND, DWORD>> flashes;
  flash_window = [](PFLASHWINFO info) -> BOOL {
    flashes.push_back({info->hwnd, info->dwFlags});
    return TRUE;
  };
  HWND window = nullptr;
  std::size_t while_hidden = 0;
  Harness shell([&](Harness& h) {
    ASSERT_EQ(h.host.create_window(app_window()), std::nullopt);
    web::when_idle([&, &h = h] {
      window = web::host_window();
      const std::string page = std::string(kApp) + "/index.html";
      web::post_from_page(page, call(bridge_key(), 1, "request_attention"));
      while_hidden = flashes.size();
      h.host.show_window(kMainWindowLabel);
      web::when_idle([&, page] {
        web::post_from_page(page, call(bridge_key(), 2, "request_attention"));
        close_main_window();
      });
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(while_hidden, 1u);
  EXPECT_EQ(flashes,
            (std::vector<std::pair<HWND, DWORD>>{{window, FLASHW_TRAY | FLASHW_TIMERNOFG}}));
  EXPECT_EQ(web::replies().size(), 2u);  // both calls answered
}

// The page's close request or the window's close button: the backend is stopped while the
// window is still there, then the window goes; the loop's end stops it again, harmlessly.
void check_close(bool close_button) {
  HANDLE backend = nullptr;
  bool backend_ended_while_window_there = false;
  Harness shell([&](Harness& h) {
    ASSERT_EQ(h.host.create_window(app_window()), std::nullopt);
    const auto python = h.os.executable_path()->parent_path() / KELVA_STAND_IN_PYTHON;
    SpawnResult started = h.os.spawn({python, {}, h.os.current_directory().value_or("."), "", ""});
    ASSERT_TRUE(started.process) << started.error;
    backend = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(started.process->id()));
    h.state.backend_process = std::move(started.process);
    // The shell's handlers (stop_backend), watched.
    h.host.on_close_requested([&, &h = h](const std::string& label) {
      h.events.push_back("close requested: " + label);
      stop_backend(h.state);
      backend_ended_while_window_there =
          ::IsWindow(web::host_window()) && ::WaitForSingleObject(backend, 0) == WAIT_OBJECT_0;
    });
    h.host.on_exit([&h = h] {
      h.events.push_back(std::string("exit, window ") +
                         (::IsWindow(web::host_window()) ? "still there" : "gone"));
      stop_backend(h.state);
    });
    web::when_idle([close_button] {
      if (close_button) {
        ::PostMessageW(web::host_window(), WM_SYSCOMMAND, SC_CLOSE, 0);
      } else {
        web::close_from_page();
      }
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  EXPECT_TRUE(backend_ended_while_window_there);
  EXPECT_EQ(shell.events, (std::vector<std::string>{"close requested: main", "exit, window gone"}));
  EXPECT_TRUE(web::find_call("Controller.Close (window still there)"));
  EXPECT_EQ(shell.state.backend_process, nullptr);
  if (backend) ::CloseHandle(backend);
}

TEST(WebView2Host, StopsTheBackendWhenThePageCloses) { check_close(false); }
TEST(WebView2Host, StopsTheBackendWhenTheUserCloses) { check_close(true); }

// A top-level window of this thread (a dialog the host opened) titled `title`, or null.
HWND thread_window(const std::wstring& title) {
  struct Search {
    const std::wstring& title;
    HWND found = nullptr;
  } search{title};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t text[128] = {};
        ::GetWindowTextW(window, text, 128);
        if (::IsWindowVisible(window) && s->title == text) s->found = window;
        return s->found ? FALSE : TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Runs `then` with the window titled `title` once it is there (the queue runs inside a modal
// dialog's loop too), or with null after some 10 s.
void when_window(const std::wstring& title, std::function<void(HWND)> then, int tries = 1000) {
  web::later([=] {
    HWND found = thread_window(title);
    if (found || tries == 0) return then(found);
    ::Sleep(10);
    when_window(title, then, tries - 1);
  });
}

std::string documents_folder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) {
    out = to_utf8(path).value_or("");
  }
  ::CoTaskMemFree(path);
  return out;
}

// Downloads: the app page's own files go where the user says in the system's save dialog
// (it starts in Documents with the page's name); other files are cancelled at once with one
// log line, and no dialog.
TEST(WebView2Host, SavesTheAppPagesFilesThroughTheSaveDialogOnly) {
  enum class Answer { Save, Cancel, None };
  struct Case {
    std::string uri;
    Answer answer;  // None: no dialog may open
  };
  const std::string proposed = "C:\\users\\kelva\\Downloads\\выписка-2024-03-05.csv";
  const std::vector<Case> cases = {
      {std::string("blob:") + kApp + "/0b1c-1", Answer::Save},
      {std::string("blob:") + kApp + "/0b1c-2", Answer::Cancel},
      {"blob:https://evil.example/0b1c", Answer::None},
      {"https://example.com/report.xlsx", Answer::None},
  };
  struct Seen {
    bool dialog = false;
    bool deferred = false;  // not decided when the event's handlers returned
    web::Download download;
    std::vector<std::string> log;
  };
  std::vector<Seen> seen(cases.size());
  std::vector<std::string> log;
  Harness shell([&](Harness& h) {
    h.host.on_log([&](const std::string& line) { log.push_back(line); });
    h.host.create_window(app_window());
    // One case after another: each starts once the previous one is decided.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [&, next](std::size_t i) {
      if (i == cases.size()) return close_main_window();
      log.clear();
      auto download = std::make_shared<std::shared_ptr<const web::Download>>();
      *download = web::start_download(cases[i].uri, proposed, [&, i, next, download] {
        web::later([&, i, next, download] {
          seen[i].download = **download;
          seen[i].log = log;
          (*next)(i + 1);
        });
      });
      seen[i].deferred = *download && !(*download)->decided;
      if (cases[i].answer == Answer::None) return;
      when_window(L"Сохранить файл", [&, i](HWND dialog) {
        seen[i].dialog = dialog != nullptr;
        if (dialog) {
          const WPARAM button = cases[i].answer == Answer::Save ? IDOK : IDCANCEL;
          ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        }
      });
    };
    web::when_idle([next] { (*next)(0); });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  const std::string saved = documents_folder() + "\\выписка-2024-03-05.csv";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Seen& s = seen[i];
    SCOPED_TRACE(c.uri);
    EXPECT_TRUE(s.download.decided);
    EXPECT_EQ(s.dialog, c.answer != Answer::None);
    EXPECT_EQ(s.deferred, c.answer != Answer::None);
    EXPECT_EQ(s.download.cancelled, c.answer != Answer::Save);
    EXPECT_EQ(s.download.handled, c.answer == Answer::Save);
    EXPECT_EQ(s.download.result_path, c.answer == Answer::Save ? saved : proposed);
    EXPECT_EQ(s.log, c.answer == Answer::None
                         ? std::vector<std::string>{"скачивание отклонено: " + c.uri}
                         : std::vector<std::string>{});
  }
  EXPECT_FALSE(web::find_call("E_NOTIMPL")) << "the host used a method the stand-in lacks";
}

// A server's page is not the app's: its files are refused too.
TEST(WebView2Host, RefusesAServerPagesFiles) {
  std::shared_ptr<const web::Download> download;
  std::vector<std::string> log;
  Harness shell([&](Harness& h) {
    h.host.on_log([&](const std::string& line) { log.push_back(line); });
    h.host.create_window(main_window_spec(WindowContent::ExternalUrl, "https://server.example/"));
    web::when_idle([&] {
      download = web::start_download("blob:https://server.example/0b1c", "C:\\r.csv");
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  ASSERT_TRUE(download);
  EXPECT_TRUE(download->decided && download->cancelled);
  EXPECT_EQ(log,
            std::vector<std::string>{"скачивание отклонено: blob:https://server.example/0b1c"});
}

// window.print() in the app page (the bridge script posts the print message): the system's
// print dialog. The same message from another page does nothing.
TEST(WebView2Host, PrintsThroughTheSystemPrintDialog) {
  std::size_t after_app = 0, after_other = 0;
  Harness shell([&](Harness& h) {
    h.host.create_window(app_window());
    web::when_idle([&] {
      const auto count = [] {
        std::size_t n = 0;
        for (const std::string& c : web::calls()) n += c.rfind("WebView.ShowPrintUI", 0) == 0;
        return n;
      };
      web::post_from_page(std::string(kApp) + "/index.html", std::string(kPrintMessage));
      after_app = count();
      web::post_from_page("http://evil.example/", std::string(kPrintMessage));
      after_other = count();
      close_main_window();
    });
  });
  ASSERT_EQ(shell.run(), std::nullopt);
  EXPECT_EQ(after_app, 1u);
  EXPECT_EQ(after_other, 1u);
  EXPECT_TRUE(web::find_call("WebView.ShowPrintUI(" +
                             std::to_string(COREWEBVIEW2_PRINT_DIALOG_KIND_SYSTEM) + ")"));
  EXPECT_FALSE(web::find_call("E_NOTIMPL")) << "the host used a method the stand-in lacks";
}

// A web view environment that cannot be had ends the start with the framework's error;
// no window is built.
void check_environment_failure(HRESULT web::Behaviour::*step) {
  web::behaviour().*step = E_ACCESSDENIED;
  bool setup_ran = false;
  Harness shell([&](Harness&) { setup_ran = true; });
  const std::optional<std::string> error = shell.run();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->rfind("WebView2: ", 0), 0u) << *error;
  EXPECT_NE(error->find("(0x80070005)"), std::string::npos) << *error;
  EXPECT_FALSE(setup_ran);
  EXPECT_TRUE(host_windows().empty());
}

TEST(WebView2Host, EnvironmentRefusedAtOnce) {
  check_environment_failure(&web::Behaviour::environment_call);
}
TEST(WebView2Host, EnvironmentRefusedInItsCallback) {
  check_environment_failure(&web::Behaviour::environment_callback);
}

// A web view that cannot be built for the main window: the shell logs the window-error line
// and stays up (its loop runs on) without a window.
// Runs the loop with the window built by `open`, until everything queued is done; the
// host's top-level windows then.
std::vector<HWND> windows_after(Harness& shell, std::function<void(Harness&)> open) {
  std::vector<HWND> left;
  bool loop_ran_on = false;
  shell.host.on_setup([&] {
    open(shell);
    web::when_idle([&] {
      loop_ran_on = true;
      left = host_windows();
      ::PostQuitMessage(0);
    });
  });
  EXPECT_EQ(shell.run(), std::nullopt);
  EXPECT_TRUE(loop_ran_on) << "the loop ended with the failure";
  EXPECT_EQ(web::web_views(), 0);
  return left;
}

// Whether this run's part of the shell log (the file outlives runs) has `pattern`.
bool logged(Harness& shell, const std::string& pattern) {
  std::ifstream file(shell.log.log_file_path(), std::ios::binary);
  file.seekg(static_cast<std::streamoff>(shell.log_start));
  std::stringstream text;
  text << file.rdbuf();
  return std::regex_search(text.str(), std::regex(pattern));
}

TEST(WebView2Host, ControllerRefusedAtOnce) {
  web::behaviour().controller_call = E_ACCESSDENIED;
  Harness shell([](Harness&) {});
  const auto left = windows_after(shell, [](Harness& h) { open_local_window(h.shell); });
  EXPECT_TRUE(left.empty());
  EXPECT_TRUE(logged(shell, "ОШИБКА создания окна: .*\\(0x80070005\\)"));
}

// Refused later, in the web view's callback: the same window-error line, and the window is
// not shown half-built.
TEST(WebView2Host, ControllerRefusedInItsCallback) {
  web::behaviour().controller_callback = E_OUTOFMEMORY;
  Harness shell([](Harness&) {});
  const auto left = windows_after(shell, [](Harness& h) {
    EXPECT_TRUE(
        create_main_window(h.shell, app_window(), WindowMode::Local, "ОШИБКА создания окна: "));
  });
  EXPECT_FALSE(web::find_call("WebView.Navigate"));
  for (HWND window : left) EXPECT_FALSE(::IsWindowVisible(window));
  EXPECT_TRUE(logged(shell, "ОШИБКА создания окна: .*\\(0x8007000e\\)"));
}

}  // namespace
}  // namespace kelva
