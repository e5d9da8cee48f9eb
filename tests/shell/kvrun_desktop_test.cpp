// The runtime program in a desktop window: the demo delivered as an
// executable package, started with no argument under an X server of the
// test's own, shows its presentation window alone at the window's origin as
// kvplay pictures it, answers a click on its button, and ends when the
// session ends with the learner's records in the learner's data folder and
// the package unchanged; with the run-time menu bar on, its File menu's
// Quit ends the run. Everything the test starts is stopped by its process
// id.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/noderec.h"
#include "engine/smenu.h"
#include "engine/task.h"
#include "piece/piecebld.h"
#include "piece/piecedemo.h"
#include "piece/pkgexe.h"
#include "tests/core/ndtest_util.h"
#include "tests/shell/kvrun_util.h"
#include "tests/shell/xdesk_util.h"

#if defined(KORVANA_KVRUN) && defined(KORVANA_KVPLAY)
namespace {

namespace stdfs = std::filesystem;

class KvrunDesktopTest : public ndtest::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    task_init();
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << "no X server for the runtime program: " << why;
    demo_ = path("demo.kv3").string();
    ASSERT_TRUE(piecedemo_build(demo_.c_str())) << piecebld_last_error();
    ASSERT_NO_FATAL_FAILURE(kvruntest::package(demo_, path("demo.kpr").string()));
    executable_ = path("demo").string();
    ASSERT_EQ(pkgexe_write(executable_.c_str(), KORVANA_KVRUN, path("demo.kpr").c_str()), 0);
    data_ = path("data").string();
    runtime_ = path("run").string();
    ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
    shot_ = path("shot.png").string();
  }
  void TearDown() override {
    program_.stop();
    server_.stop();
    task_free();
    WorldTest::TearDown();
  }
  static std::string bytes_of(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  xdesk::Image kvplay_picture(bool click) {
    return xdesk::kvplay_demo_picture(KORVANA_KVPLAY, demo_, path(click ? "kvplay-click.png" : "kvplay.png").string(),
                                      click);
  }
  // Waits until the program's screenshot shows the picture at the origin
  // and the window shows the screenshot.
  bool shows_at_origin(const xdesk::Image& picture) {
    return xdesk::wait_until(
        [&] {
          std::error_code ignored;
          stdfs::remove(shot_, ignored);
          xdesk::Image shot;
          xdesk::Image shown;
          std::string error;
          if (!xdesk::signal_screenshot(program_.pid(), shot_, &shot)) return false;
          if (!(shot.part(0, 0, picture.width, picture.height) == picture)) return false;
          return xdesk::read_window(server_.display(), window_, &shown, &error) && shown == shot;
        },
        10000, 50);
  }

  xdesk::XServer server_;
  xdesk::Child program_;
  uint64_t window_ = 0;
  std::string demo_;
  std::string executable_;
  std::string data_;
  std::string runtime_;
  std::string shot_;
};

TEST_F(KvrunDesktopTest, TheExecutablePackageRunsInItsOwnWindowUntilTheSessionEnds) {
  const xdesk::Image first_display = kvplay_picture(false);
  const xdesk::Image second_display = kvplay_picture(true);
  ASSERT_GT(first_display.width, 0);
  ASSERT_FALSE(first_display == second_display);
  const std::string before = bytes_of(executable_);

  std::string error;
  const xdesk::EnvChanges env{{"DISPLAY", server_.display()},
                              {"XDG_DATA_HOME", data_},
                              {"XDG_RUNTIME_DIR", runtime_}};
  ASSERT_TRUE(program_.start({executable_, "--screenshot=" + shot_}, env, path("kvrun.log").string(), &error))
      << error;
  ASSERT_TRUE(xdesk::wait_until(
      [this] { return (window_ = xdesk::window_of_pid(server_.display(), program_.pid())) != 0 || !program_.running(); },
      15000));
  ASSERT_NE(window_, 0u) << "no window; see " << path("kvrun.log");
  EXPECT_TRUE(shows_at_origin(first_display)) << "the first display at the window's origin";

  ASSERT_EQ(xdesk::xdotool(server_.display(),
                           {"mousemove", "--window", std::to_string(window_),
                            std::to_string((PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2),
                            std::to_string((PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2), "click", "1"}),
            0);
  EXPECT_TRUE(shows_at_origin(second_display)) << "the second display after the click";

  ASSERT_EQ(kill(program_.pid(), SIGTERM), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "kvrun said: " << bytes_of(path("kvrun.log").string());
  EXPECT_TRUE(stdfs::is_regular_file(data_ + "/korvana/demo.rec"));
  EXPECT_EQ(bytes_of(executable_), before);
}

// The demo with the run-time menu bar on, delivered as an executable
// package: the piece shows below the bar, its button leads on, and Quit in
// the bar's File menu ends the run with status 0, the learner's records in
// the learner's data folder and the package unchanged.
TEST_F(KvrunDesktopTest, QuitInTheRunTimeMenuBarsFileMenuEndsTheRun) {
  constexpr int32_t kMenuWorld = 2;
  ASSERT_TRUE(piecebld_open(kMenuWorld, demo_.c_str())) << piecebld_last_error();
  ASSERT_TRUE(piecebld_set_option(piecebld_root(kMenuWorld), NODE_ATTR_MENU_BAR, 1));
  ASSERT_TRUE(piecebld_save(kMenuWorld));
  ASSERT_TRUE(piecebld_close(kMenuWorld));
  stdfs::remove(path("demo.kpr"));
  stdfs::remove(executable_);
  ASSERT_NO_FATAL_FAILURE(kvruntest::package(demo_, path("demo.kpr").string()));
  ASSERT_EQ(pkgexe_write(executable_.c_str(), KORVANA_KVRUN, path("demo.kpr").c_str()), 0);
  const std::string before = bytes_of(executable_);
  // The piece's display starts below the bar.
  const int32_t bar = smenu_bar_height();

  std::string error;
  const xdesk::EnvChanges env{{"DISPLAY", server_.display()},
                              {"XDG_DATA_HOME", data_},
                              {"XDG_RUNTIME_DIR", runtime_}};
  ASSERT_TRUE(program_.start({executable_}, env, path("kvrun.log").string(), &error)) << error;
  ASSERT_TRUE(xdesk::wait_until(
      [this] { return (window_ = xdesk::window_of_pid(server_.display(), program_.pid())) != 0 || !program_.running(); },
      15000));
  ASSERT_NE(window_, 0u) << "no window; see " << path("kvrun.log");
  // What the window shows once it has stayed the same over three looks,
  // and differs from unlike (kept as png in the test's folder); empty when
  // it never does.
  auto settled = [this](const xdesk::Image& unlike, const std::string& png) {
    xdesk::Image last;
    int same = 0;
    xdesk::wait_until(
        [&] {
          xdesk::Image now;
          std::string why;
          if (!xdesk::read_window(server_.display(), window_, &now, &why) || now == unlike) return false;
          same = now == last ? same + 1 : 0;
          last = now;
          return same >= 2;
        },
        10000, 100);
    xdesk::write_png(last, path(png).string());
    return same >= 2 ? last : xdesk::Image{};
  };
  auto click = [this](int32_t x, int32_t y) {
    return xdesk::xdotool(server_.display(), {"mousemove", "--window", std::to_string(window_), std::to_string(x),
                                              std::to_string(y), "click", "1"});
  };
  const xdesk::Image first = settled({}, "menubar-first.png");
  ASSERT_GT(first.width, 0);
  ASSERT_EQ(click((PIECEDEMO_BUTTON_LEFT + PIECEDEMO_BUTTON_RIGHT) / 2,
                  bar + (PIECEDEMO_BUTTON_TOP + PIECEDEMO_BUTTON_BOTTOM) / 2),
            0);
  const xdesk::Image second = settled(first, "menubar-next.png");
  ASSERT_GT(second.width, 0) << "Next leads on";
  // The File menu is the bar's first title.
  ASSERT_EQ(click(smenu_margin() + 4, bar / 2), 0);
  const xdesk::Image open = settled(second, "menubar-file.png");
  ASSERT_GT(open.width, 0) << "the File menu opens";
  // Only what lies under the bar changed: the menu drops from it.
  EXPECT_TRUE(open.part(0, 0, open.width, bar) == second.part(0, 0, second.width, bar));
  EXPECT_TRUE(program_.running());
  // Quit is the menu's first item, under the title.
  ASSERT_EQ(click(smenu_margin() + 12, bar + 10), 0);
  EXPECT_EQ(program_.wait_exit(10000), 0) << "kvrun said: " << bytes_of(path("kvrun.log").string());
  EXPECT_TRUE(stdfs::is_regular_file(data_ + "/korvana/demo.rec"));
  EXPECT_EQ(bytes_of(executable_), before);
}

}  // namespace
#endif
