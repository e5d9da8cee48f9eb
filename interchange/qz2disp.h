// Displays and sounds of version-2 icons, rewritten for the new world.
//
// An old display is the record numbered index + 0x4000: a display list
// whose header tags are checked and whose version is not. It is copied
// element by element into the new world with three converters of the
// elements only old lists hold (little-endian, at most what the element's
// own length holds; anything else fails the display with 5000):
//   opcode 12 old bitmap and 44 old colour bitmap:
//     0 u16 opcode, 2 i32 length, 6 destination rect (four i16),
//     14 u16 width, 16 u16 height (1 ... 4096 each), 18 u16 colour count
//     (1 ... 256), 20 colour table (count x blue, green, red, 0), then the
//     rows bottom-up, one byte a pixel, each padded to 4 bytes.
//     They get a 40-byte bitmap header (planes 1, 8 bits, the colour
//     count); a colour bitmap's colours are also matched to the piece
//     palette (a colour-index map for it).
//   opcode 152 text: 0 u16, 2 i32 length, 6 rect, 14 a styled-text block of
//     any version, unpacked and packed again in the current format.
//
// An old sound header (field 23 of the icon's old record) is 26 bytes and
// the additional bytes after them:
//   0 u16 kind, 2 i32 chunk size, 6 i32 data length, 10 u32 rate (16.16),
//   14 u16 channels, 16 u16 sample bits, 18 u16 MACE kind (0, 1, 2),
//   20 ... 25 unused.
// It becomes a current header of length - 26 + 48 bytes in format 3; old
// field 24 (u16 old record numbers) lists the sound's data records.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

constexpr uint16_t QZ2DISP_OLD_BITMAP = 12;
constexpr uint16_t QZ2DISP_OLD_COLOR_BITMAP = 44;
constexpr int32_t QZ2DISP_OLD_SOUND_HEADER = 26;

// The old display of the icon (old index) in the old slot rewritten as a
// list of the world (its bitmaps may take records there): 0 with *out the
// list, or 0 when there is none; 8 or 5000 with nothing left.
ErrorCode qz2disp_convert_list(int32_t old_slot, int32_t old, int32_t world, MemHandle* out);
// Frees such a list with the records it took.
void qz2disp_free_list(MemHandle list, int32_t world);
// Converts the old display of the icon (old index) in the old slot into the
// node's graphics record. 0 when there is none or it was converted; 8 out
// of memory, 5000 a damaged display, or the store's error.
ErrorCode qz2disp_convert_display(int32_t old_slot, int32_t old, NodeId node);
// Converts the old sound of the icon into the node's chunk list. 0 when
// there is none or it was converted; 8, 5000 or the store's error.
ErrorCode qz2disp_convert_sound(int32_t old_slot, int32_t old, NodeId node);
