// Library windows: the window that shows the icons of an open library and
// the drag state its mouse handling hands to the library operations.
//
// The windows themselves (drawing, scrolling, mouse tracking) are not built
// yet. What other code asks of them is kept here so that it can be called
// and observed: each library window's library, the icons it lists in
// order, the icon whose title is being edited, the notices it was sent and
// the state of its control 9.
//
// Invariant: a library has at most one window; the window is registered in
// the window registry as kind 5 with the library's world as its value, and
// the library's entry names it while it is open.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ndworld.h"
#include "piece/hooks.h"  // LibraryDrag
#include "platform/pmsg.h"

// Notices a library window is sent.
constexpr int32_t CLWND_NOTICE_REFRESH = 1;  // refresh itself (IDOK)
constexpr int32_t CLWND_NOTICE_CHANGED = 4;  // its content changed

// What a drag between map and library windows delivers, LibraryDrag, and
// its modes CLWND_DRAG_MOVE and CLWND_DRAG_COPY are in piece/hooks.h.

// Opens (or finds) the window of library n; 0 when the library is not open.
WindowId clwnd_open_library_window(int32_t library, const void* placement);
void clwnd_close_window(WindowId window);
// The library a window shows; 0 for any other window.
int32_t clwnd_get_window_library(WindowId window);
// Adds the icon to the list of the library's window (when it has one),
// selecting it when asked.
void clwnd_add_library_icon(int32_t library, NodeId icon, int32_t select);
void clwnd_remove_icon(WindowId window, NodeId icon);
void clwnd_redraw_icon(WindowId window, NodeId icon);
void clwnd_refresh(WindowId window);
void clwnd_begin_text_edit(WindowId window, NodeId icon, int32_t item);
// Sends a notice (1 refresh, 4 content changed).
void clwnd_notify(WindowId window, int32_t notice);
// The map window in front (0 none), which the library windows drop icons
// into; told whenever another map comes to the front.
void clwnd_set_front_map(WindowId window);
WindowId clwnd_front_map();

// Enables the window's control 9 unless its library is internal or the
// library's file is new, and sets its state: 2 when the library's record
// file was opened read-only, else 1.
void clib_window_update_controls(WindowId window);

// What tests read back.
std::vector<NodeId> clwnd_listed_icons(WindowId window);
NodeId clwnd_selected_icon(WindowId window);
NodeId clwnd_title_edit_icon(WindowId window);
int32_t clwnd_notice_count(WindowId window, int32_t notice);
int32_t clwnd_redraw_count(WindowId window);
// Control 9: enabled, and its state.
bool clwnd_control_enabled(WindowId window);
int32_t clwnd_control_state(WindowId window);
// Closes every library window and forgets everything above.
void clwnd_reset();

// ---- what the menus ask of library windows ----------------------------
// The title edit's state (changed, selected range) is set by tests until
// the edit control exists; it belongs to the edit of one icon, and the
// next edit starts unchanged with nothing selected.

// Whether the window is a library window (registered as kind 5).
bool clwnd_is_library_window(WindowId window);
// Whether the library window's title edit exists.
bool clwnd_has_title_edit(WindowId window);
// The title edit has a non-empty selection, or, without a title edit, the
// window has a selected icon.
bool clwnd_has_selection(WindowId window);
// The title edit can paste text, or, without it, the clipboard holds icons.
bool clwnd_can_paste(WindowId window);
// The window lists at least one item.
bool clwnd_can_select_all(WindowId window);
// The title edit's text was changed.
bool clwnd_is_title_modified(WindowId window);
void clwnd_set_title_modified(WindowId window, bool modified);
void clwnd_set_title_selection(WindowId window, int32_t start, int32_t end);

// Libraries open with a file, as the library list shows them.
int32_t clib_count_open_libraries();
// Calls add once for each open library, in library order, with id 407 +
// the library's number and its display name (60 characters at most).
using ClibAddItemFn = void (*)(int16_t id, const char* name, void* data);
void clib_add_library_items(ClibAddItemFn add, void* data);

// ---- The dispatcher's actions on a library window's title edit ----------
// Until library windows exist their title edit has no text: putting the
// old text back ends the edit, and an edit message is only remembered.
// 1 when the window had a title edit (now ended).
int32_t clwnd_undo_title_edit(WindowId window);
// Gives the window's title edit MSG_CUT, MSG_COPY or MSG_PASTE; 1 when it
// has one.
int32_t clwnd_send_title_edit(WindowId window, uint32_t message);
// The last message a library window's title edit got (0: none).
uint32_t clwnd_last_title_edit_message();

// ---- The dispatcher's library commands ------------------------------------
// "New Library": a new untitled library and its window; the library's
// number, 0 when none was made.
int32_t clwnd_new_library_command();
// "Open Library...": a library file the author picks is opened with its
// window. The library file chooser comes with the library windows; until
// then no file is picked and the answer is 0.
int32_t clwnd_open_library_command();
