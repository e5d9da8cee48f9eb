// In-place edit fields: the single-line "EDIT" controls in which icon
// titles are typed where they show. Tab, Enter and Alt keys go to the
// parent (which ends the edit); Delete with nothing selected removes the
// character after the caret; a key or click that may change the text marks
// the fields as used (one flag for all of them, cleared when a field is
// made), and the tool bar's buttons follow the field's state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pmsg.h"

// Makes a hidden edit field over the rectangle, whose right and bottom
// edges belong to it (the field is one pixel wider and taller than the
// rectangle read as exclusive), with the text, at most max_length
// characters, the stock font (graphics/fontstk.h) and the in-place edit's
// procedure; clears the used flag. 0 when it cannot be made.
WindowId te_create(const PRect& rect, int32_t id, const char* text, int32_t max_length, int32_t font, WindowId parent);
void te_destroy(WindowId edit);

// The in-place edit's window procedure.
int32_t te_edit_proc(WindowId edit, uint32_t message, uint32_t wparam, int32_t lparam);

// Selects from start to end (end -1: to the end of the text) and scrolls the
// caret into view.
void te_set_selection(WindowId edit, int32_t start, int32_t end);
void te_get_selection(WindowId edit, int32_t* start, int32_t* end);
void te_cut(WindowId edit);
void te_copy(WindowId edit);
void te_clear(WindowId edit);
void te_paste(WindowId edit);
std::string te_get_text(WindowId edit);
void te_set_text(WindowId edit, const char* text);
bool te_get_modify(WindowId edit);
void te_set_modify(WindowId edit, bool modified);
// Repaints the whole field.
void te_invalidate(WindowId edit);
// Whether the clipboard holds text that a paste would take.
bool te_clipboard_has_text();
bool te_is_used();
void te_set_used(bool used);
