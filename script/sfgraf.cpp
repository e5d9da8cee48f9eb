// The drawing functions' style; see sfgraf.h.
#include "script/sfgraf.h"

#include <cstring>

#include "script/hooks.h"

namespace {

uint8_t g_sfgraf_style[SFGRAF_STYLE_SIZE] = {};

}  // namespace

void sfgraf_reset_state() {
  script_hooks.gfxutil_init_style(g_sfgraf_style);
  // The graphic objects' default draws filled shapes; the functions start
  // with outlines only.
  g_sfgraf_style[SFGRAF_FILL_ON_OFFSET] = 0;
  g_sfgraf_style[SFGRAF_FILL_ON_OFFSET + 1] = 0;
}

void sfgraf_set_style(const uint8_t* style) {
  if (style) std::memcpy(g_sfgraf_style, style, sizeof g_sfgraf_style);
}

void sfgraf_get_style(uint8_t* buffer) {
  if (buffer) std::memcpy(buffer, g_sfgraf_style, sizeof g_sfgraf_style);
}
