// Fills the graphics floor's hook table (graphics/hooks.h) with the
// functions of the floors above that answer it, and has the families and
// services above graphics register and install themselves into the tables
// graphics owns; small adapters stand here where the entry is shaped around
// what graphics needs.
#include <cstring>

#include "desk/wndpt.h"
#include "dialogs/dlg.h"
#include "engine/debugger.h"
#include "engine/ex.h"
#include "engine/exbutton.h"
#include "engine/exsim.h"
#include "engine/extext.h"
#include "engine/kvppost.h"
#include "flowline/image.h"
#include "flowline/objline.h"
#include "flowline/objrect.h"
#include "flowline/tbtools.h"
#include "graphics/hooks.h"
#include "interchange/oleobj.h"
#include "media/exsound.h"
#include "shell/hookfill.h"
#include "shell/mainwnd.h"
#include "shell/open.h"

namespace {

void notify_icon_change(uint32_t kind, const uint8_t* bytes) {
  IconNotice notice{};
  std::memcpy(notice.bytes, bytes, sizeof notice.bytes);
  ex_notify_icon_change(kind, &notice);
}

// The button object keeps its place; its response rectangle follows the
// style's outline.
void hookfill_graphics_inset_button(uint32_t icon, int32_t role, int32_t by) {
  Rect shown{};
  if (!exbutton_get_button_rect(icon, role, &shown)) return;
  shown = Rect{shown.left + by, shown.top + by, shown.right - by, shown.bottom - by};
  exbutton_set_button_rect(icon, role, shown);
  exbutton_refresh_button(icon);
}


}  // namespace

void hookfill_graphics() {
  GraphicsHooks& h = graphics_hooks;
  h.ex_notify_icon_change = notify_icon_change;
  h.exbutton_inset_button = hookfill_graphics_inset_button;
  h.ex_alert_once = ex_alert_once;
  h.extext_refresh_icon = extext_refresh_icon;
  h.extext_refresh_library_users = extext_refresh_library_users;
  h.debugger_request_refresh = debugger_request_refresh;

  // The families and services above graphics, each installed by its owner.
  objline_register_kinds();
  objrect_register_kinds();
  kvppost_register_kind();
  extext_register_kind();
  oleobj_register();
  exsound_install_graphics_sound();
  image_install_edit_service();
  tbtools_init_aspect_ratio();
  wndpt_install_placement();
  exsim_install();
}
