// Engine module 13, the run-time menus; see exmenu.h.
#include "engine/exmenu.h"

#include <iterator>

#include "script/ev_sfunc.h"
#include "script/sfarg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "core/set.h"
#include "engine/ex.h"
#include "engine/exanswer.h"
#include "engine/exhotkey.h"
#include "engine/exkernel.h"
#include "engine/exques.h"
#include "engine/exrec.h"
#include "engine/extrace.h"
#include "engine/extrig.h"
#include "engine/key.h"
#include "script/matchtx.h"
#include "graphics/sim.h"
#include "model/node.h"
#include "platform/pcp1252.h"
#include "platform/pinvariant.h"
#include "platform/pmem.h"

namespace {

// The shell's defaults: as if there were none.
void exmenu_no_about() {}
void exmenu_no_tool_bar(int32_t) {}
int32_t exmenu_no() { return 0; }
void exmenu_no_caption(int32_t) {}
// Each entry has a function, so callers can use the shell without testing for null, even before
// one is installed.
constexpr ExmenuShell kExmenuNoShell = {
    .show_about = exmenu_no_about,
    .allow_tool_bar = exmenu_no_tool_bar,
    .presentation_hides_menu = exmenu_no,
    .is_main_caption_hidden = exmenu_no,
    .set_main_caption_hidden = exmenu_no_caption,
    .is_blocking_dialog_open = exmenu_no,
};
ExmenuShell g_exmenu_shell = kExmenuNoShell;

constexpr int32_t kExmenuWorld = 1;
// Titles are read up to 410 bytes, then cut to an item's 60.
constexpr int32_t kExmenuTitleBytes = 410;
// A bound on the walk over an interaction's children.
constexpr int32_t kExmenuMaxChildren = 0xFFFF;
// Where a title notice keeps its icon, and where an icons-deleted notice
// keeps the set of deleted icons.
constexpr size_t kExmenuNoticeIcon = 0;
constexpr size_t kExmenuNoticeDeletedSet = 12;
// Bytes of the module's saved state.
constexpr size_t kExmenuStateRecord = 0;
constexpr size_t kExmenuStateMenuBar = 2;
constexpr size_t kExmenuStateTaskBar = 6;
// The Quit item's accelerator: Ctrl and the first letter of "Quit".
constexpr const char* kExmenuFileTitle = "File";
constexpr const char* kExmenuQuitTitle = "Quit";
// The id bit that the menus never use: an id with it is not a command.
constexpr uint32_t kExmenuNotCommand = 0x8000;

// What belongs to one run. A record number below 2 means that no record was obtained; live becomes
// true only once init or restore has its record, and saving the menu list and acting on icon
// notices depend on it.
struct ExmenuState {
  int16_t record = 0;
  uint32_t menu_bar = 0;
  uint32_t task_bar = 0;
  bool live = false;
};

ExmenuState g_exmenu;
int32_t g_exmenu_size_notices = 0;
// The bar setting last applied or remembered. It is kept outside ExmenuState, so discarding the
// run's state does not reset it.
int32_t g_exmenu_setting_shown = 0;
int32_t g_exmenu_setting_overlay = 0;

NodeId exmenu_root() { return ndworld_node(kExmenuWorld, NODE_ROOT); }
int32_t exmenu_setting(uint32_t attr) { return node_get_attr(exmenu_root(), attr); }
// Menu and item ids are the low 16 bits of node indexes, so this turns an id back into its node,
// and exmenu_index goes the other way.
NodeId exmenu_node(uint32_t index) { return ndworld_node(kExmenuWorld, index & 0xFFFF); }
uint32_t exmenu_index(NodeId node) { return ndworld_node_index(node); }

// The overlay mode: Overlay Menu set, or Menu Bar off.
int32_t exmenu_overlay() {
  return exmenu_setting(NODE_ATTR_OVERLAY_MENU) || !exmenu_setting(NODE_ATTR_MENU_BAR) ? 1 : 0;
}

// The buffer at out must hold SMENU_TEXT_BYTES. The comment and its blanks are stripped from the
// long title before the cut, so they take no room in the item.
void exmenu_title(NodeId icon, char* out) {
  char title[kExmenuTitleBytes + 1] = {};
  node_get_title(icon, title, static_cast<int32_t>(sizeof title));
  matchtx_strip_comment(title);
  // The blanks before a comment are no part of the title.
  for (size_t n = std::strlen(title); n > 0 && title[n - 1] == ' '; --n) title[n - 1] = '\0';
  std::memset(out, 0, SMENU_TEXT_BYTES);
  // At most SMENU_TEXT_BYTES - 1 bytes are copied into the zeroed buffer, so the text stays
  // terminated however long the title is.
  std::memcpy(out, title, std::min(std::strlen(title), static_cast<size_t>(SMENU_TEXT_BYTES - 1)));
}

bool exmenu_is_menu_response(NodeId child) { return node_get_response_type(child) == EXANSWER_MENU; }

// A response's accelerator: its first key.
uint32_t exmenu_response_key(NodeId response) {
  // Only the first key goes into the item; a response without keys gives 0, no accelerator.
  std::vector<int32_t> keys;
  exhotkey_keys_of(response, &keys);
  return keys.empty() ? 0 : static_cast<uint32_t>(keys.front());
}

// The interaction's pop-up: one item per pull-down response (every one with
// all, else the perpetual ones).
bool exmenu_make_popup(NodeId interaction, bool all, RunMenu* popup) {
  if (!smenu_new(popup, nullptr)) return false;
  int32_t steps = 0;
  // Skipped children count as steps too, so the walk ends even if the sibling chain never does.
  for (NodeId child = node_get_first_child(interaction); child && steps < kExmenuMaxChildren;
       child = node_get_next(child), ++steps) {
    if (!exmenu_is_menu_response(child)) continue;
    if (!all && !node_get_attr(child, NODE_ATTR_PERPETUAL)) continue;
    char text[SMENU_TEXT_BYTES];
    exmenu_title(child, text);
    // A title that starts with an opening bracket, such as "(Save", makes a grey item whatever the
    // state of the response; the bracket stays in the text.
    const bool grey = text[0] == '(' || !exanswer_is_active(child);
    // The response's index serves as the item's id, from which exmenu_command finds the response
    // again.
    smenu_add_item(popup, exmenu_index(child), -1, grey ? SMENU_DISABLED : 0, text, exmenu_response_key(child),
                   nullptr);
  }
  return true;
}

void exmenu_add_file_menu() {
  RunMenu popup;
  if (!smenu_new(&popup, nullptr)) return;
  const uint32_t quit_key = static_cast<uint32_t>(KEY_CTRL | kExmenuQuitTitle[0]);
  smenu_add_item(&popup, SMENU_QUIT_ITEM, -1, 0, kExmenuQuitTitle, quit_key, nullptr);
  // A bar that accepts the item takes over the pop-up; otherwise it is still ours and has to be
  // freed here.
  if (!smenu_add_item(smenu_bar(), SMENU_FILE_MENU, -1, 0, kExmenuFileTitle, 0, &popup)) smenu_free(&popup);
  smenu_layout_bar();
}

int32_t exmenu_paused() { return exkernel_is_frozen(); }

// Starts an empty bar and shows or hides it by the Menu Bar setting.
void exmenu_start_bar() {
  // exmenu_command becomes the handler of the bar's items. This has to come before any menu is
  // added, since exmenu_add_interaction_menu does nothing on a bar without a handle.
  smenu_new(smenu_bar(), exmenu_command);
  smenu_set_paused_question(exmenu_paused);
  const bool title_bar = exmenu_setting(NODE_ATTR_TITLE_BAR) != 0;
  if (!title_bar && sim_covers_screen(1, 1)) smenu_add_system_item(smenu_bar());
}

// Uses the run's stored Menu Bar value, which a restore may have brought back, but takes the
// overlay mode from the piece's own settings.
void exmenu_show_by_setting() {
  smenu_show_bar(g_exmenu.menu_bar ? 1 : 0, exmenu_overlay());
  g_exmenu_setting_shown = g_exmenu.menu_bar ? 1 : 0;
  g_exmenu_setting_overlay = exmenu_overlay();
}

void exmenu_put_state(uint8_t* out) {
  if (!out) return;
  // Record 5 with the menu bar on and the task bar off is written as 05 00, 01 00 00 00, 00 00 00
  // 00.
  rmfmt_put16(out + kExmenuStateRecord, static_cast<uint16_t>(g_exmenu.record));
  rmfmt_put32(out + kExmenuStateMenuBar, g_exmenu.menu_bar);
  rmfmt_put32(out + kExmenuStateTaskBar, g_exmenu.task_bar);
}

int32_t exmenu_init(EngineMessage* message) {
  message->state_length = EXMENU_STATE_LENGTH;
  g_exmenu = ExmenuState{};
  g_exmenu.record = static_cast<int16_t>(exrec_new_record_id());
  // Leaving here keeps live false, so later icon notices and saves do not treat the menus as
  // running.
  if (g_exmenu.record < 2) return ERR_OUT_OF_MEMORY;
  g_exmenu.menu_bar = exmenu_setting(NODE_ATTR_MENU_BAR) ? 1 : 0;
  g_exmenu.task_bar = static_cast<uint32_t>(exmenu_setting(NODE_ATTR_TASK_BAR));
  g_exmenu.live = true;
  exmenu_put_state(message->state);
  exmenu_start_bar();
  exmenu_add_file_menu();
  exmenu_show_by_setting();
  return ERR_NONE;
}

// The menus record: a KeySet of the bar's menu ids.
int32_t exmenu_save(EngineMessage* message) {
  // The fixed state is written even when the menus are not live; only the record of menu ids needs
  // a live run.
  exmenu_put_state(message->state);
  if (!g_exmenu.live) return ERR_NONE;
  const RunMenu* bar = smenu_bar();
  // Two bytes of count, then two per menu: the File menu and an interaction of index 0x12 give 02
  // 00, 30 75, 12 00.
  std::vector<uint8_t> block(2 + 2 * bar->items.size());
  rmfmt_put16(block.data(), static_cast<uint16_t>(bar->items.size()));
  for (size_t n = 0; n < bar->items.size(); ++n) {
    rmfmt_put16(block.data() + 2 + 2 * n, static_cast<uint16_t>(bar->items[n].id));
  }
  return exrec_write(g_exmenu.record, block.data(), static_cast<int32_t>(block.size()));
}

// Restored data is untrusted: a count beyond the record's bytes is cut to
// them, and an id that names no interaction of the piece is skipped.
int32_t exmenu_restore(EngineMessage* message) {
  if (message->state_length != EXMENU_STATE_LENGTH || !message->state) return EX_ERR_WRONG_LENGTH;
  const uint8_t* in = message->state;
  g_exmenu = ExmenuState{};
  g_exmenu.record = static_cast<int16_t>(rmfmt_get16(in + kExmenuStateRecord));
  g_exmenu.menu_bar = rmfmt_get32(in + kExmenuStateMenuBar);
  g_exmenu.task_bar = rmfmt_get32(in + kExmenuStateTaskBar);
  if (g_exmenu.record < 2) return ERR_OUT_OF_MEMORY;
  MemHandle stored = exrec_load(g_exmenu.record);
  if (!stored) return ERR_OUT_OF_MEMORY;
  // The ids are copied out so that the record can be released before any menu is built.
  std::vector<uint16_t> ids;
  {
    const size_t size = pmem_size(stored);
    const auto* bytes = static_cast<const uint8_t*>(pmem_address(stored));
    const size_t count = size >= 2 ? rmfmt_get16(bytes) : 0;
    // The whole id must lie inside the record: 7 bytes that claim 5 ids yield 2, because the third
    // would end at byte 8.
    for (size_t n = 0; n < count && 2 + 2 * n + 2 <= size; ++n) ids.push_back(rmfmt_get16(bytes + 2 + 2 * n));
  }
  exrec_release(g_exmenu.record);
  g_exmenu.live = true;
  exmenu_start_bar();
  exmenu_show_by_setting();
  // Menus are added in their saved order. Only ids were stored, so titles, items and greying are
  // built anew from the piece as it is now.
  for (uint16_t id : ids) {
    if (id == SMENU_FILE_MENU) {
      if (!smenu_has_item(smenu_bar(), SMENU_FILE_MENU)) exmenu_add_file_menu();
    } else if (id == SMENU_SYSTEM_ITEM) {
      // exmenu_start_bar may already have added the system item, hence the test.
      if (!smenu_has_item(smenu_bar(), SMENU_SYSTEM_ITEM)) smenu_add_system_item(smenu_bar());
    } else {
      const NodeId node = exmenu_node(id);
      if (node_is_valid(node) && node_get_type(node) == NODE_INTERACTION) exmenu_add_interaction_menu(node);
    }
  }
  smenu_layout_bar();
  return ERR_NONE;
}

int32_t exmenu_discard() {
  smenu_show_bar(0, exmenu_setting(NODE_ATTR_OVERLAY_MENU));
  smenu_clear(smenu_bar());
  // The number is taken before the state is reset, as it is still needed to write the record with
  // no data. Without a valid record there is nothing to write.
  const int16_t record = g_exmenu.record;
  g_exmenu = ExmenuState{};
  return record >= 2 ? exrec_write(record, nullptr, 0) : ERR_NONE;
}

void exmenu_free_bar() {
  // While the bar has a window its contents are left alone; exmenu_free_menus destroys the window
  // first and then frees them.
  if (!smenu_bar_window()) smenu_free(smenu_bar());
}

// Kind 4: menus of deleted interactions go; items of deleted responses
// leave the other menus.
void exmenu_icons_deleted(const EngineMessage* message) {
  MemHandle deleted = 0;
  std::memcpy(&deleted, message->notice.bytes + kExmenuNoticeDeletedSet, sizeof deleted);
  if (!deleted) return;
  RunMenu* bar = smenu_bar();
  bool removed = false;
  // Ids are collected first and deleted after the loops, because deleting during a walk would
  // change the list being walked.
  std::vector<uint32_t> gone;
  for (RunMenuEntry& entry : bar->items) {
    // Ids from SMENU_FILE_MENU up are fixed ones, not node indexes, and must not be looked up in
    // the set.
    if (entry.id < SMENU_FILE_MENU && set_contains(deleted, static_cast<uint16_t>(entry.id))) {
      gone.push_back(entry.id);
      // The pop-up goes with its menu, so its items need no check of their own.
      continue;
    }
    if (!entry.popup) continue;
    std::vector<uint32_t> items;
    for (const RunMenuEntry& item : entry.popup->items) {
      if (item.id < SMENU_FILE_MENU && set_contains(deleted, static_cast<uint16_t>(item.id))) items.push_back(item.id);
    }
    for (uint32_t id : items) smenu_delete_item(entry.popup.get(), id);
    removed = removed || !items.empty();
  }
  for (uint32_t id : gone) smenu_delete_item(bar, id);
  if (removed || !gone.empty()) smenu_layout_bar();
}

// Kind 5: the menu of the icon, else its item in its parent's menu.
void exmenu_title_changed(const EngineMessage* message) {
  const NodeId icon = rmfmt_get32(message->notice.bytes + kExmenuNoticeIcon);
  if (!icon) return;
  char text[SMENU_TEXT_BYTES];
  exmenu_title(icon, text);
  RunMenu* bar = smenu_bar();
  // An icon with a menu of its own is renamed on the bar, which is then laid out again for the new
  // title. An item inside a pop-up leaves the bar's layout as it was. An icon found in neither
  // place is ignored.
  if (smenu_has_item(bar, exmenu_index(icon))) {
    smenu_rename_item(bar, exmenu_index(icon), text);
    smenu_layout_bar();
    return;
  }
  RunMenuEntry* menu = smenu_find_item(bar, exmenu_index(node_get_parent(icon)));
  if (menu && menu->popup) smenu_rename_item(menu->popup.get(), exmenu_index(icon), text);
}

bool exmenu_full_screen() { return sim_get_window() && sim_covers_screen(1, 1); }

}  // namespace

void exmenu_set_shell(const ExmenuShell* shell) {
  // Callers use the entries without a null test, so a partly filled service is refused here rather
  // than failing at some later call.
  PINVARIANT(!shell || (shell->show_about && shell->allow_tool_bar && shell->presentation_hides_menu &&
                        shell->is_main_caption_hidden && shell->set_main_caption_hidden &&
                        shell->is_blocking_dialog_open),
             "the menu bar's shell is installed whole");
  g_exmenu_shell = shell ? *shell : kExmenuNoShell;
}
const ExmenuShell& exmenu_shell() { return g_exmenu_shell; }

int32_t exmenu_module_proc(EngineMessage* message) {
  if (!message) return 0;
  switch (message->type) {
    case EX_MSG_INIT: return exmenu_init(message);
    case EX_MSG_RESTORE: return exmenu_restore(message);
    case EX_MSG_SAVE: return exmenu_save(message);
    case EX_MSG_FREE: exmenu_free_bar(); return ERR_NONE;
    case EX_MSG_DISCARD: return exmenu_discard();
    case EX_MSG_FREEZE:
      // Only a presentation that covers the screen affects the tool bar: it may show while the
      // piece is frozen and not while it runs.
      if (exmenu_full_screen()) g_exmenu_shell.allow_tool_bar(1);
      return ERR_NONE;
    case EX_MSG_UNFREEZE:
      if (exmenu_full_screen()) g_exmenu_shell.allow_tool_bar(0);
      return ERR_NONE;
    case EX_MSG_ICON_NOTICE:
      if (!g_exmenu.live) return ERR_NONE;
      if (message->notice_kind == EX_NOTICE_ICONS_DELETED) exmenu_icons_deleted(message);
      if (message->notice_kind == EX_NOTICE_TITLE_CHANGED) exmenu_title_changed(message);
      return ERR_NONE;
    case EX_MSG_WINDOW_SHOWN:
      // The bar's window follows the run's own setting, which ShowMenuBar may have changed since
      // init.
      if (g_exmenu.live && g_exmenu.menu_bar) {
        smenu_create_bar_window();
      } else {
        smenu_destroy_bar_window();
      }
      if (exmenu_full_screen()) g_exmenu_shell.allow_tool_bar(0);
      return ERR_NONE;
    case EX_MSG_WINDOW_GONE:
      smenu_destroy_bar_window();
      // Allowed without the full-screen test, since that test needs the presentation window.
      g_exmenu_shell.allow_tool_bar(1);
      return ERR_NONE;
    default: return ERR_NONE;
  }
}

void exmenu_presentation_resized() { ++g_exmenu_size_notices; }
int32_t exmenu_size_notices() { return g_exmenu_size_notices; }

void exmenu_show_menu_bar(int32_t show, int32_t overlay, int32_t remember_only) {
  g_exmenu_setting_shown = show ? 1 : 0;
  g_exmenu_setting_overlay = overlay ? 1 : 0;
  // The run's copy is the one saved, so a change made while the piece runs is kept by a save and
  // applied again on restore.
  if (g_exmenu.live) g_exmenu.menu_bar = show ? 1 : 0;
  if (!remember_only) smenu_show_bar(show, overlay);
}

int32_t exmenu_menu_bar_setting_shown() { return g_exmenu_setting_shown; }
int32_t exmenu_menu_bar_setting_overlay() { return g_exmenu_setting_overlay; }

void exmenu_add_interaction_menu(uint32_t interaction) {
  extrace_event("menu added icon %08X", interaction);
  RunMenu* bar = smenu_bar();
  const uint32_t id = exmenu_index(interaction);
  if (!bar->handle || smenu_has_item(bar, id)) return;
  char title[SMENU_TEXT_BYTES];
  exmenu_title(interaction, title);
  // An interaction titled "File", in upper or lower case, takes the place of the default File
  // menu, and the Quit item goes with that menu.
  if (pcp1252_compare_nocase(title, kExmenuFileTitle) == 0) smenu_delete_item(bar, SMENU_FILE_MENU);
  RunMenu popup;
  if (!exmenu_make_popup(interaction, true, &popup)) return;
  // As with the File menu, a pop-up that the bar did not take is freed here.
  if (!smenu_add_item(bar, id, -1, 0, title, 0, &popup)) smenu_free(&popup);
  smenu_layout_bar();
}

void exmenu_remove_interaction_menu(uint32_t interaction) {
  extrace_event("menu removed icon %08X", interaction);
  int32_t steps = 0;
  // The triggers are unregistered whether or not the bar has a menu for the interaction.
  for (NodeId child = node_get_first_child(interaction); child && steps < kExmenuMaxChildren;
       child = node_get_next(child), ++steps) {
    if (exmenu_is_menu_response(child)) extrig_unregister_action(child, EXANSWER_TRIGGER_ACTION);
  }
  if (smenu_delete_item(smenu_bar(), exmenu_index(interaction))) smenu_layout_bar();
}

int32_t exmenu_rebuild_interaction_menu(uint32_t interaction, int32_t all) {
  extrace_event("menu updated icon %08X", interaction);
  RunMenu* bar = smenu_bar();
  const uint32_t id = exmenu_index(interaction);
  if (!smenu_has_item(bar, id)) return 0;
  RunMenu popup;
  // The new pop-up is complete before the old one is replaced, so a failure to build it leaves the
  // present menu in place. These failures answer 0 as well.
  if (!exmenu_make_popup(interaction, all != 0, &popup)) return 0;
  if (!smenu_replace_popup(bar, id, &popup)) {
    smenu_free(&popup);
    return 0;
  }
  return 1;
}

void exmenu_enable_response_item(uint32_t response, int32_t enabled) {
  RunMenuEntry* menu = smenu_find_item(smenu_bar(), exmenu_index(node_get_parent(response)));
  if (!menu || !menu->popup) return;
  const int32_t flags = smenu_get_flags(menu->popup.get(), exmenu_index(response));
  // Negative flags mean that the menu has no such item, as after a rebuild with only the perpetual
  // responses.
  if (flags < 0) return;
  // Only the disabled bit changes; the item's other flags are kept.
  const auto bits = static_cast<uint16_t>(enabled ? flags & ~SMENU_DISABLED : flags | SMENU_DISABLED);
  smenu_set_flags(menu->popup.get(), exmenu_index(response), bits);
}

int32_t exmenu_key_command(int32_t key) {
  // Id 0 stands for no match. Otherwise the key counts as used even when the command does nothing,
  // because exmenu_command answers 1 in each case.
  const uint32_t id = smenu_find_key(smenu_bar(), key);
  return id ? exmenu_command(id) : 0;
}

void exmenu_quit_command() { exmenu_command(SMENU_QUIT_ITEM); }

// Acts only on the fixed ids and on the pull-down responses of the
// interactions whose menus are on the bar; any other id does nothing.
int32_t exmenu_command(uint32_t id) {
  if ((id & kExmenuNotCommand) || exkernel_is_frozen()) return 1;
  if (id == SMENU_QUIT_ITEM) {
    ex_request_quit(0, 0);
    return 1;
  }
  if (id == SMENU_ABOUT) {
    g_exmenu_shell.show_about();
    return 1;
  }
  for (const RunMenuEntry& menu : smenu_bar()->items) {
    // The fixed menus are passed over: their items have fixed ids, and Quit and About were dealt
    // with above.
    if (!menu.popup || menu.id >= SMENU_FILE_MENU) continue;
    const RunMenuEntry* item = smenu_find_item(menu.popup.get(), id);
    if (!item || item->separator) continue;
    const NodeId response = exmenu_node(id);
    // The item is checked against the piece before it counts as a match: its node must still
    // exist, be a pull-down response and belong to the interaction of this very menu.
    if (node_is_valid(response) && exmenu_is_menu_response(response) &&
        exmenu_index(node_get_parent(response)) == menu.id) {
      exques_match_by_icon(response);
    }
    return 1;
  }
  return 1;
}

void exmenu_for_each_menu(SmenuItemWalk walk, void* data) { smenu_for_each_item(smenu_bar(), walk, data); }

int32_t exmenu_show_menu_bar_function(int32_t on) {
  // Passes on the Overlay Menu setting alone, whereas exmenu_overlay also counts a Menu Bar that
  // is off as overlay.
  exmenu_show_menu_bar(on != 0, exmenu_setting(NODE_ATTR_OVERLAY_MENU), 0);
  return 0;
}

int32_t exmenu_show_task_bar_function(int32_t /*on*/) { return 0; }

void exmenu_free_menus() {
  // The window goes first, since it shows the bar that is freed next.
  smenu_destroy_bar_window();
  smenu_free(smenu_bar());
}

namespace {
// ShowMenuBar(on) and ShowTaskBar(on) in the function table's form.
int32_t exmenu_show_menu_bar_handler(int32_t count, ScriptValue* first) {
  return exmenu_show_menu_bar_function(sfarg_integer(count, first, 0));
}
int32_t exmenu_show_task_bar_handler(int32_t count, ScriptValue* first) {
  return exmenu_show_task_bar_function(sfarg_integer(count, first, 0));
}
}  // namespace

void exmenu_register_functions() {
  // The row count is taken from the table itself, so a further function needs only its row here
  // and a handler of the same form.
  static constexpr SysFuncRow kRows[] = {
      sfunc_integer_row(31108, "L", exmenu_show_menu_bar_handler),  // ShowMenuBar
      sfunc_integer_row(31181, "L", exmenu_show_task_bar_handler),  // ShowTaskBar
  };
  ev_sfunc_register_own_family(kRows, static_cast<int32_t>(std::size(kRows)));
}
