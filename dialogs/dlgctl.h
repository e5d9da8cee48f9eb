// What dialog handlers do to their controls and their per-window data: the
// control operations by control id, the conversions between a window's
// rectangle and the main window's client coordinates, the expansion of a
// dialog at a marker control, and the registration of the dialogs' own
// control classes.
//
// Every control operation takes the dialog and a control id; a control the
// dialog does not have makes it do nothing and answer 0 (rectangles come
// back empty). The per-window accessors answer 0 or do nothing for a window
// that is not a framework dialog.
#pragma once

#include <cstdint>

#include "dialogs/dlg.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pwin.h"

// ---- per-window data ----
int32_t dlg_get_context(WindowId dialog);
void dlg_set_context(WindowId dialog, int32_t context);
int32_t dlg_get_value(WindowId dialog);
void dlg_set_value(WindowId dialog, int32_t value);
MemHandle dlg_get_storage(WindowId dialog);
void dlg_set_storage(WindowId dialog, MemHandle storage);
// The handler's own bytes (after the window data), null when it asked for
// none.
void* dlg_get_own_data(WindowId dialog);
// The dialog's item table; with a null window the table fetched for
// printing (dlg_set_printing_item_table), null when none.
const DialogItem* dlg_get_item_table(WindowId dialog);
// The printing code tells which table it fetched (null: none).
void dlg_set_printing_item_table(const DialogItem* items);

// ---- controls ----
int32_t dlg_enable_item(WindowId dialog, int32_t id, int32_t enable);
int32_t dlg_is_item_enabled(WindowId dialog, int32_t id);
int32_t dlg_show_item(WindowId dialog, int32_t id, int32_t show);
// Makes an edit field read-only; on Windows 3.0 (version word 0x0300)
// disables it instead.
int32_t dlg_set_read_only(WindowId dialog, int32_t id, int32_t read_only);
// Focuses the control and remembers it as the dialog's last focused one.
int32_t dlg_focus_item(WindowId dialog, int32_t id);
// The id of the remembered last focused control, 0 when none.
int32_t dlg_get_focus_item_id(WindowId dialog);
// The control's rectangle in the dialog's client coordinates; moving and
// sizing it (repainted); its top-left; its client rectangle.
int32_t dlg_get_item_rect(WindowId dialog, int32_t id, PRect* out);
int32_t dlg_set_item_rect(WindowId dialog, int32_t id, const PRect& rect);
int32_t dlg_get_item_origin(WindowId dialog, int32_t id, PPoint* out);
int32_t dlg_get_item_client_rect(WindowId dialog, int32_t id, PRect* out);
// A device context of the control and its client rectangle (0 when none).
GdiId dlg_get_item_dc(WindowId dialog, int32_t id, PRect* client);
void dlg_release_item_dc(WindowId dialog, int32_t id, GdiId dc);
int32_t dlg_invalidate_item(WindowId dialog, int32_t id, int32_t erase);
int32_t dlg_capture_item(WindowId dialog, int32_t id);
int32_t dlg_set_item_text(WindowId dialog, int32_t id, const char* text);
// Copies at most size - 1 characters and an end mark; the count copied.
int32_t dlg_get_item_text(WindowId dialog, int32_t id, char* out, int32_t size);
int32_t dlg_get_item_text_length(WindowId dialog, int32_t id);
// Sets the text from a movable block holding it (0: empty).
int32_t dlg_set_text_from_handle(WindowId dialog, int32_t id, MemHandle text);
// A new movable block with the text and its end mark; 0 when empty.
MemHandle dlg_get_text_handle(WindowId dialog, int32_t id);
// 1 when the text holds a character other than leading blanks.
int32_t dlg_has_text(WindowId dialog, int32_t id);
// The signed decimal number of the text, 0 when it is none.
int32_t dlg_get_item_int(WindowId dialog, int32_t id);
int32_t dlg_set_item_int(WindowId dialog, int32_t id, int32_t value);
int32_t dlg_limit_text(WindowId dialog, int32_t id, int32_t limit);
// Selects characters start to end and scrolls them into view.
int32_t dlg_select_item_text(WindowId dialog, int32_t id, int32_t start, int32_t end);
// Appends the text (with the caller's line breaks) at the end of a
// multi-line field and scrolls to it; when length + text + 3 would pass
// the cap, first deletes from the start up to the start of the line after
// the one holding the character at position (everything without one).
int32_t dlg_append_log_line(WindowId dialog, int32_t id, const char* text, int32_t cap, int32_t position);
int32_t dlg_set_check(WindowId dialog, int32_t id, int32_t state);
int32_t dlg_get_check(WindowId dialog, int32_t id);
// Checks button id of first..last, unchecks the others, and focuses it.
int32_t dlg_check_radio(WindowId dialog, int32_t first, int32_t last, int32_t id);
// Disabling an enabled check box keeps its state in *kept and, when it was
// checked, unchecks it and sends message 10 for it with code 2; enabling a
// disabled one checks it again and sends that click when *kept was set. A
// control already enabled or disabled as asked is left alone. The block is
// that of the message being handled (its dialog id, window and context).
int32_t dlg_enable_check_remembering(int32_t enable, int32_t id, const DialogMessage* block, int32_t* kept);
// Sets the font (0: the system font) and repaints.
int32_t dlg_set_item_font(WindowId dialog, int32_t id, GdiId font);
// Shows icon resource number in a static control.
int32_t dlg_set_icon(WindowId dialog, int32_t id, int32_t icon);
// The id of the first button with the default look, 0 when none; making
// one button the default one takes the look from the others.
int32_t dlg_get_default_button(WindowId dialog);
int32_t dlg_set_default_button(WindowId dialog, int32_t id);
// Shows a button pressed for ms milliseconds of the program clock, then
// released; nothing for 0 or less.
int32_t dlg_flash_button(WindowId dialog, int32_t id, int32_t ms);
// Flags DLG_STRETCH_*: the control's edge goes to 1 pixel inside the
// dialog's client area (the height is kept).
constexpr int32_t DLG_STRETCH_LEFT = 1;
constexpr int32_t DLG_STRETCH_RIGHT = 2;
constexpr int32_t DLG_STRETCH_TOP = 4;
int32_t dlg_stretch_item(WindowId dialog, int32_t id, int32_t flags);
// A 3-D frame, raised or sunken; around a control 2 pixels outside it.
// Only with the 3-D look, which this host never has: they draw nothing.
void dlg_draw_3d_frame(GdiId dc, const PRect& rect, int32_t raised);
void dlg_frame_item_3d(WindowId dialog, int32_t id, GdiId dc, int32_t raised);
// A private message of a custom control (cusbit.h, custbutt.h) by id; its
// answer.
int32_t dlg_send_custom(WindowId dialog, int32_t id, uint32_t message, uint32_t wparam, int32_t lparam);
// Gives a "custbutt" the built-in button style number.
int32_t dlg_set_button_style(WindowId dialog, int32_t id, int32_t style);

// ---- windows in the main window's client coordinates ----
bool dlg_window_rect_in_main(WindowId window, PRect* out);
// Moves the window's top-left corner to (x, y) of the main window's client
// area, without sizing it.
void dlg_move_in_main(WindowId window, int32_t x, int32_t y);
// Enables or disables every child of the dialog whose top-left lies at or
// right of point.x, or at or below point.y.
void dlg_enable_beyond(WindowId dialog, PPoint point, int32_t enable);
// Collapses (expand 0) or expands the dialog at the marker control: the
// collapsed dialog ends at the marker's top-left and keeps its full size
// in the marker's text as "%5d %5d"; then message 0 keeps it in the work
// area.
void dlg_expand(WindowId dialog, int32_t expand, int32_t marker);

// Registers the dialogs' own controls: "calcedit", "sedit", "prompt",
// "cusbit", "o_cusbit", "custbutt" and "cussel"; 1 on success.
int32_t dlg_register_control_classes();
