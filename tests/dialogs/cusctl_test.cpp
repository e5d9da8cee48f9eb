// The dialogs' picture, button and surface controls: cells of "cusbit" and
// "o_cusbit" grids by their formulas, presses outside the areas with an
// id, selecting an unknown area, the outline frame leaving no trace, a
// table that cannot grow, resource numbers that do not load, and the
// "custbutt" click on press or release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/cusbit.h"
#include "dialogs/custbutt.h"
#include "dialogs/dlgctl.h"
#include "platform/pctl.h"
#include "platform/pmem.h"
#include "tests/platform/pctlcase_util.h"

namespace {

// The controls are tested from outside: messages and mouse input go in, and the answers, the
// parent's notices and the pixels are checked.
class CusctlTest : public pctlcase::ControlTest {
 protected:
  // The classes must be registered before a test can make a window of one of them.
  void SetUp() override {
    ControlTest::SetUp();
    ASSERT_EQ(dlg_register_control_classes(), 1);
  }
  // A message carries only 32-bit values, so the rectangle travels as a parameter made for it. It
  // is released once the send has returned, when the control has dealt with the message.
  static int32_t add_area(WindowId w, int32_t id, PRect r) {
    const int32_t param = pctl_rect_param(&r);
    const int32_t answer = pwin_send(w, CUSBIT_ADD_AREA, static_cast<uint32_t>(id), param);
    pctl_release_param(param);
    return answer;
  }
  static int32_t add_grid(WindowId w, int32_t id, const CusbitGeometry& g) {
    const int32_t param = cusbit_geometry_param(&g);
    const int32_t answer = pwin_send(w, CUSBIT_ADD_GRID, static_cast<uint32_t>(id), param);
    cusbit_release_geometry_param(param);
    return answer;
  }
  // The areas' ids the parent heard, with their notices.
  static std::vector<std::pair<int32_t, uint32_t>> reports(WindowId w) {
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const pctlcase::Heard& h : pctlcase::heard()) {
      // The parent hears other messages and other controls too. Only commands whose lparam is this
      // window count; the low word of wparam is the area's id and the high word the notice.
      if (h.message == MSG_COMMAND && h.lparam == static_cast<int32_t>(w)) {
        out.push_back({static_cast<int32_t>(h.wparam & 0xFFFF), h.wparam >> 16});
      }
    }
    return out;
  }
};

// Cells are numbered from 1 along the rows. In "cusbit" the point (75, 45) is column 65 / 20 = 3
// and row 35 / 20 = 1, so cell 1 * 4 + 3 + 1 = 8. In "o_cusbit" cells begin at 12 and repeat every
// 22, so (56, 34) is column 2, row 1: cell 1 * 3 + 2 + 1 = 6.
TEST_F(CusctlTest, GridCellsFollowTheirFormulas) {
  // "cusbit": a grid at (10, 10)-(90, 50) of 20 x 20 cells: 4 columns.
  // "o_cusbit": the same with a gap of 2: columns (90 - 2 - 10) / 22 = 3.
  struct Case {
    const char* class_name;
    int32_t x, y;
    int32_t cell;
  } cases[] = {
      {"cusbit", 10, 10, 1},   {"cusbit", 29, 10, 1},   {"cusbit", 30, 10, 2},   {"cusbit", 89, 10, 4},
      {"cusbit", 10, 30, 5},   {"cusbit", 75, 45, 8},   {"o_cusbit", 12, 12, 1}, {"o_cusbit", 33, 12, 1},
      {"o_cusbit", 34, 12, 2}, {"o_cusbit", 12, 34, 4}, {"o_cusbit", 56, 34, 6}, {"o_cusbit", 11, 12, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.class_name) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    const WindowId w = control(c.class_name, 0, {0, 0, 100, 60}, 30);
    CusbitGeometry g{{10, 10, 90, 50, 20, 20, std::string(c.class_name) == "cusbit" ? 0 : 2, 1, 0}};
    ASSERT_EQ(add_grid(w, 7, g), 1);
    pctlcase::heard().clear();
    click(w, c.x, c.y);
    // The gap after a cell belongs to that cell: x = 33 still gives 1 and x = 34 gives 2. The gap
    // before the first cell, at x = 11, gives 0.
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), c.cell);
    // A press in the leading gap, with value 0, is reported as well, since the point lies in the
    // grid's area.
    ASSERT_EQ(reports(w).size(), 1u);
    EXPECT_EQ(reports(w)[0], (std::pair<int32_t, uint32_t>{7, CUSBIT_NOTICE_CHANGED}));
    pwin_destroy(w);
  }
}

TEST_F(CusctlTest, APressOnAreaZeroReportsNothingAndAnUnknownIdSelectsAreaZero) {
  for (const char* name : {"cusbit", "o_cusbit"}) {
    SCOPED_TRACE(name);
    const WindowId w = control(name, 0, {0, 0, 100, 60}, 30);
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 1) << "no table yet";
    ASSERT_EQ(add_area(w, 5, {10, 10, 30, 30}), 1);
    pctlcase::heard().clear();
    // (60, 40) is outside the only area, so the press falls on area 0 and the parent hears
    // nothing.
    click(w, 60, 40);
    EXPECT_TRUE(reports(w).empty());
    click(w, 15, 15);
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 5);
    pwin_send(w, CUSBIT_SELECT, 99, 0);
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 0) << "area 0 is current";
    // Selecting a known id again shows that the unknown one did not harm the table.
    pwin_send(w, CUSBIT_SELECT, 5, 0);
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 5);
    pwin_destroy(w);
  }
}

TEST_F(CusctlTest, TheOutlineFrameMovesWithoutATrace) {
  const WindowId w = control("o_cusbit", 0, {0, 0, 100, 60}, 30);
  ASSERT_EQ(add_grid(w, 7, CusbitGeometry{{10, 10, 90, 50, 20, 16, 2, 0, 0}}), 1);
  // Lets the first painting finish, so the picture taken next is the control's settled state
  // without a frame.
  pwin_pump();
  // Holds the pixels row by row, so (x, y) is at y * 100 + x.
  std::vector<ColorRef> before;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 100; ++x) before.push_back(pixel(w, x, y));
  }
  click(w, 15, 15);  // cell 1: its frame covers (10, 10)-(34, 30)
  EXPECT_NE(pixel(w, 10, 10), before[10 * 100 + 10]) << "the frame is drawn";
  // The frame of cell 1 spans x 10 to 34 and that of cell 2 spans 32 to 56, so they share columns
  // 32 and 33. Going back and forth shows whether removing one frame damages the picture or the
  // other leaves remains.
  click(w, 40, 15);  // cell 2
  click(w, 15, 15);  // back to cell 1
  click(w, 40, 15);  // cell 2 again
  int32_t differ = 0;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      // One pitch of 22 right of cell 1's frame: 20 + 2 * 2 = 24 wide and 16 + 2 * 2 = 20 high.
      // Pixels in here may differ; all others must match the first picture.
      const bool in_frame_2 = x >= 32 && x < 56 && y >= 10 && y < 30;
      if (!in_frame_2 && pixel(w, x, y) != before[static_cast<size_t>(y * 100 + x)]) ++differ;
    }
  }
  EXPECT_EQ(differ, 0) << "pixels outside the current frame changed";
}

TEST_F(CusctlTest, ATableThatCannotGrowKeepsItsAreas) {
  const WindowId w = control("cusbit", 0, {0, 0, 200, 60}, 30);
  // Area 0 and nine more fill the first room of ten.
  for (int32_t i = 1; i <= 9; ++i) ASSERT_EQ(add_area(w, i, {i * 10, 0, i * 10 + 10, 10}), 1) << i;
  // Makes the next allocation fail, so the eleventh entry finds no room. The -1 after it turns the
  // failures off again before the areas are checked.
  pmem_fail_after(0);
  EXPECT_EQ(add_area(w, 10, {100, 0, 110, 10}), 0);
  pmem_fail_after(-1);
  // Area i spans x from i * 10 to i * 10 + 10, so x = 35 is in area 3.
  click(w, 35, 5);
  EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 3) << "the areas are still there";
  EXPECT_EQ(add_area(w, 10, {100, 0, 110, 10}), 1) << "and it grows later";
  click(w, 105, 5);
  EXPECT_EQ(pwin_send(w, CUSBIT_GET_VALUE, 0, 0), 10);
}

TEST_F(CusctlTest, AResourceNumberThatDoesNotLoadShowsNothing) {
  const WindowId w = control("cusbit", 0, {0, 0, 40, 40}, 30);
  for (uint32_t message : {CUSBIT_LOAD_BITMAP, CUSBIT_LOAD_ICON}) {
    pwin_send(w, message, 31999, 0);
    // The answer is 1 for both messages, not the number asked for.
    EXPECT_EQ(pwin_send(w, CUSBIT_GET_IMAGE, 0, 0), 1) << message;
  }
  pwin_send(w, CUSBIT_LOAD_ICON, 3, 0);
  EXPECT_EQ(pwin_send(w, CUSBIT_GET_IMAGE, 0, 0), 3) << "an icon that loads";
}

TEST_F(CusctlTest, ACustomButtonReportsOnPressOrOnRelease) {
  struct Case {
    uint32_t style;
    bool release_inside;
    // Both counts run from the same cleared list, so the second includes the first: a button that
    // reports on press must not report again on release.
    size_t after_press, after_release;
  } cases[] = {
      {CUSTBUTT_STYLE_ON_DOWN, true, 1, 1},
      {0, true, 0, 1},
      {0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style << " inside " << c.release_inside);
    const WindowId w = control("custbutt", c.style, {0, 0, 80, 30}, 31, "Play");
    pctlcase::heard().clear();
    mouse(w, 40, 15, true);
    EXPECT_EQ(reports(w).size(), c.after_press);
    // x = 300 is far outside the 80-wide button, and letting go there cancels the click.
    mouse(w, c.release_inside ? 40 : 300, 15, false);
    EXPECT_EQ(reports(w).size(), c.after_release);
    for (const auto& r : reports(w)) EXPECT_EQ(r, (std::pair<int32_t, uint32_t>{0, CUSTBUTT_NOTICE_CLICKED}));
    // The capture must be given up in each case, also when no click is reported, or later mouse
    // input would still go to this button.
    EXPECT_EQ(pwin_get_capture(), 0u);
    pwin_destroy(w);
  }
}

TEST_F(CusctlTest, TheSurfaceKeepsWhatItReports) {
  const WindowId w = control("cussel", 0, {0, 0, 80, 30}, 32);
  pctlcase::heard().clear();
  mouse(w, 12, 7, true);
  mouse(w, 12, 7, false);
  // Other notices may lie between the two, so only the first and the last are fixed.
  ASSERT_GE(notices(w).size(), 2u);
  EXPECT_EQ(notices(w)[0], CUSSEL_NOTICE_DOWN);
  EXPECT_EQ(notices(w).back(), CUSSEL_NOTICE_UP);
  EXPECT_EQ(pmsg_point_x(pwin_get_window_long(w, DLG_CUSSEL_LONG_MOUSE)), 12);
  EXPECT_EQ(pmsg_point_y(pwin_get_window_long(w, DLG_CUSSEL_LONG_MOUSE)), 7);
  // Keys go to the window with the focus, so this has to come before the key press.
  pwin_set_focus(w);
  key('A');
  EXPECT_EQ(pwin_get_window_long(w, DLG_CUSSEL_LONG_KEY) & 0xFF, 'A');
  bool focus = false;
  // Looks through the whole list because the focus notice's place among the others is not fixed.
  for (uint32_t n : notices(w)) focus = focus || n == CUSSEL_NOTICE_FOCUS;
  EXPECT_TRUE(focus);
}

}  // namespace
