// Text objects: drawing, hit testing, update lists, bounds and layout of a
// display object holding an edit record.
#include "graphics/textobj.h"

#include <algorithm>
#include <cstdlib>

#include "core/ndlib.h"
#include "core/record.h"
#include "core/set.h"
#include "core/wbs.h"
#include "core/aprintf.h"
#include "core/message.h"
#include "graphics/hooks.h"
#include "graphics/progress.h"
#include "platform/pres.h"
#include "resources/alertids.h"
#include "text/ed.h"
#include "text/eddraw.h"
#include "text/edfield.h"
#include "text/edlayout.h"
#include "text/edpack.h"
#include "text/edrec.h"
#include "text/edstyle.h"
#include "text/edutil.h"
#include "graphics/dispupd.h"
#include "graphics/gfxutil.h"
#include "graphics/pigapi.h"
#include "graphics/pigcopy.h"
#include "graphics/pigfmt.h"
#include "graphics/rlist.h"
#include "graphics/sim.h"
#include "model/bkptr.h"
#include "model/clib.h"
#include "model/node.h"
#include "model/ref.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"
#include "platform/pwin.h"
#include "script/embed.h"
#include "graphics/tbedit.h"

namespace {

// The least height a scrolling field is cut to.
constexpr int64_t kLeastVisibleHeight = 20;

// An object whose record is only the header has no kind data to read, so the size is tested first.
// It then looks the same to callers as an object without an edit record, and they need just the
// one test for 0.
MemHandle editor_of(DisplayObject* object) {
  return object->size >= TEXTOBJ_RECORD_SIZE ? textobj_data(object)->editor : 0;
}

bool has_scroll_bar(MemHandle editor) { return edutil_get_scrollbar(editor) != 0; }

Rect frame_rect(MemHandle editor) {
  Rect r{};
  edutil_get_frame_rect(editor, &r);
  return r;
}

Rect textobj_grown(Rect r, int32_t by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// An empty rectangle is left out because its corner would pull the union towards it. {0,0,0,0}
// with {100,50,200,80} gives the second rectangle, where plain minima and maxima would give
// {0,0,200,80}.
Rect textobj_unite(const Rect& a, const Rect& b) {
  if (rect_is_empty(a)) return b;
  if (rect_is_empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The redraw hook of a scrolling field while a press is given to its bar:
// the scrolled area joins the object's update lists.
void scrolled(MemHandle editor, void* data, const Rect* area) {
  auto* object = static_cast<DisplayObject*>(data);
  if (!area) return;
  // An opaque field paints its whole area, so drawing it again is enough. With other draw modes
  // the old characters would stay visible between the new ones, so the area has to be erased
  // first.
  if (edutil_get_draw_mode(editor) == ED_DRAW_OPAQUE) dispobj_add_redraw_rect(object, *area);
  else dispobj_add_erase_rect(object, *area);
  dispobj_set_update_pending();
}

// The hook keeps the bare object pointer as its data. Each call must therefore be paired with
// textobj_end_scroll_updates before the object can go away.
void textobj_begin_scroll_updates(DisplayObject* object) {
  ed_set_redraw_hook(editor_of(object), scrolled, object);
}
void textobj_end_scroll_updates(DisplayObject* object) { ed_set_redraw_hook(editor_of(object), nullptr, nullptr); }

// A field that follows its text: its display rectangle and bounds end at
// the text's bottom.
void follow_text(MemHandle editor, int32_t bottom, Rect* bounds) {
  // The display rectangle is read, changed and set back so that its other three sides stay as they
  // are. Only the caller's rectangle gets the new bottom; storing it in the object is left to the
  // caller.
  Rect display{};
  edutil_get_display_rect(editor, &display);
  display.bottom = bottom;
  edutil_set_display_rect(editor, display);
  bounds->bottom = bottom;
}

int32_t textobj_draw(DisplayObject* object, DisplayMessageBlock* block) {
  MemHandle editor = editor_of(object);
  if (!editor || !block || !block->dc) return 0;
  // The low 16 bits of the code name the layers being drawn. Text, frame and scroll bar belong to
  // the back and middle layers, the caret to the front layer, so a caret update need not draw the
  // text again.
  const uint16_t mask = static_cast<uint16_t>(block->code);
  if (mask & (DISPOBJ_BACK_LAYER | DISPOBJ_MIDDLE_LAYER)) {
    Rect frame = frame_rect(editor);
    const GdiId dc = block->dc;
    // The clip region is saved because drawing is limited to the object's redraw list within its
    // frame. It is put back below even when there was nothing to draw, and the saved region is
    // deleted only after that.
    const GdiId old_clip = pdc_get_clip_region(dc);
    if (rlist_select_clip_region(object->redraw_list, &frame, dc)) {
      ed_draw(editor, dc, &frame);
      // The frame comes after the text and the scroll bar last, so neither is painted over by the
      // text.
      if (edutil_get_scrolling(editor) || edutil_get_frame_kind(editor) > ED_FRAME_PLAIN) textobj_draw_frame(object, dc);
      if (edutil_get_scrolling(editor)) edutil_draw_scrollbar(editor, dc);
    }
    pdc_select_clip_region(dc, old_clip);
    if (old_clip) pgdi_delete_object(old_clip);
  }
  if ((mask & DISPOBJ_FRONT_LAYER) && edutil_is_active(editor)) ed_update_caret(editor, block->dc);
  return 0;
}

int32_t hit(DisplayObject* object, DisplayMessageBlock* block) {
  MemHandle editor = editor_of(object);
  if (!editor || !block) return 0;
  const Rect frame = frame_rect(editor);
  // The right and bottom edges lie outside the frame. With left 10 and right 50, x = 49 can hit
  // and x = 50 cannot.
  if (block->x < frame.left || block->x >= frame.right || block->y < frame.top || block->y >= frame.bottom) return 0;
  // A field that is neither opaque nor scrolling is hit only on its characters, so a press between
  // them can reach an object behind it. This test comes last because it needs a temporary device
  // context.
  if (edutil_get_draw_mode(editor) != ED_DRAW_OPAQUE && !edutil_get_scrolling(editor) &&
      !textobj_hit_text(object, block->x, block->y))
    return 0;
  // A hit is reported both ways: the block names the object and its id, and the result is -1. On a
  // miss the block is left untouched.
  block->pointer = object;
  block->object_id = object->id;
  return -1;
}

int32_t textobj_mouse_down(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  MemHandle editor = editor_of(object);
  Rect bar{};
  if (editor && block) edutil_get_scrollbar_rect(editor, &bar);
  // The order of the tests matters: editor and block are checked before either is used, and the
  // bar's rectangle counts only when the bar is needed. Any press outside the bar gets the plain
  // treatment.
  if (!editor || !block || !edutil_scrollbar_needed(editor) || block->x < bar.left || block->x >= bar.right ||
      block->y < bar.top || block->y >= bar.bottom)
    return dispobj_plain_proc(object, message, block);
  // The hook is set only for the length of the click, so that areas scrolled by the bar reach the
  // update lists through scrolled().
  textobj_begin_scroll_updates(object);
  edutil_scrollbar_click(editor, block->dc, block->x, block->y);
  textobj_end_scroll_updates(object);
  return 1;
}

void add_frame(DisplayObject* object, bool erase) {
  MemHandle editor = editor_of(object);
  if (!editor) return;
  Rect r = frame_rect(editor);
  // The handles of a selected object lie outside its frame and must be updated with it. A frame
  // {10,10,100,40} becomes {4,4,106,46}.
  if (object->flags & DISPOBJ_SELECTED) r = textobj_grown(r, TEXTOBJ_HANDLE_MARGIN);
  if (erase) dispobj_add_erase_rect(object, r);
  else dispobj_add_redraw_rect(object, r);
  dispobj_set_update_pending();
}

}  // namespace

int32_t textobj_proc(DisplayObject* object, uint32_t message, DisplayMessageBlock* block) {
  MemHandle editor = editor_of(object);
  switch (message) {
    case DM_DRAW:
      return textobj_draw(object, block);
    case DM_HIT:
      return hit(object, block);
    case DM_MOUSE_DOWN:
      return textobj_mouse_down(object, message, block);
    case DM_ADD_REDRAW:
    case DM_ADD_ERASE:
      add_frame(object, message == DM_ADD_ERASE);
      return 0;
    case DM_GIVE_ERASE_LIST:
      // The layout is brought up to date before the plain procedure gets the message, so that
      // areas added by textobj_relayout are already in the object's lists when the erase list is
      // given. A hidden object or a front-layer request needs no layout.
      if (editor && block && (object->flags & DISPOBJ_SHOWN) &&
          (block->code & (DISPOBJ_BACK_LAYER | DISPOBJ_MIDDLE_LAYER)))
        textobj_relayout(object, block->dc);
      return dispobj_plain_proc(object, message, block);
    case DM_SET_BOUNDS:
      if (editor && block) {
        const Rect old = object->bounds;
        if (textobj_set_bounds(object, block->rect) == ED_LINE_TABLE_FULL) textobj_set_bounds(object, old);
      }
      return 0;
    case DM_DESTROY:
      // The edit record goes first and its handle is cleared, so that nothing reached from the
      // plain procedure can find a destroyed editor in the object.
      if (editor) ed_destroy(editor);
      if (object->size >= TEXTOBJ_RECORD_SIZE) textobj_data(object)->editor = 0;
      return dispobj_plain_proc(object, message, block);
    case DM_CONTENT_CHANGED_20:
      // The block may be missing here: icon, value and device context are then passed as 0. The
      // next message needs its block, since the slot and its new value come from there.
      if (editor) {
        embed_update_values(editor, block ? static_cast<NodeId>(block->object_id) : 0, block ? block->value : 0);
        textobj_relayout(object, block ? block->dc : 0);
      }
      return 0;
    case DM_CONTENT_CHANGED_21:
      if (editor && block) {
        embed_update_slot(editor, block->value, static_cast<const ScriptValue*>(block->pointer));
        textobj_relayout(object, block->dc);
      }
      return 0;
    case DM_GET_BOUNDS:
      if (editor && block) block->rect = frame_rect(editor);
      return 0;
    case DM_PLACEHOLDER_QUERY:
      return 2;
    default:
      return dispobj_plain_proc(object, message, block);
  }
}

MemHandle textobj_pack(DisplayObject* object, int32_t* out_size) {
  *out_size = 0;
  MemHandle editor = editor_of(object);
  return editor ? edpack_pack(editor, 0, ED_MAX_LENGTH, 0, out_size) : 0;
}

bool textobj_unpack(const uint8_t* block, int32_t size, int32_t style_file, DisplayObject* object) {
  if (object->size < TEXTOBJ_RECORD_SIZE) return false;
  MemHandle editor = edpack_unpack_new(block, size, style_file, 0);
  if (!editor) return false;
  textobj_data(object)->editor = editor;
  // The flag is derived from the unpacked text and not from a parameter, so the layout functions
  // treat the field as it was stored.
  textobj_data(object)->follows_text = !edutil_get_scrolling(editor);
  return true;
}

bool textobj_hit_text(DisplayObject* object, int32_t x, int32_t y) {
  MemHandle editor = editor_of(object);
  if (!editor) return false;
  // The device context serves only the hit test and is deleted again here. Results of 0 and up are
  // positions in the text, so 0 is a hit on the first character and only a negative result is a
  // miss.
  const GdiId dc = pdc_create_memory(0);
  const bool on = ed_hit_test(editor, dc, x, y, ED_HIT_EXACT, nullptr) >= 0;
  if (dc) pdc_delete(dc);
  return on;
}

void textobj_draw_frame(DisplayObject* object, GdiId dc) {
  MemHandle editor = editor_of(object);
  if (!editor || !dc) return;
  // Bounds {10,20,110,60} give the frame {9,19,110,61}. Filling is switched off because
  // textobj_draw has already drawn the text inside.
  Rect r = textobj_grown(object->bounds, 1);
  r.right -= 1;
  GraphicStyle style{};
  gfxutil_init_style(&style);
  style.fill_on = 0;
  gfxutil_draw_rect(dc, style, r.left, r.top, r.right, r.bottom, dispobj_get_background());
}

ErrorCode textobj_set_bounds(DisplayObject* object, const Rect& rect) {
  MemHandle editor = editor_of(object);
  if (!editor) return 0;
  const int32_t bar = has_scroll_bar(editor) ? TEXTOBJ_SCROLLBAR_WIDTH : 0;
  // The least width takes the indent's size whatever its sign. An indent of -12 with a scroll bar
  // needs 12 + 16 + 20 = 48, so a rectangle from 100 to 130 is widened to 148. The left side never
  // moves.
  const int64_t least = int64_t{std::abs(edutil_get_first_indent(editor))} + bar + TEXTOBJ_MINIMUM_WIDTH;
  Rect r = rect;
  if (int64_t{r.right} - r.left < least) r.right = static_cast<int32_t>(std::min<int64_t>(r.left + least, INT32_MAX));
  const Rect old = object->bounds;
  Rect layout{};
  edutil_get_layout_rect(editor, &layout);
  // The layout rectangle keeps its offsets from the bounds; it is unbounded
  // below. The sums are taken in 64 bits and held within 32.
  auto keep_offset = [](int32_t to, int32_t layout_side, int32_t old_side) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{to} + layout_side - old_side, INT32_MIN, INT32_MAX));
  };
  // With the bounds' left side moving from 100 to 200, a layout side at 105 goes to 205. The right
  // side is taken from the widened rectangle, so the text gets the added width too.
  Rect moved{keep_offset(r.left, layout.left, old.left), keep_offset(r.top, layout.top, old.top),
             keep_offset(r.right, layout.right, old.right), 32000};
  // Read before the rectangles change, because it is combined below with the old height.
  const int32_t old_space = edutil_get_bottom_space(editor);
  edutil_set_layout_rect(editor, moved);
  edutil_set_outer_rect(editor, r);
  const int32_t bottom = ed_relayout(editor, 0, nullptr, 0, 0, 0);
  if (ErrorCode error = edcalc_last_error()) return error;
  if (textobj_data(object)->follows_text) follow_text(editor, bottom, &r);
  object->bounds = r;
  if (bar && r.bottom - r.top != old.bottom - old.top) {
    Rect display{};
    edutil_get_display_rect(editor, &display);
    // The space absorbs the change in height. With a display 300 high and a space of -100, growing
    // from 200 to 250 gives a space of -50 and a visible height of 250. With a positive first
    // indent the space is held at 0 or less, so the visible height does not exceed the display's.
    int32_t space = old_space + (r.bottom - r.top) - (old.bottom - old.top);
    if (edutil_get_first_indent(editor) > 0 && space > 0) space = 0;
    // add_frame reads the frame when its message arrives. The erase must therefore be sent before
    // the visible height changes and the redraw after it, so that the old and the new area are
    // both covered.
    dispobj_send(object, DM_ADD_ERASE, nullptr);
    edutil_set_visible_height(editor, display.bottom - display.top + space, 0, 0);
    dispobj_send(object, DM_ADD_REDRAW, nullptr);
  }
  return 0;
}

void textobj_relayout(DisplayObject* object, GdiId dc) {
  MemHandle editor = editor_of(object);
  if (!editor) return;
  const int32_t old_bottom = object->bounds.bottom;
  Rect changed{};
  const int32_t bottom = ed_relayout(editor, dc, &changed, 0, 0, 0);
  // A failed layout ends here, with the object's bounds and update lists as they were.
  if (edcalc_last_error()) return;
  int32_t new_bottom = old_bottom;
  if (textobj_data(object)->follows_text) {
    Rect r = object->bounds;
    follow_text(editor, bottom, &r);
    new_bottom = r.bottom;
    if ((object->flags & DISPOBJ_SELECTED) && new_bottom > old_bottom) new_bottom += TEXTOBJ_HANDLE_MARGIN;
    object->bounds.bottom = new_bottom;
  }
  // This test stands after the bounds are stored: a layout that changed nothing visible still
  // leaves the right bottom behind.
  if (rect_is_empty(changed)) return;
  if (edutil_get_scrolling(editor)) {
    Rect bar{};
    edutil_get_scrollbar_rect(editor, &bar);
    // The bar is drawn again with the text, since an edit can change how much there is to scroll.
    changed = textobj_unite(changed, bar);
  }
  const bool shorter = new_bottom < old_bottom;
  // When the field got shorter, the strip it no longer covers must be cleared. With the bottom
  // going from 200 to 160 and changes down to 150, the area reaches 200. It goes on the erase list
  // even for an opaque field, which paints nothing below its new bottom.
  if (shorter) changed.bottom = std::max(changed.bottom, old_bottom);
  if (edutil_get_draw_mode(editor) == ED_DRAW_OPAQUE && !shorter) dispobj_add_redraw_rect(object, changed);
  else dispobj_add_erase_rect(object, changed);
  dispobj_set_update_pending();
}

void textobj_add_scrollbar(DisplayObject* object, int32_t position) {
  MemHandle editor = editor_of(object);
  if (!editor) return;
  // A field that already has its bar only gets the new position; going on would widen the bounds
  // by another 16 pixels.
  if (has_scroll_bar(editor)) {
    edutil_set_scroll_position(editor, position, 1);
    return;
  }
  edutil_set_frame_kind(editor, ED_FRAME_FRAMED);
  object->bounds.right += TEXTOBJ_SCROLLBAR_WIDTH;
  Rect display{};
  edutil_get_display_rect(editor, &display);
  // The visible height runs from the display's top to the object's bottom, so bounds.bottom must
  // be final before this call.
  edutil_enable_scrollbar(editor, object->bounds.bottom - display.top, 1);
  if (position) edutil_set_scroll_position(editor, position, 0);
}

void textobj_remove_scrollbar(DisplayObject* object) {
  MemHandle editor = editor_of(object);
  // Without a bar there is no added width to take back, so repeated calls do not narrow the field.
  if (!editor || !has_scroll_bar(editor)) return;
  edutil_enable_scrollbar(editor, 0, 0);
  edutil_set_frame_kind(editor, ED_FRAME_PLAIN);
  object->bounds.right -= TEXTOBJ_SCROLLBAR_WIDTH;
}

void textobj_set_scrolling(DisplayObject* object, int32_t on) {
  MemHandle editor = editor_of(object);
  if (!editor) return;
  edutil_set_scrolling(editor, on);
  if (on) {
    // A field taller than the presentation window's client area is cut to
    // it so that its bar can reach every line; at least 20 pixels stay.
    PRect client{};
    const WindowId window = sim_get_window();
    if (window && pwin_get_client_rect(window, &client)) {
      const int64_t height = int64_t{object->bounds.bottom} - object->bounds.top;
      const int64_t over = height - (int64_t{client.bottom} - client.top);
      // A field 900 high in a client area of 600 loses 300. One 100 high in a client area of 10
      // loses 80, not 90, and keeps its 20 pixels. A field that fits gives a negative value and is
      // not cut. This precedes textobj_add_scrollbar, which takes the visible height from the
      // bounds.
      const int64_t cut = std::min(over, height - kLeastVisibleHeight);
      if (cut > 0) object->bounds.bottom -= static_cast<int32_t>(cut);
    }
    textobj_add_scrollbar(object, 0);
  }
  else textobj_remove_scrollbar(object);
  textobj_data(object)->follows_text = !on;
}


// ---- Reformatting ----

namespace {

// The copy of a display list with each text element laid out again.
struct Reformat {
  PigCopy copy;  // first: the callbacks reach the rest from its stream
  int32_t file;
  int32_t reasons;
};

// A text element unpacked into a temporary editor, laid out afresh (a field
// that is not a scrolling field as tall as its text) and written packed.
int32_t reformat_text(PigStream* s) {
  // The cast holds only while the stream lies at the very start of PigCopy, and PigCopy at the
  // start of Reformat.
  Reformat* f = reinterpret_cast<Reformat*>(s);
  // The packed text starts at byte 14, after the rectangle at byte 6. Shorter elements are refused
  // so that the length passed on cannot be negative.
  if (s->element_length < 14) return PIG_NOT_A_LIST;
  MemHandle editor = edpack_unpack_new(s->element + 14, s->element_length - 14, f->file, 0);
  if (!editor) return ERR_FILE_DAMAGED;
  // What the editor has kept from its last layout is dropped first; otherwise the new layout could
  // reuse results of the old fonts or styles.
  if (f->reasons & TEXTOBJ_REFORMAT_OTHER) edstyle_invalidate_line_index(editor);
  edutil_invalidate_layout(editor);
  const int32_t bottom = ed_relayout(editor, 0, nullptr, 0, 1, 0);
  if (!edutil_get_scrolling(editor)) {
    Rect display{};
    edutil_get_display_rect(editor, &display);
    display.bottom = bottom;
    edutil_set_display_rect(editor, display);
  }
  int32_t size = 0;
  MemHandle block = edpack_pack(editor, 0, ED_MAX_LENGTH, 0, &size);
  ed_destroy(editor);
  if (!block) return PIG_NO_MEMORY;
  Rect rect{};
  pigfmt_get_rect(s->element + 6, &rect);
  const int32_t result = pigapi_write_text(&f->copy.target, rect, block, size);
  pmem_free(block);
  return result;
}

}  // namespace

int32_t textobj_reformat_icon(NodeId icon, int32_t reasons) {
  // A linked icon's graphics are those of its library icon, so the library icon's record is
  // rewritten and marked as changed.
  const NodeId owner = ndlib_get_link(icon) ? clib_get_library_icon(icon) : icon;
  if (!owner) return 0;
  const uint16_t number = node_get_graphics_record(owner);
  const int32_t world = ndworld_node_world(owner);
  if (!number) return 1;
  const RecordKey key = ndworld_key(world, number);
  MemHandle list = record_load(key);
  // No list and no record error means there is nothing to lay out, which counts as success; a real
  // read error gives 0.
  if (!list) return record_last_error() == 0;
  DynArray old_refs{};
  // The references must be collected while the stored list is still the old one. They are used
  // only after the new list has been written.
  const bool collected = (reasons & TEXTOBJ_REFORMAT_OTHER) && ref_collect_icon_refs(owner, &old_refs);
  Reformat f{};
  f.file = world;
  f.reasons = reasons;
  int32_t result = pigcopy_begin(&f.copy, list, world, world);
  if (result == PIG_OK) {
    // Only text elements get a procedure of their own; the other entries stay as pigcopy_begin
    // left them.
    f.copy.table.entries[pigop::kText] = reformat_text;
    result = pigcopy_run(&f.copy);
  }
  // The copy is ended even after a failure, and before the record it reads from is released.
  MemHandle copied = pigcopy_end(&f.copy, nullptr);
  record_release(key, 0);
  bool ok = result == PIG_OK && copied;
  if (ok) {
    const int32_t size = static_cast<int32_t>(pmem_size(copied));
    ok = record_write(key, copied, size) == 0;
    // A successful write takes over the block. Clearing the handle keeps the line below from
    // freeing it; after a failure it is still owned here and is freed.
    if (ok) copied = 0;
  }
  if (copied) pmem_free(copied);
  if (ok) {
    node_mark_changed(owner);
    if (collected) bkptr_add_icon_refs(owner, &old_refs);
    textobj_refresh_icon(icon);
  }
  if (collected) wbs_free(&old_refs);
  return ok ? 1 : 0;
}

void textobj_refresh_icon(NodeId icon) { graphics_hooks.extext_refresh_icon(icon); }

int32_t textobj_reformat_icons(MemHandle icons, int32_t reasons, bool show_progress) {
  const uint32_t count = set_count(icons);
  const int32_t shown = static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX));
  // If the dialog cannot be opened, progress is false and the work goes on without it.
  const bool progress = show_progress && progress_open(pres_find_string(TEXTOBJ_REFORMAT_TITLE), 0, shown);
  const NodeId edited = tbedit().edited_icon();
  // The open icon's text is laid out in the toolbox and its stored list is skipped in the loop.
  if (edited) tbedit().relayout_text();
  int32_t result = 1;
  for (uint32_t i = 1; i <= count && result; ++i) {
    const auto icon = static_cast<NodeId>(set_get_long(icons, i));
    if (!icon || icon == edited) continue;
    if (progress) {
      char status[64];
      aprintf_format(status, sizeof status, pres_find_string(TEXTOBJ_REFORMAT_STATUS), static_cast<int32_t>(i), shown);
      progress_set_status(status);
      progress_advance(1);
      // Stopping leaves the rest misformatted; the author is told how to
      // finish it later.
      if (progress_poll_cancel() && message_alert(ALERT_STOP_REFORMATTING) == TEXTOBJ_REFORMAT_STOP) result = 0;
    }
    // The result is tested again because a cancel may just have cleared it; the current icon is
    // then left undone.
    if (result && !textobj_reformat_icon(icon, reasons)) result = 0;
  }
  // This runs after a stop or a failure too, since icons earlier in the set may already have been
  // rewritten.
  graphics_hooks.extext_refresh_library_users(icons);
  if (progress) progress_close();
  return result;
}

MemHandle textobj_editor_from_element(const uint8_t* text, int32_t size, const Rect& layout, int32_t style_file,
                                      WindowId host, bool* scrolling) {
  // On failure *scrolling is not written, so it may be read only when a handle comes back. The
  // caller owns the editor.
  MemHandle editor = edpack_unpack_new(text, size, style_file, host);
  if (!editor) return 0;
  edutil_set_layout_rect(editor, layout);
  // A layout from 100 to 300 gives a display from 95 to 305; top and bottom get no margin.
  edutil_set_display_rect(editor, Rect{layout.left - TEXTOBJ_TEXT_MARGIN, layout.top, layout.right + TEXTOBJ_TEXT_MARGIN,
                                       layout.bottom});
  *scrolling = edutil_get_scrolling(editor) != 0;
  if (*scrolling) {
    const int32_t height = ed_relayout(editor, 0, nullptr, 0, 1, 0);
    const int32_t element_height = layout.bottom - layout.top;
    if (height != element_height) edutil_set_bottom_space(editor, element_height - height);
  }
  return editor;
}
