// The video controller window; see videos_ctl.h.
#include "dialogs/videos_ctl.h"

#include <algorithm>

#include "core/mgroup.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/rmfmt.h"
#include "core/str.h"
#include "dialogs/custbutt.h"
#include "dialogs/dlgctl.h"
#include "engine/exeval.h"
#include "engine/exwind.h"
#include "graphics/fontstk.h"
#include "graphics/mainwin.h"
#include "graphics/sim.h"
#include "media/videos.h"
#include "media/videos_icon.h"
#include "model/node.h"
#include "platform/pbrush.h"
#include "platform/pctl.h"
#include "platform/ppal.h"
#include "platform/pwin.h"
#include "desk/svchooks.h"
#include "desk/windoid.h"
#include "desk/wnd.h"

namespace {

// The stock font of the buttons; the title "Controller" (string 6716).
constexpr int32_t kVideosCtlFont = 7;
constexpr int32_t kVideosCtlTitle = 6716;
// Where the window is made, its client width and the height below the
// caption; the buttons' size, pitch and the last one's place.
constexpr int32_t kVideosCtlX = 100;
constexpr int32_t kVideosCtlY = 100;
constexpr int32_t kVideosCtlWidth = 241;
// Lower than the 28-pixel buttons, which start at -1, so their top and bottom edges fall outside
// the client area.
constexpr int32_t kVideosCtlHeight = 25;
constexpr int32_t kVideosCtlButton = 28;
// One less than the button's width, so neighbours overlap by one pixel and their borders do not
// double. The buttons start at -1, 26, 53 and so on; the ninth would come to 27 * 8 - 1 = 215, the
// same as the fixed last place.
constexpr int32_t kVideosCtlPitch = 27;
constexpr int32_t kVideosCtlLastX = 215;
// The button style of each button 11 to 19.
constexpr int32_t kVideosCtlStyles[] = {14, 16, 15, 17, 18, 19, 22, 20, 21};
// Speeds of the play buttons.
constexpr int32_t kVideosCtlFast = 5;
constexpr int32_t kVideosCtlNormal = 3;
constexpr int32_t kVideosCtlSlow = 1;
// Property 8: i16 left, i16 top.
constexpr uint32_t kVideosCtlPlaceBytes = 4;

WindowId videos_ctl_main() { return mainwin_get(); }

// Makes sure that both the button classes and the window's own class exist. It runs at each
// opening, so a class registered earlier counts as success.
bool videos_ctl_register() {
  if (!custbutt_register_classes()) return false;
  if (pwin_class_exists(VIDEOS_CONTROLLER_CLASS)) return true;
  // Static, so the brush is made once and outlives every controller; the registered class goes on
  // using it.
  static const GdiId background = pbrush_create_solid(ppal_get_sys_color(PCTL_COLOR_WINDOW));
  PWinClass c{};
  c.name = VIDEOS_CONTROLLER_CLASS;
  c.proc = videos_controller_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  c.cursor = PWIN_CURSOR_ARROW;
  c.background = background;
  return pwin_register_class(c);
}

// Gives the keyboard back to the presentation, so that clicking the controller does not keep keys
// from it. Does nothing when there is no presentation window.
void videos_ctl_focus_presentation() {
  if (const WindowId presentation = sim_get_window()) pwin_set_focus(presentation);
}

// The icon's stored place, when it has one.
bool videos_ctl_stored_place(NodeId icon, PPoint* out) {
  // The block returned is this function's to free, which it does even when the block is too short
  // to use. The no-memory marker is not a handle and must be neither locked nor freed.
  const MemHandle data = ndgroup_get_prop_hand(icon, NODE_PROP_VIDEO_CONTROLLER);
  if (!data || data == MGROUP_NO_MEMORY) return false;
  bool found = false;
  if (pmem_size(data) >= kVideosCtlPlaceBytes) {
    const auto* bytes = static_cast<const uint8_t*>(pmem_lock(data));
    // The cast restores the sign, as a window can lie left of or above the main screen: the stored
    // 0xFFF6 reads back as -10.
    out->x = static_cast<int16_t>(rmfmt_get16(bytes));
    out->y = static_cast<int16_t>(rmfmt_get16(bytes + 2));
    pmem_unlock(data);
    found = true;
  }
  pmem_free(data);
  return found;
}

// At the icon's stored place, else in the bottom-left corner inside the
// presentation window; then back onto the screen.
void videos_ctl_place(WindowId window, NodeId icon) {
  PRect rect{};
  pwin_get_rect(window, &rect);
  // The size is measured from the real window, because the move below must keep it and the corner
  // placement needs the height.
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  PPoint place{};
  if (!videos_ctl_stored_place(icon, &place)) {
    PRect client{};
    const WindowId presentation = sim_get_window();
    if (presentation && pwin_get_client_rect(presentation, &client)) {
      // The corner is converted to screen coordinates and raised by the window's height, so the
      // bottom edges meet: a corner at y 600 and a height of 50 put the top at 550.
      const PPoint corner = pwin_client_to_screen(presentation, PPoint{client.left, client.bottom});
      place = PPoint{corner.x, corner.y - height};
    } else {
      // With no presentation window to line up with, the window stays where it was created.
      place = PPoint{rect.left, rect.top};
    }
  }
  PRect target{place.x, place.y, place.x + width, place.y + height};
  // A stored place may date from a different screen arrangement, so it is corrected too, not just
  // the computed one.
  wnd_keep_rect_on_screen(&target);
  pwin_move(window, target.left, target.top);
}

// Writes the layout videos_ctl_stored_place reads. Each coordinate keeps its low 16 bits, so a
// left edge of -10 is stored as 65526 and comes back as -10.
void videos_ctl_store_place(WindowId window, NodeId icon) {
  PRect rect{};
  pwin_get_rect(window, &rect);
  uint8_t bytes[kVideosCtlPlaceBytes];
  rmfmt_put16(bytes, static_cast<uint16_t>(rect.left));
  rmfmt_put16(bytes + 2, static_cast<uint16_t>(rect.top));
  ndgroup_set_prop(icon, NODE_PROP_VIDEO_CONTROLLER, bytes, kVideosCtlPlaceBytes);
}

// Sets the speed before starting the play. The play buttons pass reverse as 1 when heading for the
// low frame, and only button 18 passes normal as 1.
void videos_ctl_play(int32_t speed, int32_t frame, int32_t normal, int32_t reverse) {
  videos_set_speed(speed);
  videos_play_to(frame, normal, reverse);
}

}  // namespace

void videos_show_controller(NodeId icon) {
  VideoState* state = videos_state();
  // One controller at a time: an open one stays as it is, still belonging to its own icon.
  if (state->controller_window || !videos_ctl_register()) return;
  // The window keeps no icon of its own. Its close command asks for the current icon to know where
  // to store the place.
  videos_set_current_icon(icon);
  const int32_t side = windoid_get_side_border();
  const int32_t bottom = windoid_get_bottom_border();
  const int32_t caption = windoid_get_caption_height();
  PWinCreate create{};
  create.class_name = VIDEOS_CONTROLLER_CLASS;
  char title[64] = "";
  str_load_string(title, sizeof title, kVideosCtlTitle, 0);
  create.text = title;
  // The borders and the caption are added to the wanted client size, so the buttons get 241 by 25
  // pixels whatever the frame measures.
  create.rect = PRect{kVideosCtlX, kVideosCtlY, kVideosCtlX + 2 * side + kVideosCtlWidth,
                      kVideosCtlY + bottom + caption + kVideosCtlHeight};
  create.style = PWIN_STYLE_POPUP | PWIN_STYLE_DLGFRAME | PWIN_STYLE_CAPTION | PWIN_STYLE_SYSMENU;
  create.owner = videos_ctl_main();
  // MSG_CREATE reaches videos_controller_proc during this call, before the handle is in the video
  // state.
  const WindowId window = pwin_create(create);
  if (!window) return;
  state->controller_window = window;
  state->controller_font = fontstk_get_hfont(kVideosCtlFont);
  // Ids and styles run in parallel: button 11 takes the first entry of kVideosCtlStyles and button
  // 19 the ninth, so a new button needs an entry there.
  for (int32_t id = VIDEOS_BUTTON_FIRST; id <= VIDEOS_BUTTON_LAST; ++id) {
    const int32_t i = id - VIDEOS_BUTTON_FIRST;
    PWinCreate button{};
    button.class_name = "custbutt";
    button.text = "";
    const int32_t x = id == VIDEOS_BUTTON_LAST ? kVideosCtlLastX : kVideosCtlPitch * i - 1;
    button.rect = PRect{x, -1, x + kVideosCtlButton, -1 + kVideosCtlButton};
    button.parent = window;
    button.id = id;
    button.style = PWIN_STYLE_CHILD | PWIN_STYLE_VISIBLE;
    button.visible = true;
    pwin_create(button);
    dlg_set_button_style(window, id, kVideosCtlStyles[i]);
  }
  // Moved while still hidden, so the window is not seen jumping from its creation place.
  videos_ctl_place(window, icon);
  pwin_show(window, true);
}

// May be called with no controller open, or after its window has already gone.
void videos_close_controller() {
  VideoState* state = videos_state();
  const WindowId window = state->controller_window;
  // Cleared before the window is destroyed, so code run by the destruction already finds the
  // controller closed.
  state->controller_window = 0;
  state->controller_font = 0;
  if (window && pwin_is_window(window)) pwin_destroy(window);
}

int32_t videos_controller_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      wnd_register(window, VIDEOS_CONTROLLER_KIND, 0);
      exwind_update_screen();
      // Creating the window may have moved the focus, so it is handed back at once.
      videos_ctl_focus_presentation();
      break;
    case MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wparam & 0xFFFF);
      // A control's command carries its window handle in lparam. Commands without one, such as
      // those of a menu, go on to the windoid procedure.
      if (lparam != 0 && id != 0) {
        videos_controller_command(id);
        return 0;
      }
      break;
    }
    case MSG_NCLBUTTONDOWN: {
      // The windoid procedure handles the caption click first, dragging included; the focus is
      // returned only afterwards.
      windoid_window_proc(window, message, wparam, lparam);
      videos_ctl_focus_presentation();
      return 1;
    }
    case MSG_NCRBUTTONUP:
    case MSG_NCMBUTTONUP:
    case MSG_LBUTTONUP:
    case MSG_RBUTTONUP:
    case MSG_MBUTTONUP:
      videos_ctl_focus_presentation();
      return 1;
    case MSG_SYSCOMMAND:
      // The system uses the low four bits of wparam for itself, so they are masked off before the
      // comparison.
      if ((wparam & 0xFFF0) == PWIN_SC_CLOSE) {
        const NodeId icon = videos_get_current_icon();
        // The place is stored while the window still exists to be measured. The icon may have been
        // deleted in the meantime, hence the validity test.
        if (icon && node_is_valid(icon)) videos_ctl_store_place(window, icon);
        videos_erase();
        videos_close_controller();
        return 0;
      }
      break;
    case MSG_DESTROY:
      // Covers a window destroyed by something other than videos_close_controller, which has
      // already cleared the handle. Comparing first leaves another window's handle alone.
      if (videos_state()->controller_window == window) videos_state()->controller_window = 0;
      wnd_unregister(window);
      break;
    default: break;
  }
  return windoid_window_proc(window, message, wparam, lparam);
}

void videos_controller_command(int32_t id) {
  const int32_t start = videos_start_frame();
  // An end below 0 counts as 0. The two frames are then ordered, as an icon may play backwards:
  // start 200 and end 50 give low 50 and high 200.
  const int32_t end = std::max(videos_end_frame(), 0);
  const int32_t low = std::min(start, end);
  const int32_t high = std::max(start, end);
  int32_t frame = 0;
  switch (id) {
    case 11: videos_ctl_play(kVideosCtlFast, low, 0, 1); break;
    case 12: videos_ctl_play(kVideosCtlNormal, low, 0, 1); break;
    case 13: videos_ctl_play(kVideosCtlSlow, low, 0, 1); break;
    case 14:
      // Steps back only when the current frame could be read and lies above the low one, so a step
      // never starts from the edge of the range. Button 16 mirrors this at the high frame.
      if (videos_get_frame_raw(&frame) == 0 && frame > low) videos_step_back();
      break;
    case 15: videos_stop_player(); break;
    case 16:
      if (videos_get_frame_raw(&frame) == 0 && frame < high) videos_step_forward();
      break;
    case 17: videos_ctl_play(kVideosCtlSlow, high, 0, 0); break;
    case 18: videos_ctl_play(kVideosCtlNormal, high, 1, 0); break;
    case 19: videos_ctl_play(kVideosCtlFast, high, 0, 0); break;
    default: break;
  }
}

// Sends to all nine buttons each time, so no earlier highlight survives; an id outside 11 to 19
// leaves them all up.
void videos_highlight_button(WindowId window, int32_t id) {
  for (int32_t button = VIDEOS_BUTTON_FIRST; button <= VIDEOS_BUTTON_LAST; ++button) {
    dlg_send_custom(window, button, CUSTBUTT_SET_CHECKED, button == id ? 1 : 0, 0);
  }
}

void videos_show_play_state(NodeId icon, WindowId window, int32_t kind) {
  if (kind == 1) {
    // The limits are applied before the comparison and can change its outcome: a start of -5 with
    // an end of 0 becomes 0 and 0, which highlights stop and not play.
    const int32_t start = std::max(exeval_get_integer(icon, NODE_PROP_VIDEO_START, 0), 0);
    const int32_t end = std::min(exeval_get_integer(icon, NODE_PROP_VIDEO_END, 0), 65535);
    videos_highlight_button(window, end < start ? VIDEOS_BUTTON_REVERSE
                                                : end == start ? VIDEOS_BUTTON_STOP : VIDEOS_BUTTON_PLAY);
  } else if (kind == 8 || kind == 10) {
    videos_highlight_button(window, VIDEOS_BUTTON_STOP);
  }
}

void videos_controller_install() {
  // Static because its address is handed over and must stay valid after this function returns.
  static constexpr VideosController kVideosCtlController = {.show = videos_show_controller,
                                                           .close = videos_close_controller};
  videos_set_controller(&kVideosCtlController);
}
