// The tool bar as state; see tbar.h.
#include "flowline/tbar.h"

#include "desk/wnd.h"
#include "platform/pwin.h"

namespace {

// Keeps the state of at most one tool bar in g_tbar and lets other code read and change it by id.
// tbar_create_toolbar must come first: until then, and again after tbar_delete_toolbar, no id
// matches, so the setters change nothing and the queries answer 0. tbar_install hands the shell a
// table of these functions.
constexpr TbarId kTbarProgramToolbar = 1;

struct Tbar {
  bool created = false;
  bool on = false;
  bool allowed = true;
  bool held = false;
  int32_t height = 0;
};
Tbar g_tbar;

bool tbar_is_program_toolbar(TbarId toolbar) { return g_tbar.created && toolbar == kTbarProgramToolbar; }

}  // namespace

int32_t tbar_create_toolbar(WindowId main, TbarId* out) {
  if (g_tbar.created || !pwin_is_window(main)) return 0;
  g_tbar = Tbar{};
  g_tbar.created = true;
  if (out) *out = kTbarProgramToolbar;
  return 1;
}

void tbar_delete_toolbar(TbarId toolbar) {
  if (tbar_is_program_toolbar(toolbar)) g_tbar = Tbar{};
}

TbarId tbar_current() { return g_tbar.created ? kTbarProgramToolbar : 0; }

void tbar_show_toolbar(TbarId toolbar, int32_t flag) {
  if (tbar_is_program_toolbar(toolbar)) g_tbar.on = flag != 0;
}

void tbar_allow_show(TbarId toolbar, int32_t allowed) {
  if (tbar_is_program_toolbar(toolbar)) g_tbar.allowed = allowed != 0;
}

void tbar_hold_toolbar(TbarId toolbar, int32_t hold) {
  if (tbar_is_program_toolbar(toolbar)) g_tbar.held = hold != 0;
}

// The three switches keep their values independently: a bar switched on while held appears once
// the hold ends, without another tbar_show_toolbar.
int32_t tbar_is_shown(TbarId toolbar) {
  return tbar_is_program_toolbar(toolbar) && g_tbar.on && g_tbar.allowed && !g_tbar.held ? 1 : 0;
}

WindowId tbar_get_window(TbarId) { return 0; }

int32_t tbar_get_height(TbarId toolbar) { return tbar_is_shown(toolbar) ? g_tbar.height : 0; }

void tbar_set_height(TbarId toolbar, int32_t height) {
  // A negative height becomes 0; the value is kept while the bar is hidden.
  if (tbar_is_program_toolbar(toolbar)) g_tbar.height = height < 0 ? 0 : height;
}

void tbar_mouse_pressed(TbarId, int32_t, int32_t) {}

void tbar_refresh_buttons(TbarId) {}

void tbar_install() {
  static constexpr WndToolBar kTbarToolBar = {
      .current = tbar_current,
      .get_window = tbar_get_window,
      .is_shown = tbar_is_shown,
      .get_height = tbar_get_height,
      .refresh_buttons = tbar_refresh_buttons,
      .allow_show = tbar_allow_show,
  };
  wnd_set_tool_bar(&kTbarToolBar);
}
