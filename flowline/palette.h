// The icon palette's drag of an icon between windows: a drag that starts
// in a map window (an icon of the map, or a flag picked up from it) goes on
// in the palette, which decides where it is dropped.
//
// Only the start of a drag is here so far: the palette window, its items
// and the drop come with the icon palette. A started drag is remembered
// (item, source window, icon) and nothing else happens.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "platform/pmsg.h"

// Palette items: the icon types' items 0 to 12, the flags 13 and 14.
constexpr int32_t PALETTE_ITEM_NONE = -1;
constexpr int32_t PALETTE_ITEM_START_FLAG = 13;
constexpr int32_t PALETTE_ITEM_STOP_FLAG = 14;

// The palette item that carries an icon of the type (Display 0, Motion 1,
// Erase 2, Wait 3, Navigate 4, Framework 5, Decision 6, Interaction 7,
// Calc 8, Map 9, Movie 10, Sound 11, Video 12); PALETTE_ITEM_NONE for any
// other type.
int32_t palette_item_for_type(int32_t type);
// Starts a drag of the item from the source window (icon: the icon dragged
// out of a map, 0 for a palette item or a flag). Item 13 takes the start
// flag out of the piece, item 14 the stop flag.
void palette_begin_drag(int32_t item, WindowId source, NodeId icon);
// The drag under way: its item (PALETTE_ITEM_NONE when none), source
// window and icon.
int32_t palette_drag_item();
WindowId palette_drag_source();
NodeId palette_drag_icon();
// Forgets the drag.
void palette_end_drag();
