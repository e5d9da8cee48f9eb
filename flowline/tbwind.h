// The toolbox window and the toolbox's side of a display edit: the edited
// object list, the editing layer in the presentation display list, the edit
// icon, and whether the display is locked (linked to a library icon: only
// the pointer tool works).
//
// The "Toolbox" window (client area 143 x 44, registered as kind 4 for the
// edited icon) passes its painting and clicks to the tools (flowline/
// tbtools). Its top-left corner is kept in work-area coordinates as two
// i16 in field 2 of the piece's palette record (the field group named by
// header slot 23 of world 1, desk/wndpt); without it the window goes to
// the main window client area's right - 151, top + 5.
//
// Invariants: the edited object list exists from tbwind_begin_edit to
// tbwind_end_edit, which hands it to the caller; the editing layer stands in
// the presentation display list exactly while the list exists.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "engine/key.h"
#include "flowline/tbtools.h"
#include "graphics/dmlist.h"
#include "platform/pmsg.h"

constexpr int32_t TBWIND_CLIENT_WIDTH = 143;
constexpr int32_t TBWIND_CLIENT_HEIGHT = 44;
constexpr int32_t TBWIND_PALETTE_SLOT = 23;
constexpr const char* TBWIND_CLASS_NAME = "Toolbox";

// Starts the toolbox's edit of the list: the editing layer goes into the
// presentation list in front of the object of that id (0: at the top), the
// toolbox window is made (visible when mode is non-zero) or taken over. 0,
// or 8 when out of memory (nothing then remains of the edit).
int32_t tbwind_begin_edit(WindowId work, NodeId icon, const char* title, DisplayList* presentation,
                          DisplayList* edited, int32_t above, int32_t mode);
// Ends it: the edited list's header goes to *out (zeroes when no edit ran),
// the editing layer is erased and the window's place is stored. The window
// stays open.
void tbwind_end_edit(DisplayList* presentation, DisplayList* out);
// Destroys the toolbox window; answers the value.
int32_t tbwind_close_toolbox(int32_t value);
WindowId tbwind_get_window();
// Selects the grey pen the tool buttons are dimmed with into the device
// context while the toolbox window exists; the pen it replaced, else 0.
GdiId tbwind_select_grey_pen(GdiId dc);
// Whether the toolbox window exists (a display is open for editing).
bool tbwind_is_toolbox_open();
// Open, not being destroyed, and being opened or the author's active
// window being the toolbox or the work window.
bool tbwind_is_toolbox_active();
// Open and a text object being edited.
bool tbwind_is_text_editing();
// A copy of the edited list's header; zeroes without an edit.
void tbwind_get_object_list(DisplayList* out);
// The edited list itself, for the toolbox's own modules; null without one.
DisplayList* tbwind_object_list();
// Tests of the objects alone: the list tbwind_object_list answers in place
// of an edit's (null: the edit's again).
void tbwind_lend_object_list_for_test(DisplayList* list);
// The editing layer's id in the presentation list; 0 without an edit.
int32_t tbwind_layer_id();
NodeId tbwind_edit_icon();
// The display is linked to a library icon's content.
int32_t tbwind_is_locked();
// The window's title becomes the icon's name when it is the edit icon.
void tbwind_refresh_title(NodeId icon);
// Repaints the map tool's button when it shows the icon (0: whatever it
// shows).
void tbwind_invalidate_icon_button(NodeId icon = 0);
void tbwind_set_cursor(int32_t cursor);
int32_t tbwind_get_cursor();
// Shows or hides the toolbox window.
void tbwind_show_palettes(int32_t flag);
int32_t tbwind_palettes_shown();
// Asks the palettes to show the selection's attributes. Until the palettes
// exist the requests are only counted.
void tbwind_request_palette_update();
int32_t tbwind_palette_updates();

// Asks the display editing to end before another window takes the
// presentation window or the author's attention: true when it may go on
// (no display edited, or its edit stored and closed).
bool tbwind_request_end();
// ---- the work window's messages for the tools (flowline/tbwind_hook) -----
// Every message of the presentation window passes here first while a
// display is edited: presses (captured when the tool takes them), moves,
// releases and keys reach the tool engine; 1124 shows or hides the
// toolbox; 1126 and 1128 ask whether text is being edited; 1135 ends the
// edit unless the coming window is Variables or Functions. 1 when taken,
// the window's reply in *result.
int32_t tbwind_presentation_hook(WindowId window, uint32_t message, int32_t* result, uint32_t wparam, int32_t lparam);
// Runs the engine with a DC of the window (0 when none could be had).
int32_t tbwind_dispatch_event(WindowId window, ToolEvent* event, int32_t message);
int32_t tbwind_mouse_down(WindowId window, ToolEvent* event, int32_t double_press);
int32_t tbwind_mouse_move(WindowId window, ToolEvent* event);
int32_t tbwind_mouse_up(WindowId window, ToolEvent* event);
int32_t tbwind_key_event(WindowId window, const KeyEvent& key);
// A key message of a window of the edit (the presentation window, or the
// toolbox window, which has the keyboard while a text is typed): control
// keys (key down) and characters go to the tools as events of that window;
// the tools' answer, 0 for other messages.
int32_t tbwind_take_key(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
int32_t tbwind_activation_changed(WindowId window, int32_t active);
// The current tool's answer to message 12; 0 with the toolbox closed.
int32_t tbwind_query_text_editing(WindowId window);
// 1 when the edit may go on while the other window comes (or ended), 0
// when it refused to end.
int32_t tbwind_window_activating(WindowId window, WindowId other);
void tbwind_update_cursor();

// Turns the tool palettes off (0) or on (1); remembered until the palettes
// exist.
void tbwind_enable_tools(int32_t flag);
int32_t tbwind_tools_enabled();
// Asks the toolbox to bring its palettes up to date with the selection
// (once, however often it is asked before the update).
void tbwind_request_palette_update();
// The requests made so far, for tests.
int32_t tbwind_palette_update_requests();
