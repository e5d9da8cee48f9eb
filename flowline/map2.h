// Map windows: the windows that show and edit a flowline, with the layout
// and drawing of a flowline in them (map2_draw.cpp).
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Redraws the map that shows a text-entry response's Interaction after the
// response's match flag changed.
void map2_redraw_interaction(NodeId icon);

// Links the icon into a map at (parent, list, position); the icon, or 0
// when it cannot be linked there. Making a new icon of the type (icon 0)
// comes with the map windows: until then icon 0 answers 0. Nothing is
// drawn yet.
NodeId map2_insert_new_icon(NodeId parent, int32_t list, int32_t position, int32_t type, NodeId icon);
// Redraws an icon's area in its parent's map window (none exist yet).
void map2_invalidate_icon(NodeId icon);

// Before a cut (1), copy (2) or clear (4) of the selection of the active
// map window: every branching icon shown in it whose attached icons are not
// all selected is put to the author. A selected one that is to be cut or
// cleared must take all its attached icons (alert 2); otherwise, when the
// first of its attached icons (up to 5) are all selected, alert 3 asks
// whether the rest go too. False when the author cancelled.
bool map2_confirm_branch_selection(int32_t operation);
// The same for the selection of the map window given.
bool map2_confirm_window_selection(WindowId window, int32_t operation);

// ---- map windows -------------------------------------------------------

// ---- layout and drawing of a flowline ------------------------------------
//
// A column is one icon list of a map icon: list 2 of a Map; lists 3 (the
// entry flowline, on top) and 4 (the exit flowline, below the divider) of a
// Framework. Coordinates are the map window's client pixels; the column
// rectangles come from the map's stored client size (property 9: x, y,
// width, height as i16; 360 x 243 when it is missing, not 8 bytes long or
// holds a width or height below 1) and, for a framework, its divider
// (property 40, i16; 0 or missing is 100).

// Stretches the band of branching icons so that five branch titles of stock
// font 1 fit it (map window class registration; again after the font
// changes). Always starts from the plain constants, so calling it twice is
// harmless.
void map2_fit_layout_to_font();
// The layout values that the fit above may change.
int32_t map2_band_height();          // from a branching icon's top to the next band
int32_t map2_band_top();             // top of the band relative to the icon's top (negative)
int32_t map2_gap_above_branching();  // gap above a branching icon

int32_t map2_first_column(NodeId map);  // 3 for a Framework, else 2
int32_t map2_last_column(NodeId map);   // 4 for a Framework, else 2
NodeId map2_column_first_icon(NodeId map, int32_t column);
PRect map2_get_column_rect(NodeId map, int32_t column);
// The stored client size of the map (the column rectangles' extent).
PPoint map2_get_map_size(NodeId map);

// A cursor over the icons of a column in list order: after
// map2_layout_begin each map2_layout_next that answers true has the next
// icon with its top (its glyph's hot spot y) and bottom (where the
// flowline below it starts). The glyph's hot spot x is column left + 24.
struct Map2LayoutCursor {
  NodeId map;
  int32_t column;
  PRect rect;     // the column's rectangle
  NodeId next;    // the icon the next step lays out
  int32_t y;      // the running y
  int32_t steps;  // bounds the walk by the world's capacity
  NodeId icon;
  int32_t top;
  int32_t bottom;
};
void map2_layout_begin(Map2LayoutCursor* cursor, NodeId map, int32_t column);
bool map2_layout_next(Map2LayoutCursor* cursor);

// The glyph's hot spot of an icon in its map's client area. x: 24 on a
// flowline; a branch's 24 + 26 c, c its place among the shown branches
// (1 to 5), 0 when it is scrolled out. y: a branch's is its branching
// icon's top + 24; 0 when the icon is not in the layout of an open map.
int32_t map2_get_icon_x(NodeId icon);
int32_t map2_get_icon_y(NodeId icon);
// The level of a column (1 plus every enclosing Map; a Framework reached
// through its entry or exit flowline adds 1 and ends the walk) and the
// kind of its label: 0 "Level n", 3 "Entry: Level n", 4 "Exit: Level n".
void map2_get_level(NodeId map, int32_t column, int32_t* level, int32_t* kind);
// The rectangle of a branching icon's band (of its parent's, for a branch):
// the column's width, from the top - 13 down to the next icon's top for an
// interaction (the column's bottom for the last), else to the top + band
// height + 4. Empty when the icon is not laid out.
PRect map2_get_band_rect(NodeId icon);
// The rectangle from an icon's top - 4 (a branching icon's 9 further up)
// to its column's bottom, the column's width: what may move when it changes.
PRect map2_get_icon_rect(NodeId icon);

// The branch lists of branching icons drawn in map windows: the title list
// of each and the first branch shown (0-based), kept in memory only. A
// record is made for every Interaction, Decision and Framework in the
// columns of a map whose window opens and removed when it closes.
bool map2_add_branch_list(NodeId icon, WindowId owner);  // false: no memory
void map2_remove_branch_list(NodeId icon);
// Every branching icon in the map's columns (adding stops at the first
// failure and answers false).
bool map2_add_branch_lists(NodeId map, WindowId owner);
void map2_remove_branch_lists(NodeId map);
// 0 when the icon has no record.
MemHandle map2_get_title_list(NodeId icon);
int32_t map2_get_first_shown_branch(NodeId icon);
void map2_set_first_shown_branch(NodeId icon, int32_t first);
void map2_remove_all_branch_lists();

// Paints the part of a map window inside update (client pixels) into dc:
// the columns with their level labels and flowlines, a framework's
// divider, the markers. A column whose layout cannot get memory is not
// painted and is logged.
void map2_paint(WindowId window, GdiId dc, const PRect& update);
// The stored client size of the map; with draw set, draws the whole map
// into dc as painting does (for printing: glyphs without colours, the print
// fonts), making branch lists for the drawing where none exist and removing
// them after. No window is needed.
PPoint map2_measure_or_draw(GdiId dc, NodeId map, int32_t draw);
// One icon at (x, y): its glyph, the joint above it and, for a branch, the
// connector line above it with a response's type and result marks.
void map2_draw_single_icon(GdiId dc, NodeId icon, int32_t x, int32_t y);
