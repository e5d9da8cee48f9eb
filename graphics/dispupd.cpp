// Update passes; see dispupd.h. Joining order matters: a member's redraw
// list comes first and the update list accumulated beneath it follows, so
// each member sees its own changes and everything below it.
#include "graphics/dispupd.h"

#include "graphics/color.h"
#include "graphics/screen.h"
#include "graphics/sim.h"
#include "platform/pbrush.h"
#include "platform/pdc.h"
#include "platform/ppal.h"
#include "platform/prgn.h"
#include "graphics/sndsvc.h"

namespace {

// While this is null, a front pass that has a source copies its areas with rlist_blt instead.
DispobjErasePainter g_painter = nullptr;
ColorRef g_background = 0xFFFFFF;
// Zero means no brush: fills then fall back to the stock white brush, whatever g_background holds.
GdiId g_background_brush = 0;
bool g_flash = false;

// The handles reach outside every clip the passes set; this is wide enough
// for any presentation.
constexpr int32_t kHandleClip = 10000;

}  // namespace

void dispobj_set_erase_painter(DispobjErasePainter hook) { g_painter = hook; }

// Threads one list head through the members from the top down: each is handed the list gathered so
// far and its answer replaces that list entirely. A missing list, or one that cannot be locked,
// gives start back unchanged.
RectList dispobj_collect_erase_lists(DisplayList* list, uint16_t mask, RectList start, GdiId dc) {
  if (!list || !dmlist_lock(list)) return start;
  RectList current = start;
  for (uint8_t* m = dmlist_last(list); m; m = dmlist_prev(m)) {
    DisplayObject* o = dispobj_of(m);
    if (!(o->flags & mask)) continue;
    DisplayMessageBlock block{};
    block.list = current;
    block.code = static_cast<int16_t>(mask);
    block.dc = dc;
    current = static_cast<RectList>(dispobj_send(o, DM_GIVE_ERASE_LIST, &block));
  }
  dmlist_unlock(list);
  return current;
}

RectList dispobj_draw_list(DisplayList* list, uint16_t mask, RectList update, GdiId dc) {
  if (!dc) return 0;
  if (!list || !dmlist_lock(list)) return update;
  RectList current = update;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    if (!(o->flags & mask)) continue;
    current = rlist_join(current, o->redraw_list);
    // Stored before the message goes out, so that the joined area is already in the member when it
    // handles DM_DRAW.
    o->redraw_list = current;
    // Drawing may reach external code, which may add members and move the
    // list: the member is found again after the message.
    if (o->flags & DISPOBJ_SHOWN) {
      DisplayMessageBlock block{};
      block.code = static_cast<int16_t>(mask);
      block.dc = dc;
      RectList inner = static_cast<RectList>(dispobj_send_in_walk(list, &m, DM_DRAW, &block));
      // An answer of 0 keeps the joined list; any other answer becomes the update list for the
      // members above.
      if (inner) current = inner;
    } else if (!(o->flags & DISPOBJ_ERASED)) {
      dispobj_send_in_walk(list, &m, DM_DROP_REDRAW, nullptr);
    }
    // A member that vanished during its message leaves no position to walk on from, so the pass
    // ends with the list reached so far.
    if (!m) break;
    o = dispobj_of(m);
    // The joined list lives on in current, so the member must let go of its head; otherwise the
    // next pass would join the same entries again.
    o->redraw_list = 0;
    o->erase_list = 0;
    o->reserved_list = 0;
  }
  dmlist_unlock(list);
  return current;
}

void dispobj_draw_selected_handles(DisplayList* list, GdiId dc) {
  GdiId wide = prgn_create_rect(-kHandleClip, -kHandleClip, kHandleClip, kHandleClip);
  pdc_select_clip_region(dc, wide);
  pgdi_delete_object(wide);
  if (!list || !dmlist_lock(list)) return;
  for (uint8_t* m = dmlist_first(list); m; m = dmlist_next(m)) {
    DisplayObject* o = dispobj_of(m);
    // Both bits must be set: flags 0x15 pass, while 0x12 is shown but not selected and is skipped.
    // The layer bits play no part.
    if ((o->flags & (DISPOBJ_SELECTED | DISPOBJ_SHOWN)) != (DISPOBJ_SELECTED | DISPOBJ_SHOWN)) continue;
    DisplayMessageBlock block{};
    block.code = static_cast<int16_t>(o->flags);
    block.dc = dc;
    dispobj_send(o, DM_DRAW_HANDLES, &block);
  }
  dmlist_unlock(list);
}

// The erased areas are gathered and restored before any member draws, since a later restore would
// paint over the new drawing.
RectList dispobj_update_list(DisplayList* list, uint16_t mask, RectList start, GdiId source, GdiId target) {
  RectList update = dispobj_collect_erase_lists(list, mask, start, target);
  update = rlist_coalesce(update);
  if (mask & DISPOBJ_FRONT_LAYER) update = rlist_join(dispobj_take_selection_list(), update);
  if (g_flash) screen_flash_update(mask, update);
  if (source) {
    // The painter needs a mask of exactly 8. A combined mask such as 0x0C takes the plain copy,
    // yet still joins the selection list and draws handles.
    if (g_painter && mask == DISPOBJ_FRONT_LAYER) {
      g_painter(update, source, target, dispobj_get_presentation_area());
    } else {
      rlist_blt(update, source, target);
    }
  } else if (mask & DISPOBJ_BACK_LAYER) {
    // Without a source only a mask holding the back layer fills; a mask of 4 or 8 leaves the areas
    // as they are.
    dispobj_fill_background(update, target);
  }
  sndsvc().service_playback();
  if (!list || !dmlist_lock(list)) return update;
  RectList result = dispobj_draw_list(list, mask, update, target);
  if (mask & DISPOBJ_FRONT_LAYER) dispobj_draw_selected_handles(list, target);
  dmlist_unlock(list);
  return result;
}

void dispobj_set_background(ColorRef rgb) {
  // An unchanged colour is skipped only while its brush exists, so setting the same colour after
  // the brush was freed builds it again.
  if (rgb == g_background && g_background_brush) return;
  g_background = rgb;
  dispobj_rebuild_background_brush();
}

ColorRef dispobj_get_background() { return g_background; }

void dispobj_rebuild_background_brush() {
  // Comes before the early return below, so the repaint is requested even when no screen dc can be
  // had and the brush stays 0.
  if (sim_get_window()) screen_invalidate_rect(dispobj_get_presentation_area(), DISPOBJ_BACK_LAYER);
  if (g_background_brush) pgdi_delete_object(g_background_brush);
  g_background_brush = 0;
  GdiId dc = pdc_get_screen();
  if (!dc) return;
  color_realize_palette(dc);
  // The palette is realized first because the nearest colour is looked up through this dc. Masking
  // to 24 bits clears the high byte before the palette flag is set.
  ColorRef nearest = ppal_get_nearest_color(dc, PGDI_PALETTE_RGB_FLAG | (g_background & 0xFFFFFF));
  g_background_brush = pbrush_create_solid(PGDI_PALETTE_RGB_FLAG | (nearest & 0xFFFFFF));
  pdc_delete(dc);
}

void dispobj_fill_background(RectList list, GdiId dc) {
  rlist_fill(list, dc, g_background_brush ? g_background_brush : pgdi_stock(PgdiStock::kWhiteBrush));
}

void dispobj_free_background_brush() {
  if (g_background_brush) pgdi_delete_object(g_background_brush);
  g_background_brush = 0;
}

void dispobj_set_flash_updates(int32_t on) { g_flash = on != 0; }
int32_t dispobj_get_flash_updates() { return g_flash ? 1 : 0; }
