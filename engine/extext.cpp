#include "engine/extext.h"

#include "core/set.h"
#include "engine/exobj.h"
#include "engine/exwind.h"
#include "graphics/textobj.h"

int32_t extext_text_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  return textobj_proc(object, message, block);
}

void extext_refresh_icon(NodeId icon) {
  if (!exobj_has_object(icon, EXOBJ_ROLE_DISPLAY)) return;
  exwind_reset_transition();
  exobj_refresh_icon(icon, EXOBJ_ROLE_DISPLAY, 0, 0);
}

void extext_refresh_library_users(MemHandle library_icons) {
  const uint32_t count = set_count(library_icons);
  for (uint32_t n = 1; n <= count; ++n) {
    const auto library_icon = static_cast<NodeId>(set_get_long(library_icons, n));
    if (!library_icon) continue;
    MemHandle shown = 0;
    exobj_erase_library_links(library_icon, &shown);
    if (!shown) continue;
    exwind_reset_transition();
    exobj_redisplay(shown);
  }
}
