// The shell's spine: the launch sequence, the main window, the backend supervisor, the
// token command and stopping the backend. Portable; everything platform-specific goes
// through Os and Host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "core/api_token.h"
#include "core/app_state.h"
#include "core/backend.h"
#include "core/log.h"
#include "host/host.h"
#include "os/os.h"

namespace kelva {

// Fixed in the product; tests shorten the wait and move the port.
struct BackendSettings {
  std::uint16_t port = kBackendPort;
  // Only a development build serves the page from the development server, so only it asks
  // the backend to accept that origin.
#ifdef KELVA_DEV_SERVER
  bool dev_server = true;
#else
  bool dev_server = false;
#endif
  Millis readiness_budget{30000};
  Millis probe_pause{300};
};

// What the launch sequence, the supervisor and the command work with; lives for the whole
// process.
struct Shell {
  Os& os;
  Host& host;
  Log& log;
  AppState& state;
  BackendSettings backend{};
  // How long a ready supervisor waits at most for the main window's first page load. Showing
  // a window whose page is still loading stalls the main thread on the page's first frame,
  // so the window waits for the load; the bound keeps a page that never finishes from
  // keeping it hidden. A normal load takes a fraction of this even on a busy machine.
  Millis page_load_bound{2000};
  // Runs the supervisor on its own thread, an ordinary background thread that is never
  // joined; tests take the work instead, to see whether it was started at all.
  std::function<void(std::function<void()>)> start_supervisor = [](std::function<void()> work) {
    std::thread(std::move(work)).detach();
  };
};

inline constexpr const char* kMainWindowLabel = "main";

// The main window's attributes, hidden, on the given content.
WindowSpec main_window_spec(WindowContent content, std::string address);

// Builds the main window. A failure, whether create_window reports it or the web view does
// later, is logged as `failure` followed by the framework's description. True when built.
bool create_main_window(Shell& shell, WindowSpec spec, const std::string& failure);

// Registers the command, the setup hook (the launch sequence), the page-load, close and log
// listeners and the exit callback with the host.
void register_shell(Shell& shell);

// Logs the start line, chooses the mode and opens the window.
void launch_sequence(Shell& shell);

// The mode choice: true when a server address took over the main window, false for local
// mode. Logs its own lines.
bool choose_server_mode(Shell& shell);

// Builds the main window on a server's address (href, the parsed form; address, the text
// as written, for the log) and shows it at once. No supervisor, no backend.
void open_server_window(Shell& shell, const std::string& address, const std::string& href);

// Builds the hidden main window on the embedded client and starts the supervisor thread.
void open_local_window(Shell& shell);

// Finds or starts the backend, waits for its health, stores its token and shows the window
// once its page has loaded.
void supervise_backend(Shell& shell);

void show_main_window(Shell& shell);

// Notes that the main window's first page load is over; from the host's listener.
void note_page_loaded(AppState& state);

// Waits until the main window's first page load is over, or page_load_bound at most, then
// shows the window. The supervisor's way of showing it.
void show_main_window_after_load(Shell& shell);

// Terminates and reaps the backend child this shell started, if any; then there is none.
void stop_backend(AppState& state);

}  // namespace kelva
