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
// This part keeps the palette state that needs no open piece: the system
// palette captured at start-up, the icon colours by display depth, the
// background counter, building, installing, realising, saving and deleting
// the presentation palette. Reading the piece's own palette, background and
// key colours goes through the world's icon attributes and comes with them.
#pragma once

#include <cstdint>

#include "graphics/pal.h"
#include "platform/pgdi.h"
#include "platform/pmem.h"

// Entries of the block color_save_palette makes: u16 0, i32 static mode,
// u16 0x300, u16 count, count entries of red, green, blue, flags.
constexpr int32_t COLOR_SAVED_HEADER = 10;

// Icon colour 0 to 5 for the current display depth (0 for another number).
ColorRef color_get_icon_color(int32_t number);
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
// Builds the palette from the PaletteCopy (0: the built-in palette for the
// display depth) in the static mode and installs it; 1 on success, 0 (the
// previous palette kept) when the block is damaged or no palette can be made.
int color_install_palette(PaletteCopy copy, int32_t static_mode);
// Deletes the current palette (shutdown).
void color_delete_palette();
// The block for the user records (count 0 when the palette is the built-in
// one); *size receives its size. 0 when memory runs out.
MemHandle color_save_palette(int32_t* size);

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
