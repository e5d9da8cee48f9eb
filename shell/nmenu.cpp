// The authoring menus: the bar's life, the state word, the update
// callbacks and the questions other modules ask about the menus.
#include "shell/nmenu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/ini.h"
#include "core/ndlib.h"
#include "core/noderec.h"
#include "core/rmhnd.h"
#include "core/set.h"
#include "core/wbs.h"
#include "dialogs/dlg.h"
#include "dialogs/dlgfind.h"
#include "dialogs/dlgspell.h"
#include "interchange/oleobj.h"
#include "engine/exkernel.h"
#include "engine/extextq.h"
#include "flowline/clwnd.h"
#include "flowline/image.h"
#include "flowline/map.h"
#include "flowline/maputil.h"
#include "flowline/mark.h"
#include "flowline/tbar.h"
#include "flowline/tbattrib.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "graphics/font.h"
#include "graphics/pal.h"
#include "engine/exsim.h"
#include "graphics/sim.h"
#include "graphics/tbobj.h"
#include "model/cllibs.h"
#include "model/node.h"
#include "flowline/cb1.h"
#include "flowline/models.h"
#include "platform/pclip.h"
#include "platform/pcp1252.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"
#include "shell/menucls.h"
#include "shell/open.h"
#include "desk/wnd.h"

namespace {
// Guards nmenu_update against being entered again from inside one of its own callbacks. Several
// callbacks delete and rebuild their pop-up's items, so a nested run could free the items an outer
// one is still working on.
bool g_nmenu_updating = false;  // an update is running
}  // namespace

// Making the manager registers it with menucls_manager, so no pointer is kept here. Once a manager
// exists, a further call builds nothing and returns 1.
int32_t nmenu_build_menus() {
  if (menucls_manager()) return 1;
  MenuManager* manager = new (std::nothrow) MenuManager();
  if (!manager) return 0;
  manager->init();
  return manager->bar ? 1 : 0;
}

void nmenu_shutdown() {
  // The Font menu in its recent-font form holds "&Other ...": its faces are
  // the recent fonts, kept for the next run.
  if (nmenu_find_item(NMENU_TEXT, NMENU_FONT) && nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT) &&
      nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT)->has_item(CMD_OTHER_FONT)) {
    nmenu_save_recent_fonts();
  }
  // This has to come after the recent fonts are saved, because it destroys the bar with every
  // pop-up and item, the Font menu's faces among them. With no manager it deletes null, which does
  // nothing.
  delete menucls_manager();
}

// Refreshes the state word alone and runs no update callback. Without a manager or bar it does
// nothing.
void nmenu_compute_state() {
  if (MenuManager* manager = menucls_manager(); manager && manager->bar) manager->bar->compute_state();
}

// The bar recomputes its state word and then runs the update callbacks in post-order, so the
// callback of a nested pop-up such as Font runs before that of Text, its parent. A call made while
// an update is running is dropped, not queued.
void nmenu_update() {
  MenuManager* manager = menucls_manager();
  if (!manager || !manager->bar || g_nmenu_updating) return;
  // An internal error unwinds through here: the guard is lifted with it.
  struct Guard {
    Guard() { g_nmenu_updating = true; }
    ~Guard() { g_nmenu_updating = false; }
  } guard;
  manager->bar->update();
}

// Gives the word as it was last computed and does not refresh it. A caller that needs the present
// state calls nmenu_compute_state or nmenu_update first. Without a bar the result is 0, the same
// as no bit set.
uint32_t nmenu_state() {
  const MenuManager* manager = menucls_manager();
  return manager && manager->bar ? manager->bar->bar_state : 0;
}

void nmenu_mark_for_update() {}


// Searches only the bar's own entries. The result is null when the id is absent, when the entry
// has no pop-up, and when its pop-up is not an authoring one, since the cast then fails.
AuthoringPopupMenu* nmenu_find_popup(int16_t popup) {
  MenuManager* manager = menucls_manager();
  if (!manager || !manager->bar) return nullptr;
  MenuItem* item = manager->bar->find_item(popup);
  return item ? dynamic_cast<AuthoringPopupMenu*>(item->as_popup()) : nullptr;
}

// Looks one level down only. An item inside a nested pop-up has to be reached through
// nmenu_find_subpopup.
MenuItem* nmenu_find_item(int16_t popup, int16_t item) {
  AuthoringPopupMenu* menu = nmenu_find_popup(popup);
  return menu ? menu->find_item(item) : nullptr;
}

PopupMenu* nmenu_find_subpopup(int16_t popup, int16_t subpopup) {
  MenuItem* item = nmenu_find_item(popup, subpopup);
  return item ? item->as_popup() : nullptr;
}

namespace {
// A subpopup of 0 means the item lies directly in the top-level pop-up. This lets the item
// questions below share the lookup of the subitem questions.
MenuItem* nmenu_subitem(int16_t popup, int16_t subpopup, int16_t item) {
  if (subpopup == 0) return nmenu_find_item(popup, item);
  PopupMenu* menu = nmenu_find_subpopup(popup, subpopup);
  return menu ? menu->find_item(item) : nullptr;
}
}  // namespace

int32_t nmenu_is_item_enabled(int16_t popup, int16_t item) { return nmenu_is_subitem_enabled(popup, 0, item); }

int32_t nmenu_is_item_checked(int16_t popup, int16_t item) { return nmenu_is_subitem_checked(popup, 0, item); }

// Reports the item's own flag. An item can read as enabled while the entry of the pop-up that
// holds it is disabled. An item that can't be found reads as disabled.
int32_t nmenu_is_subitem_enabled(int16_t popup, int16_t subpopup, int16_t item) {
  const MenuItem* found = nmenu_subitem(popup, subpopup, item);
  return found ? found->is_enabled() : 0;
}

int32_t nmenu_is_subitem_checked(int16_t popup, int16_t subpopup, int16_t item) {
  const MenuItem* found = nmenu_subitem(popup, subpopup, item);
  return found ? found->is_checked() : 0;
}


WindowId nmenu_front_window() { return wnd_get_front_window(); }

int32_t nmenu_is_dialog_blocking() { return dlg_is_blocking_dialog_open(); }


MenuCommand* nmenu_add_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap) {
  return nmenu_insert_command(menu, id, text, enabled, check_bitmap, nullptr);
}

// Makes a command, fills it in and puts it before the given item, or at the end when before is
// null. The menu owns the command from then on, so the returned pointer is good only until the
// menu deletes its items, which some update callbacks do on each run.
MenuCommand* nmenu_insert_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap,
                                  MenuItem* before) {
  if (!menu) return nullptr;
  MenuBar* bar = menu->root_menu_bar();
  // A menu that hangs under a bar gets its command from the bar's virtual factory, so the kind of
  // bar decides the kind of command. A menu without a bar gets a plain MenuCommand.
  MenuCommand* command = bar ? bar->new_command() : new (std::nothrow) MenuCommand();
  if (!command) return nullptr;
  // The fields are filled in while the command has no owner yet, so the menu takes in a finished
  // entry instead of passing on each change. The enabled flag has to be set here because an empty
  // command starts out disabled.
  command->item_id = id;
  command->set_text(text);
  command->item_enabled = enabled ? 1 : 0;
  if (check_bitmap) command->command_bitmap = check_bitmap;
  if (before) {
    menu->insert_before(command, before);
  } else {
    menu->append(command);
  }
  return command;
}

// ---- the state word, the current icon and the text attributes ----------

namespace {

// The current piece's record when a piece is current, else null.
PieceRecord* nmenu_current_piece() {
  // A record whose file number is 0 counts as no piece, so callers may use file_number of a
  // non-null result without testing it again.
  PieceRecord* piece = open_current_piece();
  return piece && piece->file_number != 0 ? piece : nullptr;
}

bool nmenu_is_display_type(int32_t type) {
  return type == NODE_DISPLAY || type == NODE_INTERACTION || type == NODE_MOVIE;
}

}  // namespace

// Builds the word that the enable tables test. A command is enabled only when all the bits of its
// mask are set, so a bit left out here disables every table entry that needs it.
uint32_t nmenu_compute_state_word() {
  uint32_t state = 0;
  if (!dlg_is_blocking_dialog_open() && !oleobj_is_inplace_active()) state |= NMENU_NO_BLOCKING;
  // Without an open piece only NMENU_NO_BLOCKING can be set, and every rule that needs another bit
  // comes out disabled. The queries below are not made in that case.
  if (!open_is_piece_open()) return state;
  state |= NMENU_PIECE_OPEN;
  // This bit is stricter than the toolbox flag of NmenuView: it also needs the edited icon to have
  // no link. Commands 103 and 305 follow the bit, while the Edit, Attributes and Text callbacks
  // branch on the flag.
  if (tbwind_is_toolbox_active() && ndlib_get_link(image_get_edited_icon()) == 0) state |= NMENU_TOOLBOX;
  if (map_has_selection()) state |= NMENU_SELECTION;
  if (const NodeId icon = nmenu_current_icon()) {
    state |= NMENU_CURRENT_ICON;
    if (nmenu_is_display_type(node_get_type(icon))) state |= NMENU_DISPLAY_ICON;
  }
  if (mark_get_marker_icon(MARK_START_FLAG) != 0) state |= NMENU_START_FLAG;
  const PieceRecord* piece = nmenu_current_piece();
  if (piece && node_get_first_child(ndworld_node(piece->file_number, NODE_ROOT)) != 0) state |= NMENU_ROOT_HAS_CHILD;
  return state;
}

// The first case that applies wins: the icon being edited in the toolbox, the icon being run when
// the presentation is in front and the main window is active, then the selection of the active
// flowline or library window. The result is 0 when there is no piece or no case applies.
NodeId nmenu_current_icon() {
  if (!nmenu_current_piece()) return 0;
  if (tbwind_is_toolbox_active()) return image_get_edited_icon();
  const WindowId presentation = sim_get_window();
  if (presentation && wnd_get_front_window() == presentation && pwin_get_active() == main_get_window()) {
    return exkernel_current_icon();
  }
  const WindowId active = wnd_get_active();
  if (active && active == map_get_current_window()) return map_get_selected_icon();
  if (clwnd_is_library_window(active)) return map_get_window_selected_icon(active);
  return 0;
}

// Fills out and returns a mask that tells which of its fields are known. The rest stay zero, so a
// caller has to test the mask before it trusts a value: a size of 0 without TEXT_ATTR_SIZE means
// unknown. The sources are tried in a fixed order: calculation window, dialog, text-entry field,
// toolbox.
uint32_t nmenu_get_text_attributes(TextAttributes* out) {
  *out = {};
  const WindowId front = wnd_get_front_window();
  if (front && wnd_get_kind(front) == WND_KIND_CALCULATION) {
    // The calculation window has one font for all its text, read from the preferences. With no
    // entries there it reports MS Sans Serif at size 8, and style and alignment are never reported
    // as known.
    ini_get_string(out->face, TEXT_ATTR_FACE_SIZE, "Preferences", "CalcFont", "MS Sans Serif");
    char size[16] = {};
    ini_get_string(size, static_cast<int32_t>(sizeof size), "Preferences", "CalcSize", "8");
    out->size = static_cast<int16_t>(std::atoi(size));
    return TEXT_ATTR_FACE | TEXT_ATTR_SIZE;
  }
  if (dlg_is_framework_dialog(front)) return dlg_get_text_style(front, out);
  if (extextq_is_field_active()) {
    // The field knows its face, size and the first five style bits.
    constexpr uint32_t kFieldMask = TEXT_ATTR_FACE | TEXT_ATTR_SIZE | 0x1F;
    out->size = static_cast<int16_t>(extextq_get_field_font_size());
    out->style = static_cast<int16_t>(extextq_get_field_text_style());
    extextq_get_field_font_name(out->face, TEXT_ATTR_FACE_SIZE);
    return kFieldMask;
  }
  if (tbwind_is_toolbox_active()) {
    // Asks for every bit from 0 to 16 except bit 7. What comes back is the mask of the toolbox,
    // which may hold fewer bits than were asked for.
    constexpr uint32_t kToolboxRequest = 0x1FF7F;
    return tbattrib_get_attributes(out, kToolboxRequest);
  }
  return 0;
}

// ---- the update callbacks ---------------------------------------------

namespace {

// What every callback looks at first.
struct NmenuView {
  WindowId front = 0;
  int16_t kind = 0;
  // Covers blocking dialogs only. NMENU_NO_BLOCKING also needs that no object is being edited in
  // place, so a callback that cares about both must test the second itself.
  bool blocking = false;
  PieceRecord* piece = nullptr;  // the current piece, null when none
  bool dialog = false;           // a framework dialog is in front
  bool library = false;          // a library window is in front
  bool toolbox = false;
  bool field = false;            // the running piece's text-entry field takes the commands
};

// Takes a fresh snapshot for one callback. The windows and the piece may differ at the next
// update, so a view is not kept between calls.
NmenuView nmenu_view() {
  NmenuView view;
  view.front = wnd_get_front_window();
  view.kind = view.front ? wnd_get_kind(view.front) : 0;
  view.blocking = dlg_is_blocking_dialog_open() != 0;
  view.piece = nmenu_current_piece();
  view.dialog = dlg_is_framework_dialog(view.front) != 0;
  view.library = clwnd_is_library_window(view.front);
  view.toolbox = tbwind_is_toolbox_active();
  view.field = extextq_is_field_active();
  return view;
}

// With several bits in command, one granted bit is enough for true. When no framework dialog is in
// front the query is not made and the result is false.
bool nmenu_dialog_can(const NmenuView& view, uint32_t command) {
  return view.dialog && (dlg_query_commands(view.front, command) & command) != 0;
}

void nmenu_enable(Menu* menu, int16_t id, bool on) { menu->enable_item(id, on ? 1 : 0); }
void nmenu_check(Menu* menu, int16_t id, bool on) { menu->check_item(id, on ? 1 : 0); }

TbdoEditStates nmenu_toolbox_states() {
  // Zeroed first, so a state the query leaves unset reads as not available.
  TbdoEditStates states{};
  tbdo_get_edit_command_states(&states);
  return states;
}

// The File menu's retitled commands, in the order of their text pairs in
// the string table from kNmenuFileTexts: the piece's text, then the
// library window's.
constexpr int32_t kNmenuFileTexts = 1540;
// The order is tied to the string table, because the position in this list, not the id, picks the
// text pair. Moving an entry would give the commands each other's titles.
constexpr int16_t kNmenuRetitledFile[] = {105, 106, 107, 108, 114, 112};
constexpr MenuEnableRule kNmenuFileTable[] = {
    {101, NMENU_NO_BLOCKING}, {102, NMENU_NO_BLOCKING}, {103, NMENU_TOOLBOX},
    {109, NMENU_NO_BLOCKING | NMENU_PIECE_OPEN}, {110, NMENU_NO_BLOCKING | NMENU_PIECE_OPEN},
    {111, NMENU_NO_BLOCKING}, {113, NMENU_PIECE_OPEN}, {115, NMENU_PIECE_OPEN},
    {130, NMENU_NO_BLOCKING}, {116, NMENU_NO_BLOCKING}, {0, 0}};

void nmenu_update_file(AuthoringPopupMenu* menu, uint32_t state) {
  const NmenuView view = nmenu_view();
  int32_t index = 0;
  for (int16_t id : kNmenuRetitledFile) {
    // Each command takes two strings, the piece's and then the library's. For 107, at index 2,
    // that is entry 1544 for a piece and 1545 when a library window is in front.
    menu->set_item_text_from_strings(id, kNmenuFileTexts + 2 * index, view.library ? 1 : 0);
    ++index;
  }
  // The table runs before the single calls below, and the last call for an id decides. For 101 and
  // 102 the calls below replace the table's result with a live test.
  menu->enable_by_table(state, kNmenuFileTable);
  // The file in view: the front library window's file, else the piece.
  int32_t file = 0;
  // The file stays 0 while a dialog blocks or no piece is current, which disables 105 to 108 and
  // 112 together. Command 114 asks only for a piece and stays enabled under a blocking dialog.
  if (!view.blocking && view.piece) {
    file = view.library ? cllibs_get_library_world(clwnd_get_window_library(view.front)) : view.piece->file_number;
  }
  const bool writable = file != 0 && !rmhnd_is_readonly(file);
  const bool free_to_open = !view.blocking && !oleobj_is_inplace_active();
  nmenu_enable(menu, 101, free_to_open);
  nmenu_enable(menu, 102, free_to_open);
  for (int16_t id : {105, 107, 108, 112}) nmenu_enable(menu, static_cast<int16_t>(id), file != 0);
  nmenu_enable(menu, 106, writable);
  nmenu_enable(menu, 114, view.piece != nullptr);
  for (int16_t id = CMD_RECENT_FILE_FIRST; id <= CMD_RECENT_FILE_FIRST + NMENU_MAX_RECENT_FILES; ++id) {
    nmenu_enable(menu, id, !view.blocking);
  }
}

constexpr MenuEnableRule kNmenuEditTable[] = {
    {202, NMENU_SELECTION}, {203, NMENU_SELECTION}, {205, NMENU_SELECTION}, {211, NMENU_CURRENT_ICON}, {0, 0}};

// One of four branches decides most commands, by what is in front: toolbox, dialog, library or
// anything else. The toolbox, library and last branches go on to the shared lines at the end for
// 209, 210 and 219. The dialog branch sets those itself and returns.
void nmenu_update_edit(AuthoringPopupMenu* menu, uint32_t state) {
  const NmenuView view = nmenu_view();
  if (view.toolbox) {
    const TbdoEditStates s = nmenu_toolbox_states();
    const bool change = s.display_changeable != 0;
    nmenu_enable(menu, 201, s.can_undo != 0);
    nmenu_enable(menu, 202, s.selection_not_empty && change);
    nmenu_enable(menu, 203, s.selection_not_empty != 0);
    // Paste in the toolbox needs contents it can take and a display that may be changed. It is
    // turned off while the clipboard holds icons, which belong in a flowline.
    nmenu_enable(menu, 204, s.paste_possible && change && !cb1_can_paste_icons());
    nmenu_enable(menu, 212, false);
    nmenu_enable(menu, 205, s.selection_not_empty && change);
    nmenu_enable(menu, 206, s.several_selected && change);
    nmenu_enable(menu, 207, s.group_selected && change);
    nmenu_enable(menu, 208, s.objects_present != 0);
    nmenu_enable(menu, 211, false);
  } else if (view.dialog) {
    // The dialog's own edit commands; Find works only in the calculation
    // window, and nothing is checked for spelling.
    const uint32_t can = dlg_query_commands(view.front, 0x3F);
    const struct {
      int16_t id;
      uint32_t bit;
    } kNmenuDialogEdit[] = {{201, 0x1}, {202, 0x2}, {203, 0x4}, {204, 0x8}, {205, 0x10}, {208, 0x20}};
    for (const auto& rule : kNmenuDialogEdit) nmenu_enable(menu, rule.id, (can & rule.bit) != 0);
    for (int16_t id : {212, 206, 207, 211, 219}) nmenu_enable(menu, id, false);
    const bool calculation = view.kind == WND_KIND_CALCULATION;
    nmenu_enable(menu, 209, calculation);
    nmenu_enable(menu, 210, calculation);
    return;
  } else if (view.library) {
    nmenu_enable(menu, 201, cmd_has_undo() || clwnd_text_edit_modified());
    const bool selection = clwnd_has_selection(view.front);
    for (int16_t id : {202, 203, 205}) nmenu_enable(menu, id, selection);
    nmenu_enable(menu, 204, clwnd_can_paste(view.front));
    for (int16_t id : {212, 206, 207}) nmenu_enable(menu, id, false);
    nmenu_enable(menu, 208, clwnd_can_select_all(view.front));
    nmenu_enable(menu, 211, map_get_window_selected_icon(view.front) != 0);
  } else {
    menu->enable_by_table(state, kNmenuEditTable);
    const WindowId presentation = sim_get_window();
    const bool presentation_front = presentation != 0 && view.front == presentation;
    // Undo is offered when any one source has something to undo. The toolbox's own undo counts
    // only while the presentation window is in front.
    nmenu_enable(menu, 201,
                 cmd_has_undo() || maputil_is_title_modified() || exsim_moved_object_unchanged() ||
                     (tbdo_can_undo() && presentation_front));
    bool paste = false;
    // While an icon title is being edited, Paste goes into the title and needs text on the
    // clipboard. Otherwise it needs icons on the clipboard and the paste mark in the front window.
    if (maputil_title_edit_icon() != 0) {
      paste = pclip_has_format(PCLIP_TEXT);
    } else {
      const WindowId paste_window = mark_get_window(MARK_PASTE);
      paste = paste_window != 0 && paste_window == view.front && cb1_can_paste_icons();
    }
    nmenu_enable(menu, 204, paste);
    nmenu_enable(menu, 212, false);
    nmenu_enable(menu, 206, map_can_group() != 0);
    nmenu_enable(menu, 207, map_can_ungroup() != 0);
    const WindowId active = wnd_get_active();
    nmenu_enable(menu, 208, active != 0 && active == map_get_current_window() && map_has_icons());
  }
  nmenu_enable(menu, 209, open_is_piece_open() && dlgfind_can_find());
  nmenu_enable(menu, 210, view.piece && dlgfind_can_find_again());
  nmenu_enable(menu, 219, dlgspell_can_check() != 0);
}

constexpr MenuEnableRule kNmenuDataTable[] = {{301, NMENU_PIECE_OPEN}, {302, NMENU_PIECE_OPEN},
                                              {303, NMENU_PIECE_OPEN}, {304, NMENU_PIECE_OPEN},
                                              {305, NMENU_TOOLBOX},    {306, NMENU_CURRENT_ICON},
                                              {0, 0}};

// Follows the state word alone. With only NMENU_PIECE_OPEN set, 301 to 304 are enabled and 305 and
// 306 are disabled.
void nmenu_update_data(AuthoringPopupMenu* menu, uint32_t state) { menu->enable_by_table(state, kNmenuDataTable); }

// Libraries open at once.
constexpr int32_t kNmenuMaxLibraries = 20;
constexpr MenuEnableRule kNmenuLibrariesTable[] = {{401, NMENU_SELECTION}, {0, 0}};

bool nmenu_can_paste_model(const NmenuView& view) {
  const WindowId paste_window = mark_get_window(MARK_PASTE);
  // The test against 0 keeps a missing paste mark from matching a missing front window.
  return paste_window != 0 && paste_window == view.front;
}

void nmenu_update_libraries(AuthoringPopupMenu* menu, uint32_t state) {
  const NmenuView view = nmenu_view();
  const int32_t open = cllibs_count_libraries(0);
  const bool free = view.piece && !view.blocking;
  for (int16_t id : {491, 493, 494}) nmenu_enable(menu, id, free);
  // With 19 libraries open both commands are still enabled; at 20 they are turned off.
  nmenu_enable(menu, 405, free && open < kNmenuMaxLibraries);
  nmenu_enable(menu, 406, free && open < kNmenuMaxLibraries);
  nmenu_enable(menu, NMENU_LIBRARY_LIST, !view.blocking && open >= 1);
  // The model commands are off while a variables or functions window exists, whichever window is
  // in front.
  const bool models = view.piece && !wnd_find_kind(WND_KIND_VARIABLES) && !wnd_find_kind(WND_KIND_FUNCTIONS);
  nmenu_enable(menu, 402, models);
  nmenu_enable(menu, 403, models);
  const DynArray* list = models_get_list();
  const bool listed = list && wbs_count(list) > 0;
  nmenu_enable(menu, NMENU_PASTE_MODEL, models && listed && nmenu_can_paste_model(view));
  menu->enable_by_table(state, kNmenuLibrariesTable);
}

void nmenu_update_paste_model(AuthoringPopupMenu* menu, uint32_t) {
  DynArray* list = models_get_list();
  // Tested before the old items are deleted, so without a usable list the pop-up keeps what it
  // shows.
  if (!list || !wbs_is_valid(list)) return;
  menu->delete_all();
  const bool paste = nmenu_can_paste_model(nmenu_view());
  const uint32_t count = wbs_count(list);
  for (uint32_t i = 1; i <= count; ++i) {
    ModelEntry model{};
    if (!wbs_get(list, i, &model)) continue;
    // The id carries the 1-based position in the list: the first model gets CMD_PASTE_MODEL_FIRST.
    // An entry that can't be read is skipped without closing the gap, so the ids after it still
    // point at the right models.
    nmenu_add_command(menu, static_cast<int16_t>(CMD_PASTE_MODEL_FIRST - 1 + i), model.description, paste ? 1 : 0, 0);
  }
}

void nmenu_update_library_list(AuthoringPopupMenu* menu, uint32_t) {
  menu->delete_all();
  constexpr int32_t kNmenuLibraryCheckBitmap = 33;
  clwnd_add_library_menu_items(
      [](int16_t id, const char* name, void* data) {
        // The pop-up has two bases, Menu and MenuItem, so its address may differ with the type it
        // is seen as. It is turned into a Menu pointer before it becomes void*, and must be cast
        // back to exactly that type here.
        nmenu_add_command(static_cast<Menu*>(data), id, name, 1, nmenu_load_check_bitmap(kNmenuLibraryCheckBitmap));
      },
      static_cast<Menu*>(menu));
}

constexpr MenuEnableRule kNmenuAttributesTable[] = {
    {601, NMENU_DISPLAY_ICON},
    {613, NMENU_NO_BLOCKING | NMENU_PIECE_OPEN | NMENU_ROOT_HAS_CHILD},
    {614, NMENU_NO_BLOCKING | NMENU_PIECE_OPEN | NMENU_CURRENT_ICON},
    {0, 0}};

// The screen shows more than four colours.
bool nmenu_has_colours() { return pal_get_color_depth() > 2; }

// Sets 602 from the icon type and 601, 613 and 614 from the table, then lets the window in front
// override them. The toolbox branch settles its commands and returns; the dialog and the remaining
// case share the lines at the end.
void nmenu_update_attributes(AuthoringPopupMenu* menu, uint32_t state) {
  const NmenuView view = nmenu_view();
  const int32_t type = node_get_type(nmenu_current_icon());
  nmenu_enable(menu, 602,
               type == NODE_DISPLAY || type == NODE_ERASE || type == NODE_INTERACTION || type == NODE_FRAMEWORK);
  menu->enable_by_table(state, kNmenuAttributesTable);
  const bool tool_bar = tbar_is_shown(tbar_current()) != 0;
  if (view.toolbox) {
    const TbdoEditStates s = nmenu_toolbox_states();
    const bool change = s.display_changeable != 0;
    nmenu_enable(menu, 601, true);
    nmenu_enable(menu, 602, true);
    nmenu_enable(menu, 611, true);
    nmenu_check(menu, 611, tbgrid_get_snap());
    nmenu_enable(menu, 609, true);
    nmenu_check(menu, 609, tool_bar);
    nmenu_enable(menu, 610, true);
    nmenu_check(menu, 610, tbgrid_is_grid_shown());
    nmenu_enable(menu, 607, s.objects_selected && change);
    nmenu_enable(menu, 608, s.objects_selected && change);
    for (int16_t id : {603, 604, 605, 612}) nmenu_enable(menu, id, change);
    nmenu_enable(menu, 606, change && nmenu_has_colours());
    return;
  }
  if (view.dialog) {
    nmenu_enable(menu, 606, nmenu_dialog_can(view, 0x200));
    nmenu_enable(menu, 601, false);
    nmenu_enable(menu, 610, nmenu_dialog_can(view, 0x400));
    nmenu_check(menu, 610, tbgrid_is_grid_shown());
    constexpr int16_t kNmenuEraseDialog = 103;
    // Only ever turns the command on. In other dialogs the result from the icon type above stands.
    if (view.kind == kNmenuEraseDialog) nmenu_enable(menu, 602, true);
  } else {
    // Outside a dialog the colours can be used only for the running piece's text field, and only
    // on a screen with more than four colours.
    nmenu_enable(menu, 606, nmenu_has_colours() && view.field);
    nmenu_enable(menu, 610, false);
    nmenu_check(menu, 610, false);
  }
  for (int16_t id : {607, 608, 603, 604}) nmenu_enable(menu, id, false);
  nmenu_check(menu, 609, tool_bar);
  nmenu_enable(menu, 609, true);
  constexpr int16_t kNmenuModesDialog = 104;
  const bool presentation = view.kind == WND_KIND_PRESENTATION;
  nmenu_enable(menu, 605,
               (presentation || (view.kind == kNmenuModesDialog && nmenu_dialog_can(view, 0x40))) &&
                   extextd_can_set_mode());
  // With the toolbox closed, snapping can be switched only while a paused presentation is in
  // front. The check mark is tied to the same condition, so it disappears together with the
  // command.
  const bool paused_here = exkernel_is_frozen() && presentation;
  nmenu_enable(menu, 611, paused_here);
  nmenu_check(menu, 611, paused_here && tbgrid_get_snap());
  nmenu_enable(menu, 612, presentation);
}

void nmenu_update_text(AuthoringPopupMenu* menu, uint32_t) {
  const NmenuView view = nmenu_view();
  // Clears all check marks first. Only the toolbox branch sets one again, on 926.
  menu->check_all(0);
  const bool calculation = view.kind == WND_KIND_CALCULATION;
  bool font = false;
  bool size = false;
  bool style = false;
  bool alignment = false;
  bool scrolling = false;
  bool apply = false;
  bool navigation = false;
  // Each branch turns on just what its window supports, and what it doesn't mention stays off. The
  // calculation window, for example, offers font and size but no style or alignment.
  if (calculation) {
    font = size = true;
  } else if (view.dialog) {
    const uint32_t can = dlg_query_commands(view.front, 0x1C0);
    font = can & 0x40;
    size = can & 0x80;
    style = can & 0x100;
  } else if (view.toolbox) {
    const bool change = nmenu_toolbox_states().display_changeable != 0;
    font = size = style = alignment = scrolling = apply = change;
    int32_t object = 0;
    int32_t start = 0;
    int32_t end = 0;
    tbtext_get_text_selection(&object, &start, &end);
    // Needs selected characters: a bare insertion point has equal start and end and leaves 929
    // disabled.
    navigation = object != 0 && start != end;
    TextAttributes attributes{};
    const uint32_t mask = nmenu_get_text_attributes(&attributes);
    nmenu_check(menu, 926, (mask & TEXT_ATTR_SCROLLING) && attributes.scrolling);
  } else {
    font = size = style = view.field;
  }
  nmenu_enable(menu, NMENU_FONT, font);
  nmenu_enable(menu, NMENU_SIZE, size);
  nmenu_enable(menu, NMENU_STYLE, style);
  nmenu_enable(menu, NMENU_ALIGNMENT, alignment);
  nmenu_enable(menu, 926, scrolling);
  nmenu_enable(menu, 927, apply);
  nmenu_enable(menu, 929, navigation);
  nmenu_enable(menu, 928, view.piece && !view.piece->converted && !calculation && !view.dialog);
}

void nmenu_update_font(AuthoringPopupMenu* menu, uint32_t) {
  const NmenuView view = nmenu_view();
  const bool on = nmenu_dialog_can(view, 0x40) || view.kind == WND_KIND_CALCULATION || view.toolbox || view.field;
  menu->enable_all(on ? 1 : 0);
  menu->check_all(0);
  TextAttributes attributes{};
  // When the face is not known, the callback stops here and no font is checked.
  if (!(nmenu_get_text_attributes(&attributes) & TEXT_ATTR_FACE)) return;
  // Goes through the items in list order by their links; an empty menu gives null at once. An
  // item's text is null when empty, so it is tested before the compare, which ignores case.
  for (MenuItem* item = menu->item_at(1); item; item = static_cast<MenuItem*>(item->following)) {
    if (item->text() && pcp1252_compare_nocase(item->text(), attributes.face) == 0) item->set_checked(1);
  }
}

// Rebuilds the whole pop-up at each update, because the sizes on offer depend on the current face.
// Pointers to its earlier items are no longer valid afterwards.
void nmenu_update_size(AuthoringPopupMenu* menu, uint32_t) {
  const NmenuView view = nmenu_view();
  const int32_t on =
      nmenu_dialog_can(view, 0x80) || view.kind == WND_KIND_CALCULATION || view.toolbox || view.field ? 1 : 0;
  TextAttributes attributes{};
  const uint32_t mask = nmenu_get_text_attributes(&attributes);
  const bool size_valid = mask & TEXT_ATTR_SIZE;
  const MemHandle sizes = font_list_sizes(mask & TEXT_ATTR_FACE ? attributes.face : "");
  menu->delete_all();
  const int32_t n = sizes ? static_cast<int32_t>(set_count(sizes)) : 0;
  // On a screen too short for the list, the sizes go into columns of
  // (n + 1) / columns items, the first column breaking like the others.
  const int32_t screen = pwin_screen_size().y;
  const int32_t row = pwin_get_nc_metrics().menu_height;
  int32_t column = 0;
  if (n > 0 && row > 0 && screen < row * (n + 1)) {
    // At least 1, so a screen shorter than one row does not cause a division by zero below.
    const int32_t rows = std::max(screen / row, 1);
    // Rounds up. With a screen height of 480, rows of 20 and 30 sizes, the list needs 620, so rows
    // is 24, columns is (24 + 29) / 24 = 2 and column is 31 / 2 = 15. Breaks then fall at items 1
    // and 16.
    const int32_t columns = (rows + n - 1) / rows;
    column = std::max((n + 1) / columns, 1);
  }
  bool checked = false;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t points = set_get(sizes, static_cast<uint32_t>(i));
    char text[16];
    std::snprintf(text, sizeof text, "%d", points);
    // The id follows the position in the list and not the point size, so the same id can stand for
    // another size once the face changes.
    MenuCommand* command = nmenu_add_command(menu, static_cast<int16_t>(CMD_SIZE_FIRST - 1 + i), text, on, 0);
    if (!command) continue;
    if (size_valid && points == attributes.size) {
      command->set_checked(1);
      checked = true;
    }
    if (column && (i - 1) % column == 0) command->set_column_break(1);
  }
  // Freed only after the loop, which reads the sizes through this handle.
  if (sizes) set_free(sizes);
  nmenu_add_command(menu, 0, "-", 1, 0);
  if (MenuCommand* other = nmenu_add_command(menu, CMD_OTHER_SIZE, "&Other ...", on, 0)) {
    // Checked when the size is known but not listed: 13 with a list of 8, 10 and 12 checks this
    // entry. When the size is not known, neither a size nor this entry is checked.
    other->set_checked(size_valid && !checked ? 1 : 0);
  }
  nmenu_add_command(menu, 0, "-", 1, 0);
  nmenu_add_command(menu, CMD_LARGER_SIZE, "Size &Up\tCtrl+>", on, 0);
  nmenu_add_command(menu, CMD_SMALLER_SIZE, "Size &Down\tCtrl+<", on, 0);
}

void nmenu_update_style(AuthoringPopupMenu* menu, uint32_t) {
  const NmenuView view = nmenu_view();
  const bool on = nmenu_dialog_can(view, 0x100) || view.toolbox || view.field;
  menu->enable_all(on ? 1 : 0);
  menu->check_all(0);
  // The field reports only the style bits in 0x1F, while 915 and 916 stand for 0x20 and 0x40, so
  // both are disabled for it.
  if (view.field) {
    nmenu_enable(menu, 915, false);
    nmenu_enable(menu, 916, false);
  }
  TextAttributes attributes{};
  const uint32_t valid = nmenu_get_text_attributes(&attributes) & TEXT_ATTR_STYLES;
  if (!valid) return;
  // Goes through an unsigned 16-bit type so that a set top bit is not extended into the upper
  // half.
  const uint32_t style = static_cast<uint16_t>(attributes.style);
  if (style == 0) {
    // Plain only when every style bit is known to be off.
    nmenu_check(menu, 911, view.field || valid == TEXT_ATTR_STYLES);
    return;
  }
  // Bits that are set but not known are dropped. A style of 0x21 with 0x3F known checks 912 and
  // 915; with only 0x1F known it checks 912 alone.
  const uint32_t set = style & valid;
  nmenu_check(menu, 912, set & 0x1);
  nmenu_check(menu, 913, set & 0x2);
  nmenu_check(menu, 914, set & 0x4);
  // The two are exclusive, and 0x20 wins when both bits are set.
  if (set & 0x20) nmenu_check(menu, 915, true);
  else if (set & 0x40) nmenu_check(menu, 916, true);
}

void nmenu_update_alignment(AuthoringPopupMenu* menu, uint32_t) {
  const NmenuView view = nmenu_view();
  menu->enable_all(view.toolbox && !view.field ? 1 : 0);
  menu->check_all(0);
  TextAttributes attributes{};
  if (!(nmenu_get_text_attributes(&attributes) & TEXT_ATTR_ALIGNMENT)) return;
  // Alignments 0 to 3 map to ids 922 to 925, so 2 checks 924. A value outside that range checks
  // nothing.
  if (attributes.alignment >= 0 && attributes.alignment <= 3) nmenu_check(menu, static_cast<int16_t>(922 + attributes.alignment), true);
}

constexpr uint32_t kNmenuRunnable = NMENU_NO_BLOCKING | NMENU_PIECE_OPEN | NMENU_ROOT_HAS_CHILD;
constexpr MenuEnableRule kNmenuTryItTable[] = {
    {1001, kNmenuRunnable}, {1002, kNmenuRunnable | NMENU_START_FLAG}, {1003, kNmenuRunnable},
    {1004, kNmenuRunnable}, {1005, kNmenuRunnable}, {1006, kNmenuRunnable},
    {1007, kNmenuRunnable}, {1008, kNmenuRunnable}, {0, 0}};

void nmenu_update_try_it(AuthoringPopupMenu* menu, uint32_t state) {
  // Command 1003 does both jobs: it reads Proceed while the run is frozen or no presentation
  // window exists, and Pause while one is running.
  const bool proceed = exkernel_is_frozen() || !wnd_find_kind(WND_KIND_PRESENTATION);
  if (MenuItem* item = menu->find_item(1003)) item->set_text(proceed ? "&Proceed\tCtrl+P" : "&Pause\tCtrl+P");
  if (MenuItem* item = menu->find_item(1005)) {
    item->set_text(sim_get_window() ? "&Jump to Icons\tCtrl+J" : "&Jump to Display\tCtrl+J");
  }
  menu->enable_by_table(state, kNmenuTryItTable);
  // The piece's root is never shown as the current icon.
  const NodeId current = exkernel_current_icon();
  // Comes after the table and replaces its result for 1004, which now depends on the icon being
  // run and not on whether the root has a child.
  nmenu_enable(menu, 1004,
               (state & NMENU_NO_BLOCKING) && current != 0 && ndworld_node_index(current) != NODE_ROOT);
}

void nmenu_update_help(AuthoringPopupMenu* menu, uint32_t) {
  for (int16_t id : {1101, 1103, 1104}) nmenu_enable(menu, id, true);
}

// Accepts a null menu, so a pop-up missing from the bar can be passed straight on by
// nmenu_attach_callbacks.
AuthoringPopupMenu* nmenu_popup_of(Menu* menu, int16_t id) {
  MenuItem* item = menu ? menu->find_item(id) : nullptr;
  return item ? dynamic_cast<AuthoringPopupMenu*>(item->as_popup()) : nullptr;
}

// An entry that is missing or has no authoring pop-up is passed over, and the other menus still
// get their callbacks.
void nmenu_attach(Menu* menu, int16_t id, MenuUpdateCallback callback) {
  if (AuthoringPopupMenu* popup = nmenu_popup_of(menu, id)) popup->set_update_callback(callback);
}

}  // namespace

// The tree must already be built, since the pop-ups are found by id. A search does not enter
// sub-menus, so the nested ones are attached through their parents, Libraries and Text.
void nmenu_attach_callbacks(AuthoringMenuBar* bar) {
  nmenu_attach(bar, NMENU_FILE, nmenu_update_file);
  nmenu_attach(bar, NMENU_EDIT, nmenu_update_edit);
  nmenu_attach(bar, NMENU_DATA, nmenu_update_data);
  nmenu_attach(bar, NMENU_LIBRARIES, nmenu_update_libraries);
  AuthoringPopupMenu* libraries = nmenu_popup_of(bar, NMENU_LIBRARIES);
  nmenu_attach(libraries, NMENU_PASTE_MODEL, nmenu_update_paste_model);
  nmenu_attach(libraries, NMENU_LIBRARY_LIST, nmenu_update_library_list);
  nmenu_attach(bar, NMENU_ATTRIBUTES, nmenu_update_attributes);
  nmenu_attach(bar, NMENU_TEXT, nmenu_update_text);
  AuthoringPopupMenu* text = nmenu_popup_of(bar, NMENU_TEXT);
  // The Font pop-up is looked up by id only after this call, so the callback goes to the pop-up
  // that is in the Text menu at that point.
  nmenu_build_font_menu();
  nmenu_attach(text, NMENU_FONT, nmenu_update_font);
  nmenu_attach(text, NMENU_SIZE, nmenu_update_size);
  nmenu_attach(text, NMENU_STYLE, nmenu_update_style);
  nmenu_attach(text, NMENU_ALIGNMENT, nmenu_update_alignment);
  nmenu_attach(bar, NMENU_TRY_IT, nmenu_update_try_it);
  nmenu_attach(bar, NMENU_HELP, nmenu_update_help);
}
