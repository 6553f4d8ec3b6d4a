// The main window's place and zoom, kept between runs in the per-user state folder, one
// file per mode: where it goes back to, how it is brought onto the screens that are there
// now, and the zoom steps.
//
// The file is text, one "name value" pair a line, values whole numbers:
//   x 120            top-left corner (x and y come together, or neither)
//   y 80
//   width 1400       inner size when not maximised, logical pixels
//   height 900
//   maximized 1      0 or 1
//   zoom 125         percent, one of the zoom steps
// Anything else (an unknown name, a name twice, a value out of range, a line of another
// shape) makes the whole file count as absent.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "os/os.h"

namespace kelva {

// The main window's place without a file: as it always opened.
inline constexpr WindowPlace kDefaultWindowPlace{.position = std::nullopt,
                                                 .width = 1280,
                                                 .height = 800,
                                                 .maximized = false,
                                                 .zoom_percent = 100};
// Below this the client's layout is not asked to go.
inline constexpr int kMinWindowWidth = 720;
inline constexpr int kMinWindowHeight = 520;
inline constexpr int kZoomSteps[] = {80, 90, 100, 110, 125, 150, 175, 200};

enum class WindowMode { Local, Server };

std::string format_window_place(const WindowPlace& place);
// Nothing when the text is not a well-formed place.
std::optional<WindowPlace> parse_window_place(std::string_view text);

// Brings a saved place onto the screens there are now (`areas`, the primary one first): the
// size is at least the minimum and at most the work area of the screen the window lies most
// on (or is nearest to; the primary one for a window without a place); a window that had to
// shrink, or whose top edge is no longer there to take hold of, is moved inside that screen.
// No areas: the place as it is.
WindowPlace fit_to_screens(WindowPlace place, std::span<const ScreenRect> areas);

// The zoom after a key: the next step up or down (kept within the steps), or 100 %.
int next_zoom(int current_percent, ZoomKey key);

// The file of a mode inside the state folder.
std::filesystem::path window_place_file(const std::filesystem::path& state_folder, WindowMode mode);

// The saved place of a mode, or the default when there is no state folder, no file, a file
// someone else could have changed or a file that does not read.
WindowPlace load_window_place(Os& os, WindowMode mode);
// False when it could not be saved (no state folder, one someone else could change, a write
// failure).
bool save_window_place(Os& os, WindowMode mode, const WindowPlace& place);

}  // namespace kelva
