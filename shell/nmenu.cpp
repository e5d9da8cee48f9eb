// The authoring menus: the bar's life, the state word, the update
// callbacks and the questions other modules ask about the menus.
#include "shell/nmenu.h"

#include <new>

#include "dialogs/dlg.h"
#include "graphics/tbobj.h"
#include "shell/menucls.h"
#include "shell/wnd.h"

namespace {
bool g_nmenu_updating = false;  // an update is running
}  // namespace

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
      nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT)->has_item(NMENU_OTHER_FONT)) {
    nmenu_save_recent_fonts();
  }
  delete menucls_manager();
}

void nmenu_compute_state() {
  if (MenuManager* manager = menucls_manager(); manager && manager->bar) manager->bar->compute_state();
}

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

uint32_t nmenu_state() {
  const MenuManager* manager = menucls_manager();
  return manager && manager->bar ? manager->bar->bar_state : 0;
}

void nmenu_mark_for_update() {}

void nmenu_attach_callbacks(AuthoringMenuBar*) {}

uint32_t nmenu_compute_state_word() { return 0; }

AuthoringPopupMenu* nmenu_find_popup(int16_t popup) {
  MenuManager* manager = menucls_manager();
  if (!manager || !manager->bar) return nullptr;
  MenuItem* item = manager->bar->find_item(popup);
  return item ? dynamic_cast<AuthoringPopupMenu*>(item->as_popup()) : nullptr;
}

MenuItem* nmenu_find_item(int16_t popup, int16_t item) {
  AuthoringPopupMenu* menu = nmenu_find_popup(popup);
  return menu ? menu->find_item(item) : nullptr;
}

PopupMenu* nmenu_find_subpopup(int16_t popup, int16_t subpopup) {
  MenuItem* item = nmenu_find_item(popup, subpopup);
  return item ? item->as_popup() : nullptr;
}

namespace {
MenuItem* nmenu_subitem(int16_t popup, int16_t subpopup, int16_t item) {
  if (subpopup == 0) return nmenu_find_item(popup, item);
  PopupMenu* menu = nmenu_find_subpopup(popup, subpopup);
  return menu ? menu->find_item(item) : nullptr;
}
}  // namespace

int32_t nmenu_is_item_enabled(int16_t popup, int16_t item) { return nmenu_is_subitem_enabled(popup, 0, item); }

int32_t nmenu_is_item_checked(int16_t popup, int16_t item) { return nmenu_is_subitem_checked(popup, 0, item); }

int32_t nmenu_is_subitem_enabled(int16_t popup, int16_t subpopup, int16_t item) {
  const MenuItem* found = nmenu_subitem(popup, subpopup, item);
  return found ? found->is_enabled() : 0;
}

int32_t nmenu_is_subitem_checked(int16_t popup, int16_t subpopup, int16_t item) {
  const MenuItem* found = nmenu_subitem(popup, subpopup, item);
  return found ? found->is_checked() : 0;
}

NodeId nmenu_current_icon() { return 0; }

WindowId nmenu_front_window() { return wnd_get_front_window(); }

int32_t nmenu_is_dialog_blocking() { return dlg_is_blocking_dialog_open(); }

uint32_t nmenu_get_text_attributes(TextAttributes* out) {
  *out = {};
  return 0;
}

MenuCommand* nmenu_add_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap) {
  return nmenu_insert_command(menu, id, text, enabled, check_bitmap, nullptr);
}

MenuCommand* nmenu_insert_command(Menu* menu, int16_t id, const char* text, int32_t enabled, GdiId check_bitmap,
                                  MenuItem* before) {
  if (!menu) return nullptr;
  MenuBar* bar = menu->root_menu_bar();
  MenuCommand* command = bar ? bar->new_command() : new (std::nothrow) MenuCommand();
  if (!command) return nullptr;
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
