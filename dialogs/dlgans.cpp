// The response options dialogs and Position and Size.
#include "dialogs/dlgans.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/noderec.h"
#include "core/str.h"
#include "desk/winda.h"
#include "desk/wnd.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgcurs.h"
#include "dialogs/dlgitm.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgnode.h"
#include "engine/ex.h"
#include "engine/exanim.h"
#include "engine/exanswer.h"
#include "engine/exmotion.h"
#include "engine/exobj.h"
#include "engine/exsim.h"
#include "engine/exwind.h"
#include "engine/key.h"
#include "flowline/image.h"
#include "flowline/map2.h"
#include "flowline/maputil.h"
#include "flowline/tbdo.h"
#include "flowline/tbtools.h"
#include "flowline/tbwind.h"
#include "graphics/btndraw.h"
#include "graphics/button.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/dmlist.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pctl.h"
#include "platform/ppal.h"
#include "platform/pres.h"

namespace {

// The sum also runs backwards: dlgans_fixed_size takes 121 - 114 = 7 as the response type of a
// button.
constexpr int32_t kDlgansTypeOffset = 114;  // dialog id = response type + 114
constexpr int32_t kDlgansClickArea = 117;
constexpr int32_t kDlgansTargetArea = 118;
constexpr int32_t kDlgansPullDown = 119;
constexpr int32_t kDlgansButton = 121;
constexpr int32_t kDlgansConditional = 122;
constexpr int32_t kDlgansTimeLimit = 123;
constexpr int32_t kDlgansClickObject = 125;
constexpr int32_t kDlgansTextEntry = 116;
constexpr int32_t kDlgansTitle = 8;
constexpr int32_t kDlgansExtraWords = 12;
// Control ids repeat from dialog to dialog. 13 is Auto highlight for a click area or click object,
// Match any for a target area and the default-button check for a push button, so code that acts on
// such an id must test the dialog id too.
constexpr int32_t kDlgansAutoHighlight = 13;
constexpr int32_t kDlgansMatchAny = 13;
constexpr int32_t kDlgansTargetPrompt = 15;
constexpr int32_t kDlgansMarkAfter = 18;
constexpr int32_t kDlgansHotPrompt = 18;
constexpr int32_t kDlgansAutoMatchList = 9;
constexpr int32_t kDlgansShowTime = 10;
// A list's source of lines is a second control whose id lies 1000 above the list's own.
constexpr int32_t kDlgansSourceStep = 1000;
constexpr int32_t kDlgansEditTextBase = 1328;
// These are entry values in the branch list and also what NODE_ATTR_BRANCHING stores. They are not
// positions in the list, which shift when an entry is left out.
constexpr int32_t kDlgansBranchReturn = 3;
constexpr int32_t kDlgansBranchContinue = 2;
// Entry values of the Match With list. 0 stands for neither bit, so the one list is spread over
// two node attributes, NODE_ATTR_DOUBLE_CLICK and NODE_ATTR_CURSOR_IN_AREA.
constexpr int32_t kDlgansMatchCursor = 2;
constexpr int32_t kDlgansMatchDouble = 1;
constexpr int32_t kDlgansShiftAlone = 0x20000;
constexpr int32_t kDlgansAltKey = 0x10012;
// The response areas shown behind a response's dialog: the engine's mode
// that shows the one response named (its area, or its push button).
constexpr int32_t kDlgansShowResponseArea = 1;
// Both properties hold a four-byte entry written by dlgans_put_entry: the picked object's slot,
// low byte first, then its role in the same order.
constexpr uint16_t kDlgansTargetProperty = 39;
constexpr uint16_t kDlgansHotProperty = 30;
constexpr AttrId kDlgansMovable = 0x020306C0;
constexpr int32_t kDlgansObjectMessageMoved = 26;
constexpr int32_t kDlgansAnswerNoActivate = 2;
constexpr int32_t kDlgansAnswerRefuse = 1;
constexpr uint16_t kDlgansAreaProperty = 1040;  // x, y, width, height: 1040 to 1043
// An area expression has a companion property 2000 above it, so 1040 goes with 3040.
// dlgans_apply_fields deletes the pair together when a plain number takes the expression's place.
constexpr int32_t kDlgansTriggerOffset = 2000;
constexpr int32_t kDlgansFirstField = 20;
// A smaller width or height is raised to this when the fields are applied: 5 becomes 8.
constexpr int32_t kDlgansMinimumSize = 8;
constexpr int32_t kDlgansDefaultButton = 13;
constexpr int32_t kDlgansDescriptionStep = 50;  // a dialog's description strings start at id x 50 - 3400
constexpr int32_t kDlgansDescriptionBase = 3400;

// The response tables end with these three rows, so the list controls and their description
// numbers 30, 34 and 39 are the same in each response dialog. The rows before them must stay below
// 30.
constexpr DialogItem kDlgansLists[] = {
    {DLG_ITEM_LIST, 0, DLGANS_JUDGE_LIST, static_cast<int32_t>(NODE_ATTR_JUDGEMENT), 0, 30},
    {DLG_ITEM_LIST, 0, DLGANS_BRANCH_LIST, static_cast<int32_t>(NODE_ATTR_BRANCHING), 0, 34},
    {DLG_ITEM_LIST, 0, DLGANS_ERASE_LIST, static_cast<int32_t>(NODE_ATTR_ERASE_FEEDBACK), 0, 39},
};

// An array cannot be spliced into another array's initialiser, so the shared rows are pasted in by
// macro. The macros are undefined again after the last table.
#define DLGANS_LISTS kDlgansLists[0], kDlgansLists[1], kDlgansLists[2]
#define DLGANS_END {DLG_ITEM_END, 0, 0, 0, 0, 0}
#define DLGANS_ATTR(a) static_cast<int32_t>(a)

constexpr DialogItem kDlgansText[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_CHECK, 0, 9, DLGANS_ATTR(NODE_ATTR_IGNORE_CAPITALIZATION), 0, 2},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_IGNORE_PUNCTUATION), 0, 3},
    {DLG_ITEM_CHECK, 0, 11, DLGANS_ATTR(NODE_ATTR_IGNORE_SPACES), 0, 4},
    {DLG_ITEM_CHECK, 0, 12, DLGANS_ATTR(NODE_ATTR_ADDITIONAL_WORDS), 0, 5},
    {DLG_ITEM_CHECK, 0, 13, DLGANS_ATTR(NODE_ATTR_IGNORE_WORD_ORDER), 0, 6},
    {DLG_ITEM_EXPRESSION, 0, 14, 1035, 0, 7},
    {DLG_ITEM_CHECK, 0, 15, DLGANS_ATTR(NODE_ATTR_INCREMENTAL_MATCH), 0, 8},
    DLGANS_LISTS,
    DLGANS_END,
};
// The match list and the cursor preview are DLG_ITEM_NONE rows that name no attribute. They are
// there for their description numbers, while dlgans_notify and dlgans_describe_item do the work.
// Match With sits at 7 and the next row at 11, which leaves 8, 9 and 10 for the texts of its
// entries 0, 1 and 2.
constexpr DialogItem kDlgansClick[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_TEXT, 0, 9, 10, 0, 2},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 3},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 4},
    {DLG_ITEM_CHECK, 0, 13, DLGANS_ATTR(NODE_ATTR_AUTO_HIGHLIGHT), 0, 5},
    {DLG_ITEM_CHECK, 0, 18, DLGANS_ATTR(NODE_ATTR_MARK_AFTER_MATCH), 0, 6},
    {DLG_ITEM_NONE, 0, DLGANS_MATCH_LIST, 0, 0, 7},
    {DLG_ITEM_NONE, 0, DLGANS_CURSOR_PREVIEW, 0, 0, 11},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansTarget[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_LIST, 0, 14, DLGANS_ATTR(NODE_ATTR_AFTER_MATCH), 0, 2},
    {DLG_ITEM_CHECK, 0, 13, DLGANS_ATTR(NODE_ATTR_MATCH_ANY_OBJECT), 0, 6},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 7},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 8},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansPull[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_TEXT, 0, 9, 10, 0, 2},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 3},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 4},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansKey[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 2},
    DLGANS_LISTS,
    DLGANS_END,
};
// Controls 24 and 25 are one choice: they name the same attribute and the same description number
// and differ in the value they stand for, 1 or 0. The default-button check sits at 7 with 8 and 9
// left free, since dlgans_describe_item picks its off or on text from there.
constexpr DialogItem kDlgansPush[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, DLGANS_BUTTON_PREVIEW, 1},
    {DLG_ITEM_TEXT, 0, 9, 10, 0, 2},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 3},
    {DLG_ITEM_RADIO, 0, 24, DLGANS_ATTR(NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE), 1, 4},
    {DLG_ITEM_RADIO, 0, 25, DLGANS_ATTR(NODE_ATTR_BUTTON_DIM_WHEN_INACTIVE), 0, 4},
    {DLG_ITEM_CHECK, 0, 13, DLGANS_ATTR(NODE_ATTR_BUTTON_SHOW_AS_DEFAULT), 0, 7},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 10},
    {DLG_ITEM_NONE, 0, DLGANS_CURSOR_PREVIEW, 0, 0, 11},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansCondition[] = {
    {DLG_ITEM_EXPRESSION, 0, 8, 1011, 0, 1},
    {DLG_ITEM_LIST, 0, 9, DLGANS_ATTR(NODE_ATTR_AUTO_MATCH), 0, 2},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 6},
    DLGANS_LISTS,
    DLGANS_END,
};
// Control 10 shows the time remaining here, while in other tables it is the Perpetual check. This
// dialog has no Perpetual row, and so 123 is absent from dlgans_has_perpetual.
constexpr DialogItem kDlgansTime[] = {
    {DLG_ITEM_EXPRESSION, 0, 8, 1009, 0, 1},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_SHOW_TIME_REMAINING), 0, 2},
    {DLG_ITEM_CHECK, 0, 9, DLGANS_ATTR(NODE_ATTR_RESTART_EACH_TRY), 0, 3},
    {DLG_ITEM_LIST, 0, 12, DLGANS_ATTR(NODE_ATTR_TIME_INTERRUPTION), 0, 4},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 9},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansTries[] = {
    {DLG_ITEM_EXPRESSION, 0, 8, 1010, 0, 1},
    DLGANS_LISTS,
    DLGANS_END,
};
constexpr DialogItem kDlgansHot[] = {
    {DLG_ITEM_TITLE, 0, 8, 0, 0, 1},
    {DLG_ITEM_TEXT, 0, 9, 10, 0, 2},
    {DLG_ITEM_EXPRESSION, 0, 11, 1008, 0, 3},
    {DLG_ITEM_CHECK, 0, 10, DLGANS_ATTR(NODE_ATTR_PERPETUAL), 0, 4},
    {DLG_ITEM_CHECK, 0, 13, DLGANS_ATTR(NODE_ATTR_AUTO_HIGHLIGHT), 0, 5},
    {DLG_ITEM_NONE, 0, DLGANS_MATCH_LIST, 0, 0, 7},
    {DLG_ITEM_NONE, 0, DLGANS_CURSOR_PREVIEW, 0, 0, 11},
    DLGANS_LISTS,
    DLGANS_END,
};
// Fields 20 to 23 pair with properties 1040 to 1043 in the order x, y, width, height.
// dlgans_show_numbers and dlgans_apply_fields reach both by adding one index to a base, so neither
// sequence may have a gap or change order.
constexpr DialogItem kDlgansPosition[] = {
    {DLG_ITEM_EXPRESSION, 0, 20, 1040, 0, 0},
    {DLG_ITEM_EXPRESSION, 0, 21, 1041, 0, 0},
    {DLG_ITEM_EXPRESSION, 0, 22, 1042, 0, 0},
    {DLG_ITEM_EXPRESSION, 0, 23, 1043, 0, 0},
    DLGANS_END,
};

#undef DLGANS_LISTS
#undef DLGANS_END
#undef DLGANS_ATTR

struct DlgansTable {
  const DialogItem* items;
  // The size is in bytes and includes the end row, because it is passed straight to
  // mem32_new_locked_copy.
  size_t size;
};

// Maps a dialog id to its constant table. The sizes are taken here, where the array types are
// still known, as a DialogItem pointer would not give them. An unknown id yields a null table,
// which makes dlgans_handler answer 0 to DLG_MSG_ITEM_TABLE.
DlgansTable dlgans_table(int32_t dialog_id) {
  switch (dialog_id) {
    case 116: return {kDlgansText, sizeof kDlgansText};
    case 117: return {kDlgansClick, sizeof kDlgansClick};
    case 118: return {kDlgansTarget, sizeof kDlgansTarget};
    case 119: return {kDlgansPull, sizeof kDlgansPull};
    case 120: return {kDlgansKey, sizeof kDlgansKey};
    case 121: return {kDlgansPush, sizeof kDlgansPush};
    case 122: return {kDlgansCondition, sizeof kDlgansCondition};
    case 123: return {kDlgansTime, sizeof kDlgansTime};
    case 124: return {kDlgansTries, sizeof kDlgansTries};
    case 125: return {kDlgansHot, sizeof kDlgansHot};
    case 149: return {kDlgansPosition, sizeof kDlgansPosition};
    default: return {nullptr, 0};
  }
}

// Example: dialog 117 with index 7 asks for string 117 * 50 - 3400 + 7 = 2457. A string that is
// not found becomes an empty text, so callers need no null check.
std::string dlgans_description_string(int32_t dialog_id, int32_t index) {
  const int32_t id = dialog_id * kDlgansDescriptionStep - kDlgansDescriptionBase + index;
  const char* text = pres_find_string(static_cast<uint16_t>(id));
  return text ? text : "";
}

// The handler's own data.
struct DlgansData {
  // The cursor the icon had when editing began. Cancel compares the present cursor with it to put
  // the use counts right, and it is carried over when the dialog is reopened for another response
  // type.
  CursorRef opening_cursor;
  int32_t auto_match_kept;  // the conditional's entry while Perpetual forces it, -1 none
  // Handed by address to dlg_enable_check_remembering, which works with it when the show-time
  // check is switched off and on.
  int32_t show_time_kept;
  int32_t reverted;  // Position and Size: Cancel undid the fields, a later blur applies none
};

// The cursor reference remembered by a dialog that is being reopened for
// another type, for the dialog that follows.
struct DlgansReopen {
  NodeId icon;
  CursorRef cursor;
};
// This has to live outside the window's own data, because the old dialog is discarded before the
// new one can read it. DLG_MSG_DISCARD fills it during a reopening, DLG_MSG_LOAD takes it if the
// icon is the same, and a discard outside a reopening clears it.
DlgansReopen g_dlgans_reopen{};

// The handler's data lies directly behind the DialogWindowData header, in the room asked for
// through DLG_MSG_OWN_DATA_SIZE. The answer is null if the window has no dialog data or less room
// than DlgansData needs, so callers test it before use.
DlgansData* dlgans_data(WindowId dialog) {
  DialogWindowData* data = dlg_get_window_data(dialog);
  if (!data || data->own_size < static_cast<int32_t>(sizeof(DlgansData))) return nullptr;
  return reinterpret_cast<DlgansData*>(data + 1);
}

const DialogItem* dlgans_items(WindowId dialog) {
  const DialogWindowData* data = dlg_get_window_data(dialog);
  return data ? data->items : nullptr;
}

// The item table of the block's dialog: the open window's, or the
// handler's own when the icon is described without a window.
const DialogItem* dlgans_block_items(const DialogMessage* block) {
  if (block->dialog) return dlgans_items(block->dialog);
  return dlgans_table(block->dialog_id).items;
}

// These six are the dialogs whose tables have a NODE_ATTR_PERPETUAL row, and the two must be kept
// in step. The Return branch depends on this answer together with the attribute.
bool dlgans_has_perpetual(int32_t id) {
  return id == kDlgansClickArea || id == kDlgansTargetArea || id == kDlgansPullDown || id == kDlgansButton ||
         id == kDlgansConditional || id == kDlgansClickObject;
}
bool dlgans_has_match(int32_t id) { return id == kDlgansClickArea || id == kDlgansClickObject; }
bool dlgans_has_cursor(int32_t id) { return id == kDlgansClickArea || id == kDlgansButton || id == kDlgansClickObject; }
// Dialogs that work on a response rectangle in the presentation window. dlgans_handler passes
// mouse messages on for these ids alone, and dlgans_loaded selects the area object for them.
bool dlgans_has_area(int32_t id) {
  return id == kDlgansClickArea || id == kDlgansTargetArea || id == kDlgansButton || id == kDlgansClickObject ||
         id == DLGANS_POSITION_DIALOG;
}

void dlgans_notify_engine(NodeId icon) {
  IconNotice notice{};
  // The icon id goes into bytes 2 to 5, lowest byte first: 0x00020015 is written as 15 00 02 00.
  // Bytes 0 and 1 stay zero.
  for (int i = 0; i < 4; ++i) notice.bytes[2 + i] = static_cast<uint8_t>(icon >> (8 * i));
  ex_notify_icon_change(EX_NOTICE_RESPONSE_TYPE, &notice);
}

// The lines of a hidden list source: (value, text) pairs.
std::vector<std::pair<int32_t, std::string>> dlgans_source(WindowId dialog, int32_t control) {
  std::vector<std::pair<int32_t, std::string>> lines;
  const WindowId source = pwin_get_item(dialog, control + kDlgansSourceStep);
  // A dialog without the source control gives an empty result, and the list built from it stays
  // empty.
  if (!source) return lines;
  const std::string text = pwin_get_text(source);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // When the last line has no newline, end is the text's length, so start passes it and the loop
    // ends.
    start = end + 1;
    size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] < '0' || line[i] > '9') continue;
    // The value is a single digit, 0 to 9, and everything after it is the text: "3Return" gives
    // the pair (3, "Return"). Blanks before the digit are dropped, and a line that does not start
    // with a digit was skipped above.
    lines.emplace_back(line[i] - '0', line.substr(i + 1));
  }
  return lines;
}

// Rebuilds the branch list by the rules of Return and Continue, keeping the
// stored branch (set to 0 first when the list cannot show it).
void dlgans_fill_branch(WindowId dialog, int32_t id, NodeId icon) {
  const bool perpetual = dlgans_has_perpetual(id) && node_get_attr(icon, NODE_ATTR_PERPETUAL) != 0;
  const bool cursor = dlgans_has_match(id) && node_get_attr(icon, NODE_ATTR_CURSOR_IN_AREA) != 0;
  int32_t branch = node_get_attr(icon, NODE_ATTR_BRANCHING);
  // Return needs Perpetual, so a stored 3 is reset in a dialog that has the check while the check
  // is off. Continue cannot go with a cursor match, so a stored 2 is reset then. For example,
  // turning Perpetual off with Return chosen stores 0, and the list below is rebuilt without
  // Return.
  if ((branch == kDlgansBranchReturn && dlgans_has_perpetual(id) && !perpetual) ||
      (branch == kDlgansBranchContinue && cursor)) {
    branch = 0;
    node_set_attr(icon, NODE_ATTR_BRANCHING, 0);
    map2_invalidate_band(0, icon);
  }
  dlg_list_clear(dialog, DLGANS_BRANCH_LIST);
  // The source control keeps the full set of lines, which is how an entry left out earlier comes
  // back when its condition holds again.
  for (const auto& [value, text] : dlgans_source(dialog, DLGANS_BRANCH_LIST)) {
    if (value == kDlgansBranchReturn && !perpetual) continue;
    if (value == kDlgansBranchContinue && cursor) continue;
    dlg_list_add(dialog, DLGANS_BRANCH_LIST, text.c_str(), value);
  }
  // The branch is looked up by value. If no entry carries it, the first entry is shown.
  if (!dlg_list_find_data(dialog, DLGANS_BRANCH_LIST, branch, 1)) dlg_list_select(dialog, DLGANS_BRANCH_LIST, 1);
}

// Match With: the list from the bits, and what a cursor match disables.
void dlgans_match_state(WindowId dialog, NodeId icon) {
  const bool cursor = node_get_attr(icon, NODE_ATTR_CURSOR_IN_AREA) != 0;
  // A cursor match rules out highlighting and judging, so their attributes are cleared as well as
  // their controls. The clearing goes one way: choosing another match enables the controls again
  // but brings no earlier setting back.
  if (cursor) {
    if (node_get_attr(icon, NODE_ATTR_AUTO_HIGHLIGHT) != 0) node_set_attr(icon, NODE_ATTR_AUTO_HIGHLIGHT, 0);
    dlg_set_check(dialog, kDlgansAutoHighlight, 0);
    // The map is redrawn if the judgement really changes, and not on each load of a dialog that
    // already has 0 here.
    if (node_get_attr(icon, NODE_ATTR_JUDGEMENT) != 0) {
      node_set_attr(icon, NODE_ATTR_JUDGEMENT, 0);
      map2_invalidate_band(0, icon);
    }
    dlg_list_find_data(dialog, DLGANS_JUDGE_LIST, 0, 1);
  }
  dlg_enable_item(dialog, kDlgansAutoHighlight, cursor ? 0 : 1);
  dlg_enable_item(dialog, DLGANS_JUDGE_LIST, cursor ? 0 : 1);
}

void dlgans_fill_match(WindowId dialog, NodeId icon) {
  dlg_list_clear(dialog, DLGANS_MATCH_LIST);
  for (const auto& [value, text] : dlgans_source(dialog, DLGANS_MATCH_LIST)) {
    dlg_list_add(dialog, DLGANS_MATCH_LIST, text.c_str(), value);
  }
  int32_t entry = 0;
  if (node_get_attr(icon, NODE_ATTR_DOUBLE_CLICK)) entry = kDlgansMatchDouble;
  // Tested after the double click, so the cursor match wins if both bits are set.
  if (node_get_attr(icon, NODE_ATTR_CURSOR_IN_AREA)) entry = kDlgansMatchCursor;
  dlg_list_find_data(dialog, DLGANS_MATCH_LIST, entry, 1);
}

void dlgans_match_changed(WindowId dialog, int32_t id, NodeId icon) {
  const int32_t entry = dlg_list_get_selected_data(dialog, DLGANS_MATCH_LIST);
  // Both bits are written from one entry, so that at most one is set. They must be stored before
  // the two calls below, which read them back: entry 2 sets the cursor bit, then clears highlight
  // and judgement, then drops Continue from the branch list.
  node_set_attr(icon, NODE_ATTR_DOUBLE_CLICK, entry == kDlgansMatchDouble ? 1 : 0);
  node_set_attr(icon, NODE_ATTR_CURSOR_IN_AREA, entry == kDlgansMatchCursor ? 1 : 0);
  dlgans_match_state(dialog, icon);
  dlgans_fill_branch(dialog, id, icon);
}

// The conditional's auto-match follows Perpetual.
void dlgans_conditional_state(WindowId dialog, NodeId icon) {
  DlgansData* data = dlgans_data(dialog);
  if (!data) return;
  if (node_get_attr(icon, NODE_ATTR_PERPETUAL)) {
    // The selection is kept the first time Perpetual forces the list. Without the test for a
    // negative value, a second call while Perpetual is still on would keep the forced entry in
    // place of the author's choice.
    if (data->auto_match_kept < 0) data->auto_match_kept = dlg_list_get_selection(dialog, kDlgansAutoMatchList);
    dlg_list_find_data(dialog, kDlgansAutoMatchList, 2, 1);
    node_set_attr(icon, NODE_ATTR_AUTO_MATCH, 2);
    dlg_enable_item(dialog, kDlgansAutoMatchList, 0);
  } else {
    // With -1 nothing was kept, and the list's present selection is stored as it stands.
    if (data->auto_match_kept > 0) dlg_list_select(dialog, kDlgansAutoMatchList, data->auto_match_kept);
    const int32_t entry = dlg_list_get_selection(dialog, kDlgansAutoMatchList);
    // List positions count from 1 and the stored values from 0, so position 2 stores 1 and
    // position 3 stores 2. Position 1, or no selection, stores 0.
    node_set_attr(icon, NODE_ATTR_AUTO_MATCH, entry == 2 ? 1 : entry == 3 ? 2 : 0);
    dlg_enable_item(dialog, kDlgansAutoMatchList, 1);
  }
}

void dlgans_time_state(const DialogMessage* block) {
  DlgansData* data = dlgans_data(block->dialog);
  if (!data) return;
  // Showing the time remaining needs a time limit, so the check is enabled while the limit field
  // has text. This runs when the dialog has loaded and again on each change of that field.
  const bool has_text = dlg_get_item_text_length(block->dialog, kDlgansTitle) > 0;
  dlg_enable_check_remembering(has_text ? 1 : 0, kDlgansShowTime, block, &data->show_time_kept);
}

// The catch-all bit of a text entry response from its match text.
void dlgans_catch_all(WindowId dialog, NodeId icon) {
  int32_t bit = 0;
  if (node_get_attr(icon, NODE_ATTR_ADDITIONAL_WORDS)) {
    char text[512] = {};
    dlg_get_item_text(dialog, kDlgansTitle, text, sizeof text);
    const char* rest = text;
    if (*rest == '*') ++rest;
    while (*rest == ' ' || *rest == '\t') ++rest;
    // The bit is set if nothing is left after one optional leading asterisk and blanks, or if what
    // is left begins with two hyphens. "*" gives 1, "* --note" gives 1 and "*dog" gives 0. With
    // additional words not allowed it is 0 whatever the text says.
    bit = *rest == '\0' || std::strncmp(rest, "--", 2) == 0 ? 1 : 0;
  }
  // Leaving early when the bit is unchanged saves a needless redraw of the parent's band.
  if (node_get_attr(icon, NODE_ATTR_TEXT_MATCH) == bit) return;
  node_set_attr(icon, NODE_ATTR_TEXT_MATCH, static_cast<int16_t>(bit));
  map2_invalidate_band(0, node_get_parent(icon));
}

std::string dlgans_object_title(NodeId icon, uint16_t property) {
  uint16_t length = 0;
  const uint8_t* entry = ndgroup_find_prop(icon, property, &length);
  if (!entry || length < 4) return "None (Click an object)";
  // The entry keeps just the 16-bit slot, and the upper half comes from the response's own id.
  // With response 0x00020015 and first bytes 34 00, the object is 0x00020034.
  const NodeId object = (icon & 0xFFFF0000u) | static_cast<uint32_t>(entry[0] | entry[1] << 8);
  char title[256] = {};
  // If the object no longer exists the title stays empty, which is not the same as the "None" text
  // for a response with no entry.
  if (node_is_valid(object)) title_get_title(object, title, sizeof title);
  return title;
}

void dlgans_prompts(WindowId dialog, int32_t id, NodeId icon) {
  if (id == kDlgansTargetArea) {
    const std::string text = " Drag object to the target position: " + dlgans_object_title(icon, kDlgansTargetProperty);
    dlg_set_item_text(dialog, kDlgansTargetPrompt, text.c_str());
    // With Match any object on there is no single target to name, so the prompt is hidden. Its
    // text is still set, ready for when the check is turned off.
    dlg_show_item(dialog, kDlgansTargetPrompt, node_get_attr(icon, NODE_ATTR_MATCH_ANY_OBJECT) ? 0 : 1);
  } else if (id == kDlgansClickObject) {
    const std::string text = " Hot Object: " + dlgans_object_title(icon, kDlgansHotProperty);
    dlg_set_item_text(dialog, kDlgansHotPrompt, text.c_str());
  }
}

// Writes the four bytes that dlgans_object_title and dlgans_target_dropped read back. They ignore
// an entry shorter than four bytes, so the layout here and there must change together.
void dlgans_put_entry(NodeId icon, uint16_t property, const ExObjectIdentity& object) {
  const uint32_t slot = ndworld_node_index(object.icon);
  const uint8_t entry[4] = {static_cast<uint8_t>(slot), static_cast<uint8_t>(slot >> 8),
                            static_cast<uint8_t>(object.role), static_cast<uint8_t>(object.role >> 8)};
  ndgroup_set_prop(icon, property, entry, sizeof entry);
}

// A press in the presentation window of a target area or click object.
int32_t dlgans_presentation_down(WindowId dialog, int32_t id, NodeId icon, int32_t x, int32_t y) {
  ExObjectIdentity found{};
  exobj_hit_test(Point{x, y}, &found);
  // Empty ground, or an object in some other role, answers 0 and leaves the press untaken.
  if (!found.icon ||
      (found.role != EXOBJ_ROLE_DISPLAY && found.role != EXOBJ_ROLE_ENTRY && found.role != EXOBJ_ROLE_PICTURES)) {
    return 0;
  }
  if (id == kDlgansTargetArea) {
    // This changes the clicked object's own node, not the response, and it comes before the drag
    // begins.
    if (node_get_attr(found.icon, kDlgansMovable) == 0) node_set_attr(found.icon, kDlgansMovable, 1);
    // The entry is stored first because dlgans_prompts builds its text from the stored property,
    // not from the object found here.
    dlgans_put_entry(icon, kDlgansTargetProperty, found);
    dlgans_prompts(dialog, id, icon);
    exmotion_begin_drag(found.icon, found.role, x, y, nullptr);
    return 1;
  }
  if (id == kDlgansClickObject) {
    dlgans_put_entry(icon, kDlgansHotProperty, found);
    Rect rect{};
    // An object with no rectangle to report leaves the response a 1 by 1 area at the corner.
    if (!exobj_get_object_rect(found.icon, found.role, &rect)) rect = Rect{0, 0, 1, 1};
    node_set_response_rect(icon, &rect);
    dlgans_prompts(dialog, id, icon);
    return 1;
  }
  return 0;
}

// After a target object was dragged: the area's centre goes on it.
void dlgans_target_dropped(NodeId icon) {
  uint16_t length = 0;
  const uint8_t* entry = ndgroup_find_prop(icon, kDlgansTargetProperty, &length);
  if (!entry || length < 4) return;
  const NodeId object = (icon & 0xFFFF0000u) | static_cast<uint32_t>(entry[0] | entry[1] << 8);
  const auto role = static_cast<int16_t>(entry[2] | entry[3] << 8);
  Rect bounds{};
  // If the target has no rectangle the response area stays where it is.
  if (!exobj_get_object_rect(object, role, &bounds)) return;
  // The centre is the mean of opposite edges, with halves dropped: edges 100 and 181 give 140.
  exanim_move_object_to(icon, EXOBJ_ROLE_RESPONSE, (bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2, 0);
  DisplayMessageBlock moved{};
  exobj_send_object_message(icon, EXOBJ_ROLE_RESPONSE, kDlgansObjectMessageMoved, &moved);
}

void dlgans_draw_cursor(NodeId icon, const DialogDrawItem& item) {
  pctl_fill(item.dc, item.rect, 0x00FFFFFF);
  const Rect rect{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom};
  curs_draw_cursor(item.dc, curs_get_icon_cursor(icon), rect);
}

// The button preview: the response's style with its title as label.
void dlgans_draw_button(NodeId icon, const DialogDrawItem& item) {
  pctl_fill(item.dc, item.rect, ppal_get_sys_color(PCTL_COLOR_FACE));
  const auto style = static_cast<uint16_t>(node_get_attr(icon, NODE_ATTR_BUTTON_STYLE));
  char title[256] = {};
  title_get_title(icon, title, sizeof title);
  const Rect rect{item.rect.left, item.rect.top, item.rect.right, item.rect.bottom};
  // A style number belongs to the icon's world, so the button id is made from both.
  button_draw_preview(item.dc, button_make_id(static_cast<int32_t>(ndworld_node_world(icon)), style), title, 0, rect,
                      false);
}

void dlgans_select_cursor(WindowId dialog, NodeId icon) {
  CursorRef chosen{};
  // If the choice is given up, neither the icon nor the preview changes. Otherwise the preview is
  // invalidated after the new cursor is stored, because drawing reads it from the icon.
  if (!dlgcurs_choose_cursor(static_cast<int32_t>(ndworld_node_world(icon)), curs_get_icon_cursor(icon),
                             DLGCURS_MODE_CHOOSE, &chosen)) {
    return;
  }
  curs_set_icon_cursor(icon, chosen);
  dlg_invalidate_item(dialog, DLGANS_CURSOR_PREVIEW, 1);
}

// Cancel: the use counts follow the cursor reference the backup restores.
void dlgans_revert_cursor(WindowId dialog, NodeId icon) {
  const DlgansData* data = dlgans_data(dialog);
  if (!data) return;
  // The icon must still have the edited cursor here, so this has to run before the base handler
  // restores the backup. It adjusts counts and leaves the reference itself to that restore.
  const CursorRef now = curs_get_icon_cursor(icon);
  if (curs_ref_equal(now, data->opening_cursor)) return;
  // Counts are kept for custom cursors alone. Going back from a custom cursor to a standard one
  // releases the first and adds nothing, and going back from one custom cursor to another does
  // both.
  if (now.kind == CURS_CUSTOM) curs_release_ref(now);
  if (data->opening_cursor.kind == CURS_CUSTOM) curs_add_ref(data->opening_cursor);
}

void dlgans_loaded(const DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t id = block->dialog_id;
  const auto icon = static_cast<NodeId>(block->context);
  dlgans_set_edit_button_text(dialog, icon, DLGANS_EDIT_BUTTON);
  // From here on the controls are adjusted to the stored attributes, so the base handler must have
  // loaded them already. DLG_MSG_LOADED calls this only after that succeeded.
  dlgans_fill_branch(dialog, id, icon);
  if (dlgans_has_match(id)) {
    dlgans_fill_match(dialog, icon);
    dlgans_match_state(dialog, icon);
  }
  if (id == kDlgansConditional) dlgans_conditional_state(dialog, icon);
  if (id == kDlgansTimeLimit) dlgans_time_state(block);
  dlgans_prompts(dialog, id, icon);
  if (dlgans_has_area(id)) {
    // Earlier selections are dropped so that the handles shown belong to this response's area.
    tbdo_deselect_all();
    // The object is found with the presentation list locked.
    if (DisplayObject* area = exobj_find_object(icon, EXOBJ_ROLE_RESPONSE)) {
      tbdo_select_object(reinterpret_cast<uint8_t*>(area), 1);
      // Releases the lock left by the successful search. It comes after the selection, because the
      // area pointer is used until then.
      dmlist_unlock(dispobj_presentation_list());
    }
  }
  dlg_focus_item(dialog, kDlgansTitle);
}

int32_t dlgans_notify(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t id = block->dialog_id;
  const auto icon = static_cast<NodeId>(block->context);
  const DialogItem* items = dlgans_items(dialog);
  // Controls that need their own treatment are dealt with first and return. A break passes the
  // message on to the base handler, as when the control id means something else in this dialog.
  switch (block->control) {
    case DLGANS_EDIT_BUTTON: {
      dlgnode_forget_presentation_state(dialog);
      dlg_close_modeless(dialog, DLG_ID_OK);
      // The icon was copied out of the block at the top, so it is still at hand after the dialog
      // closes. Returning at once keeps the base handler away from a dialog that may be gone.
      dlgans_edit_icon(icon);
      return 0;
    }
    case DLGANS_CHANGE_TYPE: wind_a_open(WINDA_KIND_RESPONSE_TYPE, static_cast<int32_t>(icon), nullptr); return 0;
    case DLGANS_POSITION_BUTTON:
      // A click object is left out here: its rectangle is taken from the picked object in
      // dlgans_presentation_down.
      if (id == kDlgansClickArea || id == kDlgansTargetArea || id == kDlgansButton) {
        wind_a_open(DLGANS_POSITION_DIALOG, static_cast<int32_t>(icon), nullptr);
        return 0;
      }
      break;
    case DLGANS_SELECT_CURSOR:
      if (dlgans_has_cursor(id)) dlgans_select_cursor(dialog, icon);
      return 0;
    case DLGANS_CURSOR_PREVIEW:
      if (dlgans_has_cursor(id) && block->code == DLG_CODE_DRAW) {
        dlgans_draw_cursor(icon, *static_cast<const DialogDrawItem*>(block->pointer));
        return 0;
      }
      break;
    case DLGANS_BUTTON_PREVIEW:
      if (id == kDlgansButton && block->code == DLG_CODE_DRAW) {
        dlgans_draw_button(icon, *static_cast<const DialogDrawItem*>(block->pointer));
        return 0;
      }
      // A click opens the Button Library, which is not built: it does nothing.
      if (id == kDlgansButton) return 0;
      break;
    case DLGANS_MATCH_LIST:
      if (dlgans_has_match(id)) {
        if (block->code == DLG_CODE_CHANGED) dlgans_match_changed(dialog, id, icon);
        return 0;
      }
      break;
    case DLGANS_BRANCH_LIST:
      if (block->code == DLG_CODE_CHANGED) {
        // The branch is read by the entry's value. Once Return or Continue is left out of the
        // list, a position no longer tells which branch is meant.
        const int32_t branch = dlg_list_get_selected_data(dialog, DLGANS_BRANCH_LIST);
        if (branch != node_get_attr(icon, NODE_ATTR_BRANCHING)) {
          node_set_attr(icon, NODE_ATTR_BRANCHING, static_cast<int16_t>(branch));
          map2_invalidate_band(0, icon);
        }
      }
      return 0;
    default: break;
  }
  // The cases below read attributes that the base handler takes from the control, so they must
  // come after this call. Its answer is returned unchanged.
  const int32_t answer = dlgnode_base_handler(DLG_MSG_NOTIFY, block, items);
  switch (block->control) {
    case DLGANS_JUDGE_LIST: map2_invalidate_band(0, icon); break;
    case DLGANS_PERPETUAL:
      if (dlgans_has_perpetual(id)) {
        map2_invalidate_band(0, icon);
        // Perpetual decides whether Return may be offered, so the branch list is rebuilt at once,
        // and a Return that is no longer allowed is reset.
        dlgans_fill_branch(dialog, id, icon);
        if (id == kDlgansConditional) dlgans_conditional_state(dialog, icon);
      }
      break;
    case kDlgansExtraWords:
      if (id == kDlgansTextEntry) dlgans_catch_all(dialog, icon);
      break;
    case kDlgansMatchAny:
      if (id == kDlgansTargetArea) dlgans_prompts(dialog, id, icon);
      break;
    case kDlgansMarkAfter:
      // Control 18 is a check in the click area dialog but the prompt line in the click object's,
      // hence the test of the id.
      if (id == kDlgansClickArea) dlgans_notify_engine(icon);
      break;
    case kDlgansTitle:
      if (id == kDlgansTimeLimit && block->code == DLG_CODE_CHANGED) dlgans_time_state(block);
      break;
    default: break;
  }
  return answer;
}

// The press was on the response's own area object or on one of its
// handles (a selected object's handles are hit first).
bool dlgans_on_area(NodeId icon, int32_t x, int32_t y) {
  ExObjectIdentity found{};
  exobj_hit_test(Point{x, y}, &found);
  return found.icon == icon && found.role == EXOBJ_ROLE_RESPONSE;
}

void dlgans_show_numbers(WindowId dialog, NodeId icon);

// Mouse input in the presentation window behind a dialog with an area: a
// press on the response's own area object is the toolbox's to move or size
// it, a press elsewhere picks the target or hot object; moves and releases
// go to the toolbox first, then to the engine's drag. After a release an
// open Position and Size of the icon shows the area's new numbers.
int32_t dlgans_mouse(int32_t message, const DialogMessage* block) {
  const WindowId window = sim_get_window();
  // Messages for another window, or with no presentation window open, are not taken.
  if (!window || static_cast<WindowId>(block->wparam) != window) return 0;
  const int32_t id = block->dialog_id;
  const auto icon = static_cast<NodeId>(block->context);
  ToolEvent event{};
  event.x = event.raw_x = block->x;
  event.y = event.raw_y = block->y;
  event.window = window;
  const int32_t modifiers = key_get_modifiers();
  event.shift = (modifiers & KEY_SHIFT) ? 1 : 0;
  event.ctrl = (modifiers & KEY_CTRL) ? 1 : 0;
  // The message numbers count up from DLG_MSG_MOUSE_FIRST: the first is a move, the next a press
  // and the one after it a release.
  if (message == DLG_MSG_MOUSE_FIRST + 1) {
    if (dlgans_on_area(icon, block->x, block->y)) {
      const int32_t taken = tbwind_mouse_down(window, &event, 0);
      // The capture keeps moves and the release coming when the pointer leaves the window during a
      // drag.
      if (taken) wnd_set_capture(window);
      return taken;
    }
    // For a click area, push button or Position and Size this answers 0, as there is no object to
    // pick.
    return dlgans_presentation_down(block->dialog, id, icon, block->x, block->y);
  }
  if (message == DLG_MSG_MOUSE_FIRST) {
    if (tbwind_mouse_move(window, &event)) return 1;
    return exanswer_author_mouse_move(block->x, block->y);
  }
  if (message != DLG_MSG_MOUSE_FIRST + 2) return 0;
  wnd_release_capture();
  int32_t taken = tbwind_mouse_up(window, &event);
  // The capture is given up before the toolbox sees the release and taken again if the toolbox
  // asks to keep it.
  if (event.keep_capture) wnd_set_capture(window);
  if (!taken) {
    taken = exanswer_author_mouse_up(block->x, block->y);
    // The area is placed after the engine has finished its drag, so that it is centred on the
    // object's final position.
    if (taken && id == kDlgansTargetArea) dlgans_target_dropped(icon);
  }
  // The window is looked up by dialog and icon, not taken from the block, so the numbers follow a
  // drag made behind either dialog. This happens whether or not the release was taken.
  if (const WindowId position = wnd_find(static_cast<int16_t>(DLGANS_POSITION_DIALOG), static_cast<int32_t>(icon))) {
    dlgans_show_numbers(position, icon);
  }
  return taken;
}

// The description lines the items cannot print themselves: Match With,
// the custom cursor and the default button's outline, each a line whose
// value picks one of the texts after its format. Answers whether it printed.
bool dlgans_describe_item(const DialogMessage* block) {
  const int32_t id = block->dialog_id;
  const auto icon = static_cast<NodeId>(block->context);
  const DialogItem* item = dlgitm_find(dlgans_block_items(block), block->control);
  if (!item) return false;
  const int32_t index = item->description;
  // The format is at the item's own number and the texts follow it, value 0 first. In dialog 117
  // Match With is 7, so a cursor match, value 2, picks 7 + 1 + 2 = 10, which is string 2460.
  const auto value_text = [&](int32_t value) { return dlgans_description_string(id, index + 1 + value); };
  if (block->control == DLGANS_MATCH_LIST && dlgans_has_match(id)) {
    int32_t entry = 0;
    if (node_get_attr(icon, NODE_ATTR_DOUBLE_CLICK)) entry = kDlgansMatchDouble;
    if (node_get_attr(icon, NODE_ATTR_CURSOR_IN_AREA)) entry = kDlgansMatchCursor;
    dlgitm_describe_text(block->dialog_id, index, value_text(entry));
    return true;
  }
  if (block->control == DLGANS_CURSOR_PREVIEW && dlgans_has_cursor(id)) {
    const CursorRef cursor = curs_get_icon_cursor(icon);
    // The standard arrow prints no line but still answers true, so the base handler does not
    // describe the item either.
    if (!curs_ref_equal(cursor, CursorRef{CURS_STANDARD, CURS_ARROW})) dlgitm_describe_text(block->dialog_id, index, "");
    return true;
  }
  if (block->control == kDlgansDefaultButton && id == kDlgansButton) {
    dlgitm_describe_text(block->dialog_id, index, value_text(node_get_attr(icon, NODE_ATTR_BUTTON_SHOW_AS_DEFAULT) ? 1 : 0));
    return true;
  }
  return false;
}

// ---- Position and Size ----

bool dlgans_plain_number(const std::string& text, int32_t* value) {
  // Accepts digits with an optional minus sign and blanks around them: " -12 " gives -12, while
  // "12 px", "x+1" and "-" are refused. When it answers false the caller's value is untouched, and
  // the callers take the text for an expression.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  bool negative = false;
  if (text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= text.size()) return false;
  int64_t number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == ' ') break;
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
    // Limiting after each digit keeps a long row of digits from overflowing: 99999 ends as 32767,
    // and with a minus sign as -32767.
    if (number > INT16_MAX) number = INT16_MAX;
  }
  if (text.find_first_not_of(' ', i) != std::string::npos) return false;
  *value = static_cast<int32_t>(negative ? -number : number);
  return true;
}

bool dlgans_fixed_size(NodeId icon) {
  // The response type is tested first, because the button style matters for push buttons alone.
  if (node_get_attr(icon, NODE_ATTR_RESPONSE_TYPE) != kDlgansButton - kDlgansTypeOffset) return false;
  const auto style = static_cast<uint16_t>(node_get_attr(icon, NODE_ATTR_BUTTON_STYLE));
  const ButtonStyleId button = button_make_id(static_cast<int32_t>(ndworld_node_world(icon)), style);
  ButtonStyle* locked = button_lock_style(button);
  if (!locked) return false;
  // The answer is read while the style is locked, and the lock is then given back. A style that
  // cannot be locked counts as sizable.
  const bool graphics = button_has_graphics(locked);
  button_unlock_style(button, locked, 0);
  return graphics;
}

void dlgans_show_numbers(WindowId dialog, NodeId icon) {
  Rect rect{};
  node_get_response_rect(icon, &rect);
  // The node stores edges while the dialog shows a corner and a size: edges 10, 20, 110, 60 appear
  // as 10, 20, 100, 40.
  const int32_t numbers[4] = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  for (int32_t i = 0; i < 4; ++i) {
    uint16_t length = 0;
    // A field with a stored expression keeps that text. Writing the current number over it would
    // make the next apply delete the expression.
    if (ndgroup_find_prop(icon, static_cast<uint16_t>(kDlgansAreaProperty + i), &length)) continue;
    dlg_set_item_int(dialog, kDlgansFirstField + i, numbers[i]);
  }
  // The width and height of a button with graphics are not open to editing. dlgans_apply_fields
  // makes the same test and leaves them alone.
  const int32_t sized = dlgans_fixed_size(icon) ? 0 : 1;
  dlg_enable_item(dialog, kDlgansFirstField + 2, sized);
  dlg_enable_item(dialog, kDlgansFirstField + 3, sized);
}

// Applies the four fields in the order x, y, width, height.
void dlgans_apply_fields(WindowId dialog, NodeId icon) {
  Rect rect{};
  node_get_response_rect(icon, &rect);
  const bool fixed = dlgans_fixed_size(icon);
  bool computed = false;
  for (int32_t i = 0; i < 4; ++i) {
    char text[600] = {};
    dlg_get_item_text(dialog, kDlgansFirstField + i, text, sizeof text);
    int32_t value = 0;
    if (!dlgans_plain_number(text, &value)) {
      // Text that is not a plain number is an expression, so its property stays and this side of
      // the rectangle is left as it was. One such field is enough to flag the whole area as
      // computed.
      computed = true;
      continue;
    }
    const auto tag = static_cast<uint16_t>(kDlgansAreaProperty + i);
    ndgroup_delete_prop(icon, tag);
    ndgroup_delete_prop(icon, static_cast<uint16_t>(tag + kDlgansTriggerOffset));
    // The size is measured afresh on each pass, before an edge moves, so that a new x or y shifts
    // the area without resizing it. Edges 10 and 110 with x set to 30 become 30 and 130.
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    switch (i) {
      case 0: rect.left = value; rect.right = value + width; break;
      case 1: rect.top = value; rect.bottom = value + height; break;
      case 2:
        // Width counts from the left edge set in the first pass, which is why x must come before
        // it: left 30 and width 50 give right 80.
        if (!fixed) rect.right = rect.left + (value < kDlgansMinimumSize ? kDlgansMinimumSize : value);
        break;
      default:
        if (!fixed) rect.bottom = rect.top + (value < kDlgansMinimumSize ? kDlgansMinimumSize : value);
        break;
    }
  }
  // The rectangle is stored once, after the four fields, so the node does not receive a
  // half-changed area. The flag set next is what dlgans_handler tests when it decides whether to
  // describe the area.
  node_set_response_rect(icon, &rect);
  node_set_response_area_flag(icon, computed ? 1 : 0);
}

// The presentation state of a response dialog and of Position and Size:
// stopped, no display edited, and (unless Alt is held) the window just
// behind the dialog showing the response's areas. The main window keeps
// its caption.
void dlgans_adjust_state(WindowId dialog, NodeId icon, PresentationState* state) {
  if (!state) return;
  // Both are cleared whether or not Alt is held. Alt affects just the fields inside the test
  // below, which then keep the values they came with.
  state->run_state = 0;
  state->edited_display = 0;
  if (!key_is_key_down(kDlgansAltKey)) {
    state->exists = 1;
    state->window_before = static_cast<int32_t>(dialog);  // just behind the dialog
    state->response_areas_mode = kDlgansShowResponseArea;
    state->response_areas_argument = static_cast<int32_t>(icon);
  }
}

}  // namespace

// The label follows the type of the icon attached to the response. The index picks a string in the
// group at kDlgansEditTextBase, and a type without a label of its own shares index 0 with a
// display icon.
void dlgans_set_edit_button_text(WindowId dialog, NodeId icon, int32_t control) {
  int32_t index = -1;
  switch (node_get_type(icon)) {
    case NODE_DISPLAY: index = 0; break;
    case NODE_MOTION: index = 1; break;
    case NODE_ERASE: index = 2; break;
    case NODE_MAP: index = 3; break;
    case NODE_WAIT: index = 4; break;
    case NODE_CALC: index = 5; break;
    case NODE_MOVIE: index = 6; break;
    case NODE_SOUND: index = 7; break;
    case NODE_VIDEO: index = 8; break;
    case NODE_NAVIGATE: index = 9; break;
    default: index = 0; break;
  }
  char text[64] = {};
  str_load_string(text, sizeof text, kDlgansEditTextBase, index);
  dlg_set_item_text(dialog, control, text);
}

void dlgans_edit_icon(NodeId icon) {
  const int32_t kind = wind_a_kind_for_icon(icon, 1);
  // Kind 0 means that there is no window to open for this icon.
  if (kind == 0) return;
  // A display icon opens over a cleared presentation unless Shift is the sole modifier held. The
  // comparison is exact, so Shift together with another modifier still closes the open display and
  // erases.
  if (kind == WND_KIND_DISPLAY && key_get_modifiers() != kDlgansShiftAlone) {
    image_keep_presentation_state();
    // If the open display does not close, nothing is erased and the new icon is not opened.
    if (!image_close_display()) return;
    exwind_erase_all();
  }
  wind_a_open(kind, static_cast<int32_t>(icon), nullptr);
}

// Serves the ten response dialogs, told apart by the block's dialog id. It adds its own step
// before or after dlgnode_base_handler, and that order matters: cursor counts are settled before a
// revert, while controls are adjusted after a load. Messages not named here go to the base handler
// with the dialog's items.
int32_t dlgans_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const int32_t id = block->dialog_id;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE: {
      const DlgansTable table = dlgans_table(id);
      if (!table.items) return 0;
      // The block is given a locked copy, so the constant table itself is not handed out.
      block->pointer = mem32_new_locked_copy(table.items, table.size);
      return 1;
    }
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgansData));
    case DLG_MSG_KIND: return DLG_KIND_BLOCKING_NO_DISABLE;
    case DLG_MSG_ADJUST_STATE: dlgans_adjust_state(dialog, icon, static_cast<PresentationState*>(block->pointer)); return 0;
    case DLG_MSG_LOAD: {
      if (DlgansData* data = dlgans_data(dialog)) {
        // Must be negative, because dlgans_conditional_state reads 0 and above as a position
        // already kept.
        data->auto_match_kept = -1;
        data->opening_cursor = curs_get_icon_cursor(icon);
        // After a change of type the icon may already have an edited cursor. The remembered one is
        // used instead, so that Cancel still goes back to the cursor from before the first dialog.
        if (dlgnode_is_reopening() && g_dlgans_reopen.icon == icon) data->opening_cursor = g_dlgans_reopen.cursor;
      }
      return dlgnode_base_handler(message, block, dlgans_items(dialog));
    }
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, dlgans_items(dialog));
      if (loaded) dlgans_loaded(block);
      return loaded;
    }
    case DLG_MSG_REVERT: {
      // Has to come before the base handler, since it reads the edited cursor that the restore
      // replaces.
      if (dlgans_has_cursor(id)) dlgans_revert_cursor(dialog, icon);
      const int32_t reverted = dlgnode_base_handler(message, block, dlgans_items(dialog));
      if (id == kDlgansButton) {
        const auto style = static_cast<uint16_t>(node_get_attr(icon, NODE_ATTR_BUTTON_STYLE));
        // The restored style is checked because it may no longer exist in the icon's world. Style
        // 0 then takes its place.
        if (!button_exists(button_make_id(static_cast<int32_t>(ndworld_node_world(icon)), style))) {
          node_set_attr(icon, NODE_ATTR_BUTTON_STYLE, 0);
        }
      }
      map2_invalidate_band(0, icon);
      return reverted;
    }
    case DLG_MSG_CLOSING:
      // Every way of closing except Cancel refreshes the icon's title on the map.
      if (id == kDlgansConditional && block->control != DLG_ID_CANCEL) maputil_refresh_icon_title(icon);
      return dlgnode_base_handler(message, block, dlgans_items(dialog));
    case DLG_MSG_DISCARD:
      if (dlgnode_is_reopening()) {
        // During a reopening the opening cursor is handed on and the engine is not told yet. The
        // notice goes out when a dialog is discarded for good.
        if (const DlgansData* data = dlgans_data(dialog)) g_dlgans_reopen = DlgansReopen{icon, data->opening_cursor};
      } else {
        g_dlgans_reopen = DlgansReopen{};
        dlgans_notify_engine(icon);
      }
      return dlgnode_base_handler(message, block, dlgans_items(dialog));
    case DLG_MSG_CLICK_ELSEWHERE:
      // The presentation window answers kDlgansAnswerNoActivate and any other window
      // kDlgansAnswerRefuse. The second test keeps a zero wparam from matching when no
      // presentation window is open.
      return static_cast<WindowId>(block->wparam) == sim_get_window() && sim_get_window() != 0 ? kDlgansAnswerNoActivate
                                                                                                 : kDlgansAnswerRefuse;
    case DLG_MSG_MOUSE_FIRST:
    case DLG_MSG_MOUSE_FIRST + 1:
    case DLG_MSG_MOUSE_FIRST + 2: return dlgans_has_area(id) ? dlgans_mouse(message, block) : 0;
    case DLG_MSG_NOTIFY: return dlgans_notify(block);
    case DLG_MSG_DESCRIBE_ITEM: {
      if (dlgans_describe_item(block)) return 0;
      const int32_t described = dlgnode_base_handler(message, block, dlgans_block_items(block));
      // A computed area is described after the erase line by Position and
      // Size, for the same icon.
      const bool area_dialog = id == kDlgansClickArea || id == kDlgansButton;
      if (block->control == DLGANS_ERASE_LIST && area_dialog && node_get_response_area_flag(icon)) {
        // Works on a copy so that the caller's block is unchanged. A zero dialog makes it a
        // description without a window, and the copied context still names the same icon. The base
        // handler has already run above, which puts the area after the erase line.
        DialogMessage area = *block;
        area.dialog = 0;
        area.dialog_id = static_cast<int16_t>(DLGANS_POSITION_DIALOG);
        dlg_dispatch(DLG_MSG_DESCRIBE, &area);
      }
      return described;
    }
    // Uses dlgans_block_items because a block may come without a window while an icon is being
    // described.
    default: return dlgnode_base_handler(message, block, dlgans_block_items(block));
  }
}

// Handles Position and Size, which shares its drawing state and mouse handling with the response
// dialogs. Edits reach the node in two ways, on leaving a field and on OK, and both end in
// dlgans_apply_fields.
int32_t dlgans_position_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_ITEM_TABLE:
      block->pointer = mem32_new_locked_copy(kDlgansPosition, sizeof kDlgansPosition);
      return 1;
    case DLG_MSG_KIND: return DLG_KIND_BLOCKING_NO_DISABLE;
    case DLG_MSG_OWN_DATA_SIZE: return static_cast<int32_t>(sizeof(DlgansData));
    // Without description strings: no heading, each area expression as
    // it is written.
    case DLG_MSG_ADJUST_STATE: dlgans_adjust_state(dialog, icon, static_cast<PresentationState*>(block->pointer)); return 0;
    case DLG_MSG_DESCRIBE_HEADING: return 0;
    // Described without a window: the items come from the table.
    case DLG_MSG_DESCRIBE: return dlgnode_base_handler(message, block, kDlgansPosition);
    case DLG_MSG_DESCRIBE_ITEM:
      if (const DialogItem* item = dlgitm_find(kDlgansPosition, block->control)) {
        dlgitm_describe_expression(icon, item->setting);
      }
      return 0;
    case DLG_MSG_REVERT:
      // The field left when the dialog goes would apply its text again.
      if (DlgansData* data = dlgans_data(dialog)) data->reverted = 1;
      return dlgnode_base_handler(message, block, dlgans_items(dialog));
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, dlgans_items(dialog));
      dlgnode_set_title_from_icon(dialog);
      // Runs after the base handler has loaded the expressions, and fills in the current numbers
      // just for the fields without one.
      dlgans_show_numbers(dialog, icon);
      return loaded;
    }
    case DLG_MSG_VALIDATE: {
      const int32_t valid = dlgnode_base_handler(message, block, dlgans_items(dialog));
      // The area is applied on OK, and only once the base handler has accepted the fields.
      if (valid && block->control == DLG_ID_OK) dlgans_apply_fields(dialog, icon);
      return valid;
    }
    case DLG_MSG_NOTIFY:
      if (block->control >= kDlgansFirstField && block->control < kDlgansFirstField + 4 &&
          block->code == DLG_CODE_BLUR) {
        // A failing compile puts the focus back into a field, which blurs
        // the one it left: that blur is not applied again.
        static bool applying = false;
        const DlgansData* data = dlgans_data(dialog);
        if (applying || (data && data->reverted)) return 0;
        applying = true;
        const DialogItem* item = dlgitm_find(dlgans_items(dialog), block->control);
        // Only the field being left is validated, but the apply step then reads all four. The
        // engine is told afterwards, when the new rectangle is in the node, and a failed
        // validation changes neither.
        if (dlgitm_run_item(dialog, dlgans_items(dialog), item, DLG_CODE_VALIDATE)) {
          dlgans_apply_fields(dialog, icon);
          dlgans_notify_engine(icon);
        }
        applying = false;
        return 0;
      }
      return dlgnode_base_handler(message, block, dlgans_items(dialog));
    case DLG_MSG_CLICK_ELSEWHERE:
      return static_cast<WindowId>(block->wparam) == sim_get_window() && sim_get_window() != 0 ? kDlgansAnswerNoActivate
                                                                                                 : kDlgansAnswerRefuse;
    case DLG_MSG_MOUSE_FIRST:
    case DLG_MSG_MOUSE_FIRST + 1:
    case DLG_MSG_MOUSE_FIRST + 2: return dlgans_mouse(message, block);
    default: return dlgnode_base_handler(message, block, dlgans_items(dialog));
  }
}
