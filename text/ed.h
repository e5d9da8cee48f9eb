// The styled-text editor: creating and destroying editors, editing their
// text (insertion, deletion, replacement) with the style runs following
// the characters, the selection, keys, mouse and caret, and the run list.
// The record and its tables are in text/edrec.h; style runs and the
// style index in text/edstyle.h; the indent clamps of paragraph formats
// are here too.
//
// Positions are clamped to 0..length wherever a caller passes one; a value
// wider than 16 bits clamps, it never wraps.
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pwin.h"
#include "text/edrec.h"

// Indent clamps: L is the left indent, R the right margin position, F the
// first-line indent, X the left edge and W the width, all in pixels.
// The smaller of F and R - L - 20, but at least X - L.
int32_t ed_clamp_first_indent(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// L, at most R - max(F, 0) - 20 (that bound at least 0), at least
// X - min(F, 0), at most W.
int32_t ed_clamp_left_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);
// The largest of L + max(F, 0) + 20, R and X, at most W.
int32_t ed_clamp_right_margin(int32_t left, int32_t right, int32_t first, int32_t edge, int32_t width);

// A new editor (layout from -1, one span of ED_INITIAL_STYLE, drawing mode
// opaque on white); 0 when any of its blocks cannot be had (nothing is kept).
MemHandle ed_create(const Rect& layout, const Rect& display, int32_t style_file, WindowId host);
// Destroys the caret when this editor shows it and frees every block of
// the editor, the cached selection style included.
void ed_destroy(MemHandle editor);

WindowId ed_get_host_window(MemHandle editor);
void ed_set_host_window(MemHandle editor, WindowId host);
// Selects start..end, clamped to 0..length (end not before start); while
// active the highlight change is drawn on dc (0: none) and the caret placed
// again. The typing styles are kept only for an insertion point at the old
// start.
void ed_set_selection(MemHandle editor, GdiId dc, int32_t start, int32_t end);
// Shows (on) or hides the selection highlight and the caret.
void ed_set_active(MemHandle editor, GdiId dc, int32_t on);
// The caret of an active editor with an empty selection: placed again /
// placed (on) or destroyed (off). It stands in the host window, clipped to
// the visible field.
void ed_update_caret(MemHandle editor, GdiId dc);
void ed_show_caret(MemHandle editor, int32_t on);

// Editing and motion keys (codes of engine/key.h: a character, or
// KEY_SPECIAL + virtual key, with KEY_SHIFT and KEY_CTRL): 1 when the text
// changed. Characters of 32 and above are typed with ed_type_char instead.
int32_t ed_key_command(MemHandle editor, GdiId dc, int32_t key);
// A mouse press: places the caret or, with extend, extends the selection;
// twice selects whole words (and drags by words).
void ed_click_at(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t extend, int32_t twice);
// Extends the selection from the anchor to the point while the button is held.
void ed_drag_to(MemHandle editor, GdiId dc, int32_t x, int32_t y);

// The largest x reached by the end of any line.
int32_t ed_widest_line(MemHandle editor);
// 1 when the point (inside the display rectangle) hits a character: the
// 1-based line and the blank-delimited word under it (at most size - 1
// characters and a NUL).
int32_t ed_word_at_point(MemHandle editor, GdiId dc, int32_t x, int32_t y, int32_t* line, char* word, int32_t size);

// Word boundaries (a word is a run of bytes above 32) on a locked record.
int32_t ed_word_start(const EditRecord* record, int32_t position);
int32_t ed_word_end(const EditRecord* record, int32_t position);
// Runs the format and style-state notifications of the owner.
void ed_notify_owner(MemHandle editor);
int32_t ed_get_style_file(MemHandle editor);

// Inserts count characters at the selection start (cut so that the length
// stays at most ED_MAX_LENGTH); the selection becomes an insertion point
// after them. The number inserted, or -1 when the text cannot grow (the
// editor is unchanged).
int32_t ed_insert_text(MemHandle editor, const uint8_t* text, int32_t count);
// Deletes the selected characters; the styles of the first one become the
// typing styles.
void ed_delete_selection(MemHandle editor);
// Replaces the selection by count characters (none: only deletes).
void ed_replace_selection(MemHandle editor, const uint8_t* text, int32_t count);
// Replaces start..end by the NUL-terminated text; an empty text leaves one
// hidden "{" so that the place keeps a character.
void ed_replace_range(MemHandle editor, const char* text, int32_t start, int32_t end);

// Typing: 0 for a control character other than tab and carriage return or
// for 127 (or empty text); else the selection is replaced and 1 answered.
int32_t ed_type_char(MemHandle editor, GdiId dc, int32_t character);
int32_t ed_type_text(MemHandle editor, GdiId dc, const char* text);

// The run list (1-based numbers). Append answers the new number or 0 when
// memory runs out; get answers 0 outside 1..count; set-value changes run
// n's value when its start and end equal the given run's.
int32_t ed_append_run(MemHandle editor, const EditRun& run);
int32_t ed_get_run_count(MemHandle editor);
int32_t ed_get_run(MemHandle editor, int32_t number, EditRun* out);
void ed_delete_run(MemHandle editor, int32_t number);
void ed_set_run_value(MemHandle editor, int32_t number, const EditRun& run);
// add: a highlight run of the colour over start..min(end, length) when not
// empty; else deletes every highlight run lying within start..end.
void ed_mark_range(MemHandle editor, int32_t start, int32_t end, int32_t add, uint32_t colour);

void ed_set_line_spacing(MemHandle editor, int32_t value);
void ed_set_draw_mode(MemHandle editor, int32_t mode);
void ed_set_background_colour(MemHandle editor, uint32_t rgb);
uint32_t ed_get_background_colour(MemHandle editor);
// Applies a style's attributes to the selection without notifying.
void ed_apply_style_no_notify(MemHandle editor, int32_t style);
// Deletes a style from the editor's style file.
void ed_free_style(MemHandle editor, int32_t style);
// The number-format flags of the span holding the position.
uint32_t ed_get_number_format_at(MemHandle editor, int32_t position);
// A null routine also deletes the cached selection style.
void ed_set_format_callback(MemHandle editor, EdFormatCallback callback, void* data);
void ed_set_style_state_callback(MemHandle editor, EdStyleStateCallback callback, void* data);
void ed_set_redraw_hook(MemHandle editor, EdRedrawHook hook, void* data);
void ed_set_redraw_hook_data(MemHandle editor, void* data);
// The editor the toolbox's text tool edits (0: none).
void ed_set_text_tool_editor(MemHandle editor);
int32_t ed_is_text_tool_editor(MemHandle editor);
