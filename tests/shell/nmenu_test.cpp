// The authoring menus over the program's main window: the state word, the
// update callbacks in their order, and what the window system's menus show
// after an update (enabled, checked, texts, column breaks).
#include "shell/nmenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ndworld.h"
#include "core/noderec.h"
#include "core/set.h"
#include "dialogs/dlg.h"
#include "engine/exkernel.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/map.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/marktest_util.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "graphics/font.h"
#include "graphics/tbobj.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "piece/piecebld.h"
#include "platform/pclock.h"
#include "platform/pmenu.h"
#include "platform/pwin.h"
#include "shell/menucls.h"
#include "shell/open.h"
#include "desk/wnd.h"
#include "opentest_util.h"
#include "tests/shell/shelltest_util.h"

namespace {

namespace stdfs = std::filesystem;

// Names of the pop-ups in the order their update callbacks ran. It lives outside the test because
// the recording lambda captures nothing and can only reach globals and statics.
std::vector<std::string> g_nmenu_test_order;

class NmenuTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock is frozen before the program starts, so start-up already runs at the fixed time. A
    // fatal failure in this method skips the test body, but googletest still calls TearDown.
    dir_ = shelltest::fresh_folder("nmenu");
    pclock_freeze(1000);
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    main_ = main_get_window();
    ASSERT_NE(main_, 0u);
    ASSERT_NE(nmenu_find_popup(NMENU_FILE), nullptr);
  }
  void TearDown() override {
    // Only windows a test left open are still in this list, because close() takes its window out.
    // That is what keeps a window from being destroyed twice.
    for (WindowId window : windows_) {
      wnd_unregister(window);
      pwin_destroy(window);
    }
    // Frees the entries made by add_open_libraries(), so the count of open libraries starts from
    // nothing in the next test.
    for (int32_t n : libraries_) cllibs_free_entry(n);
    clwnd_reset();
    image_end_editing();
    tbattrib_set_selection_text(nullptr, 0);
    // These are the three dialog kinds for which the Find test installs a handler. They are
    // cleared here for every test, which also covers a test that stopped half way.
    for (int32_t id : {static_cast<int32_t>(WND_KIND_CALCULATION), 120, static_cast<int32_t>(WND_KIND_VARIABLES)}) {
      dlg_set_handler(id, nullptr);
    }
    map_reset();
    maputil_reset();
    marktest::clear_all();
    exkernel_set_frozen(0);
    pwin_set_screen_size(nullptr);
    pwin_set_nc_metrics(nullptr);
    shelltest::stop_program();
    pclock_unfreeze();
    stdfs::remove_all(dir_);
  }

  // Opens a piece whose root holds one Display icon; the icon.
  NodeId open_piece() {
    // The piece is built and saved in world 2, closed there, and then opened through the program's
    // own path as world 1. The checks are EXPECT because an ASSERT cannot be used in a function
    // that returns a value; a failure here shows up later as a missing icon.
    const std::string host = (dir_ / "menus.kv3").string();
    EXPECT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    EXPECT_NE(piecebld_add(piecebld_root(2), NODE_DISPLAY, "Shown"), 0u);
    EXPECT_TRUE(piecebld_save(2));
    EXPECT_TRUE(piecebld_close(2));
    EXPECT_EQ(opentest::open_piece(host), 0);
    map2_close_all();  // the tests' stand-in windows take the place of the maps
    return node_get_first_child(ndworld_node(1, NODE_ROOT));
  }

  // A child of the main window registered as an authoring window of the
  // kind, in front of the others.
  WindowId window(int16_t kind, int32_t value = 0) {
    const WindowId made = shelltest::authoring_child("NmenuTestWindow", kind, value);
    // Remembered so that TearDown can unregister and destroy it when the test does not call
    // close().
    windows_.push_back(made);
    return made;
  }

  // Takes only a window made by window() and not yet closed: erasing the end iterator, which the
  // search gives for an unknown window, is undefined.
  void close(WindowId made) {
    wnd_unregister(made);
    pwin_destroy(made);
    windows_.erase(std::find(windows_.begin(), windows_.end(), made));
  }

  // Libraries registered as open with a file (no window, no file read).
  void add_open_libraries(int32_t count) {
    // Adds to whatever is already registered, so calls of 19 and then 1 give twenty open
    // libraries.
    for (int32_t i = 0; i < count; ++i) {
      const int32_t n = cllibs_new_entry(0, NDWORLD_COUNT, nullptr);
      // An ASSERT here returns only from this helper. Callers therefore wrap the call in
      // ASSERT_NO_FATAL_FAILURE to stop the test as well.
      ASSERT_NE(n, 0);
      libraries_.push_back(n);
    }
  }

  // The state word is computed first so that the callbacks run against the windows and selection
  // as they are now, not as they were at the last update.
  static void update() {
    nmenu_compute_state();
    nmenu_update();
  }

  // Gives 0 when the pop-up is not found. A sub-pop-up is dereferenced without a check, so the
  // pair of numbers passed must name an existing one.
  static MenuId handle(int16_t popup, int16_t subpopup = 0) {
    AuthoringPopupMenu* menu = nmenu_find_popup(popup);
    if (menu && subpopup) return dynamic_cast<SystemPopupMenu*>(nmenu_find_subpopup(popup, subpopup))->menu_handle();
    return menu ? menu->menu_handle() : 0;
  }
  // The window system's state of a command in a pop-up.
  static uint32_t shown_state(MenuId menu, int16_t id) { return pmenu_get_state(menu, static_cast<uint16_t>(id), PMENU_BYCOMMAND); }
  // Enabled is read as the absence of the grayed flag, so a checked or column-breaking item still
  // counts as enabled.
  static bool shown_enabled(MenuId menu, int16_t id) { return !(shown_state(menu, id) & PMENU_GRAYED); }
  static bool shown_checked(MenuId menu, int16_t id) { return (shown_state(menu, id) & PMENU_CHECKED) != 0; }
  static std::string shown_text(MenuId menu, int16_t id) { return pmenu_text(menu, static_cast<uint16_t>(id), PMENU_BYCOMMAND); }

  // Runs a pop-up's own callback with a state word of our choosing.
  static void run_callback(int16_t popup, uint32_t state) {
    // Goes past nmenu_compute_state(), so a test can try combinations of bits without having to
    // bring the program into each matching condition.
    AuthoringPopupMenu* menu = nmenu_find_popup(popup);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->update_callback(), nullptr);
    menu->update_callback()(menu, state);
  }

  stdfs::path dir_;
  WindowId main_ = 0;
  // Windows made by window() and not yet closed.
  std::vector<WindowId> windows_;
  // Entry numbers in the order they were registered. The library list test uses the first one to
  // work out the command id of the first item.
  std::vector<int32_t> libraries_;
};

TEST_F(NmenuTest, EveryPopUpHasItsCallbackAndSubMenusUpdateBeforeTheirMenu) {
  struct Path {
    const char* name;
    int16_t popup;
    int16_t subpopup;
  };
  // A sub-pop-up number of 0 marks a pop-up of the bar itself; the others are looked up inside
  // their parent. There are eight of the first kind and six of the second.
  const Path paths[] = {{"File", 1, 0},      {"Edit", 2, 0},      {"Data", 3, 0},      {"Libraries", 4, 0},
                        {"Paste Model", 4, 4}, {"Library list", 4, 8}, {"Attributes", 5, 0}, {"Text", 6, 0},
                        {"Font", 6, 1},      {"Size", 6, 2},      {"Style", 6, 3},     {"Alignment", 6, 4},
                        {"Try It", 7, 0},    {"Help", 8, 0}};
  // Both vectors are static so that the captureless lambda below can use them. Statics outlive the
  // test body, hence the clearing before they are filled, which matters when the test is repeated
  // in one process.
  static std::vector<std::pair<AuthoringPopupMenu*, std::string>> named;
  static std::vector<MenuUpdateCallback> originals;
  named.clear();
  originals.clear();
  g_nmenu_test_order.clear();
  for (const Path& path : paths) {
    // The sub-pop-up is found through a more general type, and the cast gives null if it is not an
    // authoring pop-up, which the next assertion reports.
    auto* popup = path.subpopup ? dynamic_cast<AuthoringPopupMenu*>(nmenu_find_subpopup(path.popup, path.subpopup))
                                : nmenu_find_popup(path.popup);
    ASSERT_NE(popup, nullptr) << path.name;
    ASSERT_NE(popup->update_callback(), nullptr) << path.name << " has no update";
    named.emplace_back(popup, path.name);
    originals.push_back(popup->update_callback());
    // The wrapper finds its own entry by the menu pointer, records the name and then calls the
    // callback it replaced. The two vectors are filled in step, so the same index belongs to both,
    // and the menus are still updated as usual.
    popup->set_update_callback([](AuthoringPopupMenu* menu, uint32_t state) {
      for (size_t i = 0; i < named.size(); ++i) {
        if (named[i].first != menu) continue;
        g_nmenu_test_order.push_back(named[i].second);
        originals[i](menu, state);
      }
    });
  }
  update();
  // A name that was never recorded gives the length of the list. A sub-menu that was not updated
  // therefore fails the less-than checks below instead of passing by accident.
  auto at = [](const char* name) {
    return std::find(g_nmenu_test_order.begin(), g_nmenu_test_order.end(), name) - g_nmenu_test_order.begin();
  };
  // Fourteen wrapped callbacks must give fourteen calls, so one that is skipped or run twice
  // changes the total.
  EXPECT_EQ(g_nmenu_test_order.size(), std::size(paths));
  for (const char* sub : {"Paste Model", "Library list"}) EXPECT_LT(at(sub), at("Libraries")) << sub;
  for (const char* sub : {"Font", "Size", "Style", "Alignment"}) EXPECT_LT(at(sub), at("Text")) << sub;
}

TEST_F(NmenuTest, TheStateWordsBits) {
  // Without a piece only "nothing blocks" can be set, and a blocking
  // dialog clears it.
  EXPECT_EQ(nmenu_compute_state_word(), NMENU_NO_BLOCKING);
  const WindowId blocking = window(225);
  EXPECT_EQ(nmenu_compute_state_word(), 0u);
  // The dialog has to go before the piece is opened, since every later case expects the
  // no-blocking bit.
  close(blocking);

  const NodeId icon = open_piece();
  ASSERT_NE(icon, 0u);
  // The map window stays registered through all the cases. The first case expects no selection or
  // icon bit, so having the window there is not enough: it must also be made the current map, and
  // for the icon bits active.
  const WindowId map = window(WND_KIND_MAP, static_cast<int32_t>(ndworld_node(1, NODE_ROOT)));
  struct Case {
    const char* what;
    void (*set)(NodeId icon, WindowId map);
    uint32_t state;
  };
  // The bits common to every case; each case adds only what its own setting should bring.
  constexpr uint32_t kOpen = NMENU_NO_BLOCKING | NMENU_PIECE_OPEN | NMENU_ROOT_HAS_CHILD;
  // Read the cases as differences. Selecting in the current map adds only the selection bit, and
  // making that window active adds the two icon bits. The toolbox case has the icon bits without
  // the selection bit, because there the icon comes from the toolbox and nothing is selected in
  // the map.
  const Case cases[] = {
      {"a piece with an icon", [](NodeId, WindowId) {}, kOpen},
      {"the start flag placed", [](NodeId i, WindowId) { marktest::place_at_icon(MARK_START_FLAG, static_cast<int32_t>(i)); },
       kOpen | NMENU_START_FLAG},
      {"a selection in the current map window, without it active",
       [](NodeId i, WindowId m) {
         clwnd_set_front_map(m);
         maputil_set_selected(i, true);
       },
       kOpen | NMENU_SELECTION},
      {"the selected Display icon of the active map window",
       [](NodeId i, WindowId m) {
         clwnd_set_front_map(m);
         maputil_set_selected(i, true);
         // The one step that differs from the case before it, and so the one that brings the
         // current-icon and Display-icon bits.
         wnd_set_active(m, 1);
       },
       kOpen | NMENU_SELECTION | NMENU_CURRENT_ICON | NMENU_DISPLAY_ICON},
      {"the toolbox over the Display icon", [](NodeId i, WindowId) { ASSERT_EQ(image_open_display(i), 1); },
       kOpen | NMENU_TOOLBOX | NMENU_CURRENT_ICON | NMENU_DISPLAY_ICON},
  };
  for (const Case& c : cases) {
    c.set(icon, map);
    EXPECT_EQ(nmenu_compute_state_word(), c.state) << c.what;
    // The call above only returns the word. This one stores it, and nmenu_state() reads the stored
    // value back.
    nmenu_compute_state();
    EXPECT_EQ(nmenu_state(), c.state) << c.what << ": the bar keeps it";
    // Each case starts from the bare piece, so everything any case may have set is undone here.
    // Without this the start flag, for example, would stay set in all the cases after it.
    marktest::clear_all();
    maputil_reset();
    clwnd_set_front_map(0);
    wnd_set_active(map, 0);
    image_end_editing();
  }
}

TEST_F(NmenuTest, RunFromFlagNeedsNothingBlockingAPieceTheFlagAndAnIcon) {
  const uint32_t all = NMENU_NO_BLOCKING | NMENU_PIECE_OPEN | NMENU_START_FLAG | NMENU_ROOT_HAS_CHILD;
  struct Case {
    uint32_t state;
    bool run;
    bool run_from_flag;
  };
  // Without the start flag, command 1001 stays enabled and only 1002 is greyed; taking away any of
  // the other three bits greys both. The last case sets all eight low bits and follows greyed
  // ones, so it also shows that the callback enables the items again.
  const Case cases[] = {
      {all, true, true},
      {all & ~NMENU_START_FLAG, true, false},
      {all & ~NMENU_NO_BLOCKING, false, false},
      {all & ~NMENU_PIECE_OPEN, false, false},
      {all & ~NMENU_ROOT_HAS_CHILD, false, false},
      {0xFF, true, true},
  };
  const MenuId try_it = handle(NMENU_TRY_IT);
  for (const Case& c : cases) {
    run_callback(NMENU_TRY_IT, c.state);
    EXPECT_EQ(shown_enabled(try_it, 1001), c.run) << std::hex << c.state;
    EXPECT_EQ(shown_enabled(try_it, 1002), c.run_from_flag) << std::hex << c.state;
  }
}

TEST_F(NmenuTest, ProceedOrPauseByThePresentationAndThePause) {
  open_piece();
  struct Case {
    bool presentation;
    bool paused;
    const char* text;
  };
  // Only a presentation that is running and not paused turns the text into Pause. A pause without
  // a presentation still reads Proceed.
  const Case cases[] = {{false, false, "&Proceed\tCtrl+P"},
                        {false, true, "&Proceed\tCtrl+P"},
                        {true, true, "&Proceed\tCtrl+P"},
                        {true, false, "&Pause\tCtrl+P"}};
  const MenuId try_it = handle(NMENU_TRY_IT);
  for (const Case& c : cases) {
    const WindowId presentation = c.presentation ? window(WND_KIND_PRESENTATION) : 0;
    exkernel_set_frozen(c.paused ? 1 : 0);
    update();
    EXPECT_EQ(shown_text(try_it, 1003), c.text) << c.presentation << c.paused;
    // Closed before the next case, which may need to run without a presentation window.
    if (presentation) close(presentation);
  }
}

TEST_F(NmenuTest, NewAndOpenLibraryAreGreyedWithTwentyLibrariesOpen) {
  open_piece();
  const MenuId libraries = handle(NMENU_LIBRARIES);
  // Nineteen is one below the limit, so both commands must still be enabled here; the twentieth
  // library greys them.
  ASSERT_NO_FATAL_FAILURE(add_open_libraries(19));
  update();
  EXPECT_TRUE(shown_enabled(libraries, 405));
  EXPECT_TRUE(shown_enabled(libraries, 406));
  EXPECT_EQ(pmenu_count(handle(NMENU_LIBRARIES, NMENU_LIBRARY_LIST)), 19) << "the list shows each open library";
  ASSERT_NO_FATAL_FAILURE(add_open_libraries(1));
  update();
  EXPECT_FALSE(shown_enabled(libraries, 405));
  EXPECT_FALSE(shown_enabled(libraries, 406));
  EXPECT_TRUE(shown_enabled(libraries, 491)) << "only the two that open one more";
  // An item's command id is CMD_LIBRARY_FIRST plus the library's entry number, so the first item
  // must carry the number registered first.
  EXPECT_EQ(pmenu_get_item_id(handle(NMENU_LIBRARIES, NMENU_LIBRARY_LIST), 0),
            static_cast<uint32_t>(CMD_LIBRARY_FIRST + libraries_.front()));
}

TEST_F(NmenuTest, FindWithADialogInFrontOnlyInTheCalculationWindowAndNoSpelling) {
  open_piece();
  const MenuId edit = handle(NMENU_EDIT);
  update();
  // The starting point: with no dialog in front these commands are enabled, so the greying seen
  // below comes from the dialog.
  ASSERT_TRUE(shown_enabled(edit, 209)) << "a piece with icons can be searched";
  ASSERT_TRUE(shown_enabled(edit, 219));
  struct Case {
    int16_t kind;
    bool find;
  };
  for (const Case& c : {Case{WND_KIND_CALCULATION, true}, Case{120, false}, Case{WND_KIND_VARIABLES, false}}) {
    const WindowId dialog = window(c.kind);
    // The dialog can do every Edit command.
    dlg_set_handler(c.kind, [](int32_t message, DialogMessage*) -> int32_t {
      // Every dialog gives the same answer, yet 209 and 210 are enabled for the calculation window
      // alone. The kind of window decides those two, while 203 follows the answer.
      return message == DLG_MSG_EDIT_QUERY ? 0x3F : 0;
    });
    update();
    EXPECT_EQ(shown_enabled(edit, 209), c.find) << c.kind;
    EXPECT_EQ(shown_enabled(edit, 210), c.find) << c.kind;
    EXPECT_FALSE(shown_enabled(edit, 219)) << c.kind;
    EXPECT_TRUE(shown_enabled(edit, 203)) << c.kind << ": the dialog's own answer";
    // Only the window goes here, so that the next kind is in front on its own. Its handler stays
    // installed until TearDown.
    close(dialog);
  }
}

TEST_F(NmenuTest, PlainIsCheckedOnlyForStyleZeroWithEveryStyleBitKnown) {
  const NodeId icon = open_piece();
  ASSERT_EQ(image_open_display(icon), 1);  // the toolbox's attributes are the target
  struct Case {
    uint32_t valid;
    int16_t style;
    bool plain;
    bool bold;
  };
  // The first number says which style bits are known for the selection. With 0x1F not all of them
  // are, so style 0 is not enough to check Plain. With 0x1E bit 0 is unknown, so style 1 does not
  // check Bold either.
  const Case cases[] = {
      {TEXT_ATTR_STYLES, 0, true, false},
      {0x1F, 0, false, false},
      {TEXT_ATTR_STYLES, 1, false, true},
      {0x1E, 1, false, false},
      {0, 0, false, false},
  };
  const MenuId style = handle(NMENU_TEXT, NMENU_STYLE);
  for (const Case& c : cases) {
    TextAttributes attributes{};
    attributes.style = c.style;
    tbattrib_set_selection_text(&attributes, c.valid);
    update();
    EXPECT_EQ(shown_checked(style, 911), c.plain) << std::hex << c.valid << " " << c.style;
    EXPECT_EQ(shown_checked(style, 912), c.bold) << std::hex << c.valid << " " << c.style;
  }
}

TEST_F(NmenuTest, SizeMenuSplitsIntoColumnsOnAShortScreen) {
  const MemHandle sizes = font_list_sizes("");
  const int32_t n = static_cast<int32_t>(set_count(sizes));
  set_free(sizes);
  // With four rows, six sizes need at least two columns; fewer could leave no split worth testing.
  ASSERT_GE(n, 6);
  PWinNcMetrics metrics = pwin_get_nc_metrics();
  metrics.menu_height = 20;
  pwin_set_nc_metrics(&metrics);
  const int32_t rows = 4;
  // The height is 4 * 20 + 5 = 85, so four whole rows fit and the odd 5 must not count as a fifth.
  const PPoint screen{640, rows * 20 + 5};
  pwin_set_screen_size(&screen);
  update();
  // The number of columns is n / rows rounded up, and the length shares the sizes out among them.
  // With n = 6: (4 + 6 - 1) / 4 = 2 columns and (6 + 1) / 2 = 3 sizes in each, so the break flag
  // is on sizes 1 and 4. The first size carries it too.
  const int32_t columns = (rows + n - 1) / rows;
  const int32_t length = (n + 1) / columns;
  const MenuId size = handle(NMENU_TEXT, NMENU_SIZE);
  for (int32_t i = 1; i <= n; ++i) {
    const bool breaks = (shown_state(size, static_cast<int16_t>(CMD_SIZE_FIRST - 1 + i)) & PMENU_MENUBARBREAK) != 0;
    EXPECT_EQ(breaks, (i - 1) % length == 0) << "size " << i << " of " << n;
  }
  // Five items follow or separate the n sizes, the larger-size command among them.
  EXPECT_EQ(pmenu_count(size), n + 5);
  EXPECT_EQ(shown_text(size, CMD_LARGER_SIZE), "Size &Up\tCtrl+>");

  // Room for n + 1 rows, one more than there are sizes, so the same menu must lose the breaks it
  // was given above.
  const PPoint tall{640, 20 * (n + 1)};
  pwin_set_screen_size(&tall);
  update();
  for (int32_t i = 1; i <= n; ++i) {
    EXPECT_FALSE(shown_state(size, static_cast<int16_t>(CMD_SIZE_FIRST - 1 + i)) & PMENU_MENUBARBREAK) << i;
  }
}

TEST_F(NmenuTest, ASizeMissingFromTheListChecksOther) {
  const NodeId icon = open_piece();
  ASSERT_EQ(image_open_display(icon), 1);
  const MemHandle sizes = font_list_sizes("");
  // Sets count from 1, so this is the second size, whose command is CMD_SIZE_FIRST + 1.
  const int16_t listed = static_cast<int16_t>(set_get(sizes, 2));
  set_free(sizes);
  struct Case {
    uint32_t valid;
    int16_t size;
    bool other;
    bool second;
  };
  // The last case has the same unlisted size as the second but does not mark it as known, so
  // neither the list nor Other may be checked.
  const Case cases[] = {{TEXT_ATTR_SIZE, listed, false, true},
                        {TEXT_ATTR_SIZE, 13, true, false},
                        {0, 13, false, false}};
  const MenuId size = handle(NMENU_TEXT, NMENU_SIZE);
  for (const Case& c : cases) {
    TextAttributes attributes{};
    attributes.size = c.size;
    tbattrib_set_selection_text(&attributes, c.valid);
    update();
    EXPECT_EQ(shown_checked(size, CMD_OTHER_SIZE), c.other) << c.size;
    EXPECT_EQ(shown_checked(size, CMD_SIZE_FIRST + 1), c.second) << c.size;
  }
}

TEST_F(NmenuTest, FileTextsNameTheLibraryWhenALibraryWindowIsInFront) {
  open_piece();
  const MenuId file = handle(NMENU_FILE);
  update();
  EXPECT_EQ(shown_text(file, 105), "&Close\tCtrl+W");
  EXPECT_EQ(shown_text(file, 108), "Save and Co&mpact...");
  const WindowId library = window(WND_KIND_LIBRARY, NDWORLD_COUNT);
  // The texts follow the front window, so this must hold before the update means anything.
  ASSERT_EQ(wnd_get_front_window(), library);
  update();
  // Items 105 and 108 were read above in their piece form, so for them the test sees the text
  // change and not just the library form.
  const struct {
    int16_t id;
    const char* text;
  } expected[] = {{105, "&Close Library\tCtrl+W"},        {106, "&Save Library\tCtrl+S"},
                  {107, "Save Library &As..."},           {108, "Save and Co&mpact Library..."},
                  {114, "P&rint Library..."},             {112, "&Package Library..."}};
  for (const auto& e : expected) EXPECT_EQ(shown_text(file, e.id), e.text) << e.id;
}

}  // namespace
