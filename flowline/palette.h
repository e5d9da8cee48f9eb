// The icon palette ("KVP_PAL_CLASS"): the strip at the work area's left
// from which new icons and the two flags are dragged, with the colour cells
// that colour the selected icons; and the drag machinery of every icon
// dragged between windows. While an item, a flag, a map icon or a library
// icon is dragged the palette window holds the capture, so every drop is
// decided here: a new icon, a move, a flag, a linked or unlinked copy, an
// icon added to a library, a relink, or the framework model.
//
// Items 0 to 14 lie one below the other from y = 0 to 350, 29 pixels wide;
// the six 11 x 11 colour cells below them (shown above 3 bits per pixel).
//
// Invariants: the drag item is PALETTE_ITEM_NONE between drags; a flag's
// item is covered exactly while that flag is set or being dragged.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pgdi.h"
#include "platform/pmsg.h"

constexpr const char* PALETTE_CLASS_NAME = "KVP_PAL_CLASS";
constexpr int32_t PALETTE_WIDTH = 29;
constexpr int32_t PALETTE_ITEMS_HEIGHT = 350;
constexpr int32_t PALETTE_FULL_HEIGHT = 389;
constexpr int32_t PALETTE_BITMAP = 38;

// Palette items: the icon types' items 0 to 12, the flags 13 and 14.
constexpr int32_t PALETTE_ITEM_NONE = -1;
constexpr int32_t PALETTE_ITEM_FRAMEWORK = 5;
constexpr int32_t PALETTE_ITEM_START_FLAG = 13;
constexpr int32_t PALETTE_ITEM_STOP_FLAG = 14;
constexpr int32_t PALETTE_ITEM_COUNT = 15;
constexpr int32_t PALETTE_COLOUR_COUNT = 6;

// The palette item that carries an icon of the type (Display 0, Motion 1,
// Erase 2, Wait 3, Navigate 4, Framework 5, Decision 6, Interaction 7,
// Calc 8, Map 9, Movie 10, Sound 11, Video 12); PALETTE_ITEM_NONE for any
// other type. And the reverse (0 for no icon type).
int32_t palette_item_for_type(int32_t type);
int32_t palette_type_for_item(int32_t item);

// The item's rectangle and colour cell n's rectangle in a palette window.
PRect palette_item_rect(int32_t item);
PRect palette_colour_rect(int32_t cell);
// Hit tests (client point): the item or cell, -1 when none.
int32_t palette_item_at(PPoint point);
int32_t palette_colour_at(PPoint point);
// The part of a flag item a cover hides while the flag is out.
PRect palette_flag_cover(int32_t item);

// Registers the class and makes the palette window(s); false on failure.
bool palette_create();
// Destroys the windows and forgets the bitmap (shutdown).
void palette_free();
void palette_on_palette_change();
void palette_show(bool shown);
// The palette windows: 0 the first, 1 the second on a small screen.
WindowId palette_window(int32_t n);
bool palette_is_small_screen();
// Covers or uncovers items 13 and 14 by whether the flags are set.
void palette_refresh_flags();
bool palette_item_covered(int32_t item);

// Starts a drag of the item from the source window (icon: the icon dragged
// out of a map or library window, 0 for a palette item or a flag). Item 13
// takes the start flag out of the piece, item 14 the stop flag.
void palette_begin_drag(int32_t item, WindowId source, NodeId icon);
// Moves during a drag (screen point): finds the relink candidate.
void palette_track_drag(PPoint screen, bool shift, bool ctrl);
// Ends the drag with a release at the screen point.
void palette_drop(PPoint screen, bool ctrl);
// Pastes the framework model at the map window's client point.
void palette_drop_framework_model(WindowId window, PPoint point);
// The drag under way: its item (PALETTE_ITEM_NONE when none), source
// window, icon, relink candidate and cursor.
int32_t palette_drag_item();
WindowId palette_drag_source();
NodeId palette_drag_icon();
NodeId palette_link_candidate();
int32_t palette_drag_cursor();
// Forgets the drag without a drop.
void palette_end_drag();

int32_t palett_w_window_proc(WindowId window, uint32_t message, uint32_t wparam, int32_t lparam);
