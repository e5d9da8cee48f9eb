/*
 * Keeps the table of tool rows, the current tool and the drag state, and turns every tool message
 * into a call of the row's handler. Selecting a tool is a handshake: the current tool is asked to
 * stop, then the new one to start, and the current index changes when neither refuses. Tools fall
 * back on a shared default handler for their button highlight, cursor and standard answers. The
 * second half is the object procedure of the editing layer, which passes drawing, hit tests and
 * queries on to the members of the edited list, locking that list around its own walks.
 */
#include "flowline/tbtools.h"

#include "flowline/tbdo.h"
#include "flowline/tbgrid.h"
#include "flowline/tbpoint.h"
#include "flowline/tbpoly.h"
#include "flowline/tbshape.h"
#include "flowline/tbtext.h"
#include "flowline/tbwind.h"
#include "graphics/dispupd.h"
#include "graphics/sym.h"
#include "platform/pblt.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/ppaint.h"
#include "platform/pshape.h"

namespace {

constexpr int32_t kTbtoolsCrossCursor = 32515;
constexpr int32_t kTbtoolsArrowCursor = 0x7F00;
constexpr uint32_t kTbtoolsSymbolRaster = 3;

// The nine rows; the shape tools share one handler, which tells them apart
// by the index. A row answers with the defaults until its tool is built.
const ToolEntry kTbtoolsRows[TBTOOLS_COUNT] = {
    {tbpoint_tool, 40, 3, 63, 21},          {tbtext_tool, 66, 3, 89, 21},
    {tbshape_tool, 92, 3, 115, 21},         {tbshape_tool, 118, 3, 140, 21},
    {tbshape_tool, 40, 24, 63, 42},         {tbshape_tool, 66, 24, 89, 42},
    {tbshape_tool, 92, 24, 115, 42},         {tbpoly_tool, 118, 24, 140, 42},
    {tbtools_default_tool, 3, 3, 33, 42},
};

// The live copy of the rows. Handlers are replaced here while kTbtoolsRows stays untouched, so the
// default handler can be restored.
ToolEntry g_tbtools_table[TBTOOLS_COUNT] = {
    kTbtoolsRows[0], kTbtoolsRows[1], kTbtoolsRows[2], kTbtoolsRows[3], kTbtoolsRows[4],
    kTbtoolsRows[5], kTbtoolsRows[6], kTbtoolsRows[7], kTbtoolsRows[8],
};
int16_t g_tbtools_current = TBTOOLS_POINTER;
int16_t g_tbtools_drag = 0;
int32_t g_tbtools_press_x = -1;
int32_t g_tbtools_press_y = -1;

// An event for a tool with a DC of the toolbox window.
ToolEvent tbtools_toolbox_event(int32_t tool, GdiId dc) {
  // Value-initialised, so the point, argument and modifier fields are zero in events built here.
  ToolEvent event{};
  event.tool = static_cast<int16_t>(tool);
  event.dc = dc;
  event.window = tbwind_get_window();
  return event;
}

// Repaints a button: its background, then message 0 to its tool.
void tbtools_repaint_button(int32_t tool, GdiId dc) {
  const ToolEntry& row = g_tbtools_table[tool];
  // The fresh background must come before the tool's paint: the default handler inverts the button
  // of the current tool, and inverting an already inverted face would turn the highlight off
  // again.
  if (GdiId brush = pbrush_create_solid(tool == TBTOOLS_MAP ? 0xFFFFFF : 0xB7B7B7)) {
    const GdiId old = pdc_select_brush(dc, brush);
    pshape_rectangle(dc, row.left, row.top, row.right, row.bottom);
    // The old brush goes back first, because GDI does not delete a brush that is still selected
    // into a DC.
    pdc_select_brush(dc, old);
    pgdi_delete_object(brush);
  }
  ToolEvent event = tbtools_toolbox_event(tool, dc);
  tbtools_send_tool_message(&event, TOOL_PAINT);
}

bool tbtools_is_current(int32_t tool) { return tool == g_tbtools_current; }

}  // namespace

const ToolEntry* tbtools_entry(int32_t tool) {
  return tool >= 0 && tool < TBTOOLS_COUNT ? &g_tbtools_table[tool] : nullptr;
}

ToolHandler tbtools_set_handler(int32_t tool, ToolHandler handler) {
  if (tool < 0 || tool >= TBTOOLS_COUNT) return nullptr;
  const ToolHandler old = g_tbtools_table[tool].handler;
  // A null handler becomes the default one, so the table holds no null entry and
  // tbtools_send_tool_message can call through it without a test.
  g_tbtools_table[tool].handler = handler ? handler : kTbtoolsRows[tool].handler;
  return old;
}

int16_t tbtools_current_tool() { return g_tbtools_current; }

int16_t tbtools_drag_state() { return g_tbtools_drag; }

void tbtools_set_drag_state(int16_t state) { g_tbtools_drag = state; }

int32_t tbtools_send_tool_message(ToolEvent* event, int32_t message) {
  if (!event || event->tool < 0 || event->tool >= TBTOOLS_COUNT) return 0;
  return g_tbtools_table[event->tool].handler(event, message);
}

int32_t tbtools_select_tool(int32_t tool) {
  if (tool < 0 || tool >= TBTOOLS_COUNT) return 0;
  if (tbtools_is_current(tool)) return 1;
  const WindowId window = tbwind_get_window();
  if (!window) return 0;
  const GdiId dc = ppaint_get_dc(window);
  if (!dc) return 0;
  int32_t answer = 0;
  // The current tool is asked before the new one, so a tool that refuses to stop ends the switch
  // before the new tool hears of it.
  ToolEvent leaving = tbtools_toolbox_event(g_tbtools_current, dc);
  if (tbtools_send_tool_message(&leaving, TOOL_DEACTIVATE) == 0) {
    ToolEvent coming = tbtools_toolbox_event(tool, dc);
    if (tbtools_send_tool_message(&coming, TOOL_ACTIVATE) != 0) {
      answer = 2;
    } else {
      const int32_t old = g_tbtools_current;
      // The index changes before the two repaints because the default paint compares against it:
      // the old button then comes out plain and the new one inverted.
      g_tbtools_current = static_cast<int16_t>(tool);
      tbtools_repaint_button(old, dc);
      tbtools_repaint_button(tool, dc);
      answer = 1;
    }
  }
  ppaint_release_dc(window, dc);
  return answer;
}

int32_t tbtools_leave_current_tool() {
  const WindowId window = tbwind_get_window();
  // Without a toolbox window there is no one to ask, so the pointer tool becomes current with no
  // message sent.
  if (!window) {
    g_tbtools_current = TBTOOLS_POINTER;
    return 1;
  }
  // Unlike tbtools_select_tool, a missing DC does not stop this; the tool is then asked with dc 0.
  // No button is repainted and the pointer tool gets no TOOL_ACTIVATE.
  const GdiId dc = ppaint_get_dc(window);
  ToolEvent event = tbtools_toolbox_event(g_tbtools_current, dc);
  const int32_t refused = tbtools_send_tool_message(&event, TOOL_DEACTIVATE);
  if (!refused) g_tbtools_current = TBTOOLS_POINTER;
  if (dc) ppaint_release_dc(window, dc);
  return refused ? 0 : 1;
}

int32_t tbtools_default_tool(ToolEvent* event, int32_t message) {
  switch (message) {
    case TOOL_PAINT:
      if (event && event->dc && tbtools_is_current(event->tool)) {
        const ToolEntry& row = g_tbtools_table[event->tool];
        pblt_patblt(event->dc, row.left, row.top, row.right - row.left, row.bottom - row.top, PBLT_DSTINVERT);
      }
      return 0;
    case TOOL_CLICK:
    case TOOL_DOUBLE_CLICK:
      return tbwind_is_locked() ? 0 : 1;
    case TOOL_ACTIVATE:
      // A locked toolbox answers non-zero, which tbtools_select_tool takes as a refusal.
      return tbwind_is_locked();
    case TOOL_MOVE: {
      // The cursor chosen here also steers the next press: tbeng_press reads it back, and an arrow
      // hands the press to the pointer tool. Holding Ctrl skips the object search, so the cross
      // stays over an object and the press draws there.
      bool over_object = false;
      if (tbwind_is_toolbox_active() && event && !event->ctrl) {
        DisplayMessageBlock block{};
        block.x = event->x;
        block.y = event->y;
        block.code = DISPOBJ_SELECTED | DISPOBJ_SHOWN;
        over_object = dispobj_find_at_point(dispobj_presentation_list(), &block) != 0;
      }
      tbwind_set_cursor(over_object || !tbwind_is_toolbox_active() ? kTbtoolsArrowCursor : kTbtoolsCrossCursor);
      return 0;
    }
    case TOOL_CHAR:
      if (!event || event->argument != ' ') return 0;
      return tbdo_deselect_all();
    // Without an answer of its own, a tool drags pen-sized rectangles and is constrained to kind
    // 1, equal sides.
    case TOOL_PEN_SIZED:
    case TOOL_CONSTRAINT_KIND:
      return 1;
    default:
      return 0;
  }
}

void tbtools_draw_tool_symbol(GdiId dc, const ToolEntry& button, int32_t symbol) {
  int32_t width = 0;
  int32_t height = 0;
  sym_get_bitmap_size(dc, symbol, &width, &height);
  // Halves are truncated separately: a 16 wide symbol in the button from 66 to 89 starts at 66 +
  // 11 - 8 = 69.
  const int32_t x = button.left + (button.right - button.left) / 2 - width / 2;
  const int32_t y = button.top + (button.bottom - button.top) / 2 - height / 2;
  sym_draw_bitmap_masked(dc, symbol, x, y, kTbtoolsSymbolRaster);
}

void tbtools_set_last_press(int32_t x, int32_t y) {
  g_tbtools_press_x = x;
  g_tbtools_press_y = y;
}

void tbtools_get_last_press(int32_t* x, int32_t* y) {
  *x = g_tbtools_press_x;
  *y = g_tbtools_press_y;
}

void tbtools_reset() {
  for (int32_t tool = 0; tool < TBTOOLS_COUNT; ++tool) g_tbtools_table[tool] = kTbtoolsRows[tool];
  g_tbtools_current = TBTOOLS_POINTER;
  g_tbtools_drag = 0;
  tbtools_set_last_press(-1, -1);
  // The tools with state of their own are reset after the shared table and state.
  tbpoint_reset();
  tbpoly_reset();
  tbtext_reset();
}

// ---- the editing layer ---------------------------------------------------

namespace {

// The edited list's members asked from the top down: the first non-zero
// answer names its member in the block.
int32_t tbtools_layer_hit(DisplayList* list, uint32_t message, DisplayMessageBlock* block) {
  if (!block || !list->block || !dmlist_lock(list)) return 0;
  const auto mask = static_cast<uint16_t>(block->code);
  int32_t answer = 0;
  for (uint8_t* m = dmlist_last(list); m && !answer; m = dmlist_prev(m)) {
    const DisplayObject* o = dispobj_of(m);
    // A member is asked when it has all the bits of the mask; a mask of 0 lets every member
    // through.
    if ((o->flags & mask) != mask) continue;
    // The id is read before the call, since the walk pointer is handed over by address and the
    // member may not be the same afterwards.
    const int32_t asked = o->id;
    answer = dispobj_send_in_walk(list, &m, message, block);
    if (answer) block->object_id = asked;
    // The call can leave the walk pointer null; stepping on from it would then fail.
    if (!m) break;
  }
  dmlist_unlock(list);
  return answer;
}

// Messages 17 and 29: the members from the bottom up, the first that
// answers ends the walk.
int32_t tbtools_layer_ask_members(DisplayList* list, uint32_t message, DisplayMessageBlock* block) {
  if (!list->block || !dmlist_lock(list)) return 0;
  int32_t answer = 0;
  for (uint8_t* m = dmlist_first(list); m && !answer; m = dmlist_next(m)) {
    if (dispobj_send_in_walk(list, &m, message, block)) answer = 1;
    if (!m) break;
  }
  dmlist_unlock(list);
  return answer;
}

}  // namespace

int32_t tbtools_edit_layer_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  // An erased layer draws nothing and is not hit; asked for its erase list, it hands back the
  // value already in the block.
  if (object->flags & DISPOBJ_ERASED) return message == DM_GIVE_ERASE_LIST && block ? block->value : 0;
  DisplayList* list = tbwind_object_list();
  // An empty list stands in when no display is edited, so the cases below need no null test of the
  // list pointer.
  DisplayList none{};
  if (!list) list = &none;
  switch (message) {
    case DM_DRAW: {
      if (!block) return 0;
      // The grid is drawn before the members, so they appear on top of it.
      if (block->code & DISPOBJ_MIDDLE_LAYER) tbgrid_draw(object->redraw_list, block->dc);
      // Bits the layer lacks are dropped from the request: with flags 0x1F, a code of 0x23 draws
      // with mask 0x03.
      const auto mask = static_cast<uint16_t>(block->code & object->flags);
      return static_cast<int32_t>(dispobj_draw_list(list, mask, object->redraw_list, block->dc));
    }
    case DM_HIT:
    case DM_HANDLE_HIT:
      return tbtools_layer_hit(list, message, block);
    case DM_DRAW_HANDLES:
      if (block && list->block) dispobj_draw_selected_handles(list, block->dc);
      return 0;
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE:
    // These end here and do not reach dispobj_plain_proc, so the layer adds no area of its own.
    case DM_DRAW_STYLED_RECT:
      return 0;
    case DM_GIVE_ERASE_LIST:
      if (!block) return 0;
      block->value = 0;
      return static_cast<int32_t>(dispobj_collect_erase_lists(list, static_cast<uint16_t>(block->code), block->list, block->dc));
    case DM_STORE_EXTENDED:
      dispobj_broadcast(list, DISPOBJ_SELECTED | DISPOBJ_SHOWN, message, block);
      return 0;
    case DM_FORWARD:
    case DM_ENUMERATE:
      // The layer answers for itself first; its members are asked only when that gives 0.
      if (dispobj_plain_proc(object, message, block)) return 1;
      return tbtools_layer_ask_members(list, message, block);
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

bool tbtools_is_edit_layer(const DisplayObject* object) {
  return object && dispobj_has_proc(object, tbtools_edit_layer_proc);
}
