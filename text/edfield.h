// Scrolling text fields and plain access to an editor's fields.
//
// A scrolling field keeps its text in an unbounded display rectangle: after
// every layout the display bottom is the display top plus the height of the
// whole text, and the part the user sees ends at display bottom + bottom
// space (the bottom space is negative while the text is taller than the
// field). The layout rectangle is the display rectangle moved up by the
// scroll position, so line tops in the line table are where the lines stand
// on the screen. A self-drawn scroll bar 16 pixels wide stands right of the
// field, one pixel above and below it; its range is one item per pixel of
// text that does not fit.
//
// The scrolling state (ScrollFieldState) exists only while the bar does and
// stays locked for its life, so the record's pointer to it stays valid.
//
// Every function takes the editor handle first; a handle that is not an
// editor's block reads as an editor without text, selection or scroll bar.
// The selection and drawing-mode readers are in text/edutil.h.
#pragma once

#include <cstdint>

#include "text/edrec.h"
#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// Width of a scrolling field's scroll bar, standing right of the display
// rectangle.
constexpr int32_t EDFIELD_SCROLLBAR_WIDTH = 16;
// Arrow and page steps of the bar in pixels.
constexpr int32_t EDFIELD_ARROW_STEP = 5;
constexpr int32_t EDFIELD_PAGE_STEP = 30;

// Scrolling.
void edutil_set_scrolling(MemHandle editor, int32_t flag);
int32_t edutil_get_scrolling(MemHandle editor);
// Scrolling and showing a scroll bar.
int32_t edutil_is_scrolling_field(MemHandle editor);
// On: makes the scroll bar and its state for the visible height (nothing
// when they exist; only the height is applied then); 1 when the field has
// its bar afterwards. Off: frees them and puts the layout rectangle back
// at the display rectangle's top; answers 0.
int32_t edutil_enable_scrollbar(MemHandle editor, int32_t visible_height, int32_t on);
// Makes the scroll bar state from the three values a packed field keeps
// (bottom space, scroll-bar flag, scroll position); the visible height is
// the display height plus the bottom space. 1 when the field has its bar.
int32_t edutil_restore_scrollbar(MemHandle editor, int32_t bottom_space, int32_t flag, int32_t position);
// Sets the height of the visible part (at least the bar's minimum), fitted
// to line boundaries when snap is set (up or down by snap_up); sets the
// bottom space, the bar's range and place, and whether it shows.
void edutil_set_visible_height(MemHandle editor, int32_t height, int32_t snap_up, int32_t snap);
// Scrolling, with a bar, and the text taller than the field.
int32_t edutil_scrollbar_needed(MemHandle editor);
// A mouse press at x, y (owner coordinates) given to the bar while it is
// needed; a scroll it made is snapped to a line boundary. 1 when the bar
// took the press.
int32_t edutil_scrollbar_click(MemHandle editor, GdiId dc, int32_t x, int32_t y);
// The bar's position in pixels (0 without a bar) / moves the bar and the
// text there (notify: the thumb is redrawn at once).
int32_t edutil_get_scroll_position(MemHandle editor);
void edutil_set_scroll_position(MemHandle editor, int32_t position, int32_t notify);
// Shows the bar when it is needed and draws it.
void edutil_draw_scrollbar(MemHandle editor, GdiId dc);
// Moves the bar next to the field.
void edutil_place_scrollbar(MemHandle editor);
// The bar's rectangle; empty without a bar.
void edutil_get_scrollbar_rect(MemHandle editor, Rect* out);
MemHandle edutil_get_scrollbar(MemHandle editor);
void edutil_mark_for_update(MemHandle editor);
void edutil_set_bottom_space(MemHandle editor, int32_t value);
int32_t edutil_get_bottom_space(MemHandle editor);  // 0 without a bar
// After a layout that did not fail (result: the layout's answer, the text
// bottom plus scroll position and bottom space): the display bottom
// follows the text, keep_scroll keeps the visible height for a change of
// text height, the bar is placed, and an active field marked for update
// scrolls its caret into view.
void edutil_finish_layout(MemHandle editor, int32_t result, int32_t keep_scroll);
// Scrolls the line of the selection's free end into view when it is not
// fully visible and places the caret again; 1 when it did. Clears the
// needs-update mark.
int32_t edutil_scroll_caret_into_view(MemHandle editor);
// Scrolls so that line n (0-based) is fully visible.
void edutil_show_line(MemHandle editor, int32_t line);
// The first line whose top is at or below the display top, and the last
// line fully visible (both 0-based).
int32_t edutil_first_visible_line(MemHandle editor);
int32_t edutil_last_visible_line(MemHandle editor);
// Page Up (down 0) and Page Down: scrolls one visible height and answers
// the first character of the first visible line, where the caret goes; -1
// when the field has no scroll bar (the caret stays).
int32_t edutil_page(MemHandle editor, int32_t down);
// Before drawing or placing the caret: a host window that is gone is
// replaced by the presentation window (given to the scroll bar too).
// Answers the host window, 0 when there is none.
WindowId edutil_check_host_window(MemHandle editor);

// Field access.
int32_t edutil_get_text_length(MemHandle editor);
// A new NUL-terminated block with the characters start..end (clamped to
// the text); 0 when out of memory.
MemHandle edutil_copy_text_range(MemHandle editor, int32_t start, int32_t end);
// Copies the characters start..end (clamped to the text, and to size - 1
// bytes) and a NUL into the buffer; answers the characters copied.
int32_t edutil_get_text_range(MemHandle editor, int32_t start, int32_t end, char* buffer, int32_t size);
void edutil_get_layout_rect(MemHandle editor, Rect* out);
// A new rectangle of the same width, and the same height or an unbounded
// bottom, only moves the laid-out lines; any other change lays out anew.
void edutil_set_layout_rect(MemHandle editor, const Rect& rect);
void edutil_get_display_rect(MemHandle editor, Rect* out);
void edutil_set_display_rect(MemHandle editor, const Rect& rect);
// The display rectangle widened by the bar and extended by the bottom
// space / sets the display rectangle from such a rectangle.
void edutil_get_outer_rect(MemHandle editor, Rect* out);
void edutil_set_outer_rect(MemHandle editor, const Rect& rect);
int32_t edutil_get_frame_kind(MemHandle editor);
void edutil_set_frame_kind(MemHandle editor, int32_t kind);
// The outer rectangle grown by the frame of a framed field; a scrolling
// field edited by the text tool keeps room for its bar.
void edutil_get_frame_rect(MemHandle editor, Rect* out);
int32_t edutil_has_selection(MemHandle editor);  // active with a non-empty selection
// From the paragraph format at the selection.
int32_t edutil_get_alignment(MemHandle editor);
int32_t edutil_get_first_indent(MemHandle editor);
int32_t edutil_get_left_edge(MemHandle editor);
int32_t edutil_get_right_edge(MemHandle editor);
int32_t edutil_is_active(MemHandle editor);
GdiId edutil_get_dc(MemHandle editor);  // of the running call only
void edutil_invalidate_layout(MemHandle editor);
int32_t edutil_is_editable(MemHandle editor);
