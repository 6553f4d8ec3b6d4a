// The web-view framework the shell runs in: windows with a web view, the page bridge
// (`__HOST__.core.invoke(name, args)`) with the commands it reaches, the event loop and its
// notifications, and the client served from inside the executable. gtk/host_gtk.cpp implements
// it with GTK 3 + WebKitGTK, webview2/host_webview2.cpp with WebView2; both derive from
// HostBase (host_base.h), which runs the steps they share.
//
// Threads: everything runs on the main thread (the one that calls run()) except
// show_window, which any thread may call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelva {

enum class WindowContent {
  AppPage,      // a page of the embedded client, served under the app origin
  ExternalUrl,  // any absolute URL; such a page gets no bridge
};

// A rectangle on the screens, in logical pixels, in the desktop's coordinates.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// Where a window is and how it shows its page, as the user left it.
struct WindowPlace {
  // The window's top-left corner; nothing leaves the place to the window system.
  std::optional<ScreenPoint> position;
  // The inner size of the window when it is not maximised, in logical pixels.
  int width = 0;
  int height = 0;
  bool maximized = false;
  int zoom_percent = 100;  // the page's zoom
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

// What the user asked of the page's zoom: Ctrl+plus (or Ctrl+=, or the wheel away from the
// user), Ctrl+minus (or the wheel towards the user), Ctrl+0.
enum class ZoomKey { In, Out, Reset };

// Why a window's web process ended.
enum class WebProcessEnd {
  Crashed,
  OutOfMemory,
  Ended,  // ended from outside, or unresponsive and ended by the framework
};

struct WindowSpec {
  std::string label;  // unique; show_window and close notifications name windows by it
  std::string title;
  int width = 800;  // inner size in logical pixels
  int height = 600;
  // The top-left corner; nothing leaves it to the window system.
  std::optional<ScreenPoint> position;
  bool maximized = false;
  // The smallest inner size the user can give the window; 0 leaves it to the window system.
  int min_width = 0;
  int min_height = 0;
  int zoom_percent = 100;
  bool resizable = true;
  // A hidden window is shown later with show_window; its content loads from the start, so
  // that showing it reveals a page already laid out.
  bool visible = false;
  WindowContent content = WindowContent::AppPage;
  // AppPage: the path inside the client ("index.html"); ExternalUrl: the absolute URL.
  std::string address;
  // A web view that fails after create_window has returned (it is built in the background on
  // some platforms) reports here, on the main thread, with the framework's description.
  std::function<void(const std::string& error)> on_failed;
  // The user pressed a zoom key in the page; answers the zoom to show, in percent. Without
  // it the keys do nothing.
  std::function<int(int current_percent, ZoomKey key)> on_zoom;
  // The window's place or zoom changed and settled (a move or a resize once it has paused,
  // a zoom at once), and once more when the window is asked to close; on the main thread.
  std::function<void(const WindowPlace& place)> on_place_changed;
};

// A page command. Receives the arguments the page passed, as JSON text ("null" when none),
// and returns the result as JSON text. It runs on the main thread while the page waits and
// must not throw. The page's promise resolves with the parsed result.
using CommandHandler = std::function<std::string(std::string_view arguments_json)>;

class Host {
 public:
  virtual ~Host() = default;

  // Registrations, made before run().
  // Only pages of the app origin (and of the development server in a development build)
  // may call a command; other pages, other-origin frames and windows the page opened are
  // refused, as is an unknown command (the promise rejects).
  virtual void add_command(std::string name, CommandHandler handler) = 0;
  // Runs once, on the main thread, when the event loop is ready.
  virtual void on_setup(std::function<void()> hook) = 0;
  // A window's page has finished loading, successfully or not; on the main thread.
  virtual void on_page_loaded(std::function<void(const std::string& label)> listener) = 0;
  // A window was asked to close (by the user, the window manager or the page). The
  // listener runs first; the window closes after it returns. The loop ends when the last
  // window has closed.
  virtual void on_close_requested(std::function<void(const std::string& label)> listener) = 0;
  // A window's web process has ended: its page stays blank until it is loaded again. On the
  // main thread.
  virtual void on_web_process_ended(
      std::function<void(const std::string& label, WebProcessEnd why)> listener) = 0;
  // The event loop has ended.
  virtual void on_exit(std::function<void()> callback) = 0;
  // Where the host sends a line for the shell log (a refused navigation).
  virtual void on_log(std::function<void(const std::string& line)> sink) = 0;
  // Where the host sends an address the navigation policy gives to the system browser.
  virtual void on_open_in_browser(std::function<void(const std::string& address)> opener) = 0;

  // Builds the framework and runs its event loop on the calling thread until it ends, then
  // calls the exit callback. Returns nothing after a normal end, or, when the framework
  // cannot be built, its name, ": " and its description of the failure (nothing ran).
  virtual std::optional<std::string> run() = 0;

  // Builds a window; nothing on success, else the framework's description of the failure.
  virtual std::optional<std::string> create_window(const WindowSpec& spec) = 0;
  // Shows the window with this label and gives it keyboard focus; from any thread (the work
  // is carried over to the main thread). Failures, and an unknown label, are ignored.
  virtual void show_window(const std::string& label) = 0;
  // Loads the window's current page again (in a new web process where the old one has
  // ended); on the main thread. An unknown label is ignored.
  virtual void reload_window(const std::string& label) = 0;

  // Asks for the user's attention on the window with this label while it is not the active
  // one (the taskbar entry is marked until the window is activated); nothing when it is.
  virtual void request_attention(const std::string& label) = 0;

  // The work areas of the screens (without task bars and panels), the primary screen first;
  // empty when they cannot be told. Valid from the setup hook on.
  virtual std::vector<ScreenRect> work_areas() = 0;

  // The app origin's forms, http form first ("kelva://localhost" alone on Linux, where it
  // stands for both).
  virtual std::vector<std::string> app_origins() const = 0;
};

// The platform's host (gtk/host_gtk.cpp or webview2/host_webview2.cpp); lives for the whole
// process.
Host& platform_host();

}  // namespace kelva
