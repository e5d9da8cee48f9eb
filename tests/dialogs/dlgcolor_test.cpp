// The colour dialogs on an open piece: the palette grid's geometry and
// painting, the background and chroma-key dialogs' stored colours, the
// modal picker's answer and the field dialog's refusal without a field.
#include "dialogs/dlgcolor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ndgroup.h"
#include "desk/winda.h"
#include "dialogs/cusbit.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgmodes.h"
#include "dialogs/dlgnumfmt.h"
#include "flowline/tbattrib.h"
#include "script/fmtnum.h"
#include "dialogs/dlgother.h"
#include "engine/task.h"
#include "flowline/hooks.h"
#include "graphics/font.h"
#include "graphics/tbobj.h"
#include "core/wbs.h"
#include "platform/pclock.h"
#include "graphics/color.h"
#include "graphics/pal.h"
#include "desk/wnd.h"
#include "piece/piecebld.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pmodal.h"
#include "platform/pmsg.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/graphics/golden_util.h"
#include "tests/shell/opentest_util.h"
#include "tests/shell/sheet_util.h"
#include "tests/shell/shellwin_util.h"
#include "tests/shell/shelltest_util.h"

namespace dlgcolortest {

namespace stdfs = std::filesystem;

// Root property tags for the two colours. The tests read them as four raw bytes, and
// color_get_background and color_get_key_color answer with the colour once the matching property
// is set.
constexpr uint16_t kBackgroundProp = 26;
constexpr uint16_t kKeyProp = 31;
// 0x00010001, 1 in each half, so the cast to the int32_t that wind_a_open takes keeps its value.
constexpr NodeId kRoot = (1u << 16) | 1u;

// The stored bytes of a root property, "-" when absent.
std::string prop(uint16_t tag) {
  uint16_t length = 0;
  const uint8_t* value = ndgroup_find_prop(kRoot, tag, &length);
  // The string is built with its length because a colour can hold zero bytes, which would end a C
  // string early. The one-character "-" cannot be mistaken for a stored colour, which has four
  // bytes.
  return value ? std::string(reinterpret_cast<const char*>(value), length) : "-";
}
// Lowest byte first, then a fourth byte of 0: 0x0000FE becomes FE 00 00 00. The braces make a
// string of four characters, zeros included.
std::string bytes_of(ColorRef colour) {
  return std::string{static_cast<char>(colour & 0xFF), static_cast<char>(colour >> 8 & 0xFF),
                     static_cast<char>(colour >> 16 & 0xFF), 0};
}
ColorRef entry(int32_t index) { return pal_get_entry_color(color_get_palette(), index); }
// Gives an index, not a colour. The palette need not hold the exact colour asked for, so
// expectations go through entry(nearest(c)) to get the colour a cell really has.
int32_t nearest(ColorRef colour) { return ppal_nearest_index(color_get_palette(), colour); }

// Gives each test a new, empty piece that is saved and open. TearDown also undoes what a test
// leaves halfway, such as open dialogs, hooks or a frozen clock, so that tests can stop at a
// failed assertion without upsetting the next one.
class AttributeDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = shelltest::fresh_folder("dlgcolor");
    ASSERT_NO_FATAL_FAILURE(shelltest::start_to_main_window());
    const std::string host = (dir_ / "colours.kvp").string();
    // Built, saved and closed as 2 first, then opened from its file, so the dialogs work on a
    // piece that went through the real open path.
    ASSERT_TRUE(piecebld_create(2, host.c_str())) << piecebld_last_error();
    ASSERT_TRUE(piecebld_save(2));
    ASSERT_TRUE(piecebld_close(2));
    ASSERT_EQ(opentest::open_piece(host), 0);
    // Drops whatever is still scripted after start-up and opening, so that the pending count in
    // TearDown covers the test's own answers.
    pmodal_script_clear();
  }
  void TearDown() override {
    for (int32_t id : {DLGCOLOR_BACKGROUND_DIALOG, DLGCOLOR_KEY_DIALOG, DLGCOLOR_FIELD_DIALOG, DLGOTHER_SIZE_DIALOG,
                       DLGOTHER_FONT_DIALOG, DLGMODES_DIALOG, DLGNUMFMT_DIALOG}) {
      // Repeated until the call answers 0, since more than one window of a kind can be open; the
      // work is done in the condition, so the body is empty.
      while (dlg_close_by_kind(static_cast<int16_t>(id))) {
      }
    }
    upper_hooks_reset();
    // The size dialog test freezes the clock and leaves it so; time starts again here, also when
    // that test stops early.
    if (pclock_is_frozen()) pclock_unfreeze();
    // An answer left over means that a question the test expected was never asked. The script is
    // cleared afterwards, so a failure here does not spill into the next test.
    EXPECT_EQ(pmodal_script_pending(), 0u);
    pmodal_script_clear();
    // The program stops before its folder is removed, because it may still have the piece's file
    // open.
    shelltest::stop_program();
    stdfs::remove_all(dir_);
  }

  static WindowId open(int32_t kind) { return wind_a_open(kind, static_cast<int32_t>(kRoot), nullptr); }
  // Sent rather than posted, so the click has been handled on return; after OK or Cancel the
  // dialog handle may already be dead.
  static void click(WindowId dialog, int32_t control) { pwin_send(pwin_get_item(dialog, control), PCTL_BM_CLICK, 0, 0); }
  // A press and release on palette entry index in the grid of the dialog.
  static void pick(WindowId dialog, int32_t index) {
    // Works back from the control's size to the middle of the cell. A control 116 wide with n = 16
    // gives p = (116 - 4) / 16 = 7; index 40 is column 8, row 2, so the press lands at x = 3 + 56
    // + 3 = 62 and y = 3 + 14 + 3 = 20.
    const int32_t n = dlgcolor_cells_per_side();
    const PPoint size = grid_size(dialog);
    const int32_t p = (size.x - 4) / n;
    const int32_t x = 3 + (index % n) * p + p / 2, y = 3 + (index / n) * p + p / 2;
    const WindowId grid = pwin_get_item(dialog, DLGCOLOR_GRID);
    pwin_send(grid, MSG_LBUTTONDOWN, 1, pmsg_pack_point(x, y));
    pwin_send(grid, MSG_LBUTTONUP, 0, pmsg_pack_point(x, y));
    // Lets anything posted by the release run, so that callers can check the stored property
    // straight away.
    pwin_pump();
  }
  static PPoint grid_size(WindowId dialog) {
    PRect r{};
    dlg_get_item_client_rect(dialog, DLGCOLOR_GRID, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
  // Writes the property directly, without a dialog. The assertion inside only leaves this
  // function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
  static void set_prop(uint16_t tag, ColorRef colour) {
    const std::string b = bytes_of(colour);
    ASSERT_EQ(ndgroup_set_prop(kRoot, tag, b.data(), 4), ERR_NONE);
  }

  stdfs::path dir_;
};

// Cell (r, c) of the grid is filled from (3 + c p, 3 + r p) to
// (2 + (c + 1) p, 2 + (r + 1) p) with palette entry r n + c; the pixels
// between cells keep the white ground; the dialog's control is sized to
// p n + 4 for p = (min(w, h) - 4) / n.
TEST_F(AttributeDialogsTest, TheGridPaintsEachPaletteEntryInItsCell) {
  // The depth decides the cells per side: 16 at depth 32 and 4 at depth 4. With these p the
  // bitmaps are 7 x 16 + 4 = 116 and 9 x 4 + 4 = 40 pixels square.
  const struct {
    int32_t depth, n, p;
  } cases[] = {{32, 16, 7}, {4, 4, 9}};
  for (const auto& c : cases) {
    if (c.depth != 32) pgdi_set_screen_depth(c.depth);
    EXPECT_EQ(dlgcolor_cells_per_side(), c.n) << c.depth;
    const int32_t side = c.p * c.n + 4;
    const GdiId bitmap = pbmp_create(side, side, 32);
    ASSERT_NE(bitmap, 0u);
    {
      // The ground is painted white first so that the gaps have a known colour to keep. The bitmap
      // is taken out of this dc before the grid is drawn, as a bitmap can be selected into only
      // one dc at a time.
      const GdiId dc = pdc_create_memory(0);
      const GdiId old = pdc_select_bitmap(dc, bitmap);
      const GdiId white = pbrush_create_solid(0xFFFFFF);
      pblt_fill_rect(dc, {0, 0, side, side}, white);
      pgdi_delete_object(white);
      pdc_select_bitmap(dc, old);
      pdc_delete(dc);
    }
    // Origin 3,3, a filled side of p - 1 and a step of p, which leaves one pixel between cells;
    // the last 0 asks for the arc, not the inverted quarters.
    dlgcolor_draw_palette_grid(bitmap, c.n, DlgcolorGrid{3, 3, c.p - 1, c.p, 0});
    const ColorRef key = color_get_key_color();
    for (int32_t r = 0; r < c.n; ++r) {
      for (int32_t col = 0; col < c.n; ++col) {
        const ColorRef want = entry(r * c.n + col);
        // The key colour's cell carries a mark, so its pixels need not match the entry. Another
        // cell of the same colour is passed over too.
        if (want == key) continue;
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " cell " << r << "," << col);
        // First and last filled pixel, then the gap. For cell 0,0 with p = 7 these are 3,3 and
        // 8,8, and the gap is at x = 9.
        EXPECT_EQ(pbmp_get_color(bitmap, 3 + col * c.p, 3 + r * c.p), want);
        EXPECT_EQ(pbmp_get_color(bitmap, 1 + (col + 1) * c.p, 1 + (r + 1) * c.p), want);
        EXPECT_EQ(pbmp_get_color(bitmap, 2 + (col + 1) * c.p, 3 + r * c.p), 0xFFFFFFu) << "the gap stays";
      }
    }
    pgdi_delete_object(bitmap);
    // Opened while the case's depth is still in force, since the control must be sized for that
    // depth's number of cells.
    const WindowId dialog = open(dlgcolor_layout(DLGCOLOR_BACKGROUND_DIALOG, DLGCOLOR_BACKGROUND_SMALL_DIALOG));
    ASSERT_NE(dialog, 0u);
    PRect client{};
    dlg_get_item_client_rect(dialog, DLGCOLOR_GRID, &client);
    const int32_t w = client.right - client.left, h = client.bottom - client.top;
    EXPECT_EQ(w, h) << "a square";
    EXPECT_EQ((w - 4) % c.n, 0) << "p x n + 4";
    click(dialog, DLG_ID_CANCEL);
    if (c.depth != 32) pgdi_set_screen_depth(32);
  }
}

// The chroma-key cell shows an arc in the inverse colour (dialogs) or its
// top-left and bottom-right quarters inverted (the colours palette).
TEST_F(AttributeDialogsTest, TheChromaKeyCellIsMarked) {
  // With n = 16 this is column 4, row 1. With p = 12 the cell starts at 51,15 and is 11 pixels
  // wide, so its last pixel is 61,25.
  const int32_t index = 20;
  // The key has to be stored before drawing, because the grid takes no key colour as an argument
  // and marks the cell that matches the current one.
  ASSERT_NO_FATAL_FAILURE(set_prop(kKeyProp, entry(index)));
  ASSERT_EQ(color_get_key_color(), entry(index));
  // The mask drops the top byte that ~ would set, so that the result compares equal to a pixel
  // colour: 0x0000FF gives 0xFFFF00.
  const ColorRef colour = entry(index), inverse = ~colour & 0xFFFFFF;
  const int32_t p = 12, n = 16, side = p * n + 4;
  for (int32_t quarters : {0, 1}) {
    const GdiId bitmap = pbmp_create(side, side, 32);
    dlgcolor_draw_palette_grid(bitmap, n, DlgcolorGrid{3, 3, p - 1, p, quarters});
    const int32_t left = 3 + (index % n) * p, top = 3 + (index / n) * p;
    const int32_t cell = p - 1;
    if (quarters) {
      EXPECT_EQ(pbmp_get_color(bitmap, left, top), inverse);
      EXPECT_EQ(pbmp_get_color(bitmap, left + cell - 1, top + cell - 1), inverse);
      // The top-right corner lies in neither inverted quarter, so it tells two quarters from a
      // cell inverted as a whole.
      EXPECT_EQ(pbmp_get_color(bitmap, left + cell - 1, top), colour);
    } else {
      EXPECT_EQ(pbmp_get_color(bitmap, left, top), colour) << "the corner keeps the colour";
      int32_t marked = 0;
      for (int32_t y = top; y < top + cell; ++y) {
        for (int32_t x = left; x < left + cell; ++x) marked += pbmp_get_color(bitmap, x, y) == inverse;
      }
      // A lower bound only: more than 11 inverse pixels in a cell of 11 x 11, without fixing the
      // exact shape of the arc.
      EXPECT_GT(marked, cell) << "the arc shows";
      bool right_open = true;
      // Looks at the middle rows of the last column but one. For cell = 11 these are rows 4 to 6
      // at column 9, where a closed circle would show the inverse colour.
      for (int32_t y = top + cell / 3 + 1; y < top + 2 * cell / 3; ++y) {
        if (pbmp_get_color(bitmap, left + cell - 2, y) == inverse) right_open = false;
      }
      EXPECT_TRUE(right_open) << "the arc is open on the right";
    }
    pgdi_delete_object(bitmap);
  }
}

// Background: a pick shows at once and is stored; white with OK deletes
// the property; two picks then Cancel store the starting colour even when
// the property was absent; OK keeps the picked colour.
TEST_F(AttributeDialogsTest, TheBackgroundDialogStoresDeletesAndRestores) {
  // The cell to click for white; the palette is searched because white has no fixed index here.
  const int32_t white = nearest(0xFFFFFF);
  const struct {
    const char* what;
    bool had;              // property 26 set to entry 9 before
    std::vector<int32_t> picks;
    int32_t close;
    std::string after;     // "" for the starting bytes
  } cases[] = {
      {"white and OK", true, {white}, DLG_ID_OK, "-"},
      {"two picks and Cancel, absent", false, {5, 40}, DLG_ID_CANCEL, bytes_of(0xFFFFFF)},
      {"two picks and Cancel, set", true, {5, 40}, DLG_ID_CANCEL, ""},
      {"a pick and OK", false, {40}, DLG_ID_OK, bytes_of(entry(40))},
      {"no pick and Cancel", true, {}, DLG_ID_CANCEL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one piece, so each starts by removing what the one before it stored.
    ndgroup_delete_prop(kRoot, kBackgroundProp);
    if (c.had) {
      ASSERT_NO_FATAL_FAILURE(set_prop(kBackgroundProp, entry(9)));
    }
    const std::string before = prop(kBackgroundProp);
    const WindowId dialog = open(dlgcolor_layout(DLGCOLOR_BACKGROUND_DIALOG, DLGCOLOR_BACKGROUND_SMALL_DIALOG));
    ASSERT_NE(dialog, 0u);
    ColorRef shown = 0;
    EXPECT_EQ(dlgcolor_get_selected_colour(dialog, &shown), 1) << "the starting colour is shown";
    // Without the property the dialog starts on white. That is why Cancel in the "absent" case
    // leaves white bytes behind and not "-".
    EXPECT_EQ(shown, c.had ? entry(9) : 0xFFFFFFu);
    for (int32_t index : c.picks) {
      pick(dialog, index);
      // Checked after each pick, so with picks 5 and 40 the first is known to be stored before the
      // second replaces it.
      EXPECT_EQ(prop(kBackgroundProp), bytes_of(entry(index))) << "a pick is stored at once";
      EXPECT_EQ(color_get_background(), entry(index));
    }
    click(dialog, c.close);
    EXPECT_FALSE(pwin_is_window(dialog));
    // An empty after means "as before", while "-" means the property must be gone; the two are not
    // interchangeable.
    EXPECT_EQ(prop(kBackgroundProp), c.after.empty() ? before : c.after);
  }
}

// Chroma key: OK stores the selected cell's colour; OK without a selected
// cell and Cancel change nothing.
TEST_F(AttributeDialogsTest, TheChromaKeyDialogStoresOnlyASelectedCellOnOk) {
  const struct {
    const char* what;
    int32_t pick;  // -1: none; -2: the cell taken away
    int32_t close;
    bool stored;
  } cases[] = {
      {"pick and OK", 33, DLG_ID_OK, true},
      {"pick and Cancel", 33, DLG_ID_CANCEL, false},
      {"no cell and OK", -2, DLG_ID_OK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case, because the first one stores entry 33 on OK and would otherwise
    // change the starting colour of the next.
    ASSERT_NO_FATAL_FAILURE(set_prop(kKeyProp, entry(7)));
    const std::string before = prop(kKeyProp);
    const WindowId dialog = open(dlgcolor_layout(DLGCOLOR_KEY_DIALOG, DLGCOLOR_KEY_SMALL_DIALOG));
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(pwin_get_text(dialog), "Chroma Key Color");
    if (c.pick >= 0) pick(dialog, c.pick);
    // Selecting 0 clears the grid's selection; a click could only move it to another cell.
    if (c.pick == -2) dlg_send_custom(dialog, DLGCOLOR_GRID, CUSBIT_SELECT, DLGCOLOR_GRID, 0);
    EXPECT_EQ(prop(kKeyProp), before) << "nothing is stored before closing";
    click(dialog, c.close);
    // entry is called only for a stored case, so the marker -2 never reaches the palette as an
    // index.
    EXPECT_EQ(prop(kKeyProp), c.stored ? bytes_of(entry(c.pick)) : before);
  }
}

// The modal picker hands back the chosen colour after OK, white when no
// cell is selected, and nothing after Cancel.
DialogHandler g_real_pick = nullptr;
// A global because the handler has a fixed signature with no room for a test's own state.
int32_t g_unselect = 0;
// Wraps the picker's real handler. The picker is modal and answered by script, so the test never
// holds its window; this is the point where the selection can be taken away. The real handler runs
// first, since the selection it makes while loading would otherwise come after the clearing.
int32_t unselecting_pick(int32_t message, DialogMessage* block) {
  const int32_t answer = g_real_pick(message, block);
  if (message == DLG_MSG_LOADED && g_unselect) {
    dlg_send_custom(block->dialog, DLGCOLOR_GRID, CUSBIT_SELECT, DLGCOLOR_GRID, 0);
  }
  return answer;
}

TEST_F(AttributeDialogsTest, ThePickerHandsBackTheSelectedColourOrWhite) {
  // The same id serves for the replaced handler and the scripted answer, so both apply to the
  // layout that the picker opens.
  const int32_t id = dlgcolor_layout(DLGCOLOR_PICK_DIALOG, DLGCOLOR_PICK_SMALL_DIALOG);
  g_real_pick = dlg_set_handler(id, unselecting_pick);
  const struct {
    int32_t unselect;
    int32_t answer;
    int32_t result;
    // OK gives the palette's nearest entry, even though nothing was picked. Cancel leaves the
    // caller's 0x0000FE as it was, and OK with no cell gives white.
    ColorRef after;
  } cases[] = {
      {0, DLG_ID_OK, 1, entry(nearest(0x0000FE))},
      {1, DLG_ID_OK, 1, 0xFFFFFF},
      {0, DLG_ID_CANCEL, 0, 0x0000FE},
  };
  for (const auto& c : cases) {
    g_unselect = c.unselect;
    ColorRef colour = 0x0000FE;
    // Queued before the call, because dlgcolor_pick_colour returns only once the dialog has been
    // answered.
    pmodal_script_answer(id, c.answer);
    EXPECT_EQ(dlgcolor_pick_colour(&colour), c.result);
    EXPECT_EQ(colour, c.after) << c.unselect << " " << c.answer;
  }
  dlg_set_handler(id, g_real_pick);
}

// Without an active text-entry field the field dialog does not open.
TEST_F(AttributeDialogsTest, TheFieldDialogNeedsAnActiveField) {
  // The framework says the dialog could not be shown.
  pmodal_script_label(229, "Cancel");
  // Queued a second time because two dialogs are tried below, and each refusal is answered once.
  pmodal_script_label(229, "Cancel");
  EXPECT_EQ(open(DLGCOLOR_FIELD_DIALOG), 0u);
  EXPECT_EQ(open(DLGCOLOR_FIELD_SMALL_DIALOG), 0u);
}

// Modes: radio button and picture area to mode and back; the layout from
// the dialog base units; the third area checks Inverse.
TEST_F(AttributeDialogsTest, TheModesDialogMapsItsControlsAndLaysThemOut) {
  // Control 3 stands for mode 4, not 0; controls outside 3 to 6 give 0.
  const struct {
    int32_t control, mode;
  } to_mode[] = {{3, 4}, {4, 1}, {5, 2}, {6, 3}, {2, 0}, {7, 0}};
  for (const auto& c : to_mode) EXPECT_EQ(dlgmodes_mode_of(c.control), c.mode) << c.control;
  // Modes 0 and 4 both show radio 3, so a mode of 0 does not survive the round trip: 0 gives radio
  // 3, which gives mode 4. Modes outside 0 to 4 give 0, no radio button.
  const struct {
    int32_t mode, radio;
  } to_radio[] = {{0, 3}, {4, 3}, {1, 4}, {2, 5}, {3, 6}, {5, 0}, {-1, 0}};
  for (const auto& c : to_radio) EXPECT_EQ(dlgmodes_radio_of(c.mode), c.radio) << c.mode;

  const WindowId dialog = wind_a_open(DLGMODES_DIALOG, 0, nullptr);
  ASSERT_NE(dialog, 0u);
  const PTextBaseUnits units = ptext_dialog_base_units();
  // The margins in pixels, multiplied before dividing so that the integer division loses little.
  // Base units of 8 by 16 would give bx = 10 and by = 10.
  const int32_t bx = units.x * 5 / 4, by = units.y * 5 / 8;
  PRect r{};
  dlg_get_item_rect(dialog, DLGMODES_PICTURE, &r);
  EXPECT_EQ(r.left, bx);
  EXPECT_EQ(r.top, by);
  EXPECT_EQ(r.right - r.left, 41);
  EXPECT_EQ(r.bottom - r.top, 129);
  // Keeps the furthest right edge of the picture and the radio buttons; the client area must end
  // one margin beyond it.
  int32_t right = r.right;
  for (int32_t id = 3; id <= 6; ++id) {
    dlg_get_item_rect(dialog, id, &r);
    EXPECT_EQ(r.left, 2 * bx + 41) << id;
    // Each button is centred in a row 33 high. A button 17 high sits (33 - 17) / 2 = 8 below the
    // top of its row, so id 5 would start at by + 66 + 8.
    EXPECT_EQ(r.top, by + (id - 3) * 33 + (33 - (r.bottom - r.top)) / 2) << id;
    right = std::max(right, r.right);
  }
  PRect ok{}, cancel{}, client{};
  dlg_get_item_rect(dialog, DLG_ID_OK, &ok);
  dlg_get_item_rect(dialog, DLG_ID_CANCEL, &cancel);
  EXPECT_EQ(ok.left, bx);
  EXPECT_EQ(ok.top, 2 * by + 129);
  EXPECT_EQ(cancel.top, ok.top);
  EXPECT_EQ(cancel.left, ok.right + bx + 4);
  pwin_get_client_rect(dialog, &client);
  EXPECT_EQ(client.right, right + bx);
  EXPECT_EQ(client.bottom, ok.bottom + by);
  EXPECT_EQ(dlg_get_check(dialog, 3), 1) << "mode 0 shows Opaque";
  // A press in the picture's third area.
  const WindowId picture = pwin_get_item(dialog, DLGMODES_PICTURE);
  // The picture is 41 by 129, so each of its four areas is about 32 high; y = 80 falls in the
  // third, roughly 64 to 96.
  pwin_send(picture, MSG_LBUTTONDOWN, 1, pmsg_pack_point(20, 80));
  pwin_send(picture, MSG_LBUTTONUP, 0, pmsg_pack_point(20, 80));
  pwin_pump();
  // Looks at the whole group, so that the earlier choice of radio 3 is known to be cleared as
  // well.
  for (int32_t id = 3; id <= 6; ++id) EXPECT_EQ(dlg_get_check(dialog, id), id == 5 ? 1 : 0) << id;
  dlg_close_modeless(dialog, DLG_ID_CANCEL);
}

// A framework dialog in front that answers the text-style query with a
// face and a size and records the face and size it is given.
struct FontTarget {
  // Handed back as the answer to the style query: a set bit says that the field in style holds for
  // the target, and 0 says that none does.
  uint32_t mask = 0;
  TextAttributes style{};
  std::vector<std::string> faces;
  std::vector<int32_t> sizes;
};
FontTarget g_target;
DialogHandler g_real_modes = nullptr;
std::vector<uint32_t> g_notified;
std::vector<std::string> g_recent;
// Put in place of the Modes dialog's handler to make that dialog a font target. Only the three
// text messages are caught; the rest go to the real handler, so the window opens, paints and
// closes as usual.
int32_t recording_modes(int32_t message, DialogMessage* block) {
  switch (message) {
    case DLG_MSG_GET_TEXT_STYLE:
      *static_cast<TextAttributes*>(block->pointer) = g_target.style;
      return static_cast<int32_t>(g_target.mask);
    // Copied into a string at once, since the message's pointer need not stay valid after the
    // handler returns.
    case DLG_MSG_SET_FONT: g_target.faces.emplace_back(static_cast<const char*>(block->pointer)); return 0;
    case DLG_MSG_SET_SIZE: g_target.sizes.push_back(block->value); return 0;
    default: return g_real_modes(message, block);
  }
}

// Adds a font target and recorders to the fixture. The Modes dialog becomes a target only when a
// test opens it, so a test can also run without one.
class FontDialogs : public AttributeDialogsTest {
 protected:
  void SetUp() override {
    AttributeDialogsTest::SetUp();
    // The records are globals and outlive a test, so they are emptied before each one.
    g_target = FontTarget{};
    g_notified.clear();
    g_recent.clear();
    upper_hooks.cmd_notify_dialogs = [](uint32_t command) { g_notified.push_back(command); };
    upper_hooks.menu_add_recent_font = [](const char* face) { g_recent.emplace_back(face); };
    g_real_modes = dlg_set_handler(DLGMODES_DIALOG, recording_modes);
  }
  void TearDown() override {
    // The real handler goes back before the base TearDown, which then closes a Modes dialog still
    // open through it.
    dlg_set_handler(DLGMODES_DIALOG, g_real_modes);
    AttributeDialogsTest::TearDown();
  }
  // Selects the whole text and replaces it, so an empty string clears the field. The text
  // parameter is released only after the send has returned, when the field is done with it.
  static void type(WindowId dialog, int32_t control, const char* typed) {
    const WindowId field = pwin_get_item(dialog, control);
    pwin_send(field, PCTL_EM_SETSEL, 0, -1);
    const int32_t param = pctl_text_param(typed);
    pwin_send(field, PCTL_EM_REPLACESEL, 0, param);
    pctl_release_param(param);
  }
};

// Font Size for a framework dialog: the sizes OK takes, the sample updated
// once a second after the last key through the timed task, and OK sending
// the size (message 37) and telling the dialogs.
TEST_F(FontDialogs, TheSizeDialogTakesWholeNumbersAndUpdatesItsSampleAfterAPause) {
  g_target.mask = TEXT_ATTR_SIZE;
  g_target.style.size = 18;
  // Opened first because the font dialogs look for their target when they open.
  ASSERT_NE(wind_a_open(DLGMODES_DIALOG, 0, nullptr), 0u);
  ASSERT_EQ(dlgother_open_font_dialog(DLGOTHER_SIZE_COMMAND), 1);
  EXPECT_EQ(dlgother_target(), DlgotherTarget::kDialog);
  const WindowId dialog = wnd_find_kind(DLGOTHER_SIZE_DIALOG);
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(dlg_get_item_int(dialog, DLGOTHER_SIZE), 18);
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGOTHER_SAMPLE)), "The quick brown fox jumped over the lazy dog!");
  const struct {
    // OK is enabled for whole numbers from 1 to 10000. 0 and 10001 test both ends from outside;
    // "2.5" must not be taken as 2.
    const char* typed;
    int32_t enabled;
  } cases[] = {{"0", 0}, {"x", 0}, {"", 0}, {"2.5", 0}, {"10001", 0}, {"10000", 1}, {"1", 1}, {"24", 1}};
  for (const auto& c : cases) {
    type(dialog, DLGOTHER_SIZE, c.typed);
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLG_ID_OK), c.enabled) << c.typed;
  }
  // Typed keys one by one with the clock held: nothing until a second after the last.
  pclock_freeze(pclock_tick_ms());
  // Shows that the second key restarts the pause. "2" comes at 0 ms and "24" at 300; at 1200 the
  // first key is more than a second old but the last only 900 ms, so the size is still 18. At 1400
  // the last is 1100 ms old and the task sets 24.
  type(dialog, DLGOTHER_SIZE, "2");
  pclock_advance(300);
  task_run_due(TASK_TOOLBOX);
  type(dialog, DLGOTHER_SIZE, "24");
  pclock_advance(900);
  task_run_due(TASK_TOOLBOX);
  EXPECT_EQ(dlgother_attributes().size, 18) << "still within the pause";
  pclock_advance(200);
  task_run_due(TASK_TOOLBOX);
  EXPECT_EQ(dlgother_attributes().size, 24) << "the sample took the size";
  // The answer packs the start in the low half and the end in the high half: 2 << 16 is 0 to 2,
  // both characters of "24".
  const int32_t selection = pwin_send(pwin_get_item(dialog, DLGOTHER_SIZE), PCTL_EM_GETSEL, 0, 0);
  EXPECT_EQ(selection, 2 << 16) << "the whole text is selected";
  // OK comes with no pause after typing, so it must read the field itself and not the 24 of the
  // sample. The single entry in sizes also shows that updating the sample sent nothing to the
  // target.
  type(dialog, DLGOTHER_SIZE, "36");
  pwin_send(pwin_get_item(dialog, DLG_ID_OK), PCTL_BM_CLICK, 0, 0);
  EXPECT_FALSE(pwin_is_window(dialog));
  EXPECT_EQ(g_target.sizes, std::vector<int32_t>{36});
  EXPECT_EQ(g_notified, std::vector<uint32_t>{DLGOTHER_SIZE_COMMAND});
  // A target whose sizes differ shows 12; Cancel sends nothing.
  g_target.mask = 0;
  ASSERT_EQ(dlgother_open_font_dialog(DLGOTHER_SIZE_COMMAND), 1);
  const WindowId again = wnd_find_kind(DLGOTHER_SIZE_DIALOG);
  // style.size is still 18, so 12 shows that the size is ignored when its mask bit is missing.
  EXPECT_EQ(dlg_get_item_int(again, DLGOTHER_SIZE), 12);
  pwin_send(pwin_get_item(again, DLG_ID_CANCEL), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(g_target.sizes, std::vector<int32_t>{36});
}

// Without a target nothing opens.
TEST_F(FontDialogs, NoTargetOpensNothing) {
  // The recording handler is installed, but no Modes dialog is open, so there is nothing to
  // receive a font.
  EXPECT_EQ(dlgother_open_font_dialog(DLGOTHER_FONT_COMMAND), 0);
  EXPECT_EQ(dlgother_open_font_dialog(DLGOTHER_SIZE_COMMAND), 0);
  EXPECT_EQ(wnd_find_kind(DLGOTHER_SIZE_DIALOG), 0u);
}

// Font: the platform's faces with the current one selected; a chosen face
// goes to the target (message 36) and to the top of the recent faces.
TEST_F(FontDialogs, TheFontDialogListsTheFacesAndSetsTheChosenOne) {
  DynArray faces{};
  ASSERT_TRUE(font_enum_faces(&faces));
  // Two faces are needed: one to start from and another to change to.
  ASSERT_GE(wbs_count(&faces), 2u);
  char first[33] = {}, second[33] = {};
  // The array counts from 1 and the list below from 0, so the second face is expected at list
  // position 1.
  wbs_get(&faces, 1, first);
  wbs_get(&faces, 2, second);
  const uint32_t count = wbs_count(&faces);
  wbs_free(&faces);
  g_target.mask = TEXT_ATTR_FACE | TEXT_ATTR_SIZE;
  // Copies at most 31 characters and no terminator; g_target was reset in SetUp, so the rest of
  // the field is still zero.
  std::memcpy(g_target.style.face, second, strnlen(second, 31));
  g_target.style.size = 10;
  ASSERT_NE(wind_a_open(DLGMODES_DIALOG, 0, nullptr), 0u);
  ASSERT_EQ(dlgother_open_font_dialog(DLGOTHER_FONT_COMMAND), 1);
  const WindowId dialog = wnd_find_kind(DLGOTHER_FONT_DIALOG);
  ASSERT_NE(dialog, 0u);
  const WindowId list = pwin_get_item(dialog, DLGOTHER_FACES);
  EXPECT_EQ(static_cast<uint32_t>(pwin_send(list, PCTL_CB_GETCOUNT, 0, 0)), count);
  EXPECT_EQ(pwin_send(list, PCTL_CB_GETCURSEL, 0, 0), 1) << "the current face is selected";
  pwin_send(list, PCTL_CB_SETCURSEL, 0, 0);
  // Setting the selection by message does not notify the parent as a user's choice does, so the
  // notice is sent by hand.
  pctl_notify(list, PCTL_CBN_SELCHANGE);
  pwin_pump();
  // The dialog's own attributes change with the selection, before OK; the target hears of the face
  // only after the click below.
  EXPECT_STREQ(dlgother_attributes().face, first);
  pwin_send(pwin_get_item(dialog, DLG_ID_OK), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(g_target.faces, std::vector<std::string>{first});
  EXPECT_EQ(g_recent, std::vector<std::string>{first});
  EXPECT_EQ(g_notified, std::vector<uint32_t>{DLGOTHER_FONT_COMMAND});
}

// Number Format: the selection's word shown over the controls, typed
// values held to their ranges, the example, and OK storing the word built
// from the controls while Cancel stores nothing.
class NumberFormatDialog : public FontDialogs {
 protected:
  // The dialog takes its starting word from the text selection, so a case is set up by placing a
  // word there, and stored reads the same place back.
  static void select_word(uint32_t word) {
    TextAttributes text{};
    text.number_format = static_cast<int32_t>(word);
    tbattrib_set_selection_text(&text, TBATTRIB_NUMBER_FORMAT);
  }
  static uint32_t stored() {
    TextAttributes text{};
    tbattrib_get_attributes(&text, TBATTRIB_NUMBER_FORMAT);
    return static_cast<uint32_t>(text.number_format);
  }
  void TearDown() override {
    // Drops the selection's text, which is set outside the dialog and would otherwise remain after
    // the test.
    tbattrib_set_selection_text(nullptr, 0);
    FontDialogs::TearDown();
  }
};

TEST_F(NumberFormatDialog, TheWordIsShownEditedAndStored) {
  const struct {
    // The low four bits are the digits: 0x983 shows 3 and 0xA205 shows 5. The places are held less
    // one from bit 16 up: 0x259000 has 5 there and shows 6, and a word of 0 shows 1.
    uint32_t word;
    int32_t show_decimals, point, digits, trailing, leading, places, separator, thousands;
  } cases[] = {
      {0x00000000, 0, 5, 0, 0, 0, 1, 0, 13},
      {0x00000983, 1, 6, 3, 1, 0, 1, 0, 13},
      {0x00000300, 0, 7, 0, 0, 0, 1, 0, 13},
      {0x0000A205, 0, 7, 5, 0, 0, 1, 1, 15},
      {0x00259000, 0, 5, 0, 0, 1, 6, 1, 14},
      {0x00400000, 0, 5, 0, 0, 1, 1, 0, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    select_word(c.word);
    const WindowId dialog = wind_a_open(DLGNUMFMT_DIALOG, 0, nullptr);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(dlg_get_check(dialog, DLGNUMFMT_SHOW_DECIMALS), c.show_decimals);
    for (int32_t id = 5; id <= 7; ++id) EXPECT_EQ(dlg_get_check(dialog, id), id == c.point ? 1 : 0) << id;
    EXPECT_EQ(dlg_get_item_int(dialog, DLGNUMFMT_DIGITS), c.digits);
    EXPECT_EQ(dlg_get_check(dialog, DLGNUMFMT_TRAILING), c.trailing);
    EXPECT_EQ(dlg_get_check(dialog, DLGNUMFMT_LEADING), c.leading);
    EXPECT_EQ(dlg_get_item_int(dialog, DLGNUMFMT_PLACES), c.places);
    // The places field follows the leading check box: it shows a number even when the box is off,
    // but cannot be edited.
    EXPECT_EQ(dlg_is_item_enabled(dialog, DLGNUMFMT_PLACES), c.leading);
    EXPECT_EQ(dlg_get_check(dialog, DLGNUMFMT_SHOW_SEPARATOR), c.separator);
    for (int32_t id = 13; id <= 15; ++id) EXPECT_EQ(dlg_get_check(dialog, id), id == c.thousands ? 1 : 0) << id;
    // Compared before the click below, while the controls still stand for the word the dialog
    // opened with.
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGNUMFMT_EXAMPLE)), dlgnumfmt_example(c.word));
    // Cancel stores nothing, even after a change.
    pwin_send(pwin_get_item(dialog, DLGNUMFMT_TRAILING), PCTL_BM_CLICK, 0, 0);
    pwin_send(pwin_get_item(dialog, DLG_ID_CANCEL), PCTL_BM_CLICK, 0, 0);
    EXPECT_EQ(stored(), c.word);
  }
  // Bit 22 alone opens checked and is stored as bit 21.
  select_word(0x00400000);
  WindowId dialog = wind_a_open(DLGNUMFMT_DIALOG, 0, nullptr);
  pwin_send(pwin_get_item(dialog, DLG_ID_OK), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(stored(), 0x00200000u);
  // Typed values.
  select_word(0x00000802);
  dialog = wind_a_open(DLGNUMFMT_DIALOG, 0, nullptr);
  // Digits are held to 0 to 10 and places to 1 to 32; text that is no number counts as 0. The
  // order matters, since the last entry for each field, 4 and 12, is what the word below is built
  // from.
  const struct {
    int32_t control;
    const char* typed;
    const char* shown;
  } typed[] = {{DLGNUMFMT_DIGITS, "15", "10"}, {DLGNUMFMT_DIGITS, "x", "0"}, {DLGNUMFMT_DIGITS, "4", "4"},
               {DLGNUMFMT_PLACES, "40", "32"}, {DLGNUMFMT_PLACES, "0", "1"},   {DLGNUMFMT_PLACES, "12", "12"}};
  // 0x802 opens with leading off, which leaves the places field disabled, so it is switched on
  // before places are typed.
  pwin_send(pwin_get_item(dialog, DLGNUMFMT_LEADING), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(dlg_is_item_enabled(dialog, DLGNUMFMT_PLACES), 1);
  for (const auto& t : typed) {
    type(dialog, t.control, t.typed);
    EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, t.control)), t.shown) << t.typed;
  }
  // 12 places: the example has 10 and "..." before it.
  EXPECT_EQ(dlgnumfmt_word(), 0x002B0804u);
  char ten[FMTNUM_TEXT_SIZE] = {};
  // The same word with 9 in place of 11 above bit 16, thus 10 places. 99998 has five digits, so
  // five zeros lead it and the text starts with "000009".
  fmtnum_format_real(99998.7654321111, 0x00290804u, ten);
  EXPECT_EQ(pwin_get_text(pwin_get_item(dialog, DLGNUMFMT_EXAMPLE)), std::string("...") + ten);
  EXPECT_EQ(std::string(ten).substr(0, 6), "000009");
  pwin_send(pwin_get_item(dialog, DLG_ID_OK), PCTL_BM_CLICK, 0, 0);
  EXPECT_EQ(stored(), 0x002B0804u);
}

// The dialogs drawn with the built-in test face.
TEST_F(FontDialogs, TheDialogsLookAsDesigned) {
  std::vector<ResDialog> frames;
  for (uint16_t id : {135, 136, 146, 147, 155, 156}) {
    // A copy, so that the change of font below does not touch the dialog's own description.
    ResDialog frame = *pres_find_dialog(id);
    // A fixed face and size keep the picture from depending on the fonts installed on the machine.
    frame.font_face = PTEXT_TEST_FACE;
    frame.font_points = 8;
    frames.push_back(frame);
  }
  // Called once the vector is complete, because adding to it can move its elements. The list is
  // withdrawn again further down while frames still exists.
  pres_set_extra_dialogs(frames.data(), frames.size());
  g_target.mask = TEXT_ATTR_FACE | TEXT_ATTR_SIZE;
  std::memcpy(g_target.style.face, PTEXT_TEST_FACE, strnlen(PTEXT_TEST_FACE, 31));
  g_target.style.size = 10;
  std::vector<GdiId> pictures;
  // Opened before the others because it is the target that dialogs 155 and 156 need; its own
  // picture is taken last.
  const WindowId modes = wind_a_open(DLGMODES_DIALOG, 0, nullptr);
  ASSERT_NE(modes, 0u);
  for (int32_t id : {135, 136, 147, 155, 156}) {
    WindowId dialog = 0;
    if (id == 155 || id == 156) {
      // These two go through dlgother_open_font_dialog, which finds the target first, and the
      // window is then looked up by its kind.
      ASSERT_EQ(dlgother_open_font_dialog(id == 155 ? DLGOTHER_SIZE_COMMAND : DLGOTHER_FONT_COMMAND), 1);
      dialog = wnd_find_kind(static_cast<int16_t>(id));
    } else {
      dialog = wind_a_open(id, static_cast<int32_t>(kRoot), nullptr);
    }
    ASSERT_NE(dialog, 0u) << id;
    dlg_show(dialog);
    // The pump lets the dialog paint before it is captured.
    pwin_pump();
    pictures.push_back(shellwin::capture(dialog));
    pwin_send(pwin_get_item(dialog, DLG_ID_CANCEL), PCTL_BM_CLICK, 0, 0);
  }
  dlg_show(modes);
  pwin_pump();
  pictures.push_back(shellwin::capture(modes));
  pres_set_extra_dialogs(nullptr, 0);
  // The dialogs share one golden picture, so their order in pictures is part of what is compared.
  const GdiId sheet = sheettest::side_by_side(pictures);
  goldentest::compare_or_rewrite(sheet, "attribute_dialogs.png");
  pgdi_delete_object(sheet);
}

}  // namespace dlgcolortest
