// The launch sequence and the main window: registering with the host, building, showing,
// and stopping the backend when the shell ends.
#pragma once

#include <string>

#include "core/app_state.h"
#include "core/shell.h"
#include "core/window_state.h"
#include "host/host.h"

namespace kelva {

inline constexpr const char* kMainWindowLabel = "main";

// The main window's attributes, hidden, on the given content.
WindowSpec main_window_spec(WindowContent content, std::string address);

// Builds the main window at the place and zoom the user left it at in this mode, brought
// onto today's screens, and keeps that place as it changes. A failure, whether create_window
// reports it or the web view does later, is logged as `failure` followed by the framework's
// description. True when built.
bool create_main_window(Shell& shell, WindowSpec spec, WindowMode mode, const std::string& failure);

// The saved place of a mode, fitted to today's screens, applied to the main window's spec,
// with the zoom keys and the keeping of the place wired in.
void apply_window_place(Shell& shell, WindowSpec& spec, WindowMode mode);

// Registers the command, the setup hook (the launch sequence), the page-load, close and log
// listeners and the exit callback with the host.
void register_shell(Shell& shell);

// Logs the start line, chooses the mode and opens the window.
void launch_sequence(Shell& shell);

// Builds the hidden main window on the embedded client and starts the supervisor thread.
void open_local_window(Shell& shell);

void show_main_window(Shell& shell);

// Notes that the main window's first page load is over; from the host's listener.
void note_page_loaded(AppState& state);

// Waits until the main window's first page load is over, or page_load_bound at most, then
// shows the window. The supervisor's way of showing it.
void show_main_window_after_load(Shell& shell);

// Terminates and reaps the backend child this shell started, if any; then there is none.
void stop_backend(AppState& state);

}  // namespace kelva
