// The Interaction icon's options dialog.
#include "dialogs/dlgintr.h"

#include <string>

#include "core/aprintf.h"
#include "core/ndgroup.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "core/nodeprop.h"
#include "desk/winda.h"
#include "dialogs/dlgans.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlgitm.h"
#include "dialogs/dlgnode.h"
#include "engine/exanswer.h"
#include "engine/exobj.h"
#include "engine/fx.h"
#include "flowline/hooks.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

// Runs the options dialog of an interaction on top of dlgnode_base_handler, which works from the
// item table, and adds what the table cannot express. The entry area is stored as four edges in
// one property, while its fields show left, top, width and height; a field holds either a plain
// number, which belongs in that area, or an expression kept in a property of its own. Loading
// shows the numbers, Enter and OK move them into the area, and closing removes leftovers. The code
// also keeps the continue button in step with the pause options and switches the dialog from its
// small to its expanded form.
constexpr int32_t kDlgintrTransitionButton = 8;
constexpr int32_t kDlgintrTransitionName = 9;
constexpr int32_t kDlgintrTransitionDialog = 157;
constexpr int32_t kDlgintrCharacterLimit = 12;
constexpr int32_t kDlgintrKindKeepBehind = 1;
constexpr int32_t kDlgintrAnswerNoActivate = 2;
constexpr int32_t kDlgintrAnswerRefuse = 1;
// Four neighbouring bits, 0x40 + 0x80 + 0x100 + 0x200, added to the answer of DLG_MSG_EDIT_QUERY
// while the dialog is expanded.
constexpr uint32_t kDlgintrTextMenus = 0x3C0;  // font, size, style and colour
constexpr int32_t kDlgintrNameLimit = 64;
constexpr int32_t kDlgintrFieldCount = 4;
// Four edges of two bytes each; a shorter property is read as no area.
constexpr int32_t kDlgintrAreaBytes = 8;
constexpr int32_t kDlgintrFieldDescription = 31;  // left ... height: 31 to 34
constexpr int32_t kDlgintrDescribeIndent = 15;

// Each row ties a control (third value) to the attribute or property it edits (fourth value); the
// last value numbers its description. The four area fields need consecutive properties and
// descriptions, because other code computes both from the field index. The DLG_ITEM_END row closes
// the table.
constexpr DialogItem kDlgintrItems[] = {
    {DLG_ITEM_CHECK, 0, 16, static_cast<int32_t>(NODE_ATTR_SHOW_ENTRY_MARKER), 0, 1},
    {DLG_ITEM_CHECK, 0, 15, static_cast<int32_t>(NODE_ATTR_IGNORE_EMPTY_ENTRY), 0, 2},
    {DLG_ITEM_CHECK, 0, 13, static_cast<int32_t>(NODE_ATTR_AUTO_ENTRY), 0, 3},
    {DLG_ITEM_EXPRESSION, 0, 12, NODE_PROP_INTERACTION_CHARACTER_LIMIT, 0, 4},
    {DLG_ITEM_CHECK, 0, 3, static_cast<int32_t>(NODE_ATTR_PAUSE), 0, 5},
    {DLG_ITEM_CHECK, 0, 4, static_cast<int32_t>(NODE_ATTR_SHOW_WAIT_BUTTON), 0, 35},
    {DLG_ITEM_CHECK, 0, 17, static_cast<int32_t>(NODE_ATTR_ERASE_ENTRY_ON_EXIT), 0, 6},
    {DLG_ITEM_LIST, 0, 6, static_cast<int32_t>(NODE_ATTR_ERASE), 0, 7},
    {DLG_ITEM_TEXT, 0, 14, NODE_PROP_INTERACTION_ACTION_KEYS, 0, 36},
    {DLG_ITEM_EXPRESSION, 0, 18, NODE_PROP_INTERACTION_AREA_LEFT, 0, 31},
    {DLG_ITEM_EXPRESSION, 0, 19, NODE_PROP_INTERACTION_AREA_LEFT + 1, 0, 32},
    {DLG_ITEM_EXPRESSION, 0, 20, NODE_PROP_INTERACTION_AREA_LEFT + 2, 0, 33},
    {DLG_ITEM_EXPRESSION, 0, 21, NODE_PROP_INTERACTION_AREA_LEFT + 3, 0, 34},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// A single flag for the whole program, not one per dialog; loading and closing both reset it.
bool g_dlgintr_expanded = false;

// The entry area (left, top, right, bottom); all 0 when none is stored.
struct DlgintrArea {
  int32_t edge[4];
};

DlgintrArea dlgintr_read_area(NodeId icon) {
  DlgintrArea area{};
  uint16_t length = 0;
  const uint8_t* bytes = ndgroup_find_prop(icon, DLGINTR_AREA_PROPERTY, &length);
  if (!bytes || length < kDlgintrAreaBytes) return area;
  // Low byte first. The cast to 16 bits restores the sign, so the bytes FE FF give -2 and not
  // 65534.
  for (int i = 0; i < 4; ++i) area.edge[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return area;
}

void dlgintr_write_area(NodeId icon, const DlgintrArea& area) {
  uint8_t bytes[kDlgintrAreaBytes];
  for (int i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(area.edge[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(area.edge[i] >> 8);
  }
  ndgroup_set_prop(icon, DLGINTR_AREA_PROPERTY, bytes, sizeof bytes);
}

// Fields 0 to 3 are left, top, width and height. An area of 10, 20, 110, 70 therefore shows 10,
// 20, 100, 50.
int32_t dlgintr_area_number(const DlgintrArea& area, int32_t field) {
  switch (field) {
    case 0: return area.edge[0];
    case 1: return area.edge[1];
    case 2: return area.edge[2] - area.edge[0];
    default: return area.edge[3] - area.edge[1];
  }
}

// The mere presence of the property counts, even with length 0. For an area field it means that
// the field has a stored text of its own instead of the area's number.
bool dlgintr_has_prop(NodeId icon, uint16_t tag) {
  uint16_t length = 0;
  return ndgroup_find_prop(icon, tag, &length) != nullptr;
}

uint16_t dlgintr_field_property(int32_t field) {
  return static_cast<uint16_t>(NODE_PROP_INTERACTION_AREA_LEFT + field);
}

// Blanks, an optional minus sign, then digits only (up to the 16 bits the
// area keeps).
bool dlgintr_plain_integer(const std::string& text, int32_t* value) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return false;
  const bool negative = text[i] == '-';
  if (negative) ++i;
  if (i >= text.size()) return false;
  int32_t number = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    number = number * 10 + (text[i] - '0');
    // Limiting after each digit keeps the next multiplication from overflowing, however long the
    // text is: "99999" reaches 99999 at its fifth digit and becomes 32767, and "-99999" gives
    // -32767.
    if (number > INT16_MAX) number = INT16_MAX;
  }
  *value = negative ? -number : number;
  return true;
}

std::string dlgintr_field_text(WindowId dialog, int32_t field) {
  char text[600] = {};
  dlg_get_item_text(dialog, DLGINTR_FIRST_FIELD + field, text, sizeof text);
  return text;
}

// Writes the area's numbers into the fields that have no property of their own. With only_plain,
// text that is neither empty nor a plain number also stays, so an expression being typed is not
// overwritten.
void dlgintr_show_numbers(WindowId dialog, NodeId icon, bool only_plain) {
  const DlgintrArea area = dlgintr_read_area(icon);
  for (int32_t i = 0; i < kDlgintrFieldCount; ++i) {
    if (dlgintr_has_prop(icon, dlgintr_field_property(i))) continue;
    int32_t ignored = 0;
    const std::string text = dlgintr_field_text(dialog, i);
    if (only_plain && !text.empty() && !dlgintr_plain_integer(text, &ignored)) continue;
    dlg_set_item_int(dialog, DLGINTR_FIRST_FIELD + i, dlgintr_area_number(area, i));
  }
}

// The plain integers of the four fields go into the stored area: left and
// top move it keeping its size, width and height move the right or bottom
// edge. A plain 0 is a position like any other, but not a size.
void dlgintr_apply_fields(WindowId dialog, NodeId icon) {
  DlgintrArea area = dlgintr_read_area(icon);
  bool changed = false;
  for (int32_t i = 0; i < kDlgintrFieldCount; ++i) {
    int32_t value = 0;
    // An expression or an empty field leaves its edge and its property as they are.
    if (!dlgintr_plain_integer(dlgintr_field_text(dialog, i), &value)) continue;
    if (i >= 2 && value == 0) continue;
    // The size is measured anew for each field because earlier ones have changed the edges. With
    // the area 10, 20, 110, 70 and the fields 30, 20, 50, 50, left moves right to 130, and width
    // then sets it to 30 + 50 = 80.
    const int32_t width = area.edge[2] - area.edge[0];
    const int32_t height = area.edge[3] - area.edge[1];
    switch (i) {
      case 0: area.edge[0] = value; area.edge[2] = value + width; break;
      case 1: area.edge[1] = value; area.edge[3] = value + height; break;
      case 2: area.edge[2] = area.edge[0] + value; break;
      default: area.edge[3] = area.edge[1] + value; break;
    }
    // The number now lives in the area; a property left behind would make the field count as an
    // expression again.
    ndgroup_delete_prop(icon, dlgintr_field_property(i));
    changed = true;
  }
  if (changed) dlgintr_write_area(icon, area);
}

// True for node 2 of the icon's world and for everything inside it. dlgintr_show_button then
// neither draws nor erases anything.
bool dlgintr_in_library(NodeId icon) {
  const NodeId top = ndworld_node(static_cast<int32_t>(ndworld_node_world(icon)), 2);
  return icon == top || node_is_within(icon, top);
}

// The continue button shows while the interaction pauses with a button.
void dlgintr_show_button(NodeId icon) {
  if (dlgintr_in_library(icon)) return;
  if (node_get_attr(icon, NODE_ATTR_PAUSE) && node_get_attr(icon, NODE_ATTR_SHOW_WAIT_BUTTON)) {
    exanswer_show_button(icon, EXOBJ_ROLE_CONTINUE, 1);
  } else {
    exobj_erase_object(icon, EXOBJ_ROLE_CONTINUE);
  }
}

// Without a pause the button option is cleared in the icon as well as in the box, so it cannot
// stay set behind a disabled control. This happens before dlgintr_show_button, which reads both
// attributes.
void dlgintr_pause_state(WindowId dialog, NodeId icon) {
  const bool pause = node_get_attr(icon, NODE_ATTR_PAUSE) != 0;
  if (!pause && node_get_attr(icon, NODE_ATTR_SHOW_WAIT_BUTTON)) {
    node_set_attr(icon, NODE_ATTR_SHOW_WAIT_BUTTON, 0);
    dlg_set_check(dialog, DLGINTR_SHOW_BUTTON, 0);
  }
  dlg_enable_item(dialog, DLGINTR_SHOW_BUTTON, pause ? 1 : 0);
  dlgintr_show_button(icon);
}

// Default or empty values are not kept.
void dlgintr_clean_up(WindowId dialog, NodeId icon) {
  const DlgintrArea area = dlgintr_read_area(icon);
  // Four zero edges read back the same as a missing property, so nothing is lost by deleting it.
  // dlgintr_apply_fields can write such an area when left and top are 0 and no size was given.
  if (area.edge[0] == 0 && area.edge[1] == 0 && area.edge[2] == 0 && area.edge[3] == 0) {
    ndgroup_delete_prop(icon, DLGINTR_AREA_PROPERTY);
  }
  uint16_t length = 0;
  const uint8_t* keys = ndgroup_find_prop(icon, NODE_PROP_INTERACTION_ACTION_KEYS, &length);
  // A first byte of 0 is an empty text, whatever length was stored.
  if (keys && (length == 0 || keys[0] == 0)) ndgroup_delete_prop(icon, NODE_PROP_INTERACTION_ACTION_KEYS);
  for (int32_t i = 0; i < kDlgintrFieldCount; ++i) {
    int32_t ignored = 0;
    // A plain number belongs to the area, so its separate property goes. With no dialog there are
    // no fields to read, and just the area and the keys are cleaned.
    if (dialog && dlgintr_plain_integer(dlgintr_field_text(dialog, i), &ignored)) {
      ndgroup_delete_prop(icon, dlgintr_field_property(i));
    }
  }
}

void dlgintr_show_transition_name(WindowId dialog, NodeId icon) {
  char name[kDlgintrNameLimit + 1] = {};
  fx_get_transition_label(icon, 1, name, sizeof name);
  dlg_set_item_text(dialog, kDlgintrTransitionName, name);
}

void dlgintr_expand(WindowId dialog, NodeId icon) {
  dlg_enable_item(dialog, DLGINTR_TEXT_ENTRY_OPTIONS, 0);
  // Must come before dlgintr_show_numbers: it removes the properties of plain numbers, and a field
  // that still has one would be passed over there.
  dlgintr_clean_up(dialog, icon);
  dlgintr_show_button(icon);
  dlgintr_show_numbers(dialog, icon, true);
  dlg_expand(dialog, 1, DLGINTR_MARKER);
  g_dlgintr_expanded = true;
  dlg_focus_item(dialog, DLG_ID_OK);
}

int32_t dlgintr_describe_item(DialogMessage* block) {
  const auto icon = static_cast<NodeId>(block->context);
  const int32_t control = block->control;
  // An option without effect in the current settings is left out: the button without a pause, the
  // character limit without automatic entry.
  if (control == DLGINTR_SHOW_BUTTON && !node_get_attr(icon, NODE_ATTR_PAUSE)) return 0;
  if (control == kDlgintrCharacterLimit && !node_get_attr(icon, NODE_ATTR_AUTO_ENTRY)) return 0;
  const int32_t field = control - DLGINTR_FIRST_FIELD;
  // A field without its own property has nothing for the item table to describe, so the number is
  // taken from the area and printed here.
  if (field >= 0 && field < kDlgintrFieldCount && !dlgintr_has_prop(icon, dlgintr_field_property(field))) {
    // The number depends on the dialog and the field. For a dialog numbered 100, the height (field
    // 3) would give 5000 - 3400 + 31 + 3 = 1634.
    const int32_t id = block->dialog_id * 50 - 3400 + kDlgintrFieldDescription + field;
    const char* format = pres_find_string(static_cast<uint16_t>(id));
    char line[256] = {};
    aprintf_format(line, sizeof line, format ? format : "",
                   std::to_string(dlgintr_area_number(dlgintr_read_area(icon), field)).c_str());
    upper_hooks.prnta_print_line(line, kDlgintrDescribeIndent);
    return 0;
  }
  return dlgnode_base_handler(DLG_MSG_DESCRIBE_ITEM, block, kDlgintrItems);
}

int32_t dlgintr_notify(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  const int32_t control = block->control;
  switch (control) {
    case kDlgintrTransitionButton:
      wind_a_open(kDlgintrTransitionDialog, static_cast<int32_t>(icon), nullptr);
      return 0;
    case DLGINTR_TEXT_ENTRY_OPTIONS: dlgintr_expand(dialog, icon); return 0;
    case DLG_ID_SEDIT_ENTER: {
      // Enter in a position field stores every item and moves the area at once.
      DialogMessage check = *block;
      if (!dlgnode_base_handler(DLG_MSG_VALIDATE, &check, kDlgintrItems)) return 0;
      // Comes after the items are stored, because it then takes the plain numbers out of their
      // properties and into the area. If validation refuses, the area is not moved.
      dlgintr_apply_fields(dialog, icon);
      dlgintr_show_numbers(dialog, icon, true);
      return 0;
    }
    case DLG_ID_OK:
    case DLGINTR_PLAIN_OK: {
      // The fields are read before the base handler gets OK, as the dialog may be gone afterwards.
      // Properties it stores for plain numbers are removed by dlgintr_clean_up during closing.
      dlgintr_apply_fields(dialog, icon);
      DialogMessage ok = *block;
      // Both buttons reach the base handler as DLG_ID_OK; a copy is changed so that the caller's
      // block keeps its control.
      ok.control = DLG_ID_OK;
      const int32_t answer = dlgnode_base_handler(DLG_MSG_NOTIFY, &ok, kDlgintrItems);
      // A window that no longer exists means OK was accepted. DLG_ID_OK then goes on to
      // dlgans_edit_icon, while DLGINTR_PLAIN_OK just closes; a refused OK leaves the dialog open
      // and opens nothing.
      if (control == DLG_ID_OK && !pwin_is_window(dialog)) dlgans_edit_icon(icon);
      return answer;
    }
    default: break;
  }
  // The base handler stores the new check state first; the two functions below read it back from
  // the icon.
  const int32_t answer = dlgnode_base_handler(DLG_MSG_NOTIFY, block, kDlgintrItems);
  if (control == DLGINTR_PAUSE) dlgintr_pause_state(dialog, icon);
  if (control == DLGINTR_SHOW_BUTTON) dlgintr_show_button(icon);
  return answer;
}

}  // namespace

int32_t dlgintr_is_expanded() { return g_dlgintr_expanded ? 1 : 0; }

int32_t dlgintr_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_KIND: return kDlgintrKindKeepBehind;
    case DLG_MSG_SHOWN:
      dlgnode_set_title_from_icon(dialog);
      return dlgnode_base_handler(message, block, kDlgintrItems);
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, kDlgintrItems);
      if (!loaded) return 0;
      // At loading, the fields without their own property are overwritten whatever they contain,
      // as nothing has been typed yet.
      dlgintr_show_numbers(dialog, icon, false);
      dlg_expand(dialog, 0, DLGINTR_MARKER);
      g_dlgintr_expanded = false;
      dlgintr_pause_state(dialog, icon);
      dlgintr_show_transition_name(dialog, icon);
      return loaded;
    }
    case DLG_MSG_ACTIVATED:
      // Shows a transition chosen in the dialog opened from here once this one becomes active
      // again.
      if (block->value) dlgintr_show_transition_name(dialog, icon);
      return dlgnode_base_handler(message, block, kDlgintrItems);
    case DLG_MSG_CLICK_ELSEWHERE:
      // A click in the presentation window gets its own answer; others are refused. The test
      // against 0 keeps a click without a window from matching when there is no presentation
      // window.
      return static_cast<WindowId>(block->wparam) == sim_get_window() && sim_get_window() != 0
                 ? kDlgintrAnswerNoActivate
                 : kDlgintrAnswerRefuse;
    case DLG_MSG_DESCRIBE_ITEM: return dlgintr_describe_item(block);
    case DLG_MSG_EDIT_QUERY: {
      auto answer = static_cast<uint32_t>(dlgnode_base_handler(message, block, kDlgintrItems));
      if (g_dlgintr_expanded) answer |= kDlgintrTextMenus;
      return static_cast<int32_t>(answer);
    }
    case DLG_MSG_CLOSING:
      // Settles the continue button by the icon's final attributes, after OK as well as after
      // Cancel.
      dlgintr_show_button(icon);
      // Cancel has put the icon back already: nothing of it is cleaned.
      if (block->control != DLG_ID_CANCEL) dlgintr_clean_up(dialog, icon);
      g_dlgintr_expanded = false;
      // The base handler comes last, since the cleaning above still reads the text of the fields.
      return dlgnode_base_handler(message, block, kDlgintrItems);
    case DLG_MSG_NOTIFY: return dlgintr_notify(block);
    default: return dlgnode_base_handler(message, block, kDlgintrItems);
  }
}
