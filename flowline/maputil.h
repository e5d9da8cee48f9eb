// Map utilities: the icon selection of each open file, in-place title
// editing, the keys of map windows, showing and opening icons from their
// maps, and the bracket around edit operations.
//
// Selection: three KeySets of icon indices, one for the open piece (world
// 1), one for the library that holds the library selection and one for
// world 24 (the icon clipboard and model files). An icon of any other world
// has no set and is never selected. A set that cannot grow leaves the
// selection as it was and answers false.
//
// The map title editor: one in-place edit field at a time, over the title
// of one icon of a map window; every operation that changes the tree or
// closes a window finishes it first (maputil_end_text_edits), and a typed
// title that is refused keeps it open.
#pragma once

#include <cstdint>
#include <string>

#include "core/ndworld.h"
#include "platform/pmem.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

// The map icon a window shows: a map window's icon, a library window's
// root map (index 2 of its world), else 0.
NodeId maputil_get_window_map_icon(WindowId window);

// ---- selection (maputil_sel.cpp) -------------------------------------------
// The world whose set holds the library selection.
constexpr int32_t MAPUTIL_CLIPBOARD_WORLD = 24;

// Makes the three sets (start-up); false when memory runs out.
bool maputil_create_selection_sets();
// Empties the three sets (the piece closes).
void maputil_clear_selection_sets();
// Frees them (shutdown and between tests).
void maputil_free_selection_sets();
// The set that holds the selection of a world: 0 for a world without one.
MemHandle maputil_get_selection_set(int32_t world);
bool maputil_is_icon_selected(NodeId icon);
// Adds or removes the icon's index, drawing nothing; false when the set
// cannot grow (the selection stays as it was) or the icon has no set.
bool maputil_set_selected(NodeId icon, bool on);
// Flips the icon's state and draws its glyph at once.
void maputil_toggle_selection(NodeId icon);
// Selects the icon and draws it at once.
void maputil_select_icon(NodeId icon);
// Deselects every selected icon of the window's columns (a library window:
// its library's set), drawing each.
void maputil_deselect_all(WindowId window);
// Empties the set of the world, drawing each icon when the world is open.
void maputil_clear_file_selection(int32_t world);
// The library (world, 0: none) that holds the library selection; the
// previous one's selection is cleared first.
void maputil_set_library_selection_file(int32_t world);
int32_t maputil_get_library_selection_file();
// Selects every unselected icon of the window's columns (flowline order)
// and draws them; false when the set could not grow.
bool maputil_select_all(WindowId window);
// The icon becomes the only selected icon of its map (or library), then
// the title editor opens on it (not for library icons).
void maputil_select_only(NodeId icon);
// The only selected icon of the window's file besides the window's own map
// icon; 0 when none or several.
NodeId maputil_get_single_selected(WindowId window);
// Whether the window's file has a selected icon besides the window's map
// icon; with unlinked_only, only icons that are not library-linked count.
bool maputil_has_selection(WindowId window, bool unlinked_only);
// The same for the active map window (0 / false without a piece or one).
NodeId map2_get_single_selected();
bool map2_has_selection();
void map2_select_all_in_active();
// Toggles every icon whose glyph meets the rectangle (a marquee), the shown
// branches of branching icons included.
void maputil_select_in_rect(WindowId window, const PRect& rect);
// The selected icons of a world, in set order, into out (at most
// capacity); returns their number.
int32_t maputil_get_selection(int32_t world, NodeId* out, int32_t capacity);
// A copy of the selection set of the map's world (the library set for a
// library map), for an edit operation's record; 0 when memory runs out.
MemHandle maputil_save_selection(NodeId map);
void maputil_free_saved_selection(MemHandle* saved);

// Before an operation that changes a map: its branching icons and where
// each marker is drawn. After it: branch lists for new branching icons,
// first shown branches clamped, lists of gone icons removed, moved markers
// redrawn. Library maps are skipped. Save answers false when memory runs
// out (the operation does not start); one state is kept at a time.
bool maputil_save_branch_state(NodeId map);
// The same for an edit that moves only the given icons into or out of the
// map's columns (or changes their branches): only those are looked at.
bool maputil_save_branch_state_of(NodeId map, const NodeId* icons, int32_t count);
void maputil_restore_branch_state();

// Edit operation 31: the colour attribute of every selected icon of the
// map's file becomes colour; the file is marked changed and the map's
// window redrawn.
void maputil_set_icon_colour(NodeId map, int32_t colour);

// ---- the map title editor and the keys (maputil_title.cpp) -------------------
// Opens the in-place editor on the icon's title (at most 409 characters),
// its whole text selected and focused; an open one is closed unstored first.
void maputil_begin_title_edit(NodeId icon);
// Opens the editor on the single selected icon of the active map window
// when none is open.
void maputil_edit_if_single();
// Finishes the map title editor and the library windows' editor; 0 when a
// typed text was refused and editing goes on (then *keep_editing tells
// whether the author chose to go on editing a condition; may be null).
int32_t maputil_end_text_edits(int32_t* keep_editing);
// Finishes the map title editor alone: 1 when finished.
int32_t maputil_end_title_edit(int32_t* keep_editing);
// Closes the map title editor without storing, then reopens it on a single
// selection.
void maputil_cancel_title_edit();
// Closes it without storing and without reopening (the window goes).
void maputil_forget_title_edit();
bool maputil_is_title_editing();
// The icon whose title the editor is open on (0: none).
NodeId maputil_title_edit_icon();
// The edit field (0: none) and the map window it is in.
WindowId maputil_title_edit_window();
WindowId maputil_title_edit_map_window();
// The editor's rectangle in its window.
PRect maputil_title_edit_rect();
// The editor's text was changed by the author.
bool maputil_is_title_modified();
// The editor is open and was typed or clicked in.
int32_t maputil_title_edit_used();
// The editor is open, typed in, and has a non-empty text selection.
bool maputil_title_edit_has_selection();
void maputil_title_edit_cut();
void maputil_title_edit_copy();
void maputil_title_edit_paste();
void maputil_title_edit_clear();
// The icon whose title editor has been changed, else 0.
NodeId maputil_get_edited_icon();
// Whether the changed text of the editor would be refused (no alert).
bool maputil_title_text_conflicts();
// The selected character range of the editor.
void maputil_get_title_selection(int16_t* start, int16_t* end);
void maputil_set_title_selection(int16_t start, int16_t end);
// Moves the editor to another icon: deselects all, finishes the edits,
// scrolls the icon into view, selects it and opens the editor on it.
void maputil_edit_title_of(NodeId icon);
// Keeps the editor over its title after the map window changed size.
void maputil_on_map_resized(WindowId window);
// A character message's key code in a map window (Backspace, Delete as
// PKEY_DELETE + 0x10000, Tab, Enter; shift: Shift held).
void maputil_on_char(WindowId window, uint32_t key, bool shift);
// Key code of Delete as the map windows' character handling sees it.
constexpr uint32_t MAPUTIL_KEY_DELETE_FLAG = 0x10000;

// The next icon in flowline order within the column (the last wraps to the
// column's first; 0 when the icon is its own next); the previous one.
NodeId maputil_next_title_icon(NodeId icon);
NodeId maputil_previous_title_icon(NodeId icon);

// Edit operation 6: the icon takes the title (a conditional response
// compiles it as its condition); the old title goes into old_title. False
// when the title was not set.
bool maputil_rename_icon(NodeId icon, const char* title, char* old_title, int32_t size);
// Edit operation 26: the icon's note (property 29) becomes text; the old
// text goes into old_text (null: not kept). False when it was not stored.
bool maputil_set_note_text(NodeId icon, const char* text, std::string* old_text);

// ---- showing and opening icons -------------------------------------------------
// The window a map icon is shown in: the library window of its library
// for index 2 of a library world or an icon inside it, else the map's
// registered window; 0 when not open.
WindowId maputil_find_map_window(NodeId map);
// The window an icon is drawn in: a library icon's library window, else
// the window of the map on whose flowline it stands; 0 when not open.
WindowId maputil_find_icon_window(NodeId icon);
// Shows the icon: opens the windows of its map and the maps around it
// (behind the window given, which is then left in front; 0: the map's
// window comes to the front), scrolls it into its branching icon's shown
// branches and makes it the only selected icon of that window. A library
// icon is selected in its library window. Records the icon.
void maputil_show_icon_in_map(NodeId icon);
void maputil_show_icon(NodeId icon, WindowId behind);
NodeId maputil_last_shown_icon();

// Marks the icon's title for redraw (a shown branch: its line of the
// title list).
void maputil_refresh_icon_title(NodeId icon);
// Marks the icon's glyph column for redraw after its look changed.
void maputil_redraw_icon_glyph(NodeId icon);

// Forgets everything above (between tests, and when the files close).
void maputil_reset();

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
// (NODE_ATTR_REFERS_TO_ICONS). Answers the glyph's bottom.
int32_t maputil_draw_icon_glyph(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print);
// The same with the glyph's vertical middle at y.
void maputil_draw_glyph_centred(GdiId dc, NodeId icon, int32_t selected, int32_t x, int32_t y, int32_t print);
// Draws text with its top at y in the dc's font, cut to width: a text that
// does not fit loses 4 more characters and ends in "...". Answers the
// number of characters drawn before the "...".
int32_t maputil_draw_text_cut(GdiId dc, const char* text, int32_t length, int32_t x, int32_t y, int32_t width);
