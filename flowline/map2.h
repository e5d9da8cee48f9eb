// Map windows: the windows that show and edit a flowline, with the layout
// and drawing of a flowline in them (map2_draw.cpp).
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Before a cut (1), copy (2) or clear (4) of the selection of the active
// map window: every branching icon shown in it whose attached icons are not
// all selected is put to the author. A selected one that is to be cut or
// cleared must take all its attached icons (alert 2); otherwise, when the
// shown attached icons (up to 5 from the first shown) are all selected,
// alert 3 asks
// whether the rest go too. False when the author cancelled.
bool map2_confirm_branch_selection(int32_t operation);
// The same for the selection of the map window given.
bool map2_confirm_window_selection(WindowId window, int32_t operation);

// ---- map windows -------------------------------------------------------
// A map window shows the flowline of one Map icon (its list 2) or of one
// Framework icon (its lists 3 and 4, one pane above the other, split by the
// divider). It is a child of the main window, registered as kind 1 with the
// icon as its value, except for maps of a library (index 2 of a world or
// inside it), which are never registered. At most one window shows a map.
//
// Property 9 of a map icon keeps its window's place: 8 bytes, i16 x and y
// of the window's top-left corner in work-area coordinates, then i16 client
// width and height. It is written whenever the window moves or changes size
// to other values, and read when the window opens: a place that is missing,
// not 8 bytes long, or has a client width or height below 1 gives the
// default place and size. Property 40 of a Framework icon keeps the
// divider (i16 client y; 0 or missing: 100).

constexpr char MAP2_CLASS_NAME[] = "KVP_MAP_CLASS";
constexpr int32_t MAP2_DEFAULT_DIVIDER = 100;
// The default client size of a Map icon's window and of a Framework's.
constexpr int32_t MAP2_MAP_WIDTH = 360;
constexpr int32_t MAP2_MAP_HEIGHT = 243;
constexpr int32_t MAP2_FRAMEWORK_WIDTH = 300;
constexpr int32_t MAP2_FRAMEWORK_HEIGHT = 200;
// The default place (work area), and the step from the window of the map
// that holds the icon.
constexpr int32_t MAP2_DEFAULT_X = 39;
constexpr int32_t MAP2_DEFAULT_Y = 4;
constexpr int32_t MAP2_STEP_X = 8;
constexpr int32_t MAP2_STEP_Y = 19;
// The small icons of the windows (resources): Map, Framework, anything else.
constexpr int32_t MAP2_ICON_MAP = 20;
constexpr int32_t MAP2_ICON_FRAMEWORK = 21;
constexpr int32_t MAP2_ICON_OTHER = 1;

// Registers the class (once), forgets the active map window and the
// branch lists, makes the pen and brush and fits the layout to stock font
// 1; false when the class cannot be registered (start-up stops).
bool map2_register_class();
// Deletes the pen and brush (shutdown); remakes them from the current
// system colours.
void map2_free_drawing_tools();
void map2_make_drawing_tools();
// The pen (solid, 1 pixel, window-text colour) and the brush (window
// colour) maps draw with; 0 before map2_register_class.
GdiId map2_get_pen();
GdiId map2_get_brush();

// Opens and shows the map window of a Map or Framework icon, placed behind
// the window given (0: in front), and stores its place in property 9. The
// window, or 0 when the icon is no map or the window cannot be made. The
// shell's opener of kind 1 calls it; others open maps through the opener.
WindowId map2_open_window(NodeId map, WindowId behind);
// Opens, outermost first, the window of the map that holds the icon and of
// every map around it that has none (behind the window given).
void map2_open_ancestor_windows(NodeId icon, WindowId behind);
// Closes one map window: its branch lists (map2_add_branch_lists) go, and
// it stops being the active map window.
void map2_close_window(WindowId window);
// Closes the map windows of the icon and of every map inside it, in the
// order they lie from back to front.
void map2_close_windows_within(NodeId icon);
// Closes every map window whose map is neither the icon nor inside it,
// from front to back.
void map2_close_windows_outside(NodeId icon);
// Closes every map window of the piece, empties the selections and removes
// the markers (the piece closes).
void map2_close_all();
// Brings a map window to the front.
void map2_activate_window(WindowId window);
// The map window last activated, 0 when none.
WindowId map2_get_active_window();
// Whether any column of the map holds an icon.
bool map2_has_icons(NodeId map);

// The framework divider (property 40): its client y, 100 when not stored.
int32_t map2_get_divider(NodeId framework);
void map2_set_divider(NodeId framework, int32_t y);

// Scrolls a branch of a branching icon with more than 5 into the shown
// five, redrawing the band when the first shown branch changes.
void map2_scroll_to_branch(NodeId branch);

// Redrawing: each marks an area of the icon's map window for painting.
// Everything from the icon down to the bottom of its column (a branch: the
// whole band of its branching icon).
void map2_invalidate_icon(NodeId icon);
// The band of a branching icon (of its parent for a branch), in the window
// given or, with 0, in the window of the map that shows it.
void map2_invalidate_band(WindowId window, NodeId icon);

// Property 9 as a window place (work-area top-left, client size); false
// when there is none that can be used (missing, not 8 bytes, or a client
// width or height below 1).
bool map2_read_place(NodeId map, PRect* place);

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
// Moves a cursor fresh from map2_layout_begin ahead to an icon laid out
// before the first one whose span (from the running y before it to 4
// pixels past the running y after it) can hold y, so that a walk for y
// need not start at the top; the walk from there answers what a walk from
// the top would.
void map2_layout_seek(Map2LayoutCursor* cursor, int32_t y);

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

// The y index of a column (map2_get_icon_y) answers as a walk of its
// layout would and is built again after any node record was written. An
// edit that knows what it changes keeps it instead: between
// map2_hold_layout and map2_release_layout the index of the column
// answers without being built again, so every write there must leave the
// column's icons, their order and their glyphs as they were, but for the
// replacements it reports at once after making them: removed icons from the
// 1-based position on gave way to count others. Nothing may ask for
// positions of the column between a change of its list and its report.
void map2_hold_layout(NodeId map, int32_t column);
void map2_replace_in_column(NodeId map, int32_t column, int32_t position, int32_t removed, const NodeId* inserted,
                            int32_t count);
void map2_release_layout();
// node_count_list, node_get_nth_in_list and node_get_position, answered by
// the y index when it stands for the list (a column of a map) without
// walking it.
int32_t map2_count_in_list(NodeId parent, int32_t list);
NodeId map2_nth_in_list(int32_t n, NodeId parent, int32_t list);
int32_t map2_position_in_list(NodeId icon);
// The first icon in flowline order (the map's columns, each branching
// icon followed by all its branches) whose index is in the set (0: the
// selection of the map's world); 0 when none. Costs what the set holds,
// not the map.
NodeId map2_first_selected_in_flowline(NodeId map, MemHandle set);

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

// ---- hit testing (map2_hit.cpp) --------------------------------------------
// Parts of a map window under a point.
enum Map2HitPart : int32_t {
  MAP2_HIT_NOTHING = 0,
  MAP2_HIT_GLYPH = 1,          // an icon's glyph (flowline or shown branch)
  MAP2_HIT_TITLE = 2,          // an icon's title, or a branch's title-list line
  MAP2_HIT_TITLE_LIST = 3,     // a title list off its lines (its scroll bar): the branching icon
  MAP2_HIT_JUDGEMENT = 4,      // the first 21 pixels of a response's title-list line
  MAP2_HIT_CONNECTOR = 5,      // a response column's connector (the response-type mark)
  MAP2_HIT_START_FLAG = 6,
  MAP2_HIT_STOP_FLAG = 7,
  MAP2_HIT_RESPONSE_COLUMN = 8,  // a response column below the connector, off the glyph
  MAP2_HIT_DIVIDER = 13,       // the framework divider's handle
};
struct Map2Hit {
  int32_t part = MAP2_HIT_NOTHING;
  NodeId icon = 0;
};
// What lies under a client point of a map window.
Map2Hit map2_hit_test(WindowId window, PPoint point);
// The icon whose glyph is under the point, else 0.
NodeId maputil_icon_at_point(WindowId window, PPoint point);
// The glyph rectangle of an icon laid out at (x, top): x - 9 to x + 9,
// top to top + the glyph's height; empty when x is 0.
PRect map2_glyph_rect(NodeId icon, int32_t x, int32_t top);
// The title box of an icon laid out at (x, top) on a flowline; with
// full_width, as wide as the title may grow (the editor's box).
PRect map2_title_rect(NodeId icon, int32_t x, int32_t top, bool full_width);
// How wide the icon's title may be drawn.
int32_t map2_title_width_limit(NodeId icon);
// Places the title list of a branching icon laid out at top in the column
// as painting does; the list, or 0 when the icon has none.
MemHandle map2_place_icon_title_list(NodeId icon, int32_t top, const PRect& column);

// ---- icon edit operations (map2_edit.cpp) -----------------------------------
// Where an icon goes: list list of parent, at the 1-based position.
struct Map2InsertPoint {
  NodeId parent = 0;
  int32_t list = 0;
  int32_t position = 0;
};
// The insertion point for a client point of a map window; no_branch for an
// Interaction, Decision or Framework (never attached as a branch).
Map2InsertPoint map2_find_insert_point(WindowId window, PPoint point, bool no_branch);
// Creates an icon of the type at the point (existing: links that icon
// instead, a paste), selects it, tells the markers and records operation 12
// for Undo of a new icon; the icon, or 0.
NodeId map2_add_new_icon(WindowId window, int32_t type, PPoint point, NodeId existing);
// Creates (existing 0) and links at the insertion point; alert 51 when the
// icon cannot be made or linked; the icon, or 0.
NodeId map2_create_icon_at(const Map2InsertPoint& at, int32_t type, NodeId existing);
// The attributes a new icon of its type starts with.
void maputil_set_new_icon_defaults(NodeId icon);

// Tells the engine an icon was added or changed (notice 3) or took a
// response type (7), or was removed (notice 4, with a one-icon set).
void map2_notify_icon(uint32_t kind, NodeId icon);
void map2_notify_removed(NodeId icon);

// A move of an icon (edit operation 5): where it was and where it goes.
struct Map2Move {
  WindowId window = 0;  // the map window it was dropped into
  NodeId icon = 0;
  PPoint drop = {};
  NodeId old_parent = 0;
  int32_t old_list = 0;
  int32_t old_position = 0;
};
// Moves the icon to the drop point (old place filled in); false when it
// did not move.
bool map2_move_icon(Map2Move* move);
// The two halves of a move.
void map2_detach_icon(NodeId icon);
bool map2_attach_icon(NodeId icon, int32_t position, NodeId parent, int32_t list);
// Puts a moved icon back at its old place with its response settings.
bool map2_undo_move(const Map2Move& move);

// The first selected icon when the active map window's selection can be
// grouped, else 0.
NodeId map2_can_group();
// The Map icon Ungroup would dissolve: the first selected icon of the
// active map window (or, with a set, the first in it of the map's
// columns); 0 when none.
NodeId map2_get_ungroup_candidate(NodeId map, MemHandle set);
// True when there is no candidate, or it has no children and no attached
// calculation (Ungroup is then a Clear).
bool map2_can_ungroup_quietly(NodeId map, MemHandle set);

// ---- response marks (map2_cycle.cpp) ------------------------------------------
// Ctrl+click on a response's marks. Each marks the file changed, redraws
// the marks and forgets the Undo record. The judgement goes 0, 1, 2, 0
// (always 0 for a click-area or click-object response that works while the
// pointer is in its area, NODE_ATTR_CURSOR_IN_AREA). The branch result goes up
// by one, wrapping to 0 above Return (3) for a perpetual response, above
// Continue (2) for any other response and above Exit (1) for a branch of a
// Decision or Framework; for such an in-area response Exit counts as
// Continue, so Continue is passed by. The new result also goes into the
// running piece's entry for the response (bits 13 and 14).
void map2_cycle_judgement(NodeId response);
void map2_cycle_branch_result(NodeId response);
