// The menu classes: the authoring tool's menu bar as a tree of objects that
// mirrors the window system's menus (pmenu). Three families:
// - items: MenuItem (an entry with id, text, enabled and column-break flags)
//   and MenuCommand (adds a user value, a check mark and a check bitmap; a
//   command whose text is "-" is a separator);
// - menus: Menu (an ordered list of items with a current item), PopupMenu
//   (a menu that is also an item: its MenuItem part is its entry in its
//   parent's list), SystemPopupMenu (carries a pop-up MenuId) and
//   AuthoringPopupMenu (adds an update callback);
// - bars: MenuBar (a menu of pop-up entries with a redraw flag),
//   SystemMenuBar (the main window's bar MenuId) and AuthoringMenuBar (adds
//   the menu state word).
// The MenuManager owns the one authoring bar.
//
// Invariants:
// - an item is in at most one menu, and its owner is that menu (null while
//   it is in none);
// - every change made through a System class (append, insert, replace,
//   remove, text, enabled, check, check bitmap, column break) reaches its
//   MenuId at once, at the item's 0-based position; a bar then redraws when
//   its redraw flag is on, the manager is ready and the bar is the main
//   window's menu;
// - positions in the lists count from 1; a pop-up built from a MenuId has
//   its 1-based position in its parent as command id.
//
// The virtual operations are declared in their fixed slot order; the later
// authoring menus and the command dispatcher rely on it.
#pragma once

#include <cstdint>

#include "core/mlist.h"
#include "platform/pgdi.h"
#include "platform/pmenu.h"

class Menu;
class PopupMenu;
class MenuCommand;
class MenuBar;
class AuthoringPopupMenu;
class AuthoringMenuBar;

// Bit 0 of destroy's flags: free the object's memory as well.
constexpr uint32_t MENUCLS_FREE = 1;
// An item's text buffer: at most MENUCLS_TEXT_SIZE - 1 characters are kept.
constexpr int32_t MENUCLS_TEXT_SIZE = 256;

// An update callback of an authoring pop-up: the pop-up and the menu state
// word.
using MenuUpdateCallback = void (*)(AuthoringPopupMenu* popup, uint32_t state);

// One rule of enable_by_table: the command is enabled exactly when every bit
// of mask is set in the state. A table ends with id 0.
struct MenuEnableRule {
  int16_t id;
  uint32_t mask;
};

class MenuItem : public ListObject {
 public:
  // Every field zero (disabled): the form a loader fills in.
  MenuItem() = default;
  // Enabled, no column break, no owner.
  MenuItem(int16_t id, const char* text);
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;
  ~MenuItem() override = default;

  virtual void destroy(uint32_t flags);               // 0
  virtual void set_text(const char* text);            // 1: null or "" clears
  virtual void set_enabled(int32_t flag);             // 2
  virtual int32_t is_checked() const;                 // 3
  virtual void set_checked(int32_t flag);             // 4
  virtual GdiId check_bitmap() const;                 // 5
  virtual void set_check_bitmap(GdiId bitmap);        // 6
  virtual int32_t user_value() const;                 // 7
  virtual PopupMenu* as_popup();                      // 8: the pop-up of an entry
  virtual MenuCommand* as_command();                  // 9
  virtual int32_t is_separator() const;               // 10
  virtual const char* text() const;                   // 11: null when empty
  virtual uint32_t menu_flags() const;                // 12: PMENU_ flags

  int16_t command_id() const { return item_id; }
  int32_t is_enabled() const { return item_enabled; }
  void set_column_break(int32_t flag);
  Menu* owner() const { return item_owner; }

  // Set directly (without telling the owner) only by menus and loaders.
  Menu* item_owner = nullptr;
  int16_t item_id = 0;
  char item_text[MENUCLS_TEXT_SIZE] = {};
  int32_t item_enabled = 0;
  int32_t item_column_break = 0;
};

class MenuCommand : public MenuItem {
 public:
  MenuCommand() = default;
  MenuCommand(int16_t id, const char* text, int32_t user_value);

  void set_text(const char* text) override;
  void set_enabled(int32_t flag) override;
  int32_t is_checked() const override;
  void set_checked(int32_t flag) override;
  GdiId check_bitmap() const override;
  void set_check_bitmap(GdiId bitmap) override;
  int32_t user_value() const override;
  MenuCommand* as_command() override;
  int32_t is_separator() const override;
  uint32_t menu_flags() const override;

  int32_t command_user = 0;
  int32_t command_checked = 0;
  GdiId command_bitmap = 0;
};

class Menu : public ObjectList {
 public:
  Menu() = default;
  // Deletes every item.
  ~Menu() override;

  virtual void destroy(uint32_t flags);                                    // 0
  virtual int32_t count() const;                                           // 1
  virtual void append(MenuItem* item);                                     // 2
  virtual void insert_before(MenuItem* item, MenuItem* before);            // 3
  virtual void replace(MenuItem* old_item, MenuItem* new_item);            // 4
  virtual void remove(MenuItem* item);                                     // 5
  virtual void remove_and_delete(MenuItem* item);                          // 6
  virtual void item_text_changed(MenuItem* item);                          // 7
  virtual void item_enabled_changed(MenuItem* item);                       // 8
  virtual void item_checked_changed(MenuItem* item);                       // 9
  virtual void item_check_bitmap_changed(MenuItem* item);                  // 10
  virtual void item_layout_changed(MenuItem* item);                        // 11
  virtual void item_spare_changed(MenuItem* item);                         // 12: unused
  virtual PopupMenu* as_popup();                                           // 13
  virtual MenuBar* as_menu_bar();                                          // 14
  virtual MenuBar* root_menu_bar();                                        // 15

  // The current item when its id matches, else the first item with the id
  // (which becomes current); null when none. Sub-menus are not searched.
  MenuItem* find_item(int16_t id);
  int32_t has_item(int16_t id);
  void enable_item(int16_t id, int32_t flag);
  void check_item(int16_t id, int32_t flag);
  // The text of string-table entry base + index.
  void set_item_text_from_strings(int16_t id, int32_t base, int32_t index);
  void enable_all(int32_t flag);
  void check_all(int32_t flag);
  void delete_all();
  void enable_by_table(uint32_t state, const MenuEnableRule* table);
  // The item at the 1-based position; null when there is none.
  MenuItem* item_at(int32_t position) const;

  MenuItem* menu_current = nullptr;

 protected:
  // Unlinks and deletes every item without a window-system call.
  void release_items();
};

class PopupMenu : public Menu, public MenuItem {
 public:
  PopupMenu() = default;

  void destroy(uint32_t flags) override;  // both slot 0s
  PopupMenu* as_popup() override;         // both: itself
  MenuBar* root_menu_bar() override;      // the owner's; null without owner
  uint32_t menu_flags() const override;   // adds PMENU_POPUP

  virtual MenuId menu_handle() const;  // 16: 0
  // 17: builds the pop-up and its items from a MenuId; 1 on success.
  virtual int32_t load_from_handle(MenuBar* bar, const char* text, int16_t id, int32_t enabled, MenuId handle);
};

class SystemPopupMenu : public PopupMenu {
 public:
  SystemPopupMenu() = default;
  // Removes and deletes every item, then destroys the MenuId.
  ~SystemPopupMenu() override;

  void destroy(uint32_t flags) override;
  void append(MenuItem* item) override;
  void insert_before(MenuItem* item, MenuItem* before) override;
  void replace(MenuItem* old_item, MenuItem* new_item) override;
  void remove(MenuItem* item) override;
  void item_text_changed(MenuItem* item) override;
  void item_enabled_changed(MenuItem* item) override;
  void item_checked_changed(MenuItem* item) override;
  void item_check_bitmap_changed(MenuItem* item) override;
  void item_layout_changed(MenuItem* item) override;
  MenuId menu_handle() const override;
  int32_t load_from_handle(MenuBar* bar, const char* text, int16_t id, int32_t enabled, MenuId handle) override;

  MenuId popup_handle = 0;

 private:
  void release_handle();
};

class AuthoringPopupMenu : public SystemPopupMenu {
 public:
  AuthoringPopupMenu() = default;

  void set_update_callback(MenuUpdateCallback callback) { popup_update = callback; }
  MenuUpdateCallback update_callback() const { return popup_update; }

  MenuUpdateCallback popup_update = nullptr;
};

class MenuBar : public Menu {
 public:
  MenuBar() = default;

  MenuBar* as_menu_bar() override;    // itself
  MenuBar* root_menu_bar() override;  // itself

  virtual void redraw();                  // 16
  virtual void build();                   // 17
  virtual PopupMenu* new_popup();         // 18: null here
  virtual MenuCommand* new_command();     // 19: an empty command; null when out of memory
  virtual void compute_state();           // 20
  virtual void update();                  // 21
  virtual int32_t load_from_handle();     // 22: 1 on success

  // The pop-ups under the bar in post-order (each after every pop-up nested
  // in it), starting with first_popup; null after the last.
  PopupMenu* first_popup();
  PopupMenu* next_popup(PopupMenu* popup);

  int32_t bar_redraw = 1;
};

class SystemMenuBar : public MenuBar {
 public:
  // Takes the main window's menu; when it has none, makes an empty bar and
  // sets it on the main window.
  SystemMenuBar();
  // Takes the bar off the main window when it is its menu, removes and
  // deletes every pop-up, then destroys the MenuId.
  ~SystemMenuBar() override;

  void destroy(uint32_t flags) override;
  void append(MenuItem* item) override;
  void insert_before(MenuItem* item, MenuItem* before) override;
  void replace(MenuItem* old_item, MenuItem* new_item) override;
  void remove(MenuItem* item) override;
  void item_text_changed(MenuItem* item) override;
  void item_enabled_changed(MenuItem* item) override;
  void item_layout_changed(MenuItem* item) override;
  void redraw() override;
  int32_t load_from_handle() override;

  MenuId menu_handle() const { return bar_handle; }

  MenuId bar_handle = 0;

 private:
  void release_handle();
};

class AuthoringMenuBar : public SystemMenuBar {
 public:
  AuthoringMenuBar() = default;

  // Builds the tree from the main window's menu and attaches the authoring
  // menus' update callbacks.
  void build() override;
  PopupMenu* new_popup() override;  // a new AuthoringPopupMenu
  // The authoring menus' state word.
  void compute_state() override;
  // compute_state, then every pop-up's update callback in post-order.
  void update() override;

  uint32_t bar_state = 0;
};

// The one owner of the authoring bar. Making it registers it as the
// program's manager (menucls_manager); destroying it destroys the bar with
// every pop-up, item and MenuId of the tree.
class MenuManager {
 public:
  MenuManager();
  ~MenuManager();
  MenuManager(const MenuManager&) = delete;
  MenuManager& operator=(const MenuManager&) = delete;

  // Run once after making it: ready, then the bar made from the main
  // window's menu and built with redraw off, then redrawn.
  void init();

  int32_t ready = 0;
  AuthoringMenuBar* bar = nullptr;
};

// The manager made last and not yet destroyed; null when none.
MenuManager* menucls_manager();
