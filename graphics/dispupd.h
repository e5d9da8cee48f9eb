// Update passes of a display list: one pass repaints one layer of the
// presentation. It collects the areas the pass's members left (their erase
// lists), restores those areas from the layer below (or the background in
// the bottom layer), then lets each member redraw, bottom to top, inside the
// update area accumulated so far, so that a member repaints wherever it or
// anything beneath it changed. The front pass also draws the selection
// handles. The presentation background colour and its brush live here.
//
// Pass masks are sets of the layer flags: 2 back, 4 middle, 8 front. A
// member takes part when its flags share a bit with the mask.
#pragma once

#include <cstdint>

#include "graphics/dispobj.h"

// Paints the erased areas of a front pass in place of the plain copy while
// a transition is pending: (update list, source dc, target dc, area).
using DispobjErasePainter = void (*)(RectList list, GdiId source, GdiId target, const Rect& area);
void dispobj_set_erase_painter(DispobjErasePainter hook);

RectList dispobj_update_list(DisplayList* list, uint16_t mask, RectList start, GdiId source, GdiId target);
RectList dispobj_collect_erase_lists(DisplayList* list, uint16_t mask, RectList start, GdiId dc);
RectList dispobj_draw_list(DisplayList* list, uint16_t mask, RectList update, GdiId dc);
void dispobj_draw_selected_handles(DisplayList* list, GdiId dc);

void dispobj_set_background(ColorRef rgb);
ColorRef dispobj_get_background();
void dispobj_rebuild_background_brush();
void dispobj_fill_background(RectList list, GdiId dc);
void dispobj_free_background_brush();
void dispobj_set_flash_updates(int32_t on);
int32_t dispobj_get_flash_updates();
