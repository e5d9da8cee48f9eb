// The presentation palette and the colours of the piece.
//
// On a 256-colour display every picture of a piece is drawn through one
// logical palette, the presentation palette, built so that the system's
// static colours keep their places: the reserved colours (the 20 static
// colours in static mode 1, only black and white in static mode 0) take the
// first and last entries, the palette's own colours (without duplicates, and
// without those equal or nearest to a reserved colour when they would not
// fit) the entries between, with the no-collapse flag. The palette id is a
// checksum of the built block.
//
// The piece's own colours come from world 1 (the current piece): its root
// icon's attributes and property list. Every stored palette read here (the
// piece's palette copy, a saved palette) is checked against its bytes; a
// damaged one is refused (ERR_FILE_DAMAGED) and never read past its end.
//
// Activation switches the system palette to no static colours while the
// program is active in static mode 0, and back when it is not, so other
// programs never see the replaced system colours.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "graphics/pal.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// Entries of the block color_save_palette makes: u16 0, i32 static mode,
// u16 0x300, u16 count, count entries of red, green, blue, flags.
constexpr int32_t COLOR_SAVED_HEADER = 10;

// Icon colour 0 to 5 for the current display depth (0 for another number).
ColorRef color_get_icon_color(int32_t number);
// The icon's colour number (icon attribute 8) and its change.
int32_t color_get_icon_color_of(NodeId icon);
void color_set_icon_color_of(NodeId icon, int32_t number);
// The piece's background colour (0x00BBGGRR): white without an open piece,
// the system's window colour when the piece asks for it, else property 26
// of the root (white when absent).
ColorRef color_get_background();
// The piece's key colour: property 31 of the root, magenta when absent or
// without an open piece.
ColorRef color_get_key_color();

// Start-up: the device palette size, static colours and system colours;
// 0 without a screen device context.
int color_capture_system_palette();
GdiId color_get_palette();
uint32_t color_get_palette_id();
// Adds 1 (on) or subtracts 1 (off) from the background counter.
void color_set_background_mode(int on);
int32_t color_get_background_mode();
// Selects the current palette (as a background palette while the counter is
// not 0) and realises it; the number of entries mapped, 0 without palette
// or device context.
int32_t color_realize_palette(GdiId dc);
// Builds the palette from the PaletteCopy (0: the piece's palette on
// displays of 8 or more bits, else the built-in palette for the display
// depth) in the static mode and installs it; 1 on success, 0 (the previous
// palette kept) when the block or the piece's palette is damaged or no
// palette can be made.
int color_install_palette(PaletteCopy copy, int32_t static_mode);
// Installs the piece's palette with the piece's static mode. A damaged
// piece palette is refused: the built-in palette is installed instead and
// ERR_FILE_DAMAGED answered.
ErrorCode color_reset_palette();
// Installs a palette object given from outside: as it is (id 0) when
// take_as_is, else rebuilt from its entries with the current static mode
// (mode 0 with use_default_mode) and the given object deleted. 1 on success.
int color_set_palette(GdiId palette, int use_default_mode, int take_as_is);
// The id of the piece's palette, built once with the piece's static mode
// and kept; *palette (when asked) receives a new palette object made from
// the kept copy. 0 (and no object) when it cannot be built.
uint32_t color_get_piece_palette(GdiId* palette);
// Drops the kept piece palette; the next request builds it anew (the piece
// was closed or replaced).
void color_forget_piece_palette();
// The program becomes active / inactive: switches the system palette's
// static use for the presentation palette, and back.
void color_activate();
void color_deactivate();
// Deletes the current palette (shutdown).
void color_delete_palette();
// The block for the user records (count 0 when the palette is the built-in
// one); *size receives its size. 0 when memory runs out.
MemHandle color_save_palette(int32_t* size);
// Installs a block made by color_save_palette (checked against the
// block's size). A missing
// block, one marked otherwise (first word not 0), or one that cannot be
// installed resets the piece's palette. ERR_FILE_DAMAGED (after the reset)
// when the block's counts or static mode do not fit its bytes, else the
// result of the install or the reset.
ErrorCode color_restore_palette(MemHandle block);

// The built palette and its id, as color_install_palette makes them, for a
// display with the given palette size (0: none) and the captured reserved
// colours. The block is checked against its size (0 when damaged).
PaletteCopy color_build_palette(PaletteCopy copy, int32_t static_mode, uint32_t* id);
// The checksum of a PaletteCopy: from 0, for every byte of the
// 4 + 4 x count bytes, rotate right by 8 and exclusive-or the byte in.
uint32_t color_palette_checksum(PaletteCopy copy);
// The built-in palette for a display depth: 256 entries above 7 bits per
// pixel, else 16.
PaletteCopy color_builtin_palette(int32_t depth);
// Back to the start state (tests): no palette, counter 0, nothing captured.
void color_reset_state();
