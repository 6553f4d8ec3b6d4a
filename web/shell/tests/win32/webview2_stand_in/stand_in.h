// A stand-in for the WebView2 runtime, for tests of the WebView2 host: it implements the
// interfaces the host uses, records every call in order, and lets a test raise the web
// view's events. It behaves as the runtime does where the host depends on it: messages reach
// only an enabled message channel of the top-level document, resource requests only the
// registered filters, a navigation happens only when no handler cancels it, and an unhandled
// new-window request opens a second web view of its own.
//
// The host finds it through the loader DLL built beside the test (loader.cpp), which hands
// CreateCoreWebView2EnvironmentWithOptions over to this library in the test executable.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"

namespace kelva::stand_in {

// How the runtime answers; a failure code makes that step fail.
struct Behaviour {
  HRESULT environment_call = S_OK;      // CreateCoreWebView2EnvironmentWithOptions itself
  HRESULT environment_callback = S_OK;  // its completion handler
  HRESULT controller_call = S_OK;       // CreateCoreWebView2Controller itself
  HRESULT controller_callback = S_OK;   // its completion handler
};
Behaviour& behaviour();

// Every call in order, as "Interface.Method(arguments)", e.g. "WebView.Navigate(http://x/)",
// "Controller.put_IsVisible(1)"; methods the stand-in does not implement appear as
// "E_NOTIMPL Interface::Method".
const std::vector<std::string>& calls();
// The call recorded when the host asks for an interface the stand-in does not offer.
std::string refused(REFIID id);
// The position of the first call starting with `prefix`, or nothing.
std::optional<std::size_t> find_call(std::string_view prefix);

// Runs `step` on the UI thread after everything already queued (the runtime's own
// callbacks arrive the same way).
void later(std::function<void()> step);
// Runs `step` once the stand-in has nothing left to do and the host's posted messages
// before it have been handled.
void when_idle(std::function<void()> step);

// The window the host gave its (last) web view; null before.
HWND host_window();
// The scripts the host added to run in every new document, in order.
const std::vector<std::string>& scripts();
// The address of the top-level document, empty before the first navigation.
std::string document();
// Web views opened: the host's controllers and the popups the runtime opened by itself.
int web_views();

// The page posts `text` from a top-level document at `source`. Returns whether a handler of
// the host received it.
bool post_from_page(const std::string& source, const std::string& text);
// A child frame posts: such messages arrive on the frame's own interfaces, which the host
// does not ask for, so they reach no handler. Returns whether one received it.
bool post_from_frame(const std::string& source, const std::string& text);
// What the host posted back to the page, in order.
const std::vector<std::string>& replies();

struct Response {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};
// The page requests `uri`; the host's answer, or nothing when no handler answered (the
// runtime then goes to the network itself).
std::optional<Response> request(const std::string& uri);

// A navigation of the top-level document (user_initiated: a link the user followed) or of a
// child frame. Returns whether it went ahead.
bool navigate(const std::string& uri, bool user_initiated);
bool navigate_frame(const std::string& uri);
// The top-level document's latest navigation has ended, loaded or failed. The runtime does
// this by itself once the page has loaded; the stand-in only when a test says so.
void complete_navigation(bool success);
// The page asks for a new window (window.open, a link with target=_blank). Returns whether
// the host handled it; when not, the runtime opened a popup web view.
bool open_window(const std::string& uri);

// A download as the host left it.
struct Download {
  bool decided = false;  // the event is over: its handlers returned, or completed their deferral
  bool cancelled = false;
  bool handled = false;     // the runtime's own download bubble is not shown
  std::string result_path;  // where the runtime would save the file
};
// The page starts a download of `uri`, which the runtime would save at `default_path`. The
// download fills in as the host decides; `decided` runs when the decision is made. Nothing
// when there is no web view.
std::shared_ptr<const Download> start_download(const std::string& uri,
                                               const std::string& default_path,
                                               std::function<void()> decided = {});

// A page at `uri` asks for a permission; the state the host's handlers left (DEFAULT: the
// runtime's own answer, a prompt).
COREWEBVIEW2_PERMISSION_STATE request_permission(const std::string& uri,
                                                 COREWEBVIEW2_PERMISSION_KIND kind);

// A key pressed in the web view while the host may take it first (the accelerator keys); the
// modifiers are the thread's keyboard state. Returns whether the host handled it.
bool press_accelerator(UINT key);
// The runtime zooms by itself (Ctrl+wheel) to `factor`.
void zoom_by_runtime(double factor);
// The web view's zoom factor as the host last left it.
double zoom_factor();

// The runtime reports that a process of the web view failed, of this kind
// (COREWEBVIEW2_PROCESS_FAILED_KIND).
void fail_process(int kind);

// The page calls window.close().
void close_from_page();

}  // namespace kelva::stand_in
