// The marquee: the dotted rubber-band rectangle with moving dashes that
// selects objects by dragging. It is drawn in exclusive-or, so drawing the
// same thing twice removes it, and it leaves the window as it was.
//
// Marquee block (26 bytes, little-endian): u32 window; i32 anchor x, y;
// i32 corner x, y; i16 dash phase (0 ... 7); i32 animation task id.
// Its rectangle is the normalised rectangle of the two corners, drawn as
// four one-pixel strips that meet without overlapping.
#pragma once

#include <cstdint>

#include "platform/pgdi.h"
#include "platform/pmem.h"
#include "platform/pmsg.h"

using Marquee = MemHandle;

constexpr int32_t MARQ_SIZE = 26;
constexpr uint16_t MARQ_DASH_SEED = 0x7C7C;
constexpr uint16_t MARQ_EDGE_SEED = 0x4242;
constexpr uint32_t MARQ_INTERVAL_MS = 83;

Marquee marq_create(WindowId window, int32_t anchor_x, int32_t anchor_y, int32_t corner_x, int32_t corner_y);
Marquee marq_begin(WindowId window, int32_t anchor_x, int32_t anchor_y, int32_t corner_x, int32_t corner_y);
void marq_track(Marquee marquee, int32_t x, int32_t y);
void marq_set_corner(Marquee marquee, int32_t x, int32_t y);
void marq_draw(GdiId dc, Marquee marquee);
void marq_animate_step(Marquee marquee);
void marq_end(Marquee marquee);
void marq_destroy(Marquee marquee);
// The 8 x 8 pattern of a seed at a phase, one byte a row.
void marq_pattern(uint16_t seed, int32_t phase, uint8_t rows[8]);
int32_t marq_phase(Marquee marquee);
