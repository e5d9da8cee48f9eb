// The Erase icon's options dialog.
#include "dialogs/dlgerase.h"

#include <string>

#include "core/aprintf.h"
#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/ndlib.h"
#include "core/ndworld.h"
#include "core/nodeattr.h"
#include "desk/winda.h"
#include "dialogs/dlgctl.h"
#include "dialogs/dlglist.h"
#include "dialogs/dlgnode.h"
#include "engine/exobj.h"
#include "engine/exdecis.h"
#include "engine/exerase.h"
#include "engine/exwind.h"
#include "engine/fx.h"
#include "flowline/hooks.h"
#include "flowline/maputil.h"
#include "graphics/fontstk.h"
#include "graphics/sim.h"
#include "graphics/symdim.h"
#include "model/node.h"
#include "model/title.h"
#include "platform/pctl.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/pres.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kDlgeraseTransitionName = 8;
constexpr int32_t kDlgeraseTransitionButton = 9;
constexpr int32_t kDlgeraseTransitionDialog = 157;
constexpr int32_t kDlgeraseEntrySize = 4;
// The erase mode is 1 for everything except the listed objects and 2 for everything; 0, written
// when the Except check is cleared, erases the listed objects.
constexpr int32_t kDlgeraseModeExcept = 1;
constexpr int32_t kDlgeraseModeAll = 2;
constexpr int32_t kDlgeraseAnswerNoActivate = 2;
constexpr int32_t kDlgeraseAnswerRefuse = 1;
constexpr int32_t kDlgeraseKindKeepBehind = 1;
constexpr int32_t kDlgeraseTitleFont = 1;
constexpr int32_t kDlgeraseLinkedFont = 12;
constexpr int32_t kDlgeraseTitleLeft = 29;
constexpr int32_t kDlgeraseSymbolLeft = 4;
constexpr int32_t kDlgeraseSymbolPoint = 14;
constexpr int32_t kDlgeraseNameLimit = 64;
constexpr size_t kDlgeraseTitleLimit = 360;
constexpr int32_t kDlgeraseLineIndent = 30;
// Description strings.
constexpr uint16_t kDlgeraseUnspecified = 1750;
constexpr uint16_t kDlgeraseOne = 1751;
constexpr uint16_t kDlgeraseOneExcept = 1752;
constexpr uint16_t kDlgeraseSeveral = 1753;
constexpr uint16_t kDlgeraseSeveralExcept = 1754;
constexpr uint16_t kDlgeraseWordButton = 1775;
constexpr uint16_t kDlgeraseWordMenu = 1776;
constexpr uint16_t kDlgeraseWordDisplay = 1777;
constexpr uint16_t kDlgeraseWordText = 1778;
constexpr uint16_t kDlgeraseEntryLine = 1780;
constexpr uint16_t kDlgeraseAll = 1781;
// Roles of the list and their symbols.
constexpr int16_t kDlgeraseRoleButton = 1;
constexpr int16_t kDlgeraseRoleText = 2;
constexpr int16_t kDlgeraseRoleMenu = 7;
constexpr int32_t kDlgeraseSymbolButton = 21;
constexpr int32_t kDlgeraseSymbolText = 16;
constexpr int32_t kDlgeraseSymbolMenu = 19;

// Only this check is bound through the table. The list, the Except check and the transition name
// are loaded and stored by this file's own code.
constexpr DialogItem kDlgeraseItems[] = {
    {DLG_ITEM_CHECK, 0, 4, static_cast<int32_t>(NODE_ATTR_PREVENT_CROSS_FADE), 0, 29},
    {DLG_ITEM_END, 0, 0, 0, 0, 0},
};

// Packs an entry into the 32 bits that a list row and the property hold: role in the high half,
// node index in the low half. Role 2 with index 5 gives 0x00020005. The role goes through uint16_t
// so that a negative one does not spread its sign. The icon's world is not kept.
int32_t dlgerase_data_of(const DlgeraseEntry& entry) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(entry.role)) << 16 |
                              ndworld_node_index(entry.icon));
}

// The reverse of dlgerase_data_of: 0x00020005 gives index 5 and role 2. The world is taken from
// the Erase icon, so an entry can only name an icon of that same world.
DlgeraseEntry dlgerase_entry_of(NodeId erase_icon, int32_t data) {
  const auto index = static_cast<uint32_t>(data) & 0xFFFFu;
  return {ndworld_node(static_cast<int32_t>(ndworld_node_world(erase_icon)), index),
          static_cast<int16_t>(static_cast<uint32_t>(data) >> 16)};
}

std::string dlgerase_string(uint16_t id) {
  // A missing string becomes an empty one, since a std::string must not be built from null.
  const char* text = pres_find_string(id);
  return text ? text : "";
}

std::string dlgerase_title(NodeId icon) {
  char title[kDlgeraseTitleLimit + 1] = {};
  // An icon that is not valid gets an empty title; the buffer has one byte more than the limit for
  // the closing zero.
  if (node_is_valid(icon)) title_get_title(icon, title, sizeof title);
  return title;
}

std::string dlgerase_role_word(int16_t role) {
  switch (role) {
    case kDlgeraseRoleButton: return dlgerase_string(kDlgeraseWordButton);
    case kDlgeraseRoleText: return dlgerase_string(kDlgeraseWordText);
    case kDlgeraseRoleMenu: return dlgerase_string(kDlgeraseWordMenu);
    // Any other role is described with the word for a display.
    default: return dlgerase_string(kDlgeraseWordDisplay);
  }
}

int32_t dlgerase_mode(NodeId icon) { return node_get_attr(icon, NODE_ATTR_ERASE_MODE); }

// Property 11 rewritten from the list's entries, in list order.
void dlgerase_store_list(WindowId dialog, NodeId icon) {
  std::string bytes;
  const int32_t count = dlg_list_count(dialog, DLGERASE_LIST);
  // List rows count from 1. The row data alone makes up the property, so the visible titles play
  // no part in what is stored.
  for (int32_t i = 1; i <= count; ++i) {
    const auto data = static_cast<uint32_t>(dlg_list_get_data(dialog, DLGERASE_LIST, i));
    // Low byte first, whatever the machine's byte order: 0x00020005 is stored as 05 00 02 00.
    // dlgerase_read_list and the loop in dlgerase_replay depend on the same order.
    const uint8_t entry[kDlgeraseEntrySize] = {static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8),
                                               static_cast<uint8_t>(data >> 16), static_cast<uint8_t>(data >> 24)};
    bytes.append(reinterpret_cast<const char*>(entry), sizeof entry);
  }
  ndgroup_set_prop(icon, DLGERASE_LIST_PROPERTY, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void dlgerase_fill_list(WindowId dialog, NodeId icon) {
  dlg_list_clear(dialog, DLGERASE_LIST);
  // Entries whose icon is no longer valid are left out by dlgerase_read_list, so they get no row,
  // and the next dlgerase_store_list drops them from the property too.
  for (const DlgeraseEntry& entry : dlgerase_read_list(icon)) {
    dlg_list_add(dialog, DLGERASE_LIST, dlgerase_title(entry.icon).c_str(), dlgerase_data_of(entry));
  }
}

void dlgerase_show_transition_name(WindowId dialog, NodeId icon) {
  char name[kDlgeraseNameLimit + 1] = {};
  fx_get_transition_label(icon, 1, name, sizeof name);
  dlg_set_item_text(dialog, kDlgeraseTransitionName, name);
}

// Every hidden object shows again.
void dlgerase_restore_screen() {
  exobj_show_all();
  exwind_update_screen();
}

void dlgerase_hide(const DlgeraseEntry& entry) {
  if (entry.role == kDlgeraseRoleMenu) return;  // the piece's menu bar is not reachable from here
  exobj_hide_object(entry.icon, entry.role);
}

void dlgerase_replay(NodeId icon) {
  // The entries come from the icon's property and not from the list control, so this also works
  // for dlgerase_preview, which has no dialog. Changes to the list must be stored before a replay
  // can show them.
  const std::vector<DlgeraseEntry> entries = dlgerase_read_list(icon);
  if (dlgerase_mode(icon) == kDlgeraseModeExcept) {
    // In Except mode the effect is only demonstrated: everything is shown, all but the entries is
    // erased, and then everything is shown again, so that further objects can be picked.
    dlgerase_restore_screen();
    std::string bytes;
    for (const DlgeraseEntry& entry : entries) {
      // Rebuilds the property's byte form from the valid entries only. The engine is given the
      // number of entries, not of bytes.
      const auto data = static_cast<uint32_t>(dlgerase_data_of(entry));
      for (int i = 0; i < kDlgeraseEntrySize; ++i) bytes.push_back(static_cast<char>(data >> (8 * i)));
    }
    exdecis_erase_all_except(icon, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int32_t>(entries.size()), 0);
    exwind_update_screen();
    dlgerase_restore_screen();
    return;
  }
  // The entries are shown and the screen updated first; without that, objects hidden by an earlier
  // pick or replay would give no visible change. They stay hidden afterwards, as a picture of the
  // result.
  for (const DlgeraseEntry& entry : entries) exobj_show(entry.icon, entry.role);
  exwind_update_screen();
  for (const DlgeraseEntry& entry : entries) dlgerase_hide(entry);
  exwind_update_screen();
}

// The object of (icon, role) picked in the presentation window.
void dlgerase_pick(WindowId dialog, NodeId erase_icon, const DlgeraseEntry& picked) {
  // The packed data holds no world, so an icon of another world would be read back as a different
  // node.
  if (ndworld_node_world(picked.icon) != ndworld_node_world(erase_icon)) return;
  // The picked object disappears at once, even when it is already in the list, for instance after
  // it was shown again. In Except mode it stays, because there it is one of those to keep.
  if (dlgerase_mode(erase_icon) != kDlgeraseModeExcept) {
    dlgerase_hide(picked);
    exwind_update_screen();
  }
  const int32_t data = dlgerase_data_of(picked);
  const int32_t count = dlg_list_count(dialog, DLGERASE_LIST);
  for (int32_t i = 1; i <= count; ++i) {
    // The same icon and role are listed once. One icon picked under two roles has different data
    // and gets two rows.
    if (dlg_list_get_data(dialog, DLGERASE_LIST, i) == data) return;
  }
  dlg_list_add(dialog, DLGERASE_LIST, dlgerase_title(picked.icon).c_str(), data);
  dlgerase_store_list(dialog, erase_icon);
}

void dlgerase_remove_selected(WindowId dialog, NodeId icon) {
  const bool except = dlgerase_mode(icon) == kDlgeraseModeExcept;
  dlg_list_set_redraw(dialog, DLGERASE_LIST, 0);
  // Goes from the last row to the first because deleting a row moves up those after it. With rows
  // 2 and 3 selected, row 3 goes first and row 2 keeps its number; counting upwards, old row 3
  // would become row 2 and be skipped.
  for (int32_t i = dlg_list_count(dialog, DLGERASE_LIST); i >= 1; --i) {
    if (!dlg_list_is_selected(dialog, DLGERASE_LIST, i)) continue;
    // The data has to be read before the row is deleted, as it is needed to show the object again.
    const DlgeraseEntry entry = dlgerase_entry_of(icon, dlg_list_get_data(dialog, DLGERASE_LIST, i));
    dlg_list_delete(dialog, DLGERASE_LIST, i);
    // The object is no longer to be erased, so it comes back on the screen. Menus are left out, as
    // dlgerase_hide does not hide them either.
    if (!except && entry.role != kDlgeraseRoleMenu) exobj_show(entry.icon, entry.role);
  }
  dlg_list_set_redraw(dialog, DLGERASE_LIST, 1);
  if (!except) exwind_update_screen();
  dlgerase_store_list(dialog, icon);
  // The selected rows are gone, so there is nothing left to remove until the selection changes.
  dlg_enable_item(dialog, DLGERASE_REMOVE, 0);
}

void dlgerase_select_all(WindowId dialog) {
  const int32_t count = dlg_list_count(dialog, DLGERASE_LIST);
  // Selecting by code is followed by setting the Remove button directly, which stays disabled for
  // an empty list.
  for (int32_t i = 1; i <= count; ++i) dlg_list_set_selected(dialog, DLGERASE_LIST, i, 1);
  dlg_enable_item(dialog, DLGERASE_REMOVE, count > 0 ? 1 : 0);
}

void dlgerase_draw(NodeId erase_icon, const DialogDrawItem& item) {
  // Rows count from 1; a lower number means there is no row to draw.
  if (item.item <= 0) return;
  const GdiId dc = item.dc;
  if (item.selected) {
    pdc_set_bk_color(dc, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT));
    pdc_set_text_color(dc, ppal_get_sys_color(PCTL_COLOR_HIGHLIGHT_TEXT));
  }
  // Read after the highlight colours are set, so one fill serves selected and plain rows alike.
  const ColorRef back = pdc_get_bk_color(dc);
  pctl_fill(dc, item.rect, back);
  const DlgeraseEntry entry = dlgerase_entry_of(erase_icon, item.data);
  // Role and icon-type glyphs are numbered from the first symbol.
  int32_t glyph = maputil_get_icon_glyph(entry.icon);
  if (entry.role == kDlgeraseRoleButton) glyph = kDlgeraseSymbolButton;
  if (entry.role == kDlgeraseRoleText) glyph = kDlgeraseSymbolText;
  if (entry.role == kDlgeraseRoleMenu) glyph = kDlgeraseSymbolMenu;
  const int32_t symbol = SYMDIM_FIRST + glyph;
  const int32_t spacing = fontstk_line_spacing(kDlgeraseTitleFont);
  const int32_t height = dlgerase_item_height(spacing);
  // The symbol's point is its hot spot: its top lies centred in the line.
  int32_t hot_x = 0, hot_y = 0;
  symdim_hot_spot(symbol, &hot_x, &hot_y);
  symdim_draw_symbol(dc, symbol, item.rect.left + kDlgeraseSymbolLeft + kDlgeraseSymbolPoint,
                     item.rect.top + (height - symdim_height(symbol)) / 2 + hot_y);
  const std::string title = dlgerase_title(entry.icon);
  // An icon with a library link has its title drawn in a different font.
  const int32_t font = ndlib_get_link(entry.icon) ? kDlgeraseLinkedFont : kDlgeraseTitleFont;
  // The list's device context aligns text by its top.
  fontstk_text_out(dc, font, item.rect.left + kDlgeraseTitleLeft, item.rect.top + (height - spacing) / 2,
                   title.c_str(), static_cast<int32_t>(title.size()));
}

void dlgerase_print_heading(int16_t dialog_id, NodeId icon) {
  char line[1024] = {};
  // The list does not matter when everything is erased, so this line is the whole heading.
  if (dlgerase_mode(icon) == kDlgeraseModeAll) {
    upper_hooks.prnta_print_bold_line(dlgerase_string(kDlgeraseAll).c_str(), 0);
    return;
  }
  uint16_t length = 0;
  // No list property at all is a different case from a list without usable entries. The string
  // number comes from the dialog's: dialog 103 gives 103 * 50 - 3400 = 1750, the value of
  // kDlgeraseUnspecified.
  if (!ndgroup_find_prop(icon, DLGERASE_LIST_PROPERTY, &length)) {
    const char* heading = pres_find_string(static_cast<uint16_t>(dialog_id * 50 - 3400));
    upper_hooks.prnta_print_bold_line(heading ? heading : "", 0);
    return;
  }
  const std::vector<DlgeraseEntry> entries = dlgerase_read_list(icon);
  const bool except = dlgerase_mode(icon) == kDlgeraseModeExcept;
  // A single entry fits into the heading itself, as role word and title. Several get a heading
  // line and then one indented line each.
  if (entries.size() == 1) {
    const std::string format = dlgerase_string(except ? kDlgeraseOneExcept : kDlgeraseOne);
    aprintf_format(line, sizeof line, format.c_str(), dlgerase_role_word(entries[0].role).c_str(),
                   dlgerase_title(entries[0].icon).c_str());
    upper_hooks.prnta_print_bold_line(line, 0);
    return;
  }
  // The property exists, but none of its icons is valid any more; nothing is printed.
  if (entries.empty()) return;
  upper_hooks.prnta_print_bold_line(dlgerase_string(except ? kDlgeraseSeveralExcept : kDlgeraseSeveral).c_str(), 0);
  const std::string format = dlgerase_string(kDlgeraseEntryLine);
  for (const DlgeraseEntry& entry : entries) {
    aprintf_format(line, sizeof line, format.c_str(), dlgerase_role_word(entry.role).c_str(),
                   dlgerase_title(entry.icon).c_str());
    upper_hooks.prnta_print_line(line, kDlgeraseLineIndent);
  }
}

int32_t dlgerase_notify(DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (block->control) {
    case DLG_ID_OK: {
      // Read before the base handler runs, since that call may end the dialog.
      const std::vector<DlgeraseEntry> entries = dlgerase_read_list(icon);
      const int32_t answer = dlgnode_base_handler(DLG_MSG_NOTIFY, block, kDlgeraseItems);
      // The window being gone is the sign that OK was accepted; a dialog that stays open erases
      // nothing yet.
      if (!pwin_is_window(dialog)) {
        for (const DlgeraseEntry& entry : entries) exobj_erase_object(entry.icon, entry.role);
      }
      return answer;
    }
    case DLG_ID_CANCEL:
      // Picking and replaying hide objects on the real screen, so they have to be brought back
      // before the dialog goes.
      dlgerase_restore_screen();
      return dlgnode_base_handler(DLG_MSG_NOTIFY, block, kDlgeraseItems);
    case DLGERASE_REPLAY: dlgerase_replay(icon); return 0;
    case DLGERASE_REMOVE: dlgerase_remove_selected(dialog, icon); return 0;
    case DLGERASE_EXCEPT: {
      const int32_t checked = dlg_get_check(dialog, DLGERASE_EXCEPT);
      // The new mode must be on the icon before the replay, which reads it from there. Clearing
      // the check writes 0, also where the mode was 2.
      node_set_attr(icon, NODE_ATTR_ERASE_MODE, static_cast<int16_t>(checked ? kDlgeraseModeExcept : 0));
      // Objects hidden under the former mode are shown first, so the replay starts from a full
      // screen.
      dlgerase_restore_screen();
      dlgerase_replay(icon);
      return 0;
    }
    case DLGERASE_LIST:
      // dlgerase_draw centres its contents with the same height function, so the two must stay in
      // step.
      if (block->code == DLG_CODE_MEASURE) return dlgerase_item_height(fontstk_line_spacing(kDlgeraseTitleFont));
      if (block->code == DLG_CODE_DRAW) {
        dlgerase_draw(icon, *static_cast<const DialogDrawItem*>(block->pointer));
        return 0;
      }
      if (block->code == DLG_CODE_CHANGED) {
        dlg_enable_item(dialog, DLGERASE_REMOVE, dlg_list_selection_count(dialog, DLGERASE_LIST) > 0 ? 1 : 0);
      }
      return 0;
    case kDlgeraseTransitionButton:
      // The transition dialog works on the same icon. The name shown here is brought up to date
      // when this dialog is activated again.
      wind_a_open(kDlgeraseTransitionDialog, static_cast<int32_t>(icon), nullptr);
      return 0;
    default: return dlgnode_base_handler(DLG_MSG_NOTIFY, block, kDlgeraseItems);
  }
}

}  // namespace

// Gives other code the replay without a dialog. In the modes other than Except, the listed objects
// are hidden when it returns.
void dlgerase_preview(NodeId icon) { dlgerase_replay(icon); }

// Entries come back in stored order, less those whose icon is not valid. A missing property and
// one with no usable entry both give an empty vector.
std::vector<DlgeraseEntry> dlgerase_read_list(NodeId icon) {
  std::vector<DlgeraseEntry> entries;
  uint16_t length = 0;
  const uint8_t* bytes = ndgroup_find_prop(icon, DLGERASE_LIST_PROPERTY, &length);
  if (!bytes) return entries;
  // Whole entries only: a trailing part of one is not an entry.
  for (uint16_t at = 0; at + kDlgeraseEntrySize <= length; at = static_cast<uint16_t>(at + kDlgeraseEntrySize)) {
    // Puts the bytes together low byte first, as dlgerase_store_list wrote them: 05 00 02 00
    // becomes 0x00020005, role 2 and index 5.
    const int32_t data = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24;
    const DlgeraseEntry entry = dlgerase_entry_of(icon, data);
    if (node_is_valid(entry.icon)) entries.push_back(entry);
  }
  return entries;
}

int32_t dlgerase_item_height(int32_t line_spacing) {
  constexpr int32_t kSmallest = 23;
  constexpr int32_t kSpacingBelow = 22;
  // Small fonts get a fixed 23, others the spacing plus 2: a spacing of 21 gives 23, 22 gives 24
  // and 30 gives 32. The height thus does not shrink as the spacing grows.
  return line_spacing < kSpacingBelow ? kSmallest : line_spacing + 2;
}

int32_t dlgerase_handler(int32_t message, DialogMessage* block) {
  const WindowId dialog = block->dialog;
  const auto icon = static_cast<NodeId>(block->context);
  switch (message) {
    case DLG_MSG_KIND: return kDlgeraseKindKeepBehind;
    case DLG_MSG_SHOWN:
      dlgnode_set_title_from_icon(dialog);
      return dlgnode_base_handler(message, block, kDlgeraseItems);
    case DLG_MSG_LOADED: {
      const int32_t loaded = dlgnode_base_handler(message, block, kDlgeraseItems);
      // The controls below are filled only after the base handler has loaded the dialog.
      if (!loaded) return 0;
      dlgerase_fill_list(dialog, icon);
      // A freshly filled list has no selection, so there is nothing to remove yet.
      dlg_enable_item(dialog, DLGERASE_REMOVE, 0);
      dlg_set_check(dialog, DLGERASE_EXCEPT, dlgerase_mode(icon) == kDlgeraseModeExcept ? 1 : 0);
      dlgerase_show_transition_name(dialog, icon);
      return loaded;
    }
    case DLG_MSG_ACTIVATED:
      // Runs when the dialog becomes active, for example on returning from the transition dialog,
      // where the name may have changed.
      if (block->value) dlgerase_show_transition_name(dialog, icon);
      return dlgnode_base_handler(message, block, kDlgeraseItems);
    case DLG_MSG_CLICK_ELSEWHERE:
      // Clicks in the presentation window are let through without activating it, so objects can be
      // picked while the dialog stays in front; clicks elsewhere are refused. The test for 0 keeps
      // a missing presentation window from matching a click that names no window.
      return static_cast<WindowId>(block->wparam) == sim_get_window() && sim_get_window() != 0
                 ? kDlgeraseAnswerNoActivate
                 : kDlgeraseAnswerRefuse;
    case DLG_MSG_MOUSE_FIRST + 1: {
      ExObjectIdentity found{};
      exobj_hit_test(Point{block->x, block->y}, &found);
      // The identity starts out zeroed, so a click that hits no object leaves the icon 0 and is
      // reported as not handled.
      if (!found.icon) return 0;
      dlgerase_pick(dialog, icon, DlgeraseEntry{found.icon, found.role});
      return 1;
    }
    case DLG_MSG_DESCRIBE_HEADING: dlgerase_print_heading(block->dialog_id, icon); return 0;
    case DLG_MSG_EDIT_QUERY: {
      auto answer = static_cast<uint32_t>(dlgnode_base_handler(message, block, kDlgeraseItems));
      // Select All and Clear are added to the base handler's answer, which keeps the commands it
      // offers. Clear needs a selection because it does the same as the Remove button.
      if (dlg_list_count(dialog, DLGERASE_LIST) > 0) answer |= DLG_EDIT_SELECT_ALL;
      if (dlg_list_selection_count(dialog, DLGERASE_LIST) > 0) answer |= DLG_EDIT_CLEAR;
      return static_cast<int32_t>(answer);
    }
    case DLG_MSG_SELECT_ALL: dlgerase_select_all(dialog); return 0;
    case DLG_MSG_CLEAR: dlgerase_remove_selected(dialog, icon); return 0;
    case DLG_MSG_NOTIFY: return dlgerase_notify(block);
    default: return dlgnode_base_handler(message, block, kDlgeraseItems);
  }
}
