/*
 * Keeps a tree of menu objects in step with the window system's menus. MenuManager::init makes the
 * authoring bar, which reads the main window's menu into pop-ups and commands. After that a change
 * to an item is stored in the item, then reported to its owner, and the system classes pass it on
 * to their MenuId. Items are addressed there by their place in the list, so list and MenuId must
 * keep the same order, and a place must be read while the item is linked. On update the bar
 * computes one state word and hands it to the callback of each pop-up that has one.
 */
#include "shell/menucls.h"

#include <new>

#include "core/str.h"
#include "platform/pmenu.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"

namespace {

// The manager made last; SystemMenuBar::redraw reaches it through menucls_manager to see whether
// drawing may start.
MenuManager* g_menucls_manager = nullptr;

// The main window's menu bar, through the window system.
MenuId menucls_window_menu(WindowId window) { return window ? pwin_get_menu(window) : 0; }

void menucls_store_text(char* buffer, const char* text) { str_copy(buffer, text, MENUCLS_TEXT_SIZE); }

// What the window system is given for an item: a pop-up's entry names its
// MenuId, a command its 16-bit id.
uint32_t menucls_windows_id(MenuItem* item) {
  PopupMenu* popup = item->as_popup();
  if (popup) return popup->menu_handle();
  // The cast keeps a negative id to 16 bits: -2 is passed as 0xFFFE and not sign-extended to
  // 0xFFFFFFFE.
  return static_cast<uint16_t>(item->command_id());
}

uint32_t menucls_position(const Menu& menu, const MenuItem* item) {
  // The list counts from 1 and the window system from 0, so the first item gives 0. The item must
  // be in the list.
  return static_cast<uint32_t>(menu.mlist_position(item) - 1);
}

// The window-system calls shared by the pop-ups and the bar that carry a
// MenuId. Their results are ignored: the tree stays as it was asked to be.
void menucls_tell_append(MenuId handle, MenuItem* item) {
  pmenu_append(handle, item->menu_flags(), menucls_windows_id(item), item->item_text);
}

void menucls_tell_insert(MenuId handle, const Menu& menu, MenuItem* item) {
  // The item is already linked when this runs: placed third in the list it gives position 2, and
  // the MenuId puts it before the entry now standing there.
  pmenu_insert(handle, menucls_position(menu, item), item->menu_flags() | PMENU_BYPOSITION, menucls_windows_id(item),
               item->item_text);
}

// The item at position takes new_item's flags, id and text.
void menucls_tell_modify(MenuId handle, uint32_t position, MenuItem* new_item) {
  // Takes a position rather than looking one up, because in a replacement new_item is not in the
  // list yet.
  pmenu_modify(handle, position, new_item->menu_flags() | PMENU_BYPOSITION, menucls_windows_id(new_item),
               new_item->item_text);
}

void menucls_tell_remove(MenuId handle, const Menu& menu, MenuItem* item) {
  // Needs the item still linked, so callers tell the MenuId before they unlink it.
  pmenu_remove(handle, menucls_position(menu, item), PMENU_BYPOSITION);
}

void menucls_tell_enable(MenuId handle, const Menu& menu, MenuItem* item) {
  pmenu_enable(handle, menucls_position(menu, item),
               PMENU_BYPOSITION | (item->is_enabled() ? PMENU_ENABLED : PMENU_GRAYED));
}

// The checked bitmap (0: the standard mark) and the check, checked when
// `checked`.
void menucls_tell_check(MenuId handle, const Menu& menu, MenuItem* item, GdiId bitmap, bool checked) {
  const uint32_t position = menucls_position(menu, item);
  // The 0 is the bitmap of the unchecked state, which is thus never given one; only the checked
  // state can show a bitmap of its own.
  pmenu_set_item_bitmaps(handle, position, PMENU_BYPOSITION, 0, bitmap);
  pmenu_check(handle, position, PMENU_BYPOSITION | (checked ? PMENU_CHECKED : PMENU_UNCHECKED));
}

// A new pop-up of the bar's kind built from the sub-menu at the position of
// handle; null (with nothing left behind) when it cannot be made.
PopupMenu* menucls_load_popup(MenuBar* bar, MenuId handle, int32_t position, const char* text, uint32_t state) {
  PopupMenu* popup = bar->new_popup();
  if (!popup) return nullptr;
  const int32_t enabled = (state & (PMENU_GRAYED | PMENU_DISABLED)) ? 0 : 1;
  const MenuId submenu = pmenu_get_submenu(handle, position);
  // A pop-up has no command id in the window system, so it gets its place counted from 1: the
  // pop-up at position 0 has id 1.
  if (!popup->load_from_handle(bar, text, static_cast<int16_t>(position + 1), enabled, submenu)) {
    popup->destroy(MENUCLS_FREE);
    return nullptr;
  }
  return popup;
}

// The item at the position of handle as a new entry (a pop-up with its
// items, or a command); null when it cannot be made.
MenuItem* menucls_load_entry(MenuBar* bar, MenuId handle, int32_t position) {
  char text[MENUCLS_TEXT_SIZE];
  pmenu_get_text(handle, static_cast<uint32_t>(position), text, MENUCLS_TEXT_SIZE, PMENU_BYPOSITION);
  const uint32_t state = pmenu_get_state(handle, static_cast<uint32_t>(position), PMENU_BYPOSITION);
  // Nested pop-ups load recursively, as load_from_handle comes back here for each entry of the
  // sub-menu.
  if (pmenu_get_submenu(handle, position)) return menucls_load_popup(bar, handle, position, text, state);
  MenuCommand* command = bar->new_command();
  if (!command) return nullptr;
  command->item_id = static_cast<int16_t>(pmenu_get_item_id(handle, position));
  // The window system keeps no text for a separator; the classes know one
  // by its text "-", so a loaded separator stays one (never enabled) when
  // it is changed.
  menucls_store_text(command->item_text, (state & PMENU_SEPARATOR) ? "-" : text);
  // A separator is stored as not enabled, and MenuCommand::set_enabled leaves it that way.
  command->item_enabled = (state & (PMENU_GRAYED | PMENU_DISABLED | PMENU_SEPARATOR)) ? 0 : 1;
  return command;
}

// Links a loaded entry at the end of the menu: the MenuId holds it already.
void menucls_link_loaded(Menu* menu, MenuItem* entry) {
  // Links directly instead of calling append, whose system versions would add the entry to the
  // MenuId a second time.
  entry->item_owner = menu;
  menu->mlist_append(entry);
}

// The deepest first entry under (and including) the entry.
MenuItem* menucls_deepest_first(MenuItem* entry) {
  // Stops at a command or at a pop-up without items, which is then its own deepest entry.
  for (PopupMenu* popup = entry->as_popup(); popup && popup->first; popup = entry->as_popup()) {
    entry = static_cast<MenuItem*>(popup->first);
  }
  return entry;
}

// The entry after this one in the post-order walk under the bar; null
// after the last.
MenuItem* menucls_walk_next(MenuBar* bar, MenuItem* entry) {
  // With a bar of File (Open, Recent (A)) and an empty Edit, the walk gives Open, A, Recent, File,
  // Edit: siblings are entered at their deepest first entry, and a pop-up follows its last item.
  if (entry->following) return menucls_deepest_first(static_cast<MenuItem*>(entry->following));
  Menu* owner = entry->owner();
  // Having no further sibling directly under the bar means the walk is over.
  if (!owner || owner == bar) return nullptr;
  PopupMenu* parent = owner->as_popup();
  return parent ? static_cast<MenuItem*>(parent) : nullptr;
}

// The first pop-up from the entry on in the walk (the entry included).
PopupMenu* menucls_walk_popup(MenuBar* bar, MenuItem* entry) {
  while (entry && !entry->as_popup()) entry = menucls_walk_next(bar, entry);
  return entry ? entry->as_popup() : nullptr;
}

}  // namespace

// ---- items ------------------------------------------------------------

MenuItem::MenuItem(int16_t id, const char* text) : item_id(id), item_enabled(1) { menucls_store_text(item_text, text); }

// Without MENUCLS_FREE a plain item has nothing to give up, and the object stays.
void MenuItem::destroy(uint32_t flags) {
  if (flags & MENUCLS_FREE) delete this;
}

void MenuItem::set_text(const char* text) {
  // Stored before the owner is told, because the owner's handler reads the new text from the item.
  // An item without an owner just keeps it until it is added to a menu.
  menucls_store_text(item_text, text);
  if (item_owner) item_owner->item_text_changed(this);
}

void MenuItem::set_enabled(int32_t flag) {
  // Made 0 or 1 first, so that 5 and 1 count as the same state and do not cause a needless call to
  // the window system.
  flag = flag ? 1 : 0;
  if (flag == item_enabled) return;
  item_enabled = flag;
  if (item_owner) item_owner->item_enabled_changed(this);
}

int32_t MenuItem::is_checked() const { return 0; }
// A plain item carries no check mark or bitmap, so callers such as check_all can set one on any
// item without testing its kind.
void MenuItem::set_checked(int32_t) {}
GdiId MenuItem::check_bitmap() const { return 0; }
void MenuItem::set_check_bitmap(GdiId) {}
int32_t MenuItem::user_value() const { return 0; }
PopupMenu* MenuItem::as_popup() { return nullptr; }
MenuCommand* MenuItem::as_command() { return nullptr; }
int32_t MenuItem::is_separator() const { return 0; }
// An empty text is reported as null, not as an empty string.
const char* MenuItem::text() const { return item_text[0] ? item_text : nullptr; }

// Computed from the fields on each call; an enabled item is one without PMENU_GRAYED.
uint32_t MenuItem::menu_flags() const {
  uint32_t flags = 0;
  if (!item_enabled) flags |= PMENU_GRAYED;
  if (item_column_break) flags |= PMENU_MENUBARBREAK;
  return flags;
}

void MenuItem::set_column_break(int32_t flag) {
  flag = flag ? 1 : 0;
  if (flag == item_column_break) return;
  item_column_break = flag;
  if (item_owner) item_owner->item_layout_changed(this);
}

MenuCommand::MenuCommand(int16_t id, const char* text, int32_t user_value)
    : MenuItem(id, text), command_user(user_value) {}

void MenuCommand::set_text(const char* text) {
  MenuItem::set_text(text);
  // Rewriting the item gives it the enabled state of its flags again.
  if (item_owner) item_owner->item_enabled_changed(this);
}

void MenuCommand::set_enabled(int32_t flag) {
  if (is_separator()) return;
  MenuItem::set_enabled(flag);
}

int32_t MenuCommand::is_checked() const { return command_checked; }

void MenuCommand::set_checked(int32_t flag) {
  // Separators keep their unchecked state, and setting the same state again does not reach the
  // owner.
  flag = flag ? 1 : 0;
  if (flag == command_checked || is_separator()) return;
  command_checked = flag;
  if (item_owner) item_owner->item_checked_changed(this);
}

GdiId MenuCommand::check_bitmap() const { return command_bitmap; }

void MenuCommand::set_check_bitmap(GdiId bitmap) {
  // No test for the same bitmap here: each call on a command that is not a separator goes to the
  // owner, and 0 takes the bitmap away.
  if (is_separator()) return;
  command_bitmap = bitmap;
  if (item_owner) item_owner->item_check_bitmap_changed(this);
}

int32_t MenuCommand::user_value() const { return command_user; }
MenuCommand* MenuCommand::as_command() { return this; }
// Decided by the text alone, so set_text can turn a command into a separator or back. Only a
// single "-" counts; "--" is an ordinary text.
int32_t MenuCommand::is_separator() const { return item_text[0] == '-' && item_text[1] == 0; }

uint32_t MenuCommand::menu_flags() const {
  uint32_t flags = MenuItem::menu_flags();
  // A bitmap alone also asks for the check, since it is shown as the mark of the checked state.
  if (command_checked || command_bitmap) flags |= PMENU_CHECKED;
  if (is_separator()) flags |= PMENU_SEPARATOR;
  return flags;
}

// ---- menus ------------------------------------------------------------

Menu::~Menu() { release_items(); }

// Unlinks without calling the virtual remove, so no MenuId is told. The system classes therefore
// empty their lists in release_handle before it gets this far.
void Menu::release_items() {
  while (first) {
    MenuItem* item = static_cast<MenuItem*>(first);
    mlist_unlink(item);
    // Cleared before the item goes, so that nothing it does while being destroyed reaches this
    // menu.
    item->item_owner = nullptr;
    item->destroy(MENUCLS_FREE);
  }
  menu_current = nullptr;
}

void Menu::destroy(uint32_t flags) {
  release_items();
  if (flags & MENUCLS_FREE) delete this;
}

int32_t Menu::count() const { return mlist_list_count(); }

void Menu::append(MenuItem* item) {
  item->item_owner = this;
  mlist_append(item);
  // menu_current remembers the item last added or found, which find_item tries first.
  menu_current = item;
}

void Menu::insert_before(MenuItem* item, MenuItem* before) {
  item->item_owner = this;
  mlist_insert(item, before);
  menu_current = item;
}

// The old item is only detached, not destroyed; the caller has it back.
void Menu::replace(MenuItem* old_item, MenuItem* new_item) {
  new_item->item_owner = this;
  mlist_replace(old_item, new_item);
  old_item->item_owner = nullptr;
  menu_current = new_item;
}

void Menu::remove(MenuItem* item) {
  mlist_unlink(item);
  item->item_owner = nullptr;
  // Otherwise find_item would read an item that remove_and_delete has just freed.
  if (menu_current == item) menu_current = nullptr;
}

void Menu::remove_and_delete(MenuItem* item) {
  // The virtual remove runs while the item still exists, since the system versions need its place
  // in the list.
  remove(item);
  item->destroy(MENUCLS_FREE);
}

// The plain menu has no MenuId to keep in step, so its handlers do nothing.
void Menu::item_text_changed(MenuItem*) {}
void Menu::item_enabled_changed(MenuItem*) {}
void Menu::item_checked_changed(MenuItem*) {}
void Menu::item_check_bitmap_changed(MenuItem*) {}
void Menu::item_layout_changed(MenuItem*) {}
void Menu::item_spare_changed(MenuItem*) {}
PopupMenu* Menu::as_popup() { return nullptr; }
MenuBar* Menu::as_menu_bar() { return nullptr; }
MenuBar* Menu::root_menu_bar() { return nullptr; }

// Looks at this menu's own items only, not inside its pop-ups. When two items share an id, the
// current one is found if it is one of them, otherwise the first in the list.
MenuItem* Menu::find_item(int16_t id) {
  if (menu_current && menu_current->command_id() == id) return menu_current;
  for (ListObject* o = first; o; o = o->following) {
    MenuItem* item = static_cast<MenuItem*>(o);
    if (item->command_id() == id) {
      menu_current = item;
      return item;
    }
  }
  return nullptr;
}

int32_t Menu::has_item(int16_t id) { return find_item(id) ? 1 : 0; }

void Menu::enable_item(int16_t id, int32_t flag) {
  // An id this menu does not have is passed over without an error, so one rule table can name
  // items that are absent.
  MenuItem* item = find_item(id);
  if (item) item->set_enabled(flag);
}

void Menu::check_item(int16_t id, int32_t flag) {
  MenuItem* item = find_item(id);
  if (item) item->set_checked(flag);
}

void Menu::set_item_text_from_strings(int16_t id, int32_t base, int32_t index) {
  MenuItem* item = find_item(id);
  if (!item) return;
  char text[MENUCLS_TEXT_SIZE];
  str_load_string(text, MENUCLS_TEXT_SIZE, base, index);
  item->set_text(text);
}

void Menu::enable_all(int32_t flag) {
  ObjectListIter walk = mlist_iter_start(*this);
  while (ListObject* o = mlist_iter_next(&walk)) static_cast<MenuItem*>(o)->set_enabled(flag);
}

void Menu::check_all(int32_t flag) {
  ObjectListIter walk = mlist_iter_start(*this);
  while (ListObject* o = mlist_iter_next(&walk)) static_cast<MenuItem*>(o)->set_checked(flag);
}

void Menu::delete_all() {
  // The iterator must allow the item it has just given out to be unlinked and freed before the
  // next step.
  ObjectListIter walk = mlist_iter_start(*this);
  while (ListObject* o = mlist_iter_next(&walk)) remove_and_delete(static_cast<MenuItem*>(o));
}

void Menu::enable_by_table(uint32_t state, const MenuEnableRule* table) {
  // The table ends at id 0, and a null table does nothing. An item is enabled only when all bits
  // of its mask are set: with state 6, mask 2 enables and mask 3 disables. A mask of 0 enables
  // whatever the state.
  for (; table && table->id != 0; ++table) enable_item(table->id, (state & table->mask) == table->mask ? 1 : 0);
}

MenuItem* Menu::item_at(int32_t position) const {
  // Positions count from 1 here; 0 and below give null.
  return position > 0 ? static_cast<MenuItem*>(mlist_item_at(position)) : nullptr;
}

// ---- pop-ups ----------------------------------------------------------

void PopupMenu::destroy(uint32_t flags) { Menu::destroy(flags); }
PopupMenu* PopupMenu::as_popup() { return this; }
// Climbs from owner to owner until a bar returns itself; a pop-up not linked anywhere gives null.
MenuBar* PopupMenu::root_menu_bar() { return item_owner ? item_owner->root_menu_bar() : nullptr; }
uint32_t PopupMenu::menu_flags() const { return MenuItem::menu_flags() | PMENU_POPUP; }
MenuId PopupMenu::menu_handle() const { return 0; }
int32_t PopupMenu::load_from_handle(MenuBar*, const char*, int16_t, int32_t, MenuId) { return 0; }

// Has to happen here: by the time the base destructor runs, the virtual calls no longer reach this
// class and its handle.
SystemPopupMenu::~SystemPopupMenu() { release_handle(); }

void SystemPopupMenu::release_handle() {
  while (first) remove_and_delete(static_cast<MenuItem*>(first));
  // Comes after the items, because removing each of them still uses the handle. Zeroing it lets a
  // second call, from the destructor after destroy, find nothing to do.
  if (popup_handle) pmenu_destroy(popup_handle);
  popup_handle = 0;
}

void SystemPopupMenu::destroy(uint32_t flags) {
  release_handle();
  PopupMenu::destroy(flags);
}

void SystemPopupMenu::append(MenuItem* item) {
  // Appending and inserting change the list first and the MenuId second; replacing and removing go
  // the other way round.
  PopupMenu::append(item);
  menucls_tell_append(popup_handle, item);
}

void SystemPopupMenu::insert_before(MenuItem* item, MenuItem* before) {
  PopupMenu::insert_before(item, before);
  menucls_tell_insert(popup_handle, *this, item);
}

void SystemPopupMenu::replace(MenuItem* old_item, MenuItem* new_item) {
  // The old item's place is read before the list is changed, since afterwards it has none.
  menucls_tell_modify(popup_handle, menucls_position(*this, old_item), new_item);
  PopupMenu::replace(old_item, new_item);
}

void SystemPopupMenu::remove(MenuItem* item) {
  menucls_tell_remove(popup_handle, *this, item);
  PopupMenu::remove(item);
}

void SystemPopupMenu::item_text_changed(MenuItem* item) {
  // The item is rewritten in place from its own present flags, id and text.
  menucls_tell_modify(popup_handle, menucls_position(*this, item), item);
}

void SystemPopupMenu::item_enabled_changed(MenuItem* item) { menucls_tell_enable(popup_handle, *this, item); }

void SystemPopupMenu::item_checked_changed(MenuItem* item) {
  menucls_tell_check(popup_handle, *this, item, 0, item->is_checked() != 0);
}

void SystemPopupMenu::item_check_bitmap_changed(MenuItem* item) {
  // A bitmap turns the check on and 0 turns it off, because this bitmap shows only on a checked
  // item.
  menucls_tell_check(popup_handle, *this, item, item->check_bitmap(), item->check_bitmap() != 0);
}

// A column break is one of the item's flags, so rewriting the whole item carries it over.
void SystemPopupMenu::item_layout_changed(MenuItem* item) { item_text_changed(item); }

MenuId SystemPopupMenu::menu_handle() const { return popup_handle; }

int32_t SystemPopupMenu::load_from_handle(MenuBar* bar, const char* text, int16_t id, int32_t enabled, MenuId handle) {
  // The pop-up takes the handle over, and release_handle destroys it later. The fields below are
  // set directly, as the window system already has these values.
  popup_handle = handle;
  if (!handle) return 0;
  item_id = id;
  menucls_store_text(item_text, text);
  item_enabled = enabled;
  const int32_t n = pmenu_count(handle);
  for (int32_t position = 0; position < n; ++position) {
    MenuItem* entry = menucls_load_entry(bar, handle, position);
    // The entries linked so far stay in the list; the caller destroys the pop-up and them with it.
    if (!entry) return 0;
    menucls_link_loaded(this, entry);
  }
  return 1;
}

// ---- bars -------------------------------------------------------------

MenuBar* MenuBar::as_menu_bar() { return this; }
MenuBar* MenuBar::root_menu_bar() { return this; }
void MenuBar::redraw() {}
void MenuBar::build() {}
// A bar that does not override this can load no pop-ups, since menucls_load_popup gives up on
// null.
PopupMenu* MenuBar::new_popup() { return nullptr; }
MenuCommand* MenuBar::new_command() { return new (std::nothrow) MenuCommand(); }
void MenuBar::compute_state() {}
void MenuBar::update() {}
int32_t MenuBar::load_from_handle() { return 0; }

PopupMenu* MenuBar::first_popup() {
  // Gives the innermost pop-ups before those that hold them; null for an empty bar.
  return first ? menucls_walk_popup(this, menucls_deepest_first(static_cast<MenuItem*>(first))) : nullptr;
}

PopupMenu* MenuBar::next_popup(PopupMenu* popup) {
  // Starts from the given pop-up's links, so it must still be in the tree when the next one is
  // asked for.
  return menucls_walk_popup(this, menucls_walk_next(this, static_cast<MenuItem*>(popup)));
}

SystemMenuBar::SystemMenuBar() {
  const WindowId main = main_get_window();
  // Adopts the menu the main window already has, for example from its class; otherwise an empty
  // one is made and attached. Either way this bar destroys it in the end. Without a main window
  // the new menu stays unattached.
  bar_handle = menucls_window_menu(main);
  if (!bar_handle) {
    bar_handle = pmenu_create();
    if (main) pwin_set_menu(main, bar_handle);
  }
}

SystemMenuBar::~SystemMenuBar() { release_handle(); }

void SystemMenuBar::release_handle() {
  const WindowId main = main_get_window();
  // Detached first so that the window does not keep a destroyed menu, and only if it still shows
  // this one. The redraw after each removal below then finds a different menu on the window and
  // draws nothing.
  if (bar_handle && menucls_window_menu(main) == bar_handle) pwin_set_menu(main, 0);
  while (first) remove_and_delete(static_cast<MenuItem*>(first));
  if (bar_handle) pmenu_destroy(bar_handle);
  bar_handle = 0;
}

void SystemMenuBar::destroy(uint32_t flags) {
  release_handle();
  MenuBar::destroy(flags);
}

void SystemMenuBar::append(MenuItem* item) {
  MenuBar::append(item);
  menucls_tell_append(bar_handle, item);
  // A changed bar does not show on the window until it is drawn again, unlike a pop-up, which is
  // drawn when it opens.
  redraw();
}

void SystemMenuBar::insert_before(MenuItem* item, MenuItem* before) {
  MenuBar::insert_before(item, before);
  menucls_tell_insert(bar_handle, *this, item);
  redraw();
}

void SystemMenuBar::replace(MenuItem* old_item, MenuItem* new_item) {
  // As in the pop-up, the place is taken while the old item is linked.
  menucls_tell_modify(bar_handle, menucls_position(*this, old_item), new_item);
  MenuBar::replace(old_item, new_item);
  redraw();
}

void SystemMenuBar::remove(MenuItem* item) {
  menucls_tell_remove(bar_handle, *this, item);
  MenuBar::remove(item);
  redraw();
}

void SystemMenuBar::item_text_changed(MenuItem* item) {
  menucls_tell_modify(bar_handle, menucls_position(*this, item), item);
  redraw();
}

void SystemMenuBar::item_enabled_changed(MenuItem* item) {
  menucls_tell_enable(bar_handle, *this, item);
  redraw();
}

void SystemMenuBar::item_layout_changed(MenuItem* item) { item_text_changed(item); }

void SystemMenuBar::redraw() {
  // bar_redraw is 0 while the manager loads the bar, which holds back a drawing for each step.
  if (!bar_redraw || !bar_handle) return;
  const MenuManager* manager = menucls_manager();
  if (!manager || !manager->ready) return;
  const WindowId main = main_get_window();
  // Draws only when the window shows this very bar, not another menu set since.
  if (main && menucls_window_menu(main) == bar_handle) pwin_draw_menu_bar(main);
}

int32_t SystemMenuBar::load_from_handle() {
  if (!bar_handle) return 0;
  const int32_t n = pmenu_count(bar_handle);
  for (int32_t position = 0; position < n; ++position) {
    char text[MENUCLS_TEXT_SIZE];
    pmenu_get_text(bar_handle, static_cast<uint32_t>(position), text, MENUCLS_TEXT_SIZE, PMENU_BYPOSITION);
    const uint32_t state = pmenu_get_state(bar_handle, static_cast<uint32_t>(position), PMENU_BYPOSITION);
    // Every top-level entry has to be a pop-up: a plain command there has no sub-menu, so the load
    // ends with 0.
    PopupMenu* popup = menucls_load_popup(this, bar_handle, position, text, state);
    if (!popup) return 0;
    menucls_link_loaded(this, popup);
  }
  return 1;
}

void AuthoringMenuBar::build() {
  // Callbacks are attached only to a completely loaded bar; after a partial load the pop-ups have
  // none, and update passes them by.
  if (load_from_handle()) nmenu_attach_callbacks(this);
}

PopupMenu* AuthoringMenuBar::new_popup() { return new (std::nothrow) AuthoringPopupMenu(); }

void AuthoringMenuBar::compute_state() { bar_state = nmenu_compute_state_word(); }

void AuthoringMenuBar::update() {
  // The state is computed once, so all callbacks of one update work from the same word. Nested
  // pop-ups are reached too, each before the one that holds it.
  compute_state();
  for (PopupMenu* popup = first_popup(); popup; popup = next_popup(popup)) {
    AuthoringPopupMenu* authoring = dynamic_cast<AuthoringPopupMenu*>(popup);
    // A callback may change items but must leave its own pop-up linked, as the walk goes on from
    // it.
    if (authoring && authoring->popup_update) authoring->popup_update(authoring, bar_state);
  }
}

// ---- the manager ------------------------------------------------------

MenuManager::MenuManager() { g_menucls_manager = this; }

MenuManager::~MenuManager() {
  // The bar goes while this manager is still the registered one, since its removals call redraw,
  // which asks for the manager.
  if (bar) bar->destroy(MENUCLS_FREE);
  bar = nullptr;
  ready = 0;
  if (g_menucls_manager == this) g_menucls_manager = nullptr;
}

void MenuManager::init() {
  // Set before the bar is made because redraw does nothing without it.
  ready = 1;
  bar = new (std::nothrow) AuthoringMenuBar();
  if (!bar) return;
  // Holds back drawing during the load; the single redraw at the end shows the finished bar.
  bar->bar_redraw = 0;
  bar->build();
  bar->bar_redraw = 1;
  bar->redraw();
}

// Null before a manager is made and after the registered one is gone, so callers have to test it.
MenuManager* menucls_manager() { return g_menucls_manager; }
