// One dialog holding every standard control, drawn as a person sees it:
// each kind in its normal look, the disabled ones greyed, the focused check
// box with its focus rectangle and OK with the default look. The built-in
// test face keeps every pixel the same on every machine.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pctl.h"
#include "platform/pdlgmgr.h"
#include "platform/pgdi.h"
#include "platform/ptext.h"
#include "platform/pwin.h"
#include "tests/graphics/golden_util.h"
#include "tests/platform/pwintest_util.h"
#include "tests/shell/shellwin_util.h"

namespace {

constexpr uint32_t kDisabled = PWIN_STYLE_DISABLED;

// A row gives id, class, style, text, left, top, width and height. pdlglook_proc finds the
// controls to fill by these ids, so a changed id must change there too. The order counts as well:
// a group runs from an item with PCTL_WS_GROUP to the next such item, so 124 and 125 are one radio
// group that ends before 130.
const ResDialogItem kPdlglookItems[] = {
    {100, "static", PCTL_SS_LEFT, "&Name:", 6, 7, 30, 10},
    {101, "edit", PCTL_ES_AUTOHSCROLL | PCTL_WS_BORDER, "Hello", 40, 5, 72, 12},
    {102, "edit", PCTL_ES_READONLY | PCTL_WS_BORDER, "Read only", 40, 20, 72, 12},
    {103, "edit", PCTL_WS_BORDER | kDisabled, "Disabled", 40, 35, 72, 12},
    {104, "edit", PCTL_ES_MULTILINE | PCTL_WS_VSCROLL | PCTL_WS_BORDER, "One\r\nTwo\r\nThree\r\nFour\r\nFive\r\nSix",
     6, 52, 106, 30},
    {105, "static", PCTL_SS_CENTER, "Centred", 6, 86, 52, 10},
    {106, "static", PCTL_SS_RIGHT, "Right", 60, 86, 52, 10},
    {107, "static", PCTL_SS_ICON, "", 6, 100, 26, 22},
    {108, "static", PCTL_SS_GRAYFRAME, "", 36, 100, 26, 22},
    {109, "static", PCTL_SS_BLACKRECT, "", 66, 100, 20, 22},
    {110, "scrollbar", PCTL_SBS_VERT | kDisabled, "", 98, 100, 10, 22},
    {111, "scrollbar", PCTL_SBS_HORZ, "", 6, 128, 106, 10},
    {120, "button", PCTL_BS_GROUPBOX, "&Options", 120, 4, 70, 72},
    {121, "button", PCTL_BS_AUTOCHECKBOX, "&Checked", 126, 16, 60, 10},
    {122, "button", PCTL_BS_AUTO3STATE, "&Maybe", 126, 28, 60, 10},
    {123, "button", PCTL_BS_AUTOCHECKBOX | kDisabled, "Off", 126, 40, 60, 10},
    {124, "button", PCTL_BS_AUTORADIOBUTTON | PCTL_WS_GROUP, "&Red", 126, 52, 60, 10},
    {125, "button", PCTL_BS_AUTORADIOBUTTON, "&Blue", 126, 62, 60, 10},
    {130, "listbox", PCTL_LBS_NOTIFY | PCTL_WS_BORDER | PCTL_WS_GROUP, "", 196, 4, 60, 44},
    {131, "listbox", PCTL_WS_BORDER | kDisabled, "", 196, 52, 60, 20},
    {132, "combobox", PCTL_CBS_DROPDOWNLIST, "", 196, 78, 60, 60},
    {133, "combobox", PCTL_CBS_DROPDOWNLIST | kDisabled, "", 196, 96, 60, 60},
    {1, "button", PCTL_BS_DEFPUSHBUTTON | PCTL_WS_GROUP, "OK", 120, 124, 40, 14},
    {2, "button", PCTL_BS_PUSHBUTTON, "Cancel", 166, 124, 40, 14},
    {3, "button", PCTL_BS_PUSHBUTTON | kDisabled, "&Help", 212, 124, 40, 14},
};

// The add and choose messages are parameters because list boxes and combo boxes use different ones
// for the same two steps.
void pdlglook_fill(WindowId dialog, int32_t id, std::initializer_list<const char*> rows, uint32_t add, uint32_t choose,
                   int32_t chosen) {
  const WindowId list = pwin_get_item(dialog, id);
  for (const char* row : rows) pwin_send(list, add, 0, pctl_text_param(row));
  // The choice follows the rows, since its zero-based index must name a row already there: 2 in
  // list 130 is "Cherry".
  pwin_send(list, choose, static_cast<uint32_t>(chosen), 0);
}

// Handles just the set-up message and returns 0 for the others, so the look depends on nothing but
// the states set here.
int32_t pdlglook_proc(WindowId dialog, uint32_t message, uint32_t, int32_t) {
  if (message != MSG_INITDIALOG) return 0;
  pdlglook_fill(dialog, 130, {"Apple", "Banana", "Cherry", "Damson", "Elder", "Fig", "Grape"}, PCTL_LB_ADDSTRING,
                PCTL_LB_SETCURSEL, 2);
  pdlglook_fill(dialog, 131, {"First", "Second"}, PCTL_LB_ADDSTRING, PCTL_LB_SETCURSEL, 0);
  pdlglook_fill(dialog, 132, {"Red", "Green", "Blue"}, PCTL_CB_ADDSTRING, PCTL_CB_SETCURSEL, 1);
  pdlglook_fill(dialog, 133, {"Red", "Green", "Blue"}, PCTL_CB_ADDSTRING, PCTL_CB_SETCURSEL, 0);
  // Item 107 is created with an empty text, so its icon comes from this message.
  pwin_send(pwin_get_item(dialog, 107), PCTL_STM_SETICON, static_cast<uint32_t>(PWIN_ICON_HAND), 0);
  pwin_send(pwin_get_item(dialog, 121), PCTL_BM_SETCHECK, PCTL_BST_CHECKED, 0);
  pwin_send(pwin_get_item(dialog, 122), PCTL_BM_SETCHECK, PCTL_BST_INDETERMINATE, 0);
  pwin_send(pwin_get_item(dialog, 124), PCTL_BM_SETCHECK, PCTL_BST_CHECKED, 0);
  // A range of 0 to 100 with a page of 25 at position 40. The message carries the structure as an
  // int32_t from pctl_scroll_info_param, which is released once pwin_send has returned.
  PCtlScrollInfo info{PCTL_SIF_ALL, 0, 100, 25, 40, 0};
  const int32_t param = pctl_scroll_info_param(&info);
  pwin_send(pwin_get_item(dialog, 111), PCTL_SBM_SETSCROLLINFO, 1, param);
  pctl_release_param(param);
  pwin_set_focus(pwin_get_item(dialog, 121));
  return 0;  // the focus is set here
}

class PdlglookTest : public pwintest::WindowTest {};

TEST_F(PdlglookTest, EveryControlInItsNormalFocusedDisabledAndDefaultLooks) {
  // The items name their controls by class, so the classes must exist before the dialog is
  // created.
  pctl_register_classes();
  // The size leaves a margin of 6 at the far edges: the right-hand controls end at 196 + 60 = 256
  // of 262, the buttons at 124 + 14 = 138 of 144.
  ResDialog header{0, "Every Control", 20, 20, 262, 144, {}};
  header.font_face = PTEXT_TEST_FACE;
  header.font_points = 8;
  const WindowId dialog = pdlgmgr_create_modeless(header, kPdlglookItems, 0, pdlglook_proc, 0);
  ASSERT_NE(dialog, 0u);
  pwin_show(dialog, true);
  pwin_activate(dialog);
  pwin_set_focus(pwin_get_item(dialog, 121));
  pwin_pump();
  // A wrong focus ends the test here, before the stored picture is compared or rewritten.
  ASSERT_EQ(pwin_get_id(pwin_get_focus()), 121);

  const GdiId picture = shellwin::capture(dialog);
  goldentest::compare_or_rewrite(picture, "dialog_controls.png");
  pgdi_delete_object(picture);
  pwin_destroy(dialog);
}

}  // namespace
