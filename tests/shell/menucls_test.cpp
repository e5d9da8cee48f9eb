// The menu classes over the window system's menus: what each change asks
// of the window system (heard through the recording hook), loading a tree
// from a menu, the walks and lookups, and the manager's lifetime.
#include "shell/menucls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pmenu.h"
#include "platform/pwin.h"
#include "shell/mainwnd.h"
#include "shell/nmenu.h"
#include "tests/platform/pwintest_util.h"

namespace {

// Holds the whole text of each recorded call, oldest first. It is global because the recorder is a
// plain function with no object behind it, so a test clears it just before the step it wants to
// observe.
std::vector<std::string> g_menucls_test_calls;
void menucls_test_record(const std::string& call) { g_menucls_test_calls.push_back(call); }

// The first word of each recorded call.
std::vector<std::string> menucls_test_names() {
  std::vector<std::string> names;
  // A call without a space is kept whole: find then gives npos and substr runs to the end of the
  // string.
  for (const std::string& call : g_menucls_test_calls) names.push_back(call.substr(0, call.find(' ')));
  return names;
}

// Gives every test a main window and a listening recorder. The recorder goes in last and comes out
// first, so the fixture's own work on the window never appears in the log.
class MenuclsTest : public pwintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    main_ = make(pwintest::kClass, {0, 0, 640, 480}, 0, PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU);
    main_set_window(main_);
    g_menucls_test_calls.clear();
    pmenu_set_recorder(menucls_test_record);
  }
  void TearDown() override {
    pmenu_set_recorder(nullptr);
    // The main window is forgotten while it still exists, before the base class takes its turn at
    // tearing down.
    main_set_window(0);
    WindowTest::TearDown();
  }

  // A pop-up with a fresh MenuId holding commands 10 "&Ten", 11 "-" and
  // 12 "&Twelve", loaded through the classes; the calls it took forgotten.
  static SystemPopupMenu* popup_of_three(MenuBar* bar) {
    // The three items are put in through the pmenu functions, and the classes only read them
    // afterwards. By position they are 0, 1 and 2, the numbers the tests use with
    // PMENU_BYPOSITION; 12 is therefore at position 2.
    const MenuId handle = pmenu_create_popup();
    pmenu_append(handle, PMENU_ENABLED, 10, "&Ten");
    pmenu_append(handle, PMENU_SEPARATOR, 0, nullptr);
    pmenu_append(handle, PMENU_ENABLED, 12, "&Twelve");
    auto* popup = new SystemPopupMenu();
    // This has to be an EXPECT: a fatal ASSERT returns without a value, which does not compile in
    // a function that returns a pointer.
    EXPECT_EQ(popup->load_from_handle(bar, "&Popup", 1, 1, handle), 1);
    g_menucls_test_calls.clear();
    return popup;
  }

  WindowId main_ = 0;
};

TEST_F(MenuclsTest, ItemTextKeepsAtMost255CharactersAndEmptyReadsAsNull) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  MenuItem* ten = popup->find_item(10);
  // Of the 300 characters 255 remain, and the next two checks want the same cut in the item and in
  // the window system's menu.
  ten->set_text(std::string(300, 'a').c_str());
  EXPECT_EQ(std::strlen(ten->text()), 255u);
  EXPECT_EQ(pmenu_text(popup->menu_handle(), 0, PMENU_BYPOSITION), std::string(255, 'a'));
  ten->set_text("");
  EXPECT_EQ(ten->text(), nullptr);
  ten->set_text(nullptr);
  EXPECT_EQ(ten->text(), nullptr);
  popup->destroy(MENUCLS_FREE);
}

TEST_F(MenuclsTest, ASeparatorTakesNoEnableCheckOrBitmap) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(MenuItem*);
  };
  const Case cases[] = {
      {"enable", [](MenuItem* item) { item->set_enabled(1); }},
      {"check", [](MenuItem* item) { item->set_checked(1); }},
      {"bitmap", [](MenuItem* item) { item->set_check_bitmap(77); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* popup = new SystemPopupMenu();
    popup->popup_handle = pmenu_create_popup();
    // The empty form a loader makes: disabled until it is told otherwise.
    auto* separator = new MenuCommand();
    // The text goes straight into the field before the append, so the item is already a separator
    // when it joins the pop-up; the assertion below confirms it.
    std::strcpy(separator->item_text, "-");
    popup->append(separator);
    ASSERT_EQ(separator->is_separator(), 1);
    // Forgets what the append asked for, so that an empty log further down speaks for the change
    // alone.
    g_menucls_test_calls.clear();
    c.change(separator);
    EXPECT_EQ(separator->is_enabled(), 0);
    EXPECT_EQ(separator->is_checked(), 0);
    EXPECT_EQ(separator->check_bitmap(), 0u);
    EXPECT_EQ(separator->menu_flags(), PMENU_GRAYED | PMENU_SEPARATOR);
    EXPECT_TRUE(g_menucls_test_calls.empty());
    popup->destroy(MENUCLS_FREE);
  }
}

TEST_F(MenuclsTest, ACheckBitmapReportsCheckedWhileUnchecked) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  MenuItem* twelve = popup->find_item(12);
  // The item keeps two separate facts, the bitmap and the checked state. menu_flags reports
  // PMENU_CHECKED for a bitmap even while is_checked is 0, so the flag must not be read back as
  // the checked state. Setting the bitmap to 0 takes the flag away again.
  twelve->set_check_bitmap(42);
  EXPECT_EQ(twelve->is_checked(), 0);
  EXPECT_EQ(twelve->menu_flags() & PMENU_CHECKED, PMENU_CHECKED);
  EXPECT_EQ(pmenu_get_checked_bitmap(popup->menu_handle(), 2, PMENU_BYPOSITION), 42u);
  EXPECT_EQ(pmenu_get_state(popup->menu_handle(), 2, PMENU_BYPOSITION) & PMENU_CHECKED, PMENU_CHECKED);
  twelve->set_check_bitmap(0);
  EXPECT_EQ(twelve->menu_flags() & PMENU_CHECKED, 0u);
  EXPECT_EQ(pmenu_get_state(popup->menu_handle(), 2, PMENU_BYPOSITION) & PMENU_CHECKED, 0u);
  popup->destroy(MENUCLS_FREE);
}

TEST_F(MenuclsTest, AChangeReachesTheMenuAndAnUnchangedStateMakesNoCall) {
  struct Case {
    const char* what;
    void (*change)(MenuItem*);
    // The first words of the calls expected, in exact order; an empty list means the window system
    // hears nothing.
    std::vector<std::string> calls;
  };
  // Item 10 is loaded enabled, unchecked and without a column break, so the first three rows set
  // what is already there. Checking sends the bitmaps before the check, and a new text is followed
  // by an enable call.
  const Case cases[] = {
      {"enable unchanged", [](MenuItem* item) { item->set_enabled(1); }, {}},
      {"check unchanged", [](MenuItem* item) { item->set_checked(0); }, {}},
      {"column break unchanged", [](MenuItem* item) { item->set_column_break(0); }, {}},
      {"disable", [](MenuItem* item) { item->set_enabled(0); }, {"enable"}},
      {"check", [](MenuItem* item) { item->set_checked(1); }, {"bitmaps", "check"}},
      {"column break", [](MenuItem* item) { item->set_column_break(1); }, {"modify"}},
      {"text", [](MenuItem* item) { item->set_text("&Tenth"); }, {"modify", "enable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets a new bar and pop-up, so a change made by one row cannot turn the next one
    // into an unchanged state.
    MenuBar bar;
    SystemPopupMenu* popup = popup_of_three(&bar);
    c.change(popup->find_item(10));
    EXPECT_EQ(menucls_test_names(), c.calls);
    popup->destroy(MENUCLS_FREE);
  }
}

TEST_F(MenuclsTest, StatesReachTheMenuAtTheItemsPosition) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  const MenuId handle = popup->menu_handle();
  popup->enable_item(12, 0);
  popup->check_item(10, 1);
  // The break is set after the item was disabled, so the check below also shows that changing the
  // break keeps the grey state.
  popup->find_item(12)->set_column_break(1);
  EXPECT_EQ(pmenu_get_state(handle, 2, PMENU_BYPOSITION) & (PMENU_GRAYED | PMENU_MENUBARBREAK),
            PMENU_GRAYED | PMENU_MENUBARBREAK);
  EXPECT_EQ(pmenu_get_state(handle, 0, PMENU_BYPOSITION) & PMENU_CHECKED, PMENU_CHECKED);
  popup->check_item(10, 0);
  EXPECT_EQ(pmenu_get_state(handle, 0, PMENU_BYPOSITION) & PMENU_CHECKED, 0u);
  popup->destroy(MENUCLS_FREE);
}

TEST_F(MenuclsTest, InsertReplaceAndRemoveKeepTheMenuInStep) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  const MenuId handle = popup->menu_handle();
  auto* eleven = new MenuCommand(11, "&Eleven", 0);
  // Eleven takes position 2 and pushes 12 to position 3; the inserted item also becomes the
  // current one.
  popup->insert_before(eleven, popup->find_item(12));
  EXPECT_EQ(popup->menu_current, eleven);
  EXPECT_EQ(pmenu_get_item_id(handle, 2), 11u);
  auto* thirteen = new MenuCommand(13, "T&hirteen", 0);
  popup->replace(eleven, thirteen);
  EXPECT_EQ(eleven->owner(), nullptr);
  EXPECT_EQ(thirteen->owner(), popup);
  // replace only detaches the old item, leaving its owner null, so the test must delete it. The
  // new item now belongs to the pop-up and goes with it.
  delete eleven;
  EXPECT_EQ(pmenu_get_item_id(handle, 2), 13u);
  EXPECT_EQ(pmenu_text(handle, 2, PMENU_BYPOSITION), "T&hirteen");
  // Four items become three, and thirteen moves from position 2 to position 1 in the window
  // system's menu.
  popup->remove_and_delete(popup->find_item(10));
  EXPECT_EQ(popup->count(), 3);
  EXPECT_EQ(pmenu_count(handle), 3);
  EXPECT_EQ(pmenu_get_item_id(handle, 1), 13u);
  popup->destroy(MENUCLS_FREE);
}

TEST_F(MenuclsTest, AfterRemovingTheCurrentItemItsIdIsNotFound) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  MenuItem* twelve = popup->find_item(12);
  // Loading leaves the last item current, which is what makes this removal the interesting case.
  ASSERT_EQ(popup->menu_current, twelve);
  popup->remove_and_delete(twelve);
  // The item has been deleted, so a menu_current left as it was would point at freed memory for
  // the lookups that follow.
  EXPECT_EQ(popup->menu_current, nullptr);
  EXPECT_EQ(popup->find_item(12), nullptr);
  EXPECT_EQ(popup->has_item(12), 0);
  EXPECT_EQ(popup->has_item(10), 1);
  popup->destroy(MENUCLS_FREE);
}

TEST_F(MenuclsTest, EnableByTableNeedsEveryBitOfTheMask) {
  Menu menu;
  for (int16_t id = 1; id <= 4; ++id) menu.append(new MenuCommand(id, "x", 0));
  // Item 4 starts disabled, so finding it enabled at the end proves that a mask of 0 turns an item
  // on and does not merely skip it.
  menu.find_item(4)->set_enabled(0);
  // Against the state 0x6, masks 0x2 and 0x6 are fully covered and enable items 1 and 2. Mask 0x22
  // shares only 0x2 with the state, so item 3 is disabled. Mask 0 asks for nothing and enables
  // item 4. The closing row has id 0, which none of the items carries.
  const MenuEnableRule table[] = {{1, 0x2}, {2, 0x2 | 0x4}, {3, 0x2 | 0x20}, {4, 0}, {0, 0x2}};
  menu.enable_by_table(0x6, table);
  const int32_t expected[] = {1, 1, 0, 1};
  for (int16_t id = 1; id <= 4; ++id) EXPECT_EQ(menu.find_item(id)->is_enabled(), expected[id - 1]) << id;
}

TEST_F(MenuclsTest, AllAtOnceAndTextsFromTheStringTable) {
  MenuBar bar;
  SystemPopupMenu* popup = popup_of_three(&bar);
  popup->check_all(1);
  EXPECT_EQ(popup->find_item(10)->is_checked() + popup->find_item(12)->is_checked(), 2);
  popup->enable_all(0);
  EXPECT_EQ(popup->find_item(10)->is_enabled() + popup->find_item(12)->is_enabled(), 0);
  popup->set_item_text_from_strings(12, 16, 2);  // "Tue"
  EXPECT_STREQ(popup->find_item(12)->text(), "Tue");
  EXPECT_EQ(pmenu_text(popup->menu_handle(), 2, PMENU_BYPOSITION), "Tue");
  // Empties the item list and the window system's menu together, but the pop-up and its handle
  // live on, so destroy is still needed.
  popup->delete_all();
  EXPECT_EQ(popup->count(), 0);
  EXPECT_EQ(pmenu_count(popup->menu_handle()), 0);
  popup->destroy(MENUCLS_FREE);
}

// A bar set on the main window: "&A" {a1 10, "&B" {b1 20, "&C" {}}, "&D" {}}
// and a greyed "&E" {e1 30}.
MenuId menucls_test_bar() {
  // Built from the inside out, because a pop-up's handle must exist before it can be appended to
  // its parent. The function only returns the bar; the caller puts it on the window.
  const MenuId c = pmenu_create_popup();
  const MenuId b = pmenu_create_popup();
  pmenu_append(b, PMENU_ENABLED, 20, "b1");
  pmenu_append(b, PMENU_POPUP, c, "&C");
  const MenuId d = pmenu_create_popup();
  const MenuId a = pmenu_create_popup();
  pmenu_append(a, PMENU_ENABLED, 10, "a1");
  pmenu_append(a, PMENU_POPUP, b, "&B");
  pmenu_append(a, PMENU_POPUP, d, "&D");
  const MenuId e = pmenu_create_popup();
  pmenu_append(e, PMENU_ENABLED, 30, "e1");
  const MenuId bar = pmenu_create();
  pmenu_append(bar, PMENU_POPUP, a, "&A");
  pmenu_append(bar, PMENU_POPUP | PMENU_GRAYED, e, "&E");
  return bar;
}

std::vector<std::string> g_menucls_test_visits;
// Each pop-up visited needs a text: text() gives null for an empty one, and a std::string cannot
// be made from null.
void menucls_test_visit(AuthoringPopupMenu* popup, uint32_t) { g_menucls_test_visits.push_back(popup->text()); }

TEST_F(MenuclsTest, ALoadedBarMirrorsTheMenu) {
  pwin_set_menu(main_, menucls_test_bar());
  g_menucls_test_calls.clear();
  AuthoringMenuBar bar;
  bar.build();
  // The menu holds the items already: loading changes nothing in it.
  EXPECT_TRUE(g_menucls_test_calls.empty());
  ASSERT_EQ(bar.count(), 2);
  MenuItem* first = bar.find_item(1);
  ASSERT_NE(first, nullptr);
  // item_at counts from 1 and a pop-up's id is its position, so both lookups reach "&A".
  EXPECT_EQ(first, bar.item_at(1));
  PopupMenu* a = first->as_popup();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<MenuItem*>(a), first);
  EXPECT_STREQ(a->text(), "&A");
  EXPECT_EQ(a->is_enabled(), 1);
  EXPECT_EQ(a->menu_flags(), PMENU_POPUP);
  EXPECT_EQ(bar.find_item(2)->is_enabled(), 0);
  EXPECT_EQ(bar.find_item(2)->menu_flags(), PMENU_POPUP | PMENU_GRAYED);
  // Pop-ups carry their position, commands their ids.
  EXPECT_EQ(a->find_item(10)->as_command()->command_id(), 10);
  // "&B" is the second entry of "&A" and so has id 2, though the command before it has id 10.
  PopupMenu* b = a->find_item(2)->as_popup();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->find_item(2)->as_popup()->count(), 0);
  EXPECT_NE(a->find_item(3)->as_popup(), nullptr);
  EXPECT_EQ(b->root_menu_bar(), &bar);
  // The pmenu functions count from 0, so submenu 1 here is the entry the classes call 2.
  EXPECT_EQ(b->menu_handle(), pmenu_get_submenu(a->menu_handle(), 1));
}

TEST_F(MenuclsTest, SubPopupsUpdateBeforeTheirParent) {
  pwin_set_menu(main_, menucls_test_bar());
  AuthoringMenuBar bar;
  bar.build();
  // The walk also goes down into nested pop-ups, which is how "&C", two levels below the bar's own
  // entries, gets its callback. The cast is unchecked and relies on the bar having built its
  // pop-ups as AuthoringPopupMenu.
  for (PopupMenu* p = bar.first_popup(); p; p = bar.next_popup(p)) {
    static_cast<AuthoringPopupMenu*>(p)->set_update_callback(menucls_test_visit);
  }
  g_menucls_test_visits.clear();
  bar.update();
  // Children come first at each level: "&C" before "&B", then its sibling "&D", then their parent
  // "&A". The greyed "&E" is still updated.
  EXPECT_EQ(g_menucls_test_visits, (std::vector<std::string>{"&C", "&B", "&D", "&A", "&E"}));
  EXPECT_EQ(bar.bar_state, NMENU_NO_BLOCKING) << "the state word is computed first: no piece, nothing blocks";
}

TEST_F(MenuclsTest, ABarChangeReachesTheWindowsMenu) {
  pwin_set_menu(main_, menucls_test_bar());
  AuthoringMenuBar bar;
  bar.build();
  const MenuId handle = bar.menu_handle();
  EXPECT_EQ(pwin_get_menu(main_), handle);
  auto* popup = static_cast<SystemPopupMenu*>(bar.new_popup());
  // The handle, id, enabled state and text are filled in by hand before the append, which passes
  // them on to the window's menu. Id 3 is the next position after "&A" and "&E".
  popup->popup_handle = pmenu_create_popup();
  popup->item_id = 3;
  popup->item_enabled = 1;
  std::strcpy(popup->item_text, "&F");
  bar.append(popup);
  EXPECT_EQ(pmenu_get_submenu(handle, 2), popup->menu_handle());
  EXPECT_EQ(pmenu_text(handle, 2, PMENU_BYPOSITION), "&F");
  bar.enable_item(1, 0);
  EXPECT_EQ(pmenu_get_state(handle, 0, PMENU_BYPOSITION) & PMENU_GRAYED, PMENU_GRAYED);
  // Removing the second entry moves the new pop-up from position 2 to position 1.
  bar.remove_and_delete(bar.find_item(2));
  EXPECT_EQ(pmenu_count(handle), 2);
  EXPECT_EQ(pmenu_get_submenu(handle, 1), popup->menu_handle());
}

TEST_F(MenuclsTest, TheManagerLoadsMenuOneAndFreesEveryHandle) {
  const MenuId loaded = pmenu_load(1);
  ASSERT_NE(loaded, 0u);
  pwin_set_menu(main_, loaded);
  auto* manager = new MenuManager();
  // The manager is reachable as soon as it is constructed, before init has loaded anything.
  EXPECT_EQ(menucls_manager(), manager);
  manager->init();
  ASSERT_NE(manager->bar, nullptr);
  EXPECT_EQ(manager->ready, 1);
  EXPECT_EQ(manager->bar->bar_redraw, 1);
  AuthoringMenuBar* bar = manager->bar;
  EXPECT_EQ(bar->menu_handle(), loaded);
  ASSERT_EQ(bar->count(), 8);
  for (int16_t id = 1; id <= 8; ++id) EXPECT_EQ(bar->item_at(id)->command_id(), id);
  PopupMenu* text = bar->find_item(6)->as_popup();
  ASSERT_NE(text, nullptr);
  for (int16_t id = 1; id <= 4; ++id) {
    ASSERT_NE(text->find_item(id), nullptr) << id;
    EXPECT_NE(text->find_item(id)->as_popup(), nullptr) << id;
  }
  EXPECT_EQ(text->find_item(3)->as_popup()->find_item(911)->is_enabled(), 1);
  PopupMenu* edit = bar->find_item(2)->as_popup();
  ASSERT_NE(edit->find_item(15), nullptr);
  EXPECT_EQ(edit->find_item(15)->is_enabled(), 0);
  EXPECT_EQ(edit->find_item(214)->is_enabled(), 0);
  EXPECT_EQ(bar->find_item(1)->as_popup()->find_item(107)->is_enabled(), 0);
  // File's eighth item is a separator: loaded as one, it takes no enable.
  MenuItem* separator = bar->find_item(1)->as_popup()->item_at(8);
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->is_separator(), 1);
  EXPECT_TRUE(separator->menu_flags() & PMENU_SEPARATOR);
  separator->set_enabled(1);
  EXPECT_EQ(separator->is_enabled(), 0);

  // The handles are copied out now, because the bar and pop-ups that know them are gone once the
  // manager is deleted.
  std::vector<MenuId> handles{bar->menu_handle()};
  for (PopupMenu* p = bar->first_popup(); p; p = bar->next_popup(p)) handles.push_back(p->menu_handle());
  // One bar, its eight pop-ups and seven nested ones make 16 handles; the last four are those
  // checked under entry 6 above. A change to the nesting of menu 1 changes this sum.
  EXPECT_EQ(handles.size(), 1u + 8u + 1u + 2u + 4u);
  delete manager;
  EXPECT_EQ(menucls_manager(), nullptr);
  EXPECT_EQ(pwin_get_menu(main_), 0u);
  for (MenuId handle : handles) EXPECT_FALSE(pmenu_is_menu(handle)) << handle;
}

TEST_F(MenuclsTest, ABarWithoutAWindowMenuMakesOneAndSetsIt) {
  ASSERT_EQ(pwin_get_menu(main_), 0u);
  auto* bar = new SystemMenuBar();
  // With no menu on the window, the bar creates one and sets it there; the load that follows finds
  // it empty and still succeeds.
  const MenuId handle = bar->menu_handle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(pwin_get_menu(main_), handle);
  EXPECT_EQ(bar->load_from_handle(), 1);
  EXPECT_EQ(bar->count(), 0);
  bar->destroy(MENUCLS_FREE);
  EXPECT_FALSE(pmenu_is_menu(handle));
  EXPECT_EQ(pwin_get_menu(main_), 0u);
}

TEST_F(MenuclsTest, TheBarRedrawsWhenOnReadyAndTheWindowsMenu) {
  struct Case {
    const char* what;
    int32_t redraw;
    bool on_window;
    bool drawn;
  };
  const Case cases[] = {
      {"on", 1, true, true},
      {"redraw off", 0, true, false},
      {"another window menu", 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pwin_set_menu(main_, menucls_test_bar());
    MenuManager manager;
    manager.init();
    AuthoringMenuBar* bar = manager.bar;
    // Set after init, which leaves redraw switched on.
    bar->bar_redraw = c.redraw;
    const MenuId other = pmenu_create();
    // The other menu replaces the bar's only after init, so the bar keeps a handle that is no
    // longer the window's.
    if (!c.on_window) pwin_set_menu(main_, other);
    g_menucls_test_calls.clear();
    bar->enable_item(1, 0);
    const std::vector<std::string> names = menucls_test_names();
    // Only draw_bar is counted, since enabling the entry may record other calls as well.
    EXPECT_EQ(std::count(names.begin(), names.end(), "draw_bar"), c.drawn ? 1 : 0);
    // The window lets go of its menu before the other one is destroyed, as in the third case that
    // is the menu it holds.
    pwin_set_menu(main_, 0);
    pmenu_destroy(other);
  }
}

}  // namespace
