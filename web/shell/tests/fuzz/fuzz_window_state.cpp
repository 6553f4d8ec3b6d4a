// libFuzzer target for the window place file and its fitting onto the screens. The input is
// the file's text, then optionally a 0xFF byte and the screens' work areas (16 bytes each:
// x, y, width, height, little-endian). A file reads only when every line is one known "name value"
// pair, none twice; what it reads is written back to a file that reads the same; the loader gives
// that place, or the default, and nothing else; a place brought onto the screens fits its
// screen, keeps its top edge there to take hold of, and stays put when fitted again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_state.h"
#include "fuzz_check.h"
#include "fuzz_os.h"

namespace {

using kelva::fuzz::check;

// Whether every non-empty line (a closing CR aside) is "name value" with a known name, each
// name once, and no line of the file is empty of a name.
bool lines_well_formed(std::string_view text) {
  static const std::set<std::string_view> names = {"x",      "y",         "width",
                                                   "height", "maximized", "zoom"};
  std::set<std::string_view> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, blank);
    if (!names.count(name) || !seen.insert(name).second) return false;
  }
  return true;
}

bool valid_place(const kelva::WindowPlace& place) {
  return place.width >= 1 && place.width <= 100000 && place.height >= 1 && place.height <= 100000 &&
         std::find(std::begin(kelva::kZoomSteps), std::end(kelva::kZoomSteps),
                   place.zoom_percent) != std::end(kelva::kZoomSteps);
}

bool overlap(const kelva::ScreenRect& a, const kelva::ScreenRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Screens as a desktop reports their work areas: at least 640 by 480, side by side (none
// overlaps another). Nothing when the bytes give no such screens.
std::vector<kelva::ScreenRect> read_areas(std::string_view bytes) {
  std::vector<kelva::ScreenRect> areas;
  // A value in the range stays as it is; one outside is wrapped into it.
  auto within = [](std::int32_t n, int low, int high) {
    const long long range = high - low + 1;
    return static_cast<int>(low + ((static_cast<long long>(n) - low) % range + range) % range);
  };
  while (bytes.size() >= 16 && areas.size() < 8) {
    std::int32_t v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    bytes.remove_prefix(16);
    const kelva::ScreenRect area{within(v[0], -20000, 20000), within(v[1], -20000, 20000),
                                 within(v[2], 640, 8000), within(v[3], 480, 8000)};
    for (const kelva::ScreenRect& other : areas) {
      if (overlap(area, other)) return {};
    }
    areas.push_back(area);
  }
  return areas;
}

// The window can be taken by its top edge on one of the screens.
bool top_edge_on_a_screen(const kelva::WindowPlace& place,
                          const std::vector<kelva::ScreenRect>& areas) {
  if (!place.position) return true;
  const int x = place.position->x, y = place.position->y;
  for (const kelva::ScreenRect& area : areas) {
    const long long shared =
        std::min<long long>(x + place.width, 1LL * area.x + area.width) - std::max(x, area.x);
    if (y >= area.y && y <= area.y + area.height - std::min(40, area.height) &&
        shared >= std::min(100, place.width))
      return true;
  }
  return false;
}

void check_fit(const kelva::WindowPlace& place, const std::vector<kelva::ScreenRect>& areas,
               std::string_view input) {
  const kelva::WindowPlace fitted = kelva::fit_to_screens(place, areas);
  check(fitted.maximized == place.maximized && fitted.zoom_percent == place.zoom_percent &&
            fitted.position.has_value() == place.position.has_value(),
        "fitting changed more than the window's place and size", input);
  const bool fits_one = std::any_of(areas.begin(), areas.end(), [&](const kelva::ScreenRect& a) {
    return fitted.width <= a.width && fitted.height <= a.height &&
           fitted.width >= std::min(kelva::kMinWindowWidth, a.width) &&
           fitted.height >= std::min(kelva::kMinWindowHeight, a.height);
  });
  check(fits_one, "the fitted size fits no screen, or is below the least size", input);
  check(top_edge_on_a_screen(fitted, areas), "the fitted window's top edge is on no screen", input);
  check(kelva::fit_to_screens(fitted, areas) == fitted, "fitting again moved the window", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view rest = input;
  const std::string_view text = kelva::fuzz::take_field(rest);

  const std::optional<kelva::WindowPlace> place = kelva::parse_window_place(text);
  if (place) {
    check(text.size() <= 1024 && lines_well_formed(text) && valid_place(*place),
          "a file that is not a well-formed place was read", input);
    const std::string written = kelva::format_window_place(*place);
    check(kelva::parse_window_place(written) == place,
          "the place written out reads otherwise: " + written, input);
  }

  // The loader, from a state folder of this user's alone.
  kelva::fuzz::FuzzOs os;
  os.file = kelva::window_place_file("/home/user/.local/state/kelva", kelva::WindowMode::Local);
  os.resolved = os.file;
  os.content = text;
  os.state_folder = "/home/user/.local/state/kelva";
  check(kelva::load_window_place(os, kelva::WindowMode::Local) ==
            place.value_or(kelva::kDefaultWindowPlace),
        "the loader gave another place than the file's", input);

  const std::vector<kelva::ScreenRect> areas = read_areas(rest);
  if (!areas.empty()) check_fit(place.value_or(kelva::kDefaultWindowPlace), areas, input);
  return 0;
}
