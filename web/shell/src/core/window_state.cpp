/*
 * Turns a window place into text and back, and corrects it for the screens at hand. Loading goes
 * from the state folder through a trust check to reading and parsing, and a failure at one of
 * these steps gives the default place. Saving checks the folder and writes the formatted text.
 * Loading does not call fit_to_screens, so the caller has to do that before using the position.
 */
#include "core/window_state.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>

#include "core/trust.h"

namespace kelva {
namespace {

// Nobody's file is this long; a longer one is not read at all.
constexpr std::size_t kMaxFileSize = 1024;
// Beyond any desktop; keeps the arithmetic below far from overflow.
constexpr int kMaxCoordinate = 100000;
// How much of the top edge must lie on a screen for the user to take hold of the window.
constexpr int kGripWidth = 100;
constexpr int kGripHeight = 40;

// The whole text must be one number: empty text and values beyond int give an error, and "12px"
// stops before the end. Both bounds are allowed values.
std::optional<int> parse_number(std::string_view text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" only, never "+" or blanks.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

bool is_zoom_step(int percent) {
  return std::find(std::begin(kZoomSteps), std::end(kZoomSteps), percent) != std::end(kZoomSteps);
}

long long overlap(int a_start, int a_length, int b_start, int b_length) {
  const long long start = std::max(a_start, b_start);
  // The ends are added as long long so that they cannot overflow int. Spans 0 to 1280 and 1000 to
  // 2920 share 280; for spans apart the difference is negative and becomes 0.
  const long long end = std::min<long long>(static_cast<long long>(a_start) + a_length,
                                            static_cast<long long>(b_start) + b_length);
  return std::max(0LL, end - start);
}

// How far apart two spans are; 0 when they touch or overlap.
long long gap(int a_start, int a_length, int b_start, int b_length) {
  const long long a_end = static_cast<long long>(a_start) + a_length;
  const long long b_end = static_cast<long long>(b_start) + b_length;
  // For spans 0 to 100 and 150 to 200 the differences are 50 and -200, so the gap is 50.
  return std::max({0LL, b_start - a_end, a_start - b_end});
}

// The screen that the window lies most on, or, when it lies on none, the nearest one.
const ScreenRect& nearest_area(const ScreenRect& window, std::span<const ScreenRect> areas) {
  const ScreenRect* best = &areas.front();
  // Starts at -1 so that the first area is taken even with no overlap. The span must not be empty,
  // as front() is read above.
  long long best_overlap = -1;
  long long best_distance = -1;
  for (const ScreenRect& area : areas) {
    const long long shared = overlap(window.x, window.width, area.x, area.width) *
                             overlap(window.y, window.height, area.y, area.height);
    const long long dx = gap(window.x, window.width, area.x, area.width);
    const long long dy = gap(window.y, window.height, area.y, area.height);
    const long long distance = dx * dx + dy * dy;
    // Distance counts only while no area has overlapped the window. On a tie the earlier area
    // stays, because both comparisons are strict.
    if (shared > best_overlap || (shared == 0 && best_overlap == 0 && distance < best_distance)) {
      best = &area;
      best_overlap = shared;
      best_distance = distance;
    }
  }
  return *best;
}

// On an area with y 0 and height 1080 the window's top may lie from 0 to 1040. An area less than
// 40 high accepts only its own top, and a window narrower than 100 must show its full width.
bool top_edge_within(const ScreenRect& window, const ScreenRect& area) {
  const bool top_inside =
      window.y >= area.y && window.y <= area.y + area.height - std::min(kGripHeight, area.height);
  return top_inside &&
         overlap(window.x, window.width, area.x, area.width) >= std::min(kGripWidth, window.width);
}

// std::clamp needs low <= high, so length must not exceed area_length; fit_to_screens cuts the
// size first. Start 1800 with length 1280 in an area from 0 to 1920 gives 640.
int clamp_into(int start, int length, int area_start, int area_length) {
  return std::clamp(start, area_start, area_start + area_length - length);
}

}  // namespace

std::string format_window_place(const WindowPlace& place) {
  std::string text;
  if (place.position) {
    text += "x " + std::to_string(place.position->x) + "\n";
    text += "y " + std::to_string(place.position->y) + "\n";
  }
  text += "width " + std::to_string(place.width) + "\n";
  text += "height " + std::to_string(place.height) + "\n";
  text += std::string("maximized ") + (place.maximized ? "1" : "0") + "\n";
  text += "zoom " + std::to_string(place.zoom_percent) + "\n";
  return text;
}

std::optional<WindowPlace> parse_window_place(std::string_view text) {
  if (text.size() > kMaxFileSize) return std::nullopt;
  struct Field {
    int low;
    int high;
  };
  static const std::map<std::string_view, Field> fields = {
      {"x", {-kMaxCoordinate, kMaxCoordinate}},
      {"y", {-kMaxCoordinate, kMaxCoordinate}},
      {"width", {1, kMaxCoordinate}},
      {"height", {1, kMaxCoordinate}},
      {"maximized", {0, 1}},
      {"zoom", {kZoomSteps[0], std::end(kZoomSteps)[-1]}},
  };
  // The keys are views into the caller's text, which must stay alive while this map is used.
  std::map<std::string_view, int> values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final newline the rest is used up whole: npos + 1 would wrap to 0 and the loop
    // would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // edited on Windows
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, blank);
    auto field = fields.find(name);
    if (field == fields.end() || values.count(name)) return std::nullopt;
    auto value = parse_number(line.substr(blank + 1), field->second.low, field->second.high);
    if (!value) return std::nullopt;
    values[name] = *value;
  }
  // Width and height have no fallback, so an empty file is refused here.
  if (!values.count("width") || !values.count("height")) return std::nullopt;
  if (values.count("x") != values.count("y")) return std::nullopt;
  WindowPlace place = kDefaultWindowPlace;
  if (values.count("x")) place.position = ScreenPoint{values["x"], values["y"]};
  place.width = values["width"];
  place.height = values["height"];
  place.maximized = values.count("maximized") && values["maximized"] == 1;
  if (values.count("zoom")) {
    // 130 passes the range check, as it lies between 80 and 200, and is refused only here.
    if (!is_zoom_step(values["zoom"])) return std::nullopt;
    place.zoom_percent = values["zoom"];
  }
  return place;
}

WindowPlace fit_to_screens(WindowPlace place, std::span<const ScreenRect> areas) {
  if (areas.empty()) return place;
  // Without a position the corner 0, 0 only fills the rectangle: the primary screen is used and
  // the result's position stays empty.
  ScreenRect window{place.position ? place.position->x : 0, place.position ? place.position->y : 0,
                    std::max(place.width, kMinWindowWidth),
                    std::max(place.height, kMinWindowHeight)};
  const ScreenRect& area = place.position ? nearest_area(window, areas) : areas.front();
  // Must be worked out before the cuts below, after which the size always fits. A 1400 by 900
  // window on a 1280 by 800 area is cut to that size and so lands on the area's corner.
  const bool shrunk = window.width > area.width || window.height > area.height;
  window.width = std::min(window.width, area.width);
  window.height = std::min(window.height, area.height);
  place.width = window.width;
  place.height = window.height;
  // A window shrunk to its screen is wanted whole on it.
  if (place.position && (shrunk || !top_edge_within(window, area))) {
    place.position = ScreenPoint{clamp_into(window.x, window.width, area.x, area.width),
                                 clamp_into(window.y, window.height, area.y, area.height)};
  }
  return place;
}

// The current percent need not be a step: 120 goes in to 125 and out to 110.
int next_zoom(int current_percent, ZoomKey key) {
  switch (key) {
    case ZoomKey::In:
      for (int step : kZoomSteps) {
        if (step > current_percent) return step;
      }
      return std::end(kZoomSteps)[-1];
    case ZoomKey::Out:
      for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it) {
        if (*it < current_percent) return *it;
      }
      return kZoomSteps[0];
    case ZoomKey::Reset:
      break;
  }
  return 100;
}

std::filesystem::path window_place_file(const std::filesystem::path& state_folder,
                                        WindowMode mode) {
  return state_folder / (mode == WindowMode::Local ? "window-local.txt" : "window-server.txt");
}

WindowPlace load_window_place(Os& os, WindowMode mode) {
  const auto folder = os.state_directory();
  if (!folder) return kDefaultWindowPlace;
  // A file someone else could have written is not the user's place.
  const std::filesystem::path file = window_place_file(*folder, mode);
  if (!is_trusted(os, file)) return kDefaultWindowPlace;
  const auto text = os.read_file(file);
  if (!text) return kDefaultWindowPlace;
  return parse_window_place(*text).value_or(kDefaultWindowPlace);
}

bool save_window_place(Os& os, WindowMode mode, const WindowPlace& place) {
  const auto folder = os.state_directory();
  // The folder is checked, not the file, which may not exist yet and would then count as
  // untrusted.
  return folder && is_trusted(os, *folder) &&
         os.replace_file(window_place_file(*folder, mode), format_window_place(place));
}

}  // namespace kelva
