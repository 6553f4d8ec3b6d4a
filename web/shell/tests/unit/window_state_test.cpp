// The main window's saved place: its file, how it is brought onto today's screens, the zoom
// steps, and how the launch sequence builds the window from it and keeps it.
#include "core/window_state.h"

#include <gtest/gtest.h>

#include "core/launch.h"
#include "support.h"

namespace kelva::test {
namespace {

// The defaults match what a file without maximized and zoom lines is read as, so expected values
// can leave them out.
WindowPlace place(std::optional<ScreenPoint> at, int width, int height, bool maximized = false,
                  int zoom = 100) {
  return WindowPlace{at, width, height, maximized, zoom};
}

TEST(WindowPlaceFile, ReadsWhatItWrites) {
  // Negative coordinates must survive the trip, and so must a place without a position, which is
  // not the same as one at 0, 0.
  for (const WindowPlace& saved : {
           place(ScreenPoint{120, 80}, 1400, 900, true, 125),
           place(ScreenPoint{-1900, -20}, 800, 600, false, 80),
           place(std::nullopt, 1280, 800, false, 200),
       }) {
    EXPECT_EQ(parse_window_place(format_window_place(saved)), saved) << format_window_place(saved);
  }
}

TEST(WindowPlaceFile, ReadsTheLinesInAnyOrderWithDefaultsForTheOptionalOnes) {
  // The texts also cover CRLF endings, blank lines and a last line without a newline. In one of
  // them x and y stand apart and in reverse, so a position can be judged whole only after the last
  // line is read.
  struct Case {
    const char* text;
    WindowPlace expected;
  } cases[] = {
      {"width 1000\nheight 700\n", place(std::nullopt, 1000, 700)},
      {"height 700\r\nwidth 1000\r\nzoom 150\r\n", place(std::nullopt, 1000, 700, false, 150)},
      {"y 5\nmaximized 1\nx -3\nwidth 900\nheight 600", place(ScreenPoint{-3, 5}, 900, 600, true)},
      {"\nwidth 900\n\nheight 600\n\n", place(std::nullopt, 900, 600)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_window_place(c.text), c.expected) << c.text;
}

TEST(WindowPlaceFile, AnythingMalformedMakesTheWholeFileCountAsAbsent) {
  // Blank lines are allowed, so only the length can make this text fail: 21 bytes of good lines
  // and 2000 newlines.
  const std::string too_long = "width 900\nheight 600\n" + std::string(2000, '\n');
  const char* cases[] = {
      "",
      "width 900\n",                               // no height
      "width 900\nheight 600\nx 10\n",             // x without y
      "width 900\nheight 600\nwidth 800\n",        // a name twice
      "width 900\nheight 600\ncolour 3\n",         // an unknown name
      "width 900\nheight 0\n",                     // no size
      "width -900\nheight 600\n",                  //
      "width 900\nheight 600\nzoom 130\n",         // not a zoom step
      "width 900\nheight 600\nzoom 300\n",         //
      "width 900\nheight 600\nmaximized 2\n",      //
      "width 900\nheight 600\nx 100001\ny 0\n",    // beyond any desktop
      "width 99999999999999999999\nheight 600\n",  // beyond an int
      "width +900\nheight 600\n",                  // only digits and a leading minus
      "width  900\nheight 600\n",                  //
      "width 900 \nheight 600\n",                  //
      "width 9e2\nheight 600\n",                   //
      "width\nheight 600\n",                       //
      "\xef\xbb\xbfwidth 900\nheight 600\n",       // a byte-order mark is not a name
  };
  // These are C strings and end at their first NUL. The NUL case below therefore passes an
  // explicit length of 22: the 21 bytes of the two good lines and the NUL itself.
  for (const char* text : cases) EXPECT_EQ(parse_window_place(text), std::nullopt) << text;
  // A line without a value (a NUL byte).
  EXPECT_EQ(parse_window_place(std::string_view("width 900\nheight 600\n\0", 22)), std::nullopt);
  EXPECT_EQ(parse_window_place(too_long), std::nullopt);
}

TEST(FitToScreens, KeepsAReachablePlaceAndBringsTheRestOntoTheNearestScreen) {
  // A rectangle is left, top, width, height. The second of the two screens below thus covers x
  // from 1920 to 3200 and y from 200 to 1184.
  const std::vector<ScreenRect> one_screen{{0, 0, 1920, 1040}};
  // A second screen to the right of the first, smaller, and a little lower.
  const std::vector<ScreenRect> two_screens{{0, 0, 1920, 1040}, {1920, 200, 1280, 984}};
  // A window is moved no further than it takes to fit. Saved at 2500, 300 with 1280 by 800 on a
  // 1920 by 1040 screen, it goes to x = 1920 - 1280 = 640 and y = 1040 - 800 = 240. One hanging
  // over the right edge at x 1700 stays, since 220 of its width and its top edge are still on the
  // screen.
  struct Case {
    const char* what;
    std::vector<ScreenRect> areas;
    WindowPlace saved;
    WindowPlace expected;
  } cases[] = {
      {"inside a screen: as saved", one_screen, place(ScreenPoint{100, 50}, 1400, 900, true, 150),
       place(ScreenPoint{100, 50}, 1400, 900, true, 150)},
      {"partly beyond the right edge, top edge in reach: as saved", one_screen,
       place(ScreenPoint{1700, 100}, 1280, 800), place(ScreenPoint{1700, 100}, 1280, 800)},
      {"title bar above the screen: moved down into it", one_screen,
       place(ScreenPoint{100, -300}, 1280, 800), place(ScreenPoint{100, 0}, 1280, 800)},
      {"on a screen that is gone: onto the nearest", one_screen,
       place(ScreenPoint{2500, 300}, 1280, 800), place(ScreenPoint{640, 240}, 1280, 800)},
      {"far to the left and below: into the corner", one_screen,
       place(ScreenPoint{-5000, 5000}, 1280, 800), place(ScreenPoint{0, 240}, 1280, 800)},
      {"larger than the screen: shrunk to it", one_screen,
       place(ScreenPoint{0, 0}, 2560, 1440, false, 110),
       place(ScreenPoint{0, 0}, 1920, 1040, false, 110)},
      {"no place of its own: only the size is fitted to the primary screen", one_screen,
       place(std::nullopt, 2560, 1440), place(std::nullopt, 1920, 1040)},
      {"below the minimum: grown to it", one_screen, place(ScreenPoint{10, 10}, 300, 200),
       place(ScreenPoint{10, 10}, 720, 520)},
      {"mostly on the second screen: shrunk to that one", two_screens,
       place(ScreenPoint{1900, 250}, 1600, 1000), place(ScreenPoint{1920, 200}, 1280, 984)},
      {"in the gap above the second screen: into the second", two_screens,
       place(ScreenPoint{2200, 0}, 800, 600), place(ScreenPoint{2200, 200}, 800, 600)},
      {"the screen smaller than the minimum: the screen wins",
       {{0, 0, 640, 480}},
       place(ScreenPoint{0, 0}, 1280, 800),
       place(ScreenPoint{0, 0}, 640, 480)},
      {"no screens known: as saved",
       {},
       place(ScreenPoint{9000, 9000}, 100, 100),
       place(ScreenPoint{9000, 9000}, 100, 100)},
  };
  // With two screens the larger overlap decides: at x 1900 and 1600 wide, a window has 20 of its
  // width on the first screen and 1280 on the second, so it takes the second one's corner and
  // size. The size is raised to 720 by 520 unless the screen itself is smaller. With no screens
  // nothing is adjusted, not even a size of 100 by 100.
  for (const Case& c : cases) EXPECT_EQ(fit_to_screens(c.saved, c.areas), c.expected) << c.what;
}

TEST(NextZoom, StepsBetweenEightyAndTwoHundredPercent) {
  struct Case {
    int current;
    ZoomKey key;
    // The current zoom need not be a step: 130 goes to the neighbouring step in the key's
    // direction, 150 or 125, and 500 comes down to 200. At either end the zoom stays where it is.
    int expected;
  } cases[] = {
      {100, ZoomKey::In, 110}, {110, ZoomKey::In, 125},    {175, ZoomKey::In, 200},
      {200, ZoomKey::In, 200}, {100, ZoomKey::Out, 90},    {90, ZoomKey::Out, 80},
      {80, ZoomKey::Out, 80},  {150, ZoomKey::Reset, 100}, {80, ZoomKey::Reset, 100},
      {130, ZoomKey::In, 150}, {130, ZoomKey::Out, 125},   {500, ZoomKey::Out, 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_zoom(c.current, c.key), c.expected)
        << c.current << " key " << static_cast<int>(c.key);
  }
}

// Gives the shell a state folder of its own, so saving and loading work on real files. The member
// is built before the constructor body runs, so its path is ready to hand over.
struct StateFixture : ShellFixture {
  TempDir state;
  StateFixture() { os.state_dir = state.path(); }
};

TEST(WindowPlaceStore, EachModeKeepsItsOwnPlace) {
  StateFixture f;
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), kDefaultWindowPlace);
  const WindowPlace local = place(ScreenPoint{10, 20}, 1000, 700, false, 125);
  const WindowPlace server = place(ScreenPoint{300, 40}, 900, 600, true, 90);
  ASSERT_TRUE(save_window_place(f.os, WindowMode::Local, local));
  ASSERT_TRUE(save_window_place(f.os, WindowMode::Server, server));
  // Both places are read only after both were saved; if the modes shared a file, the second save
  // would show up here as the local place.
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), local);
  EXPECT_EQ(load_window_place(f.os, WindowMode::Server), server);
  // A save must leave no neighbour with .new added to the file's name.
  EXPECT_FALSE(fs::exists(window_place_file(f.state.path(), WindowMode::Local).string() + ".new"));
}

TEST(WindowPlaceStore, NoFolderOrABadFileMeansTheDefault) {
  StateFixture f;
  // The width is good and only the height is not a number, yet the width must not be kept.
  f.state.write("window-local.txt", "width 900\nheight six hundred\n");
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), kDefaultWindowPlace);
  // Well-formed, but someone else could have written it; nor is anything saved into a folder
  // someone else could change.
  f.state.write("window-local.txt", "width 900\nheight 600\n");
  // Shows that the file is accepted while it is the user's own. Without this, the next check could
  // pass merely because the text was unreadable.
  ASSERT_NE(load_window_place(f.os, WindowMode::Local), kDefaultWindowPlace);
  f.os.foreign = {f.state.path() / "window-local.txt"};
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), kDefaultWindowPlace);
  // This replaces the list, so now only the folder is foreign and the file no longer is.
  f.os.foreign = {f.state.path()};
  EXPECT_FALSE(save_window_place(f.os, WindowMode::Local, kDefaultWindowPlace));
  // Cleared first, so that the last two results come from having no folder and not from a foreign
  // one.
  f.os.foreign.clear();
  f.os.state_dir.reset();
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), kDefaultWindowPlace);
  EXPECT_FALSE(save_window_place(f.os, WindowMode::Local, kDefaultWindowPlace));
}

TEST(MainWindowPlace, OpensWhereItWasLeftOnTodaysScreensAndKeepsWhatChanges) {
  StateFixture f;
  f.host.areas = {{0, 0, 1920, 1040}};
  // The saved x of 3000 lies wholly beyond the 1920 wide screen, so the window must open at 1920 -
  // 1000 = 920. The y of 100 and the size already fit and stay.
  f.state.write("window-local.txt", "x 3000\ny 100\nwidth 1000\nheight 700\nzoom 150\n");
  ASSERT_TRUE(create_main_window(f.shell, main_window_spec(WindowContent::AppPage, "index.html"),
                                 WindowMode::Local, "ОШИБКА создания окна: "));
  ASSERT_EQ(f.host.created.size(), 1u);
  const WindowSpec& spec = f.host.created[0];
  EXPECT_EQ(spec.position, (ScreenPoint{920, 100}));
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.zoom_percent, spec.maximized),
            std::make_tuple(1000, 700, 150, false));
  EXPECT_EQ(std::tie(spec.min_width, spec.min_height), std::make_tuple(720, 520));
  ASSERT_TRUE(spec.on_zoom);
  // The zoom callback answers with the step after 150, and the changed place below carries that
  // 175 as its zoom.
  EXPECT_EQ(spec.on_zoom(150, ZoomKey::In), 175);

  const WindowPlace moved = place(ScreenPoint{40, 30}, 1100, 750, true, 175);
  spec.on_place_changed(moved);
  // The callback has to write at once, as nothing else runs between it and this load. The server
  // mode's place stays at the default because the window was created for the local mode.
  EXPECT_EQ(load_window_place(f.os, WindowMode::Local), moved);
  EXPECT_EQ(load_window_place(f.os, WindowMode::Server), kDefaultWindowPlace);
}

TEST(MainWindowPlace, WithoutAFileTheWindowOpensAsItAlwaysDid) {
  StateFixture f;
  // A screen is known here, so the empty position comes from having no saved place and not from
  // having no screens.
  f.host.areas = {{0, 0, 1920, 1040}};
  ASSERT_TRUE(create_main_window(f.shell, main_window_spec(WindowContent::AppPage, "index.html"),
                                 WindowMode::Local, "ОШИБКА создания окна: "));
  const WindowSpec& spec = f.host.created.at(0);
  EXPECT_EQ(spec.position, std::nullopt);
  EXPECT_EQ(std::tie(spec.width, spec.height, spec.zoom_percent, spec.maximized),
            std::make_tuple(1280, 800, 100, false));
}

TEST(MainWindowPlace, AFailedSaveIsLoggedOnce) {
  StateFixture f;
  ASSERT_TRUE(create_main_window(f.shell, main_window_spec(WindowContent::AppPage, "index.html"),
                                 WindowMode::Local, "ОШИБКА создания окна: "));
  // Set after the window was created, so the callback must ask for the folder when it saves.
  // Neither level of this path exists, which makes each save fail.
  f.os.state_dir = f.state.path() / "missing" / "folder";
  for (int i = 0; i < 3; ++i) f.host.created.at(0).on_place_changed(kDefaultWindowPlace);
  // The whole log is compared: three failures give one line, and opening the window without a
  // saved file gives none.
  EXPECT_EQ(f.logged(), std::vector<std::string>{"не удалось сохранить положение окна"});
}

TEST(RequestAttention, ThePageAsksForTheMainWindow) {
  ShellFixture f;
  register_shell(f.shell);
  // Checked before the call, since operator[] on an absent name would insert an empty entry
  // instead of reporting it.
  ASSERT_TRUE(f.host.commands.count("request_attention"));
  EXPECT_EQ(f.host.commands["request_attention"]("null"), "null");
  EXPECT_EQ(f.host.attention, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace kelva::test
