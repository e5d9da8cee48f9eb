/*
 * Runs the toolbox window and keeps the state of the one display edit it serves in g_tbwind.
 * Beginning an edit places an editing layer in the presentation list, copies the edited list's
 * header and makes or takes over the window; ending it hands the header back and erases the layer.
 * The window is destroyed by a separate call, so a non-zero layer id tells that an edit runs,
 * while a non-zero window tells that the toolbox is open. Painting and clicks go from the window
 * procedure to the tool engine, and keys go there on behalf of the presentation window.
 */
#include "flowline/tbwind.h"
#include "graphics/sim.h"

#include "core/fgroup.h"
#include "core/ndlib.h"
#include "core/record.h"
#include "desk/windoid.h"
#include "desk/wnd.h"
#include "desk/wndpt.h"
#include "flowline/image.h"
#include "flowline/tbclp.h"
#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbkvp.h"
#include "flowline/tbtext.h"
#include "flowline/tbtools.h"
#include "graphics/curs.h"
#include "graphics/dispobj.h"
#include "graphics/mainwin.h"
#include "graphics/screen.h"
#include "model/clib.h"
#include "platform/pbrush.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppen.h"
#include "platform/ppaint.h"
#include "platform/pwin.h"

namespace {

constexpr int32_t kTbwindWorld = 1;  // the current piece
constexpr uint32_t kTbwindStyle = PWIN_STYLE_POPUP | PWIN_STYLE_CAPTION;
constexpr int32_t kTbwindTitleSize = 411;
constexpr int32_t kTbwindLayerSize = 50;
constexpr int32_t kTbwindArrow = 0x7F00;

// The list is meaningful only while layer is non-zero; icon and locked keep their last values
// after an edit ends.
struct TbwindEdit {
  DisplayList list;  // the edited object list
  int32_t layer;     // the editing layer's id
  NodeId icon;
  int32_t locked;
  WindowId work;
  WindowId window;
  // True only inside tbwind_begin_edit, where the toolbox counts as active before the window
  // system reports it so.
  bool opening;
  bool closing;  // the window is being destroyed
  int32_t palettes_shown;
  // The last cursor set through tbwind_set_cursor; 0 until one is set.
  int32_t cursor;
  int32_t palette_updates;
};
TbwindEdit g_tbwind{};
// The pen the tool buttons are drawn dimmed with while the display is
// locked; it lives with the toolbox window.
constexpr ColorRef kTbwindGrey = 0x7E7E7E;
GdiId g_tbwind_grey_pen = 0;

RecordKey tbwind_palette_key(uint16_t number) { return ndworld_key(kTbwindWorld, number); }

void tbwind_paint(WindowId window) {
  PPaint paint{};
  const GdiId dc = ppaint_begin(window, &paint);
  if (!dc) return;
  ToolEvent event{};
  event.dc = dc;
  event.window = window;
  tbtools_handle_event(&event, TOOL_PAINT);
  ppaint_end(window, paint);
}

// Cases that return have fully handled the message; those that break pass it on to the windoid
// procedure as well.
int32_t tbwind_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam) {
  switch (message) {
    case MSG_CREATE:
      // The check keeps an existing pen from being replaced and lost.
      if (!g_tbwind_grey_pen) g_tbwind_grey_pen = ppen_create(PPEN_SOLID, 1, kTbwindGrey);
      break;
    case MSG_PAINT:
      tbwind_paint(window);
      return 0;
    // Double clicks arrive because the class is registered with PWIN_CLASS_DBLCLKS.
    case MSG_LBUTTONDOWN:
    case MSG_LBUTTONDBLCLK:
    {
      ToolEvent event{};
      event.x = event.raw_x = pmsg_point_x(lparam);
      event.y = event.raw_y = pmsg_point_y(lparam);
      tbwind_dispatch_event(window, &event, message == MSG_LBUTTONDBLCLK ? TOOL_DOUBLE_CLICK : TOOL_CLICK);
      return 0;
    }
    case MSG_KEYDOWN:
    case MSG_CHAR:
      // The text tool gives the toolbox the keyboard: what is typed goes
      // to the tools as it would from the presentation window.
      if (const WindowId shown = sim_get_window(); shown && tbwind_take_key(shown, message, wparam, lparam)) return 0;
      break;
    case MSG_CLOSE:
      // Closing goes through the image, which ends the whole display edit; returning 0 keeps the
      // message from the windoid procedure.
      image_close_display();
      return 0;
    case MSG_DESTROY:
      // Clears the handle when the window is destroyed by another route; tbwind_close_toolbox has
      // already zeroed it by then.
      if (window == g_tbwind.window) g_tbwind.window = 0;
      if (g_tbwind_grey_pen) pgdi_delete_object(g_tbwind_grey_pen);
      g_tbwind_grey_pen = 0;
      break;
    default:
      break;
  }
  return windoid_window_proc(window, message, wparam, lparam);
}

// Registers the class once; later calls find it and succeed at once.
bool tbwind_register_class() {
  if (pwin_class_exists(TBWIND_CLASS_NAME)) return true;
  PWinClass c{};
  c.name = TBWIND_CLASS_NAME;
  c.proc = tbwind_window_proc;
  c.style = PWIN_CLASS_DBLCLKS;
  c.cursor = PWIN_CURSOR_ARROW;
  return pwin_register_class(c);
}

}  // namespace

GdiId tbwind_select_grey_pen(GdiId dc) { return dc && g_tbwind_grey_pen ? pdc_select_pen(dc, g_tbwind_grey_pen) : 0; }

namespace {

// The toolbox window at the work-area point, its title the text.
WindowId tbwind_create_toolbox(PPoint at, const char* title, int32_t visible) {
  if (!tbwind_register_class()) return 0;
  const PPoint screen = wndpt_work_area_to_screen(at, 1);
  PWinCreate create{};
  create.class_name = TBWIND_CLASS_NAME;
  create.text = title;
  // The constants give the client area, so the outer rectangle is worked out from the style before
  // the window is created.
  wnd_rect_for_client(kTbwindStyle, 0, screen.x, screen.y, TBWIND_CLIENT_WIDTH, TBWIND_CLIENT_HEIGHT, &create.rect);
  create.style = kTbwindStyle;
  create.visible = visible != 0;
  create.owner = mainwin_get();
  return pwin_create(create);
}

// Saves the window's top-left corner, converted back to work-area coordinates. It needs a live
// window and an open world, and otherwise does nothing, so it has to run before the toolbox is
// closed.
void tbwind_store_position() {
  PRect rect{};
  if (!g_tbwind.window || !wnd_get_rect(g_tbwind.window, &rect) || !ndworld_is_open(kTbwindWorld)) return;
  uint16_t number = ndworld_get_slot(kTbwindWorld, TBWIND_PALETTE_SLOT);
  // No palette record yet: a new number is taken and entered in the header slot, so that the next
  // tbwind_begin_edit finds it.
  if (!number) {
    number = record_new_id(tbwind_palette_key(2));
    if (!number) return;
    ndworld_set_slot(kTbwindWorld, TBWIND_PALETTE_SLOT, number);
  }
  const PPoint at = wndpt_screen_to_work_area(PPoint{rect.left, rect.top}, 1);
  fg_put_point16(tbwind_palette_key(number), WNDPT_FIELD_TOOLBOX, at.x, at.y);
}

}  // namespace

int32_t tbwind_begin_edit(WindowId work, NodeId icon, const char* title, DisplayList* presentation,
                          DisplayList* edited, int32_t above, int32_t mode) {
  uint8_t layer[kTbwindLayerSize] = {};
  dispobj_init_record(layer, kTbwindLayerSize, tbtools_edit_layer_proc, TBTOOLS_LAYER_FLAGS,
                      dispobj_get_presentation_area());
  const int32_t id = above ? dmlist_insert_before(presentation, above, layer) : dmlist_append(presentation, layer);
  // Without a layer there can be no edit, so a toolbox left open by an earlier one is closed too.
  if (!id) {
    tbwind_close_toolbox(0);
    return 8;
  }
  // From here the toolbox works on its own copy of the header. The caller's copy may go stale and
  // has to be replaced by what tbwind_end_edit hands out.
  g_tbwind.list = *edited;
  g_tbwind.layer = id;
  // The layer holds the edited display in the presentation list: the one
  // object there that deselecting everything leaves selected.
  tbdo_set_container_id(id);
  // Undo records name objects by id, so those of an earlier edit must not be replayed against this
  // list.
  tbdo_clear_undo();
  tbclp_unset_paste_position();
  g_tbwind.icon = icon;
  // A link above 0 locks the display for the whole edit; the value is not read again until the
  // next one begins.
  g_tbwind.locked = ndlib_get_link(icon) > 0 ? 1 : 0;
  g_tbwind.opening = true;
  g_tbwind.work = work;
  // An open window is kept but registered again, since its registration carries the icon. On this
  // path mode is not used, so the window stays shown or hidden as it was.
  if (g_tbwind.window) {
    wnd_unregister(g_tbwind.window);
    wnd_register(g_tbwind.window, WND_KIND_DISPLAY, static_cast<int32_t>(icon));
    tbwind_refresh_title(icon);
  } else {
    const uint16_t number = ndworld_get_slot(kTbwindWorld, TBWIND_PALETTE_SLOT);
    const PPoint at = wndpt_get_palette_position(tbwind_palette_key(number), WNDPT_FIELD_TOOLBOX);
    g_tbwind.window = tbwind_create_toolbox(at, title, mode);
    // Takes back the layer, the list, the container id and the work window, so that
    // tbwind_object_list answers null again. The caller's header was only read, and the list
    // remains the caller's.
    if (!g_tbwind.window) {
      dispobj_send_to_id(id, DM_ERASE, nullptr);
      g_tbwind.list = DisplayList{};
      g_tbwind.layer = 0;
      tbdo_set_container_id(0);
      g_tbwind.work = 0;
      g_tbwind.opening = false;
      return 8;
    }
    wnd_register(g_tbwind.window, WND_KIND_DISPLAY, static_cast<int32_t>(icon));
    wnd_bring_to_front(g_tbwind.window);
    wnd_set_active(g_tbwind.window, 1);  // brought to the top, it is the author's window
    g_tbwind.palettes_shown = mode ? 1 : 0;
  }
  tbgrid_set_show_grid(tbgrid_is_grid_shown());
  tbtools_set_last_press(-1, -1);
  tbwind_request_palette_update();
  tbkvp_notify(TBKVP_FILL_STYLES);
  g_tbwind.opening = false;
  return 0;
}

void tbwind_end_edit(DisplayList* /*presentation*/, DisplayList* out) {
  *out = DisplayList{};
  if (!g_tbwind.layer) return;
  tbkvp_notify(TBKVP_EMPTY_STYLES);
  // The log has to be emptied while the list is still held: discarding a record finds its objects
  // through tbwind_object_list to mark them erased, and after the header is zeroed it would miss
  // them.
  tbdo_clear_undo();
  *out = g_tbwind.list;
  g_tbwind.list = DisplayList{};
  dispobj_send_to_id(g_tbwind.layer, DM_ERASE, nullptr);
  g_tbwind.layer = 0;
  tbdo_set_container_id(0);
  tbwind_store_position();
  screen_invalidate_rect(dispobj_get_presentation_area(), 4);
  // Comes after the container id is reset, so the exception that keeps the layer selected no
  // longer applies.
  tbdo_deselect_all();
}

// Passes the value through whether or not a window was open. It leaves the layer and the list
// alone, so ending the edit is up to tbwind_end_edit.
int32_t tbwind_close_toolbox(int32_t value) {
  if (!g_tbwind.window) return value;
  g_tbwind.closing = true;
  const WindowId window = g_tbwind.window;
  // The handle is zeroed before the destruction, so that messages sent during it already find the
  // toolbox closed.
  g_tbwind.window = 0;
  wnd_destroy(window);
  g_tbwind.closing = false;
  g_tbwind.work = 0;
  tbtools_set_drag_state(0);
  return value;
}

WindowId tbwind_get_window() { return g_tbwind.window; }

bool tbwind_is_toolbox_open() { return g_tbwind.window != 0; }

bool tbwind_is_toolbox_active() {
  if (!g_tbwind.window || g_tbwind.closing) return false;
  // While opening, the answer is true whichever window is active.
  if (g_tbwind.opening) return true;
  const WindowId active = wnd_get_active();
  return active == g_tbwind.window || active == g_tbwind.work;
}

bool tbwind_is_text_editing() { return tbwind_is_toolbox_open() && tbtext_get_edited_text() != 0; }

void tbwind_get_object_list(DisplayList* out) { *out = g_tbwind.layer ? g_tbwind.list : DisplayList{}; }

namespace {
// When set, it takes the place of the edit's list in tbwind_object_list only;
// tbwind_get_object_list and tbwind_layer_id still go by the edit.
DisplayList* g_tbwind_lent = nullptr;
}  // namespace

DisplayList* tbwind_object_list() {
  if (g_tbwind_lent) return g_tbwind_lent;
  return g_tbwind.layer ? &g_tbwind.list : nullptr;
}

void tbwind_lend_object_list_for_test(DisplayList* list) { g_tbwind_lent = list; }

int32_t tbwind_layer_id() { return g_tbwind.layer; }

NodeId tbwind_edit_icon() { return g_tbwind.icon; }

int32_t tbwind_is_locked() { return g_tbwind.locked; }

void tbwind_refresh_title(NodeId icon) {
  if (!g_tbwind.window || icon != g_tbwind.icon) return;
  tbwind_invalidate_icon_button(icon);
  char title[kTbwindTitleSize] = {};
  clib_format_icon_name(icon, title, sizeof title);
  pwin_set_text(g_tbwind.window, title);
}

void tbwind_invalidate_icon_button(NodeId icon) {
  if (!g_tbwind.window || (icon && icon != g_tbwind.icon)) return;
  const ToolEntry* row = tbtools_entry(TBTOOLS_MAP);
  const PRect button{row->left, row->top, row->right, row->bottom};
  ppaint_invalidate_rect(g_tbwind.window, &button, true);
}

void tbwind_set_cursor(int32_t cursor) {
  // Setting the same cursor again is skipped, so the resource is set only on a change.
  if (cursor == g_tbwind.cursor) return;
  g_tbwind.cursor = cursor;
  cursor_set_resource(cursor);
}

// Answers the arrow as long as no cursor has been set.
int32_t tbwind_get_cursor() { return g_tbwind.cursor ? g_tbwind.cursor : kTbwindArrow; }

// The flag is kept even without a window, but a window created later takes its visibility from the
// mode given to tbwind_begin_edit, which also overwrites the flag.
void tbwind_show_palettes(int32_t flag) {
  g_tbwind.palettes_shown = flag ? 1 : 0;
  if (g_tbwind.window) pwin_show(g_tbwind.window, flag != 0);
}

int32_t tbwind_palettes_shown() { return g_tbwind.palettes_shown; }

void tbwind_request_palette_update() { ++g_tbwind.palette_updates; }

int32_t tbwind_palette_updates() { return g_tbwind.palette_updates; }

// Nothing edited counts as success. Otherwise the current tool is asked first, and only if it
// answers 0 is the display closed; a failed close also gives false.
bool tbwind_request_end() {
  if (!image_get_edited_icon()) return true;
  // The current tool may refuse: a text that cannot be finished keeps the
  // edit open.
  ToolEvent event{};
  event.tool = tbtools_current_tool();
  event.window = g_tbwind.work;
  if (tbtools_send_tool_message(&event, TOOL_END_EDIT)) return false;
  return image_close_display() != 0;
}

namespace {
// On from the start; it is independent of the window and of any edit, and tbwind_enable_tools
// reduces it to 0 or 1.
int32_t g_tools_enabled = 1;
}  // namespace

void tbwind_enable_tools(int32_t flag) { g_tools_enabled = flag ? 1 : 0; }

int32_t tbwind_tools_enabled() { return g_tools_enabled; }


