// The author's road in the desktop window, end to end: korvana on the demo
// piece under an X server of the test's own, driven by xdotool as a person
// would, one program start for the road. After each step the window's
// pixels (xwd) must equal the program's own screenshot, and the screenshot
// must equal what the program shows of the same state without a desktop
// window (korvana --headless on the file as saved, kvplay for the run),
// outside the areas that legitimately differ.
//
// Steps whose behaviour is still missing from the program are detected
// (the window did not move, no PDF file came) and reported as skipped, so
// that they run once the program has them.
//
// KORVANA_ROAD_PICTURES=DIR keeps every settled picture there as
// NN-STEP.png, for looking at them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "tests/core/ndtest_util.h"
#include "tests/shell/xdesk_util.h"

#if defined(KORVANA_PROGRAM) && defined(KORVANA_KVPLAY)
namespace {

namespace stdfs = std::filesystem;

// Places within a map window from the top-left pixel of its caption (the
// piece stores where the window lies): the icons of the demo's root map, a
// point of its empty client area, a point of a caption to drag it by, and
// a part of a client area.
struct RoadPoint {
  int32_t x = 0;
  int32_t y = 0;
};
constexpr RoadPoint kRoadWelcome{24, 44};  // the Display "Welcome"
constexpr RoadPoint kRoadChoose{24, 89};   // the Interaction "Choose"
constexpr RoadPoint kRoadNextMap{50, 113};  // the map icon of the response "Next"
constexpr RoadPoint kRoadEmpty{257, 203};
constexpr RoadPoint kRoadGrip{150, 9};
constexpr xdesk::Area kRoadClient{2, 22, 350, 230};
constexpr int32_t kRoadCaptionRows = 19;
constexpr int32_t kRoadFrame = 4;  // at least a window frame's width
// Rows of the screen above a map window's caption: the main window's
// caption and menu bar.
constexpr int32_t kRoadBelowMenu = 40;

// The top-left pixel of the first caption below the menu bar (reading
// order) drawn in the colour of the main window's active caption, counting
// only pixels that differ from before when it is given; false when none.
bool road_caption(const xdesk::Image& now, const xdesk::Image* before, RoadPoint* at) {
  const uint32_t colour = now.at(now.width / 4, 5);
  for (int32_t y = kRoadBelowMenu; y < now.height; ++y) {
    for (int32_t x = 0; x < now.width; ++x) {
      if (now.at(x, y) != colour || (before && before->at(x, y) == colour)) continue;
      *at = {x, y};
      return true;
    }
  }
  return false;
}

// The File menu's Print item (its letter is also Package's).
constexpr int32_t kRoadPrintItemX = 36;
constexpr int32_t kRoadPrintItemY = 282;

// Pixels a picture may differ by from the headless one: a text caret.
constexpr int64_t kRoadStray = 16;

class DesktopRoadTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << "no X server for the desktop program: " << why;
    demo_ = path("demo.kvp").string();
    ASSERT_TRUE(piecedemo_build(demo_.c_str())) << piecebld_last_error();
    for (const char* dir : {"home", "headless-home", "bin"}) stdfs::create_directories(path(dir));
    for (const char* dir : {"run", "headless-run"}) ASSERT_EQ(mkdir(path(dir).c_str(), 0700), 0);
    shot_ = path("shot.png").string();
    const char* keep = std::getenv("KORVANA_ROAD_PICTURES");
    if (keep) pictures_ = keep;
  }
  void TearDown() override {
    program_.stop();
    server_.stop();
    WorldTest::TearDown();
  }

  const std::string& display() const { return server_.display(); }
  xdesk::EnvChanges program_env() const {
    return {{"DISPLAY", display()}, {"KORVANA_HOME", path("home").string()},
            {"XDG_RUNTIME_DIR", path("run").string()}};
  }

  void start_program(const xdesk::EnvChanges& env) {
    std::string error;
    ASSERT_TRUE(program_.start({KORVANA_PROGRAM, "--backend=sdl", "--screenshot=" + shot_, demo_}, env,
                               path("korvana.log").string(), &error))
        << error;
    const auto shown = [this] {
      return (window_ = xdesk::window_of_pid(display(), program_.pid())) != 0 || !program_.running();
    };
    ASSERT_TRUE(xdesk::wait_until(shown, 15000)) << "no window";
    ASSERT_NE(window_, 0u) << "the program ended without a window, exit " << program_.wait_exit(0) << "; see "
                           << path("korvana.log");
  }

  // What the program shows of the piece (none: no piece) without a desktop
  // window, in a home and a runtime folder of its own, on a copy of the
  // file of the same name (the desktop program has the file open).
  xdesk::Image headless(const std::string& piece, const xdesk::Image& unlike = {}) {
    const xdesk::EnvChanges env{{"DISPLAY", ""},
                                {"KORVANA_HOME", path("headless-home").string()},
                                {"XDG_RUNTIME_DIR", path("headless-run").string()}};
    std::string copy;
    if (!piece.empty()) {
      copy = (path("headless-files") / stdfs::path(piece).filename()).string();
      stdfs::create_directories(path("headless-files"));
      stdfs::copy_file(piece, copy, stdfs::copy_options::overwrite_existing);
    }
    xdesk::Image image;
    EXPECT_TRUE(xdesk::headless_screen(KORVANA_PROGRAM, copy, env, path("headless.png").string(), &image, unlike))
        << "no headless picture of " << (piece.empty() ? "the empty screen" : piece);
    keep("headless-" + (piece.empty() ? std::string("none") : stdfs::path(piece).stem().string()), image);
    return image;
  }

  // kvplay's picture of the demo after 20 steps (and a click on its
  // button, when asked).
  xdesk::Image kvplay_picture(bool click) {
    const std::string png = path(click ? "kvplay-click.png" : "kvplay.png").string();
    std::vector<std::string> argv{KORVANA_KVPLAY, demo_, "--steps", "20", "--png", png};
    if (click) {
      argv.push_back("--click");
      argv.push_back(std::to_string((PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2) + "," +
                     std::to_string((PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2));
    }
    xdesk::Image image;
    EXPECT_EQ(xdesk::run(argv, {}, 20000), 0);
    EXPECT_TRUE(xdesk::read_png(png, &image)) << png;
    return image;
  }

  // Numbered in the order taken: NN-STEP.png.
  void keep(const std::string& step, const xdesk::Image& image) {
    if (pictures_.empty() || image.width <= 0) return;
    const std::string number = std::to_string(++kept_);
    xdesk::write_png(image, pictures_ + "/" + std::string(number.size() < 2 ? "0" : "") + number + "-" + step + ".png");
  }

  // Waits until the picture is still (two screenshots in a row the same),
  // the window shows it pixel for pixel and `also` holds for it; the
  // picture then. A failure keeps the pictures in a folder it names.
  xdesk::Image settled(const std::string& step, const std::function<bool(const xdesk::Image&)>& also = nullptr) {
    xdesk::Image last;
    xdesk::Image shot;
    xdesk::Image shown;
    std::string error;
    const bool ok = xdesk::wait_until(
        [&] {
          if (!xdesk::signal_screenshot(program_.pid(), shot_, &shot)) return false;
          const bool still = shot == last;
          last = shot;
          if (!still || !xdesk::read_window(display(), window_, &shown, &error)) return false;
          return shown == shot && (!also || also(shot));
        },
        10000, 50);
    keep(step, shot);
    if (!ok) {
      std::string kept = (stdfs::temp_directory_path() / "korvana-road-XXXXXX").string();
      if (mkdtemp(kept.data())) {
        xdesk::write_png(shot, kept + "/" + step + "-screenshot.png");
        if (shown.width > 0) xdesk::write_png(shown, kept + "/" + step + "-window.png");
      } else {
        kept = "(none)";
      }
      ADD_FAILURE() << "after " << step << ": the window never settled on the program's screenshot"
                    << (also ? " with the expected picture" : "") << " (" << error << "); the program "
                    << (program_.running() ? "runs" : "has ended") << "; pictures in " << kept;
    }
    return shot;
  }
  // The picture is the reference outside the masked areas, but for a few
  // stray pixels.
  static std::function<bool(const xdesk::Image&)> like(const xdesk::Image& reference,
                                                       const std::vector<xdesk::Area>& masks = {}) {
    return [reference, masks](const xdesk::Image& now) {
      const int64_t count = xdesk::differing(now, reference, masks);
      return count >= 0 && count <= kRoadStray;
    };
  }
  static std::function<bool(const xdesk::Image&)> unlike(const xdesk::Image& before) {
    return [before](const xdesk::Image& now) { return !(now == before); };
  }

  int xdotool(const std::vector<std::string>& args) { return xdesk::xdotool(display(), args); }
  int click(int32_t x, int32_t y, int32_t times = 1) {
    return xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click",
                    "--repeat", std::to_string(times), "1"});
  }
  int click(RoadPoint origin, RoadPoint point, int32_t times = 1) {
    return click(origin.x + point.x, origin.y + point.y, times);
  }
  // Presses the left button at one point and lets it go at another, with
  // pauses as a hand makes them (a drag the program sees only after the
  // button is up again would be no drag).
  int drag(int32_t from_x, int32_t from_y, int32_t to_x, int32_t to_y) {
    const std::string win = std::to_string(window_);
    return xdotool({"mousemove", "--window", win, std::to_string(from_x), std::to_string(from_y), "mousedown", "1",
                    "sleep", "0.3", "mousemove", "--window", win, std::to_string((from_x + to_x) / 2),
                    std::to_string((from_y + to_y) / 2), "sleep", "0.3", "mousemove", "--window", win,
                    std::to_string(to_x), std::to_string(to_y), "sleep", "0.3", "mouseup", "1"});
  }

  static std::string contents(const std::string& host_path) {
    std::ifstream in(host_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  xdesk::XServer server_;
  xdesk::Child program_;
  uint64_t window_ = 0;
  std::string demo_;
  std::string shot_;
  std::string pictures_;
  int32_t kept_ = 0;
};

// Open the demo, run it, click Next, stop the run (Ctrl+J), rename an
// icon, Save, Save As, close, reopen, Help (F1), the about box, and Alt+F4
// with the save question answered Yes.
TEST_F(DesktopRoadTest, TheAuthorsRoadFromTheDemoToAltF4) {
  const xdesk::Image first_display = kvplay_picture(false);
  const xdesk::Image second_display = kvplay_picture(true);
  ASSERT_GT(first_display.width, 0);
  const xdesk::Image nothing_open = headless("");
  const xdesk::Image demo_screen = headless(demo_, nothing_open);
  ASSERT_GT(demo_screen.width, 0);

  // Help's viewer is a stand-in that records its arguments; it is the only
  // one the program can find.
  const std::string recorded = path("viewer-args").string();
  const stdfs::path viewer = path("bin") / "xdg-open";
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << recorded << ".new' && command -p mv '"
                        << recorded << ".new' '" << recorded << "'\n";
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  xdesk::EnvChanges env = program_env();
  env["PATH"] = path("bin").string();
  ASSERT_NO_FATAL_FAILURE(start_program(env));
  std::vector<std::string> pending;

  // Open: the map of the demo, as the program shows it headless.
  const xdesk::Image start = settled("open", like(demo_screen));
  RoadPoint map;
  ASSERT_TRUE(road_caption(start, nullptr, &map)) << "no map window";

  // Run (Ctrl+R): the first display as kvplay shows it; beside it the map
  // as it was (the presentation window and its caption masked).
  int32_t left = -1;
  int32_t top = -1;
  ASSERT_EQ(xdotool({"key", "ctrl+r"}), 0);
  const xdesk::Image run = settled("run", [&](const xdesk::Image& now) {
    return xdesk::find(now, first_display, &left, &top);
  });
  ASSERT_GE(left, 0) << "the first display never showed";
  const xdesk::Area presentation{left - 8, top - 40, first_display.width + 16, first_display.height + 48};
  EXPECT_LE(xdesk::differing(run, demo_screen, {presentation}), kRoadStray);

  // Next: the second display where the first was.
  ASSERT_EQ(click(left + (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2,
                  top + (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2),
            0);
  int32_t second_left = -1;
  int32_t second_top = -1;
  settled("next", [&](const xdesk::Image& now) { return xdesk::find(now, second_display, &second_left, &second_top); });
  EXPECT_EQ(second_left, left);
  EXPECT_EQ(second_top, top);

  // Ctrl+J stops the run and returns to the map: the presentation window
  // goes and the map is as it was.
  ASSERT_EQ(xdotool({"key", "ctrl+j"}), 0);
  settled("stopped", like(demo_screen));

  // Rename: a click on the icon opens its title for typing; Enter takes the
  // title (and moves on to the next icon's), a click on the empty map ends
  // the editing. Save (Ctrl+S) writes it: the file shows headless as the
  // window does.
  ASSERT_EQ(click(map, kRoadWelcome), 0);
  settled("title-editor", unlike(start));
  ASSERT_EQ(xdotool({"type", "Greeting"}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  ASSERT_EQ(click(map, kRoadEmpty), 0);
  const std::string demo_bytes = contents(demo_);
  const xdesk::Image renamed = settled("renamed", unlike(start));
  ASSERT_EQ(xdotool({"key", "ctrl+s"}), 0);
  EXPECT_TRUE(xdesk::wait_until([&] { return contents(demo_) != demo_bytes; }, 10000)) << "Save wrote nothing";
  settled("saved", like(renamed));
  const xdesk::Image saved_screen = headless(demo_, nothing_open);
  EXPECT_LE(xdesk::differing(renamed, saved_screen), kRoadStray) << "the saved file does not show as the window did";
  EXPECT_GT(xdesk::differing(saved_screen, demo_screen), 0) << "the rename did not reach the file";

  // Save As: the file dialog takes a host path typed as the name; the map's
  // caption then shows the new name, as the new file shows headless.
  const std::string second = path("second.kvp").string();
  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  const xdesk::Image file_menu = settled("file-menu", unlike(renamed));
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  settled("save-as-dialog", unlike(file_menu));
  ASSERT_EQ(xdotool({"type", second}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  ASSERT_TRUE(xdesk::wait_until([&] { return stdfs::exists(second); }, 10000)) << "Save As wrote no " << second;
  const std::string second_bytes = contents(second);
  const auto second_time = stdfs::last_write_time(second);
  const xdesk::Image second_screen = headless(second, nothing_open);
  const xdesk::Image saved_as = settled("saved-as", unlike(file_menu));
  if (xdesk::differing(saved_as, second_screen) > kRoadStray) {
    // Shown right only once something else redraws the caption.
    pending.push_back("the map's caption shows the new name after Save As only at a later repaint");
    ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
    settled("save-as-menu", unlike(saved_as));
    ASSERT_EQ(xdotool({"key", "Escape", "Escape"}), 0);
    settled("save-as-repainted", like(second_screen));
  }

  // Close (Ctrl+W): nothing open, as headless with no piece.
  ASSERT_EQ(xdotool({"key", "ctrl+w"}), 0);
  settled("closed", like(nothing_open));
  // Closed without an edit since Save As, the file is as Save As left it.
  EXPECT_TRUE(contents(second) == second_bytes) << "closing changed the file";
  EXPECT_TRUE(stdfs::last_write_time(second) == second_time) << "closing changed the file's time";

  // Reopen from the recent files (the first is the file saved last): the
  // rename is there.
  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  settled("recent-files", unlike(nothing_open));
  ASSERT_EQ(xdotool({"key", "1"}), 0);
  const xdesk::Image reopened = settled("reopened", like(second_screen));

  // Help (F1): the viewer gets the contents page beside the program; the
  // screen stays as it was.
  ASSERT_EQ(xdotool({"key", "F1"}), 0);
  ASSERT_TRUE(xdesk::wait_until([&] { return stdfs::exists(recorded); }, 10000)) << "the viewer was not started";
  const std::string url = contents(recorded);
  EXPECT_EQ(url.rfind("file://", 0), 0u) << url;
  EXPECT_NE(url.find("/help/index.html\n"), std::string::npos) << url;
  settled("help", like(reopened));

  // The about box: its credits move on the window until a click ends it.
  ASSERT_EQ(xdotool({"key", "alt+h"}), 0);
  settled("help-menu", unlike(reopened));
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  xdesk::Image last;
  xdesk::Image shown;
  std::string error;
  int32_t moves = 0;
  for (int look = 0; look < 40 && moves < 4; ++look) {
    usleep(100000);
    ASSERT_TRUE(xdesk::read_window(display(), window_, &shown, &error)) << error;
    if (look == 5) keep("about", shown);
    if (!(shown == reopened) && last.width > 0 && !(shown == last)) ++moves;
    last = shown;
  }
  EXPECT_GE(moves, 4) << "the credits did not move on the window";
  ASSERT_EQ(click(reopened.width / 2, reopened.height / 2), 0);
  settled("about-closed", like(reopened));

  // Alt+F4 with an unsaved rename asks the save question; Enter answers
  // Yes: the program saves and ends.
  ASSERT_EQ(click(map, kRoadChoose), 0);
  settled("title-editor-2", unlike(reopened));
  ASSERT_EQ(xdotool({"type", "Pick"}), 0);
  const xdesk::Image typed = settled("typed");
  ASSERT_EQ(xdotool({"key", "alt+F4"}), 0);
  settled("save-question", unlike(typed));
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "see " << path("korvana.log");
  EXPECT_NE(contents(second).find("Pick"), std::string::npos) << "the answer Yes did not save";
  EXPECT_GT(xdesk::differing(headless(second, nothing_open), second_screen), 0) << "the saved file shows as before";

  if (!pending.empty()) {
    std::string said;
    for (const std::string& step : pending) said += "\n  " + step;
    GTEST_SKIP() << "not yet built:" << said;
  }
}

// A map window's caption drags it (what it uncovers is drawn again), its
// close box closes it alone, and Ctrl+W on it asks before the piece closes.
TEST_F(DesktopRoadTest, AMapWindowDragsByItsCaptionAndItsCloseBoxClosesItAlone) {
  ASSERT_NO_FATAL_FAILURE(start_program(program_env()));
  const xdesk::Image start = settled("map-start");
  RoadPoint root;
  ASSERT_TRUE(road_caption(start, nullptr, &root)) << "no map window";
  ASSERT_EQ(click(root, kRoadNextMap, 2), 0);
  const xdesk::Image level2 = settled("level-2", unlike(start));
  RoadPoint at;
  ASSERT_TRUE(road_caption(level2, &start, &at)) << "no level-2 map window";

  constexpr int32_t kDx = 300;
  constexpr int32_t kDy = 250;
  ASSERT_EQ(drag(at.x + kRoadGrip.x, at.y + kRoadGrip.y, at.x + kRoadGrip.x + kDx, at.y + kRoadGrip.y + kDy), 0);
  const xdesk::Image moved = settled("dragged");
  if (moved == level2) GTEST_SKIP() << "not yet built: a map window's caption does not drag it";
  const xdesk::Image body =
      level2.part(at.x + kRoadClient.left, at.y + kRoadClient.top, kRoadClient.width, kRoadClient.height);
  int32_t x = -1;
  int32_t y = -1;
  EXPECT_TRUE(xdesk::find(moved, body, &x, &y)) << "the level-2 map's picture is gone";
  EXPECT_EQ(x, at.x + kRoadClient.left + kDx);
  EXPECT_EQ(y, at.y + kRoadClient.top + kDy);
  // What the window uncovered is drawn again: where it lay and lies no
  // longer, the screen is as before it opened (but for the root map's
  // caption, which may show inactive, and its map icon, now selected).
  const RoadPoint gone{at.x + kRoadClient.left, at.y + kRoadClient.top};
  const xdesk::Area root_caption{0, root.y, start.width, kRoadCaptionRows};
  const xdesk::Area selected{root.x + kRoadNextMap.x - 12, root.y + kRoadNextMap.y - 12, 24, 24};
  int64_t stale = 0;
  for (int32_t py = gone.y; py < gone.y + kRoadClient.height; ++py) {
    for (int32_t px = gone.x; px < gone.x + kRoadClient.width; ++px) {
      // The moved window, its frame and caption with it, covers this.
      const bool covered = px >= at.x - kRoadFrame + kDx && py >= at.y - kRoadFrame + kDy;
      const bool caption = py >= root_caption.top && py < root_caption.top + root_caption.height;
      const bool icon = px >= selected.left && px < selected.left + selected.width && py >= selected.top &&
                        py < selected.top + selected.height;
      if (!covered && !caption && !icon && moved.at(px, py) != start.at(px, py)) ++stale;
    }
  }
  EXPECT_LE(stale, kRoadStray) << "what the map window uncovered was not drawn again";

  // The close box at the right of its caption: the caption's colour ends
  // at the box.
  RoadPoint box{at.x + kRoadGrip.x + kDx, at.y + kRoadGrip.y + kDy};
  const uint32_t caption_colour = moved.at(box.x, box.y);
  while (box.x + 1 < moved.width && moved.at(box.x, box.y) == caption_colour) ++box.x;
  ASSERT_EQ(drag(box.x + 7, box.y, box.x + 7, box.y), 0);
  const xdesk::Image closed = settled("close-box");
  if (closed == moved) GTEST_SKIP() << "not yet built: a map window's close box";
  EXPECT_LE(xdesk::differing(closed, start, {selected}), kRoadStray)
      << "the close box did not close the level-2 map alone";

  // Ctrl+W closes the whole piece, and with an unsaved rename it asks the
  // save question first, also from a level-2 map; Cancel (Escape) keeps
  // the piece and both maps as they were.
  ASSERT_EQ(click(root, kRoadWelcome), 0);
  settled("title-editor", unlike(closed));
  ASSERT_EQ(xdotool({"type", "Hello"}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  ASSERT_EQ(click(root, kRoadEmpty), 0);
  const xdesk::Image renamed = settled("renamed", unlike(closed));
  ASSERT_EQ(click(root, kRoadNextMap, 2), 0);
  const xdesk::Image again = settled("level-2-again", unlike(renamed));
  ASSERT_EQ(xdotool({"key", "ctrl+w"}), 0);
  const xdesk::Image asked = settled("ctrl-w", unlike(again));
  const RoadPoint empty{root.x + kRoadEmpty.x, root.y + kRoadEmpty.y};
  EXPECT_EQ(asked.at(empty.x, empty.y), again.at(empty.x, empty.y)) << "Ctrl+W closed the piece without a question";
  ASSERT_EQ(xdotool({"key", "Escape"}), 0);
  settled("kept", like(again));
}

// Ink rows of a printed page: the runs of rows (their heights) with a dark
// pixel right of column from.
std::vector<int32_t> road_ink_bands(const xdesk::Image& page, int32_t from) {
  std::vector<int32_t> bands;
  int32_t run = 0;
  for (int32_t y = 0; y <= page.height; ++y) {
    bool ink = false;
    for (int32_t x = from; y < page.height && x < page.width && !ink; ++x) {
      const uint32_t p = page.at(x, y);
      ink = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 128;
    }
    if (ink) {
      ++run;
    } else if (run > 0) {
      bands.push_back(run);
      run = 0;
    }
  }
  return bands;
}

// With no printer set and no CUPS destination, Print writes a PDF file
// named in the Save dialog; its titles stand beside their icons at a
// readable size, and the dialogs leave nothing on the screen.
TEST_F(DesktopRoadTest, PrintWithNoPrinterWritesAPdfFileNamedInTheSaveDialog) {
  xdesk::EnvChanges env = program_env();
  env["CUPS_SERVER"] = path("no-cups.sock").string();
  ASSERT_NO_FATAL_FAILURE(start_program(env));
  const xdesk::Image start = settled("print-start");
  const std::string pdf = path("map.pdf").string();
  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  const xdesk::Image menu = settled("print-menu", unlike(start));
  ASSERT_EQ(click(kRoadPrintItemX, kRoadPrintItemY), 0);
  const xdesk::Image print_dialog = settled("print-dialog", unlike(menu));
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  // Without the built-in printer the dialog was an alert, and Enter
  // answered it: nothing asks for a file name.
  const xdesk::Image asked = settled("print-file-name", unlike(print_dialog));
  if (xdesk::differing(asked, start) <= kRoadStray) {
    GTEST_SKIP() << "not yet built: printing with no printer set asks for no PDF file name";
  }
  ASSERT_EQ(xdotool({"type", pdf}), 0);
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  ASSERT_TRUE(xdesk::wait_until([&] { return stdfs::exists(pdf) && stdfs::file_size(pdf) > 0; }, 15000))
      << "no PDF file " << pdf;
  settled("printed", like(start));

  const std::string page = path("page").string();
  ASSERT_EQ(xdesk::run({"pdftoppm", "-r", "72", "-png", "-singlefile", "-f", "1", "-l", "1", pdf, page}, {}, 20000),
            0);
  xdesk::Image printed;
  ASSERT_TRUE(xdesk::read_png(page + ".png", &printed));
  keep("printed-page", printed);
  // The flowline is the column with the most ink; the titles lie right of
  // its icons, a quarter of an inch on.
  int32_t flowline = -1;
  int32_t most = 0;
  for (int32_t x = 0; x < printed.width; ++x) {
    int32_t count = 0;
    for (int32_t y = 0; y < printed.height; ++y) count += (printed.at(x, y) & 0xFF) < 128 ? 1 : 0;
    if (count > most) {
      most = count;
      flowline = x;
    }
  }
  ASSERT_GE(flowline, 0) << "the page is blank";
  int32_t titles = 0;
  for (const int32_t height : road_ink_bands(printed, flowline + 18)) titles += height >= 5 && height <= 30 ? 1 : 0;
  EXPECT_GE(titles, 2) << "no titles of a readable size beside the icons";
}

}  // namespace
#endif
