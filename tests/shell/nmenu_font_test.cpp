// The Font menu in the running program: its two forms by the faces and the
// screen, the recent fonts (noted, dropped at the limit, kept in the
// settings across runs), the size of a Size command and the check-mark
// bitmap. The installed faces come from a stand-in list, so that the forms
// do not depend on the machine's fonts; recent faces that must exist are
// faces every machine answers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/ini.h"
#include "core/wbs.h"
#include "platform/pbmp.h"
#include "platform/pfolders.h"
#include "platform/pmenu.h"
#include "platform/pmenutrk.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/menucls.h"
#include "shell/nmenu.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

using NmenuFontEntries = std::vector<std::pair<uint32_t, std::string>>;

std::vector<std::string> g_nmenu_font_test_faces;
bool nmenu_font_test_list(DynArray* names) {
  if (!wbs_create(names, 32, nullptr)) return false;
  for (const std::string& face : g_nmenu_font_test_faces) {
    char entry[32] = {};
    std::memcpy(entry, face.c_str(), std::min<size_t>(face.size(), 31));
    wbs_append(names, entry);
  }
  return true;
}

std::vector<std::string> g_nmenu_font_test_calls;
void nmenu_font_test_record(const std::string& call) { g_nmenu_font_test_calls.push_back(call); }

// Faces named "Face 1" ... "Face n".
std::vector<std::string> nmenu_font_test_faces(int n) {
  std::vector<std::string> faces;
  for (int i = 1; i <= n; ++i) faces.push_back("Face " + std::to_string(i));
  return faces;
}

class NmenuFontTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("nmenu_font");
    stdfs::remove(stdfs::path(pfolders_windows_dir()) / "KV35.INI");
    nmenu_set_face_lister(nmenu_font_test_list);
    g_nmenu_font_test_faces = nmenu_font_test_faces(3);
    g_nmenu_font_test_calls.clear();
    ASSERT_NO_FATAL_FAILURE(start());
  }
  void TearDown() override {
    pmenu_set_recorder(nullptr);
    if (running_) shelltest::stop_program();
    nmenu_set_face_lister(nullptr);
    nmenu_free_check_bitmap();
    pwin_set_screen_size(nullptr);
    stdfs::remove(stdfs::path(pfolders_windows_dir()) / "KV35.INI");
    stdfs::remove_all(dir_);
  }

  void start() {
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    running_ = true;
    ASSERT_NE(nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT), nullptr);
  }
  void stop() {
    shelltest::stop_program();
    running_ = false;
  }

  // A screen of that many menu rows.
  static void screen_rows(int32_t rows) {
    const PPoint size{1024, rows * pwin_get_nc_metrics().menu_height};
    pwin_set_screen_size(&size);
  }
  static void recent_keys(const std::vector<std::string>& faces) {
    for (size_t n = 1; n <= faces.size(); ++n) {
      ASSERT_NE(ini_put_string("Preferences", ("MenuFont" + std::to_string(n)).c_str(), faces[n - 1].c_str()), 0);
    }
  }
  static std::string recent_key(int n) {
    char text[64] = {};
    ini_get_string(text, sizeof text, "Preferences", ("MenuFont" + std::to_string(n)).c_str(), "?");
    return text;
  }

  // The Font menu as the window system holds it: id and text by position.
  static NmenuFontEntries font_menu() {
    const MenuId menu = nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT)->menu_handle();
    NmenuFontEntries entries;
    for (int32_t p = 0; p < pmenu_count(menu); ++p) {
      entries.emplace_back(pmenu_get_item_id(menu, p), pmenu_text(menu, static_cast<uint32_t>(p), PMENU_BYPOSITION));
    }
    return entries;
  }

  stdfs::path dir_;
  bool running_ = false;
};

const std::string kNmenuFontTest = PTEXT_TEST_FACE;
const std::string kNmenuFontOther = "&Other ...";

TEST_F(NmenuFontTest, TheFormFollowsTheFacesAndTheScreenAndNoFaceIdPasses800) {
  struct Case {
    int faces;
    int32_t rows;
    bool recent;
  };
  const Case cases[] = {
      {3, 40, false},    // few faces: every one
      {39, 40, false},   // one row to spare
      {40, 40, true},    // as many faces as rows
      {100, 101, false},  // the most the ids hold
      {101, 200, true},   // they fit, but would pass 800
      {150, 200, true},
  };
  // More recent keys than any limit: the limit caps them.
  recent_keys(std::vector<std::string>(150, kNmenuFontTest));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.faces << " faces, " << c.rows << " rows");
    g_nmenu_font_test_faces = nmenu_font_test_faces(c.faces);
    screen_rows(c.rows);
    nmenu_build_font_menu();
    const NmenuFontEntries menu = font_menu();
    ASSERT_FALSE(menu.empty());
    for (const auto& [id, text] : menu) {
      EXPECT_TRUE((id >= 701 && id <= 800) || (c.recent && id == 901)) << id;
    }
    if (c.recent) {
      const int32_t limit = std::min(c.rows - 4, 100);
      EXPECT_EQ(nmenu_recent_font_limit(), limit);
      ASSERT_EQ(menu.size(), static_cast<size_t>(limit + 1));
      EXPECT_EQ(menu.back(), std::make_pair(901u, kNmenuFontOther));
      EXPECT_EQ(menu[static_cast<size_t>(limit - 1)].first, static_cast<uint32_t>(700 + limit));
    } else {
      ASSERT_EQ(menu.size(), static_cast<size_t>(c.faces));
      for (int i = 1; i <= c.faces; ++i) {
        EXPECT_EQ(menu[static_cast<size_t>(i - 1)], std::make_pair(static_cast<uint32_t>(700 + i), "Face " + std::to_string(i)));
      }
    }
    // Going back to every face needs the recent-font form left, and the
    // recent form once entered stays until then.
    g_nmenu_font_test_faces = nmenu_font_test_faces(1);
    screen_rows(40);
    nmenu_build_font_menu();
    EXPECT_EQ(font_menu(), (NmenuFontEntries{{701, "Face 1"}}));
  }
}

TEST_F(NmenuFontTest, RecentFontsSkipAMissingFaceAndKeepTheirKeyNumbers) {
  recent_keys({kNmenuFontTest, "No Such Face Anywhere", "System", "", "Terminal"});
  g_nmenu_font_test_faces = nmenu_font_test_faces(50);
  nmenu_build_font_menu();
  EXPECT_EQ(font_menu(), (NmenuFontEntries{{701, kNmenuFontTest}, {703, "System"}, {901, kNmenuFontOther}}));
  EXPECT_EQ(nmenu_recent_font_limit(), 36);
  // Built again in the same form: nothing changes.
  pmenu_set_recorder(nmenu_font_test_record);
  nmenu_build_font_menu();
  EXPECT_TRUE(g_nmenu_font_test_calls.empty());
}

TEST_F(NmenuFontTest, NotingAFontMovesOrAddsItAtTheTopWithinTheLimit) {
  recent_keys({kNmenuFontTest, "System", "Helv"});
  g_nmenu_font_test_faces = nmenu_font_test_faces(20);
  screen_rows(8);  // four recent fonts
  nmenu_build_font_menu();
  ASSERT_EQ(nmenu_recent_font_limit(), 4);
  ASSERT_EQ(font_menu(), (NmenuFontEntries{{701, kNmenuFontTest}, {702, "System"}, {703, "Helv"}, {901, kNmenuFontOther}}));

  struct Step {
    const char* noted;
    NmenuFontEntries menu;
  };
  const Step steps[] = {
      // Already first (in any case): nothing at all.
      {"KORVANA TEST", {{701, kNmenuFontTest}, {702, "System"}, {703, "Helv"}, {901, kNmenuFontOther}}},
      // Further down: moved up with its id.
      {"helv", {{703, "Helv"}, {701, kNmenuFontTest}, {702, "System"}, {901, kNmenuFontOther}}},
      // New, the limit not yet reached: the smallest free id.
      {"Alpha", {{704, "Alpha"}, {703, "Helv"}, {701, kNmenuFontTest}, {702, "System"}, {901, kNmenuFontOther}}},
      // New at the limit: the fourth goes, and its id is free again.
      {"Beta", {{702, "Beta"}, {704, "Alpha"}, {703, "Helv"}, {701, kNmenuFontTest}, {901, kNmenuFontOther}}},
      {"Gamma", {{701, "Gamma"}, {702, "Beta"}, {704, "Alpha"}, {703, "Helv"}, {901, kNmenuFontOther}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.noted);
    g_nmenu_font_test_calls.clear();
    pmenu_set_recorder(nmenu_font_test_record);
    menu_add_recent_font(s.noted);
    pmenu_set_recorder(nullptr);
    EXPECT_EQ(font_menu(), s.menu);
    if (&s == &steps[0]) {
      EXPECT_EQ(g_nmenu_font_test_calls, std::vector<std::string>{});
    }
  }

  // A command's face is copied out and noted; a stored name keeps 31
  // characters.
  char face[NMENU_FACE_MAX] = {};
  nmenu_get_font_for_command(703, face, sizeof face);
  EXPECT_STREQ(face, "Helv");
  EXPECT_EQ(font_menu().front(), std::make_pair(703u, std::string("Helv")));
  nmenu_get_font_for_command(901, face, sizeof face);
  EXPECT_STREQ(face, "") << "\"&Other ...\" names no face";
  menu_add_recent_font(std::string(40, 'Q').c_str());
  EXPECT_EQ(font_menu().front().second, std::string(31, 'Q'));
}

TEST_F(NmenuFontTest, TheRecentFontsOutliveTheProgramAndTheAllFacesForm) {
  recent_keys({kNmenuFontTest, "System", "Helv"});
  g_nmenu_font_test_faces = nmenu_font_test_faces(20);
  screen_rows(8);
  nmenu_build_font_menu();
  menu_add_recent_font("Terminal");
  ASSERT_NO_FATAL_FAILURE(stop());

  ASSERT_NO_FATAL_FAILURE(start());
  EXPECT_EQ(recent_key(1), "Terminal");
  EXPECT_EQ(recent_key(2), kNmenuFontTest);
  EXPECT_EQ(recent_key(4), "Helv");
  EXPECT_EQ(recent_key(5), "?") << "no key past the limit";
  nmenu_build_font_menu();
  EXPECT_EQ(font_menu(), (NmenuFontEntries{{701, "Terminal"}, {702, kNmenuFontTest}, {703, "System"},
                                           {704, "Helv"}, {901, kNmenuFontOther}}));

  // Leaving the recent-font form writes them too.
  menu_add_recent_font("Helv");
  screen_rows(40);
  nmenu_build_font_menu();
  EXPECT_EQ(font_menu().size(), 20u);
  EXPECT_EQ(recent_key(1), "Helv");
  EXPECT_EQ(recent_key(2), "Terminal");
}

TEST_F(NmenuFontTest, AFontChangeRebuildsTheFontMenu) {
  nmenu_build_font_menu();
  ASSERT_EQ(font_menu().size(), 3u);
  g_nmenu_font_test_faces = nmenu_font_test_faces(4);
  pwin_send(main_get_window(), MSG_FONTCHANGE, 0, 0);
  EXPECT_EQ(font_menu().size(), 4u);
}

TEST_F(NmenuFontTest, ASizeCommandReadsItsTextAsANumber) {
  PopupMenu* sizes = nmenu_find_subpopup(NMENU_TEXT, NMENU_SIZE);
  ASSERT_NE(sizes, nullptr);
  sizes->delete_all();
  struct Case {
    int16_t id;
    const char* text;  // null: no such item
    int32_t size;
  };
  const Case cases[] = {
      {930, "12", 12}, {931, " +14", 14}, {932, "\t-3", -3}, {933, "72pt", 72},
      {934, "large", 12}, {935, "", 12}, {936, " +", 12}, {999, nullptr, 12},
  };
  for (const Case& c : cases) {
    if (c.text) nmenu_add_command(sizes, c.id, c.text, 1, 0);
  }
  for (const Case& c : cases) EXPECT_EQ(nmenu_get_size_for_command(static_cast<uint32_t>(c.id)), c.size) << c.id;
}

TEST_F(NmenuFontTest, TheCheckBitmapIsLoadedOnceWhenItFitsTheCheckMark) {
  const PPoint box = pmenutrk_check_mark_size();
  PbmpInfo info{};
  const GdiId bitmap = nmenu_load_check_bitmap(45);  // 7 x 7
  ASSERT_NE(bitmap, 0u);
  ASSERT_TRUE(pbmp_get_info(bitmap, &info));
  EXPECT_LE(info.width, box.x);
  EXPECT_LE(info.height, box.y);
  EXPECT_EQ(nmenu_load_check_bitmap(51), bitmap) << "the first answer is kept";
}

TEST_F(NmenuFontTest, ACheckBitmapLargerThanTheCheckMarkIsNotUsed) {
  const PPoint box = pmenutrk_check_mark_size();
  ASSERT_LT(box.x, 34);  // bitmap 51 is 34 x 34
  const size_t live = pgdi_live_objects();
  EXPECT_EQ(nmenu_load_check_bitmap(51), 0u);
  EXPECT_EQ(pgdi_live_objects(), live) << "deleted";
  EXPECT_EQ(nmenu_load_check_bitmap(45), 0u) << "the first answer is kept";
}

}  // namespace
