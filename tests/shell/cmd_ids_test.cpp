// The command ids of the menu templates and accelerator tables against the
// dispatcher: an item whose id the dispatcher does not take would do nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/paccel.h"
#include "platform/pres.h"
#include "resources/menucmd.h"
#include "shell/cmd.h"
#include "shell/mainwnd.h"

namespace {

// Checks ids from two resource tables, and a few picked by hand, against cmd_knows_command. The
// menu walk goes down through submenus and carries the path of texts along, so a failure names the
// item as "menu 1 > ... > ...". The accelerator test looks its table up by id and asks about each
// key's command except CMD_CLOSE_WINDOW. The last test fixes both answers at the edges of the id
// ranges.
void cmd_ids_expect_known(std::initializer_list<ResMenuItem> items, const std::string& path) {
  for (const ResMenuItem& item : items) {
    const std::string here = path + " > " + (item.text ? item.text : "(separator)");
    // An item with a submenu is judged by what lies under it, and its own id is not looked at. Id
    // 0 is skipped, as the dispatcher does not take it.
    if (item.items.size() != 0) {
      cmd_ids_expect_known(item.items, here);
    } else if (item.id != 0) {
      EXPECT_EQ(cmd_knows_command(item.id), 1) << here << " gives " << item.id;
    }
  }
}

TEST(CmdIdsTest, EveryAuthoringMenuItemIsACommandTheDispatcherTakes) {
  const ResMenu* bar = pres_find_menu(1);
  ASSERT_NE(bar, nullptr);
  cmd_ids_expect_known(bar->items, "menu 1");
}

TEST(CmdIdsTest, EveryAcceleratorOfTheMainWindowIsTaken) {
  const ResAccel* table = nullptr;
  for (size_t i = 0; i < g_res_accel_count; ++i) {
    if (g_res_accels[i].id == MAIN_ACCELERATORS) table = &g_res_accels[i];
  }
  ASSERT_NE(table, nullptr);
  // An empty table would let the loop below pass without checking a key.
  ASSERT_GT(table->entries.size(), 0u);
  for (const PAccelEntry& entry : table->entries) {
    // Closing the active authoring window is the main window's own command.
    if (entry.command == CMD_CLOSE_WINDOW) continue;
    EXPECT_EQ(cmd_knows_command(entry.command), 1) << "key " << entry.key << " gives " << entry.command;
  }
}

TEST(CmdIdsTest, IdsOutsideTheMenusAreNotTaken) {
  struct Case {
    const char* what;
    uint32_t id;
    int32_t known;
  };
  const Case cases[] = {
      {"no command", 0, 0},
      {"between Import and Close", 104, 0},
      {"the Font pop-up's last face", CMD_FONT_LAST, 1},
      {"the last listed face stays below Other...", CMD_FONT_LISTED_LAST, 1},
      {"between the faces and the styles", CMD_OTHER_FONT + 1, 0},
      {"the main window's own", CMD_CLOSE_WINDOW, 0},
      {"the high word is not read", 0x10000u + CMD_SAVE, 1},
      {"Author Menus", CMD_AUTHOR_MENUS, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cmd_knows_command(c.id), c.known);
  }
}

}  // namespace
