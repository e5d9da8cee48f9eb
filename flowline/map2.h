// Map windows: the windows that show and edit a flowline, with the layout
// and drawing of a flowline in them (map2_draw.cpp).
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

using NodeId = uint32_t;

// Links the icon into a map at (parent, list, position); the icon, or 0
// when it cannot be linked there. Making a new icon of the type (icon 0)
// comes with the map windows: until then icon 0 answers 0. Nothing is
// drawn yet.
NodeId map2_insert_new_icon(NodeId parent, int32_t list, int32_t position, int32_t type, NodeId icon);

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
constexpr uint16_t MAP2_PROP_PLACE = 9;
constexpr uint16_t MAP2_PROP_DIVIDER = 40;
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

// Registers the class (once), forgets the active map window, makes the
// branch-list table and the pen and brush; false when the class cannot be
// registered (start-up stops).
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
// Closes one map window: its branch lists go, and it stops being the active
// map window.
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

// The branch-list table: one record for each Interaction, Decision or
// Framework icon shown in an open map window, kept in icon order. The
// record keeps the first branch shown (0-based; not stored in the file)
// and the list box of its branch titles, which the drawing makes when it
// first needs it (0 until then) and which goes with the record.
struct Map2BranchList {
  NodeId icon;
  MemHandle list;       // dialogs/slb list box, 0 none yet
  int16_t first_shown;  // 0-based
};
// The icon's record, null when it has none. Valid until the table changes.
Map2BranchList* map2_find_branch_list(NodeId icon);
// Adds a record for a branching icon (keeping one it has); false for an
// icon that is not branching or when memory runs out.
bool map2_add_branch_list(NodeId icon);
// Removes the icon's record and frees its list box.
void map2_remove_branch_list(NodeId icon);
// Records for every branching icon in the map's columns; removing them.
void map2_add_branch_lists(NodeId map);
void map2_remove_branch_lists(NodeId map);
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

// ---- layout and drawing of a flowline ------------------------------------
