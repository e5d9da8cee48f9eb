// The program in a desktop window, end to end: korvana on the demo piece
// under an X server of the test's own, driven by xdotool as a person would.
// After each step the window's pixels (xwd) must equal the program's own
// screenshot, and once the piece runs, the presentation window's client
// area must equal kvplay's headless picture of the same piece and clicks.
// Everything the test starts is stopped by its process id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Whether any process still runs with this environment entry (those the
// program started would have inherited it).
bool e2e_process_with_env(const std::string& entry) {
  for (const auto& item : stdfs::directory_iterator("/proc")) {
    const std::string name = item.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(item.path() / "environ", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < bytes.size()) {
      const size_t end = bytes.find('\0', start);
      if (bytes.compare(start, (end == std::string::npos ? bytes.size() : end) - start, entry) == 0) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return false;
}

class DesktopE2eTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << "no X server for the desktop program: " << why;
    demo_ = path("demo.kvp").string();
    ASSERT_TRUE(piecedemo_build(demo_.c_str())) << piecebld_last_error();
    home_ = path("home").string();
    runtime_ = path("run").string();
    stdfs::create_directories(home_);
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    shot_ = path("shot.png").string();
  }
  void TearDown() override {
    program_.stop();
    server_.stop();
    WorldTest::TearDown();
  }

  const std::string& display() const { return server_.display(); }
  xdesk::EnvChanges program_env() const {
    return {{"DISPLAY", display()}, {"KORVANA_HOME", home_}, {"XDG_RUNTIME_DIR", runtime_}};
  }

  // The program on the demo with the environment given, and its window.
  void start_program(const xdesk::EnvChanges& env) {
    std::string error;
    ASSERT_TRUE(program_.start({KORVANA_PROGRAM, "--backend=sdl", "--screenshot=" + shot_, demo_}, env,
                               path("korvana.log").string(), &error))
        << error;
    const auto shown = [this] {
      return (window_ = xdesk::window_of_pid(display(), program_.pid())) != 0 || !program_.running();
    };
    ASSERT_TRUE(xdesk::wait_until(shown, 15000)) << "no window";
    if (window_ == 0u) {
      std::ifstream log(path("korvana.log"));
      const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
      FAIL() << "the program ended without a window, exit " << program_.wait_exit(0) << "; it said:\n" << said;
    }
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

  // The program's screenshot now (SIGUSR1, then the file appears whole).
  bool screenshot(xdesk::Image* image) {
    std::error_code ignored;
    stdfs::remove(shot_, ignored);
    if (kill(program_.pid(), SIGUSR1) != 0) return false;
    if (!xdesk::wait_until([this] { return stdfs::exists(shot_); }, 5000)) return false;
    return xdesk::read_png(shot_, image);
  }

  // Waits until the picture is still (two screenshots in a row the same),
  // the window shows it pixel for pixel and `also` holds for it; the
  // picture then. A failure keeps both pictures in a folder it names.
  xdesk::Image settled(const std::string& step, const std::function<bool(const xdesk::Image&)>& also = nullptr) {
    xdesk::Image last;
    xdesk::Image shot;
    xdesk::Image shown;
    std::string error;
    const bool ok = xdesk::wait_until(
        [&] {
          if (!screenshot(&shot)) return false;
          const bool still = shot == last;
          last = shot;
          if (!still || !xdesk::read_window(display(), window_, &shown, &error)) return false;
          return shown == shot && (!also || also(shot));
        },
        10000, 50);
    if (!ok) {
      std::string kept = (stdfs::temp_directory_path() / "korvana-e2e-XXXXXX").string();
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

  int xdotool(const std::vector<std::string>& args) { return xdesk::xdotool(display(), args); }
  int click(int32_t x, int32_t y) {
    return xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click", "1"});
  }

  xdesk::XServer server_;
  xdesk::Child program_;
  uint64_t window_ = 0;
  std::string demo_;
  std::string home_;
  std::string runtime_;
  std::string shot_;
};

TEST_F(DesktopE2eTest, TheDemoRunsInTheDesktopWindowAndTheProgramEnds) {
  const xdesk::Image first_display = kvplay_picture(false);
  const xdesk::Image second_display = kvplay_picture(true);
  ASSERT_GT(first_display.width, 0);
  ASSERT_FALSE(first_display == second_display);

  ASSERT_NO_FATAL_FAILURE(start_program(program_env()));

  // The main window with the map of the demo.
  const xdesk::Image start = settled("start");
  ASSERT_EQ(start.width, 1024);
  ASSERT_EQ(start.height, 768);

  // Alt+F opens the File menu; Escape closes it and a second Escape leaves
  // the menu bar, as it does on Windows.
  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  settled("file-menu", [&](const xdesk::Image& now) { return !(now == start); });
  ASSERT_EQ(xdotool({"key", "Escape"}), 0);
  ASSERT_EQ(xdotool({"key", "Escape"}), 0);
  settled("menu-closed");

  // Ctrl+R runs the piece: its first display, as kvplay shows it.
  int32_t left = -1;
  int32_t top = -1;
  ASSERT_EQ(xdotool({"key", "ctrl+r"}), 0);
  settled("run", [&](const xdesk::Image& now) { return xdesk::find(now, first_display, &left, &top); });
  ASSERT_GE(left, 0) << "the first display never showed";

  // A click on the button: the second display, where the first was.
  ASSERT_EQ(click(left + (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2,
                  top + (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2),
            0);
  int32_t second_left = -1;
  int32_t second_top = -1;
  const xdesk::Image after_click = settled("button", [&](const xdesk::Image& now) {
    return xdesk::find(now, second_display, &second_left, &second_top);
  });
  EXPECT_EQ(second_left, left);
  EXPECT_EQ(second_top, top);

  // Back in the map window (a point of its client area left of the
  // presentation window), then File > Exit.
  const int32_t map_x = left - 40;
  const int32_t map_y = top + 40;
  ASSERT_GE(map_x, 0);
  ASSERT_EQ(start.at(map_x, map_y), 0xFFFFFFu) << "the map window's client area is not where it was";
  ASSERT_EQ(click(map_x, map_y), 0);
  settled("map");
  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  settled("file-menu-again", [&](const xdesk::Image& now) { return !(now == after_click); });
  ASSERT_EQ(xdotool({"key", "x"}), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "see " << path("korvana.log");

  // Nothing the program started remains, nor the X server once stopped.
  EXPECT_FALSE(e2e_process_with_env("KORVANA_HOME=" + home_));
  const pid_t server = server_.pid();
  server_.stop();
  EXPECT_NE(kill(server, 0), 0);
}

// Try It > Pause, then Step Into twice while the demo waits for its
// button: the run goes on, so a click on the button leads on, and further
// steps bring the second display.
TEST_F(DesktopE2eTest, StepsWhileTheDemoWaitsLeaveItsButtonAnswering) {
  const xdesk::Image first_display = kvplay_picture(false);
  const xdesk::Image second_display = kvplay_picture(true);
  ASSERT_GT(first_display.width, 0);
  ASSERT_NO_FATAL_FAILURE(start_program(program_env()));
  settled("start");
  int32_t left = -1;
  int32_t top = -1;
  ASSERT_EQ(xdotool({"key", "ctrl+r"}), 0);
  settled("run", [&](const xdesk::Image& now) { return xdesk::find(now, first_display, &left, &top); });
  ASSERT_GE(left, 0) << "the first display never showed";
  for (const char* key : {"ctrl+p", "ctrl+apostrophe", "ctrl+apostrophe"}) {
    ASSERT_EQ(xdotool({"key", key}), 0);
    settled(std::string("key-") + key);
  }
  ASSERT_EQ(click(left + (PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2,
                  top + (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2),
            0);
  settled("button");
  for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(xdotool({"key", "ctrl+apostrophe"}), 0);
  int32_t second_left = -1;
  int32_t second_top = -1;
  settled("stepped", [&](const xdesk::Image& now) { return xdesk::find(now, second_display, &second_left, &second_top); });
  EXPECT_EQ(second_left, left);
  EXPECT_EQ(second_top, top);
}

// Help > Help (F1) hands the contents page beside the program to the
// desktop's viewer, here a stand-in on PATH that records its arguments;
// with no viewer left on PATH, F1 shows an alert, which Enter answers.
TEST_F(DesktopE2eTest, F1ShowsTheContentsInTheDesktopsViewerOrSaysItCannot) {
  const stdfs::path bin = path("bin");
  stdfs::create_directories(bin);
  const stdfs::path viewer = bin / "xdg-open";
  const std::string partial = path("args.new").string();
  const std::string recorded = path("args").string();
  std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << partial << "' && command -p mv '" << partial
                        << "' '" << recorded << "'\n";
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  // The stand-in is the only viewer the program can find: the host's own
  // xdg-open (the set-up installs it) must not answer once it is gone.
  xdesk::EnvChanges env = program_env();
  env["PATH"] = bin.string();
  ASSERT_NO_FATAL_FAILURE(start_program(env));
  const xdesk::Image start = settled("help-start");

  ASSERT_EQ(xdotool({"key", "F1"}), 0);
  ASSERT_TRUE(xdesk::wait_until([&] { return stdfs::exists(recorded); }, 10000)) << "the viewer was not started";
  std::ifstream in(recorded);
  std::string url;
  std::getline(in, url);
  std::string rest;
  EXPECT_FALSE(std::getline(in, rest)) << "one argument only";
  in.close();
  stdfs::remove(recorded);
  // The URL names the contents page beside the program (percent-escapes
  // decoded).
  ASSERT_EQ(url.rfind("file://", 0), 0u) << url;
  std::string page;
  for (size_t i = 7; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      page += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      page += url[i];
    }
  }
  EXPECT_EQ(stdfs::path(page), stdfs::path(KORVANA_PROGRAM).parent_path() / "help" / "index.html");
  EXPECT_TRUE(stdfs::is_regular_file(page)) << page;
  settled("help-viewer", [&](const xdesk::Image& now) { return now == start; });

  stdfs::remove(viewer);
  ASSERT_EQ(xdotool({"key", "F1"}), 0);
  settled("help-alert", [&](const xdesk::Image& now) { return !(now == start); });
  ASSERT_EQ(xdotool({"key", "Return"}), 0);
  settled("help-alert-answered", [&](const xdesk::Image& now) { return now == start; });
  EXPECT_FALSE(stdfs::exists(recorded)) << "no viewer ran";

  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  settled("help-file-menu", [&](const xdesk::Image& now) { return !(now == start); });
  ASSERT_EQ(xdotool({"key", "x"}), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "see " << path("korvana.log");
}

// Help > About: the credits scroll in the window itself (each look at the
// window's pixels differs from the last) until a click ends the box.
TEST_F(DesktopE2eTest, TheAboutBoxsCreditsScrollOnTheWindowUntilAClick) {
  ASSERT_NO_FATAL_FAILURE(start_program(program_env()));
  const xdesk::Image start = settled("about-start");
  ASSERT_EQ(xdotool({"key", "alt+h"}), 0);
  settled("help-menu", [&](const xdesk::Image& now) { return !(now == start); });
  ASSERT_EQ(xdotool({"key", "a"}), 0);
  xdesk::Image last;
  xdesk::Image shown;
  std::string error;
  int32_t changes = 0;
  for (int look = 0; look < 40 && changes < 4; ++look) {
    usleep(100000);
    ASSERT_TRUE(xdesk::read_window(display(), window_, &shown, &error)) << error;
    if (!(shown == start) && last.width > 0 && !(shown == last)) ++changes;
    last = shown;
  }
  EXPECT_GE(changes, 4) << "the credits did not move on the window";
  // The box lies centred on the screen, as the window does.
  ASSERT_EQ(click(start.width / 2, start.height / 2), 0);
  settled("about-closed", [&](const xdesk::Image& now) { return now == start; });

  ASSERT_EQ(xdotool({"key", "alt+f"}), 0);
  settled("about-file-menu", [&](const xdesk::Image& now) { return !(now == start); });
  ASSERT_EQ(xdotool({"key", "x"}), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "see " << path("korvana.log");
}

TEST_F(DesktopE2eTest, ADisplayWithNoServerEndsTheProgramBeforeStartUp) {
  // A display number far above those that -displayfd hands out.
  xdesk::EnvChanges env = program_env();
  env["DISPLAY"] = ":65432";
  const std::string log = path("korvana.log").string();
  std::string error;
  ASSERT_TRUE(program_.start({KORVANA_PROGRAM, "--backend=sdl", demo_}, env, log, &error)) << error;
  EXPECT_EQ(program_.wait_exit(10000), 1);
  std::ifstream text(log);
  const std::string message((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
  EXPECT_NE(message.find("no display can be reached"), std::string::npos) << message;
}

}  // namespace
#endif
