// Map utilities: the icon selection of each open file, in-place title
// editing, showing and opening icons from their maps, and the bracket
// around edit operations.
//
// Map windows are not built yet. What the rest of the system reads of them
// is kept here so that it can be set and observed: each world's selection
// (in the order icons were selected), the icon whose title is being edited
// with its selected character range, and the last icon shown or opened.
// Nothing is drawn.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

// Starts and ends an edit operation on a map (remembering which branching
// icons are expanded); 0 when memory runs out at the start.
int32_t maputil_begin_operation(int32_t operation);
void maputil_end_operation(int32_t operation);

// The map icon a window shows: a map window's icon, a library window's
// root map (index 2 of its world), else 0.
NodeId maputil_get_window_map_icon(WindowId window);

// Selection of the icon's file.
bool maputil_is_icon_selected(NodeId icon);
// Adds or removes the icon; false when the selection could not grow.
bool maputil_set_icon_selected(NodeId icon, bool on);
// Empties the selection of the world a window shows (0: every world).
void maputil_clear_selection(WindowId window);
void maputil_select_icon(NodeId map, NodeId icon);
// The selected icons of a world, in selection order, into out (at most
// capacity); returns their number.
int32_t maputil_get_selection(int32_t world, NodeId* out, int32_t capacity);

// In-place title editing (at most 409 characters). The selected range
// of the edit control is settable so that callers can be exercised.
void maputil_begin_title_edit(NodeId icon);
NodeId maputil_title_edit_icon();
void maputil_end_title_edit();
// Finishes the in-place title edits of the map and library windows,
// storing their text: 0 when the text was refused (the edit stays open).
int32_t maputil_end_text_edits(int32_t ignored);
void maputil_set_title_selection(int16_t start, int16_t end);
void maputil_get_title_selection(int16_t* start, int16_t* end);

// Opens and activates the map that holds the icon, selects it and scrolls
// it into view; records the icon.
void maputil_show_icon_in_map(NodeId icon);
NodeId maputil_last_shown_icon();
// Opens an icon for editing (a Display icon's display with the toolbox);
// records the icon and answers whether it opened.
int32_t maputil_open_icon(NodeId icon, int32_t mode, int32_t flags);
NodeId maputil_last_opened_icon();

void maputil_refresh_icon_title(NodeId icon);
void maputil_redraw_icon_glyph(NodeId map, NodeId icon);

// Forgets everything above (between tests, and when the files close).
void maputil_reset();

// ---- the in-place title edit's state and the dispatcher's actions on it ---
// Until map windows exist the title edit has no text of its own: whether
// the author changed its text, or typed or clicked in it, is what a test
// sets (both 0 when an edit begins), and an edit message it gets is only
// remembered. The finish of the text edits accepts unless a test refuses.
void maputil_set_title_edit_state(int32_t changed, int32_t used);
// The title being edited in place was changed.
bool maputil_is_title_modified();
// The author typed or clicked in the title edit.
int32_t maputil_title_edit_used();
// Cancels the title edit; the icon keeps its old title.
void maputil_cancel_title_edit();
// Gives the title edit MSG_CUT, MSG_COPY, MSG_PASTE or MSG_CLEAR.
void maputil_send_title_edit(uint32_t message);
// The last message the title edit got (0: none since the reset).
uint32_t maputil_last_title_edit_message();
// 0 makes maputil_end_text_edits refuse the text (1 again accepts).
void maputil_set_end_text_edits_result(int32_t result);
int32_t maputil_end_text_edits_result();

// ---- icon glyphs (maputil_glyph.cpp) ----------------------------------------
// An icon's glyph is a symbol of graphics/symdim (bitmap 500 + number),
// drawn in two colours with its hot spot on the point.

// The glyph's symbol number (not the bitmap's) for the icon's type:
// Display 2 ... Video 15 in type order, Map 10, Framework 58; a Decision by
// its branching mode (1: 8, 2: 7, 3: 9, else 6); a Navigate by its
// destination kind k and link setting (no target: 70; else 59 + k, or with
// the setting 71, 72, 73 for kinds 0, 8, 9).
int32_t maputil_get_icon_glyph(NodeId icon);
// The symbol's extent below its hot spot (height - hot spot y).
int32_t maputil_glyph_depth(int32_t glyph);
// Draws the glyph with its hot spot at (x, y): black on the icon's colour,
// or (selected) the colour on black; for printing, scaled to the device
// without colours. Then the marks: 44 for an attached calculation (not on a
// Calc icon), 74 for a Display or Interaction that refers to icons
// (0x2030102). Answers the glyph's bottom.
int32_t maputil_draw_icon_glyph(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print);
// The same with the glyph's vertical middle at y.
void maputil_draw_glyph_centred(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print);
// Draws text with its top at y in the dc's font, cut to width: a text that
// does not fit loses 4 more characters and ends in "...". Answers the
// number of characters drawn before the "...".
int32_t maputil_draw_text_cut(GdiId dc, const char* text, int32_t length, int32_t x, int32_t y, int32_t width);
