// The Font menu with its recent fonts, the Size menu's commands and the
// library list's check-mark bitmap.
//
// The Font menu has two forms. When every installed face fits on the screen
// (and they number at most 100) it lists them all, face i as command
// 700 + i. Otherwise it lists the recent fonts and "&Other ..." (901), and
// the presence of 901 is what tells the forms apart. The recent fonts live
// in the menu itself while the program runs and in "Preferences", keys
// "MenuFont1", "MenuFont2", ... between runs, the first missing or empty key
// ending the list. Face ids stay within 701-800 in both forms, so that they
// never reach 901 or the style commands (911-916).
#include <algorithm>
#include <string>

#include "core/ini.h"
#include "core/str.h"
#include "core/wbs.h"
#include "graphics/font.h"
#include "graphics/sym.h"
#include "platform/pbmp.h"
#include "platform/pcp1252.h"
#include "platform/pgdi.h"
#include "platform/pmenutrk.h"
#include "platform/pwin.h"
#include "shell/menucls.h"
#include "shell/nmenu.h"

namespace {

constexpr char kNmenuFontSection[] = "Preferences";
constexpr char kNmenuOtherFontText[] = "&Other ...";
// The menu rows the recent-font form leaves free of faces.
constexpr int32_t kNmenuFontSpareRows = 4;
// Face ids 701 to 800: the most faces either form lists.
constexpr int32_t kNmenuFontIds = CMD_FONT_LISTED_LAST - CMD_FONT_FIRST + 1;
// The size a Size command gives when its item is missing or unreadable.
constexpr int32_t kNmenuDefaultSize = 12;

int32_t g_nmenu_font_limit = 0;  // the recent-font limit, once the form was entered
NmenuFaceLister g_nmenu_face_lister = nullptr;
bool g_nmenu_check_loaded = false;
GdiId g_nmenu_check_bitmap = 0;

PopupMenu* nmenu_font_menu() { return nmenu_find_subpopup(NMENU_TEXT, NMENU_FONT); }

std::string nmenu_font_key(int32_t n) { return "MenuFont" + std::to_string(n); }

// The menu rows that fit on the screen: its height over the menu bar's.
int32_t nmenu_font_screen_rows() {
  const int32_t menu_height = pwin_get_nc_metrics().menu_height;
  return menu_height > 0 ? pwin_screen_size().y / menu_height : 0;
}

bool nmenu_font_is_face_item(const MenuItem* item) {
  return item->command_id() >= CMD_FONT_FIRST && item->command_id() <= CMD_FONT_LISTED_LAST;
}

// Fills the recent-font form from the settings: key n gives command 700 + n
// when its face is installed (a missing face leaves its number unused), up
// to the limit; then "&Other ...".
void nmenu_font_load_recent(PopupMenu* menu) {
  for (int32_t n = 1; n <= g_nmenu_font_limit; ++n) {
    char face[NMENU_FACE_MAX] = {};
    ini_get_string(face, sizeof face, kNmenuFontSection, nmenu_font_key(n).c_str(), "");
    if (!face[0]) break;
    if (font_is_installed(face)) nmenu_insert_command(menu, static_cast<int16_t>(700 + n), face, 1, 0, nullptr);
  }
  nmenu_insert_command(menu, CMD_OTHER_FONT, kNmenuOtherFontText, 1, 0, nullptr);
}

// The text as a size: blanks, an optional sign, then at least one digit.
bool nmenu_font_reads_as_number(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (*text == '+' || *text == '-') ++text;
  return *text >= '0' && *text <= '9';
}

}  // namespace

void nmenu_set_face_lister(NmenuFaceLister lister) { g_nmenu_face_lister = lister; }

void nmenu_build_font_menu() {
  PopupMenu* menu = nmenu_font_menu();
  if (!menu) return;
  DynArray faces{};
  if (!(g_nmenu_face_lister ? g_nmenu_face_lister(&faces) : font_enum_faces(&faces))) return;
  const int32_t count = static_cast<int32_t>(wbs_count(&faces));
  const int32_t rows = nmenu_font_screen_rows();
  if (rows > count && count <= kNmenuFontIds) {
    if (menu->has_item(CMD_OTHER_FONT)) nmenu_save_recent_fonts();
    menu->delete_all();
    for (int32_t i = 1; i <= count; ++i) {
      char face[NMENU_FACE_MAX] = {};
      wbs_get(&faces, static_cast<uint32_t>(i), face);
      face[NMENU_FACE_MAX - 1] = 0;
      nmenu_insert_command(menu, static_cast<int16_t>(700 + i), face, 1, 0, nullptr);
    }
  } else if (!menu->has_item(CMD_OTHER_FONT)) {
    g_nmenu_font_limit = std::clamp(rows - kNmenuFontSpareRows, 1, kNmenuFontIds);
    menu->delete_all();
    nmenu_font_load_recent(menu);
  }
  wbs_free(&faces);
}

int32_t nmenu_recent_font_limit() { return g_nmenu_font_limit; }

void nmenu_save_recent_fonts() {
  PopupMenu* menu = nmenu_font_menu();
  if (!menu) return;
  for (int32_t k = 1; k <= g_nmenu_font_limit; ++k) {
    const MenuItem* item = menu->item_at(k);
    if (!item) break;
    const char* text = item->command_id() == CMD_OTHER_FONT || !item->text() ? "" : item->text();
    ini_put_string(kNmenuFontSection, nmenu_font_key(k).c_str(), text);
  }
}

void menu_add_recent_font(const char* name) {
  PopupMenu* menu = nmenu_font_menu();
  if (!menu || !name || !name[0] || !menu->has_item(CMD_OTHER_FONT)) return;
  char face[NMENU_FACE_MAX] = {};
  str_copy(face, name, sizeof face);
  int32_t found_at = 0;
  for (int32_t position = 1; const MenuItem* item = menu->item_at(position); ++position) {
    if (item->command_id() == CMD_OTHER_FONT) break;
    if (item->text() && pcp1252_compare_nocase(item->text(), face) == 0) {
      found_at = position;
      break;
    }
  }
  if (found_at == 1) return;
  if (found_at > 1) {
    MenuItem* found = menu->item_at(found_at);
    menu->remove(found);
    menu->insert_before(found, menu->item_at(1));
    return;
  }
  // A new face: the one at the limit makes room first, so that its id is
  // free again; the limit of at most 100 leaves an id free within 701-800.
  if (menu->count() > g_nmenu_font_limit) {
    MenuItem* dropped = menu->item_at(g_nmenu_font_limit);
    if (dropped && dropped->command_id() != CMD_OTHER_FONT) menu->remove_and_delete(dropped);
  }
  bool used[kNmenuFontIds] = {};
  for (int32_t position = 1; const MenuItem* item = menu->item_at(position); ++position) {
    if (nmenu_font_is_face_item(item)) used[item->command_id() - CMD_FONT_FIRST] = true;
  }
  const bool* free_id = std::find(used, used + kNmenuFontIds, false);
  if (free_id == used + kNmenuFontIds) return;
  const auto id = static_cast<int16_t>(CMD_FONT_FIRST + (free_id - used));
  nmenu_insert_command(menu, id, face, 1, 0, menu->item_at(1));
}

void nmenu_get_font_for_command(uint32_t id, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  buffer[0] = 0;
  PopupMenu* menu = nmenu_font_menu();
  const auto command = static_cast<int16_t>(id);
  if (!menu || command < CMD_FONT_FIRST || command > CMD_FONT_LISTED_LAST) return;
  const MenuItem* item = menu->find_item(command);
  if (!item || !item->text()) return;
  char face[NMENU_FACE_MAX] = {};
  str_copy(face, item->text(), sizeof face);
  str_copy(buffer, face, size);
  menu_add_recent_font(face);
}

int32_t nmenu_get_size_for_command(uint32_t id) {
  PopupMenu* menu = nmenu_find_subpopup(NMENU_TEXT, NMENU_SIZE);
  const MenuItem* item = menu ? menu->find_item(static_cast<int16_t>(id)) : nullptr;
  const char* text = item ? item->text() : nullptr;
  return text && nmenu_font_reads_as_number(text) ? str_to_int(text) : kNmenuDefaultSize;
}

int32_t nmenu_map_command_range(uint32_t id, uint32_t first, uint32_t last, int32_t base) {
  const uint16_t value = static_cast<uint16_t>(id);
  if (value < static_cast<uint16_t>(first) || value > static_cast<uint16_t>(last)) return 0;
  return base + value - static_cast<uint16_t>(first);
}

GdiId nmenu_load_check_bitmap(int32_t resource_id) {
  if (g_nmenu_check_loaded) return g_nmenu_check_bitmap;
  g_nmenu_check_loaded = true;
  GdiId bitmap = sym_load_bitmap(0, resource_id);
  PbmpInfo info{};
  const PPoint box = pmenutrk_check_mark_size();
  if (bitmap && (!pbmp_get_info(bitmap, &info) || info.width > box.x || info.height > box.y)) {
    pgdi_delete_object(bitmap);
    bitmap = 0;
  }
  g_nmenu_check_bitmap = bitmap;
  return bitmap;
}

void nmenu_free_check_bitmap() {
  if (g_nmenu_check_bitmap) pgdi_delete_object(g_nmenu_check_bitmap);
  g_nmenu_check_bitmap = 0;
  g_nmenu_check_loaded = false;
}
