// The Font menu with its recent fonts, the Size menu's commands and the
// library list's check-mark bitmap.
#include <cstring>

#include "shell/nmenu.h"

void nmenu_build_font_menu() {}

int32_t nmenu_recent_font_limit() { return 0; }

void nmenu_save_recent_fonts() {}

void nmenu_note_recent_font(const char*) {}

void nmenu_get_font_for_command(uint32_t, char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
}

int32_t nmenu_get_size_for_command(uint32_t) { return 12; }

int32_t nmenu_map_command_range(uint32_t id, uint32_t first, uint32_t last, int32_t base) {
  const uint16_t value = static_cast<uint16_t>(id);
  if (value < static_cast<uint16_t>(first) || value > static_cast<uint16_t>(last)) return 0;
  return base + value - static_cast<uint16_t>(first);
}

GdiId nmenu_load_check_bitmap(int32_t) { return 0; }
