// The system menu and the Author Menus switch; see mnsys.h.
#include "engine/mnsys.h"

#include <string>
#include <vector>

#include "engine/exmenu.h"
#include "core/curpiece.h"
#include "engine/hooks.h"
#include "graphics/mainwin.h"
#include "graphics/sim.h"
#include "graphics/sym.h"
#include "platform/pdc.h"
#include "platform/pwin.h"

namespace {

// The item text that stands until the menu first drops down.
constexpr const char* kMnsysPlaceholderText = " ";
constexpr uint32_t kMnsysHighBit = 0x8000;

// The glyph is owned here until mnsys_free, while the pop-up's owner follows the attached flag.
struct MnsysState {
  GdiId bitmap = 0;
  MenuId popup = 0;
  bool attached = false;
};

MnsysState g_mnsys;

WindowId mnsys_main() { return mainwin_get(); }

// Whether the item may be chosen now, by the main window's state; the
// Author Menus label goes to *text.
bool mnsys_item_enabled(uint32_t id, std::string* text) {
  // The window state is read once and decides most cases below: a maximized window with a thick
  // frame has Size, Move and Maximize grayed and Restore enabled, while one that is only minimized
  // keeps both Move and Restore.
  const WindowId main = mnsys_main();
  const uint32_t style = pwin_get_style(main);
  const bool maximized = pwin_is_maximized(main);
  const bool minimized = pwin_is_minimized(main);
  switch (id) {
    case MNSYS_AUTHOR_MENUS: {
      const bool open = curpiece_is_open() != 0;
      // The shell is asked about the caption only while a piece is open; with none open the label
      // becomes the Off text.
      const bool hidden = open && exmenu_shell().is_main_caption_hidden() != 0;
      *text = !open || hidden ? MNSYS_AUTHOR_MENUS_OFF : MNSYS_AUTHOR_MENUS_ON;
      return open && exmenu_shell().presentation_hides_menu() && maximized && sim_get_window() != 0;
    }
    case PWIN_SC_SIZE: return (style & PWIN_STYLE_THICKFRAME) && !maximized && !minimized;
    case PWIN_SC_MOVE: return !maximized;
    case PWIN_SC_MINIMIZE: return (style & PWIN_STYLE_MINIMIZEBOX) && !minimized;
    case PWIN_SC_MAXIMIZE: return (style & PWIN_STYLE_MAXIMIZEBOX) && !maximized;
    case PWIN_SC_CLOSE: return exmenu_shell().is_blocking_dialog_open() == 0;
    case PWIN_SC_RESTORE: return maximized || minimized;
    default: return true;
  }
}

}  // namespace

// Frees first, so a repeated call does not leak the earlier glyph and pop-up. What was made before
// a failing step stays in g_mnsys until mnsys_free.
int32_t mnsys_init() {
  mnsys_free();
  const WindowId main = mnsys_main();
  if (!main) return 0;
  const GdiId screen = pdc_create_memory(0);
  g_mnsys.bitmap = sym_load_bitmap(screen, MNSYS_GLYPH_BITMAP);
  pdc_delete(screen);
  g_mnsys.popup = pmenu_create_popup();
  // Must come before the loop that copies the system menu; added later, the Author Menus item
  // would be missing from the copy.
  mnsys_add_author_menus_item(main);
  if (!g_mnsys.bitmap || !g_mnsys.popup) return 0;
  for (const PWinMenuItem& item : pwin_system_menu(main)) {
    const uint32_t state = item.enabled ? PMENU_ENABLED : PMENU_GRAYED;
    // An item id of 0 marks a separator, here and in the other loops over the system menu.
    const bool added = item.id == 0 ? pmenu_append(g_mnsys.popup, PMENU_SEPARATOR, 0, nullptr)
                                    : pmenu_append(g_mnsys.popup, state, item.id, item.text.c_str());
    if (!added) return 0;
  }
  return 1;
}

void mnsys_add_author_menus_item(WindowId window) {
  for (const PWinMenuItem& item : pwin_system_menu(window)) {
    if (item.id == MNSYS_AUTHOR_MENUS) return;
  }
  pwin_system_menu_append(window, 0, "");
  pwin_system_menu_append(window, MNSYS_AUTHOR_MENUS, kMnsysPlaceholderText);
}

void mnsys_attach_to_menu_bar(int32_t on) {
  const bool want = on != 0;
  // Without this test a second attach would insert the copy twice, and a second detach would take
  // away whatever item then stands first.
  if (want == g_mnsys.attached) return;
  const WindowId main = mnsys_main();
  const MenuId bar = pwin_get_menu(main);
  if (bar && g_mnsys.popup) {
    if (want) {
      pmenu_insert(bar, 0, PMENU_BYPOSITION | PMENU_POPUP, g_mnsys.popup, "");
    } else {
      // Removes by position without looking at the item, so nothing else may be put in front of
      // the copy while it is attached.
      pmenu_remove(bar, 0, PMENU_BYPOSITION);
    }
    pwin_draw_menu_bar(main);
  }
  g_mnsys.attached = want;
}

int32_t mnsys_is_attached() { return g_mnsys.attached ? 1 : 0; }

int32_t mnsys_attached_width() { return g_mnsys.attached ? mnsys_bitmap_width() : 0; }

int32_t mnsys_high_bit(uint32_t flags) { return (flags & kMnsysHighBit) ? 1 : 0; }

void mnsys_update_items(MenuId menu) {
  const int32_t count = pmenu_count(menu);
  for (int32_t n = 0; n < count; ++n) {
    const auto where = static_cast<uint32_t>(n);
    if (pmenu_get_state(menu, where, PMENU_BYPOSITION) & PMENU_SEPARATOR) continue;
    const uint32_t id = pmenu_get_item_id(menu, n);
    std::string text;
    const bool enabled = mnsys_item_enabled(id, &text);
    if (id == MNSYS_AUTHOR_MENUS) {
      // Text and state are replaced together at the same position, so the count taken before the
      // loop stays right.
      pmenu_modify(menu, where, PMENU_BYPOSITION | (enabled ? PMENU_ENABLED : PMENU_GRAYED), id, text.c_str());
    } else {
      pmenu_enable(menu, where, PMENU_BYPOSITION | (enabled ? PMENU_ENABLED : PMENU_GRAYED));
    }
  }
}

// Works by item id where mnsys_update_items works by position; both take state and label from
// mnsys_item_enabled, so the two menus agree.
void mnsys_update_system_menu(WindowId window) {
  for (const PWinMenuItem& item : pwin_system_menu(window)) {
    if (item.id == 0) continue;
    std::string text;
    const bool enabled = mnsys_item_enabled(item.id, &text);
    if (item.id == MNSYS_AUTHOR_MENUS) pwin_system_menu_set_text(window, item.id, text.c_str());
    pwin_system_menu_enable(window, item.id, enabled);
  }
}

void mnsys_free() {
  if (g_mnsys.bitmap) pgdi_delete_object(g_mnsys.bitmap);
  // An attached copy is left to the menu bar that holds it; destroying it here would leave the bar
  // with a dead pop-up.
  if (g_mnsys.popup && !g_mnsys.attached) pmenu_destroy(g_mnsys.popup);
  const bool attached = g_mnsys.attached;
  g_mnsys = MnsysState{};
  // The attached flag outlives the reset because freeing does not take anything off the bar.
  g_mnsys.attached = attached;
}

// The stored handle is checked at each call, so one that no longer names a menu is answered as 0.
MenuId mnsys_system_popup() { return pmenu_is_menu(g_mnsys.popup) ? g_mnsys.popup : 0; }

GdiId mnsys_bitmap() { return g_mnsys.bitmap; }

int32_t mnsys_bitmap_width() { return g_mnsys.bitmap ? MNSYS_GLYPH_SIZE : 0; }
