// List operations of dialog handlers, on list boxes and combo boxes alike
// (a control of class "listbox" gets the list-box messages, any other the
// combo-box messages). Positions are 1-based, 0 meaning none; a control the
// dialog does not have makes an operation do nothing and answer 0.
#pragma once

#include <cstdint>

#include "platform/pwin.h"

// Adds at the end (a sorted list sorts it) or before a position (0: at the
// end), with item data; the new position, 0 on failure.
int32_t dlg_list_add(WindowId dialog, int32_t id, const char* text, int32_t data);
int32_t dlg_list_insert(WindowId dialog, int32_t id, int32_t position, const char* text, int32_t data);
// Replaces an entry's text keeping its item data: deleted, then added
// again in a sorted list (list-box style 2, combo-box style 0x100), else
// inserted at its old position; the entry's new position.
int32_t dlg_list_replace(WindowId dialog, int32_t id, int32_t position, const char* text);
int32_t dlg_list_delete(WindowId dialog, int32_t id, int32_t position);
int32_t dlg_list_count(WindowId dialog, int32_t id);
int32_t dlg_list_clear(WindowId dialog, int32_t id);
int32_t dlg_list_get_data(WindowId dialog, int32_t id, int32_t position);
int32_t dlg_list_set_data(WindowId dialog, int32_t id, int32_t position, int32_t data);
// Copies at most size - 1 characters of an entry's text and an end mark;
// the count copied.
int32_t dlg_list_get_text(WindowId dialog, int32_t id, int32_t position, char* out, int32_t size);
// The selected entry; in a multiple-selection list only when exactly one
// is selected.
int32_t dlg_list_get_selection(WindowId dialog, int32_t id);
int32_t dlg_list_select(WindowId dialog, int32_t id, int32_t position);
int32_t dlg_list_get_selected_data(WindowId dialog, int32_t id);
// The position of the last entry whose item data equals the value,
// selected when asked; 0 when none.
int32_t dlg_list_find_data(WindowId dialog, int32_t id, int32_t value, int32_t select);
// Selects the last entry whose item data equals the value taken as a
// signed 16-bit number; its position, 0 when none.
int32_t dlg_list_select_data(WindowId dialog, int32_t id, int32_t value);
// Multiple-selection list boxes.
int32_t dlg_list_selection_count(WindowId dialog, int32_t id);
int32_t dlg_list_is_selected(WindowId dialog, int32_t id, int32_t position);
int32_t dlg_list_set_selected(WindowId dialog, int32_t id, int32_t position, int32_t selected);
// Suspends or resumes drawing; resuming repaints at once.
int32_t dlg_list_set_redraw(WindowId dialog, int32_t id, int32_t redraw);
// Scrolls so that the selected entry is at the top.
int32_t dlg_list_show_selection(WindowId dialog, int32_t id);
