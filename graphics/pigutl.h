// Utilities of graphics display lists: set-up and release at start-up and
// shutdown, the header's rectangles, validation of a list read from a file,
// the records that stored bitmaps use, the common drawing entry, cached
// drawing of stored lists, and lists made from pictures and pictures
// rendered from lists.
#pragma once

#include <cstdint>

#include "core/ndworld.h"
#include "core/rmfmt.h"
#include "graphics/pigcache.h"
#include "graphics/pigdraw.h"
#include "graphics/pigfind.h"
#include "graphics/rect.h"
#include "graphics/dib.h"
#include "platform/pdib.h"
#include "platform/pmem.h"

// Start-up: installs the drawing's memory-recovery hook and makes the
// bitmap cache with its default capacity. Shutdown frees the cache.
void pigutl_init();
void pigutl_shutdown();
// What the drawing does when a bitmap cannot be drawn: drops the cached
// bitmaps the system discarded, then evicts released records, or, when
// that frees nothing, empties the bitmap cache. Non-zero when the eviction
// or the emptying freed anything.
int32_t pigutl_recover_memory();

// Embedded expressions in drawn text: shown with their values, as
// placeholders (their source), or cleared; the same numbers as the
// embedded-expression modes.
constexpr int32_t PIGUTL_EXPR_VALUES = 0;
constexpr int32_t PIGUTL_EXPR_PLACEHOLDERS = 1;
constexpr int32_t PIGUTL_EXPR_CLEARED = 2;
// Draws a list (pigdraw_draw) with text elements unpacked and drawn through
// the styled-text editor for the world of the icon's content, and OLE
// elements loaded and drawn through the OLE objects (one that cannot be
// loaded draws nothing). Mode 2 is used when the icon's low 16 bits are 0.
int32_t pigutl_draw(MemHandle list, int32_t file, GdiId dc, int32_t picture, NodeId icon, int32_t expr_mode,
                    const Point* origin);

// Draws (or, without a device context, preloads within the budget) a list
// kept as a record through the bitmap cache (pigcache_draw).
int32_t pigutl_draw_stored(const PigStoredRequest* request);

// The header's bounds and frame rect widened to 32 bits; a list that cannot
// be locked or has no header leaves *out unchanged.
void pigutl_get_bounds(MemHandle list, int32_t file, Rect* out);
void pigutl_get_frame_rect(MemHandle list, int32_t file, Rect* out);
// Writes the frame rect, cut to 16 bits (an empty one as zeros).
void pigutl_set_frame_rect(MemHandle list, int32_t file, const Rect& rect);
// 0 for a valid list, 11 otherwise: the header rule, then every element
// inside the list and every count and offset inside its element. A null
// handle is invalid.
int32_t pigutl_validate(MemHandle list, int32_t file);
// Runs an opened walk (pigfind_open_walk) over a list not validated yet,
// each element checked as pigutl_validate checks it just before its
// callback: one pass instead of a validation and a walk. The walk's result;
// *valid tells whether pigutl_validate passes the list. When it does not,
// the callbacks may have been called for the elements before the damaged
// one, so a walk that changes anything must validate first instead.
int32_t pigutl_run_checked_walk(PigWalk* walk, bool* valid);
// The same with the caller's table instead of the walk's.
int32_t pigutl_run_checked_table(PigWalk* walk, const PigCallbackTable* table, bool* valid);
// Deletes the record of every stored bitmap of the list in the file (those
// whose record number is not 0, and never one of the world's own records).
// Nothing for a null list, file 0 or an invalid list. Answers 0, or the
// walk's result.
int32_t pigutl_delete_records(MemHandle list, int32_t file);

// Copies the list of the record key into the target file: every stored
// bitmap's record is duplicated there under the first free number at or
// after 2 and the element names it, then the list is written under its own
// first free number. The key of the new list, or 0 when any record cannot
// be read or written: the records already written in the target are then
// deleted, so that no element names a record of the source.
RecordKey pigutl_copy_to_file(RecordKey list_key, int32_t target_file);
// The wrapping sum of every bitmap: of the first (record size - 1) / 4
// 32-bit words of a stored bitmap's record (none for 4 bytes or fewer), of
// the first (element length - 1) / 4 words of an inline bitmap's element.
int32_t pigutl_bitmap_checksum(MemHandle list, int32_t file);
// The largest bit count among the images of the list's bitmaps; 0 without
// bitmaps.
int32_t pigutl_max_bit_depth(MemHandle list, int32_t file);
// A new list holding the picture as one bitmap, the rect its source and
// destination: in modes 0 and 1 with the picture's matte mask (white the
// key colour), black on white, for the piece palette; stored in a record of
// the file when allow_stored and large, else inline. 0 on any failure (the
// new list's records are then deleted).
MemHandle pigutl_list_from_dib(PackedDib picture, const Rect& rect, int32_t file, int32_t mode, int32_t allow_stored);
// A device bitmap compatible with the screen, the size of the frame rect,
// cleared to white, with the list drawn (pigutl_draw) so that the frame's
// top-left lands at (0, 0), through the palette when one is given. 0 on any
// failure.
GdiId pigutl_render_bitmap(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode, GdiId palette);
// The same rendered as a packed picture with the same palette.
PackedDib pigutl_render_dib(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode, GdiId palette);
// A metafile-picture block of 16 bytes: i32 mapping mode 1, i32 width and
// height of the frame rect, and the picture. This platform has no recorded
// metafiles: the picture is a device bitmap of the list drawn with the
// picture flag (so without text), the frame's top-left at (0, 0); the
// holder deletes it. 0 on any failure.
MemHandle pigutl_make_metafile(MemHandle list, int32_t file, NodeId icon, int32_t expr_mode);

// The bytes a bitmap's elements take (colour table, map, mode and fill
// colours, the element, a mask in modes 0 and 1, header and bits), which
// decides between an inline and a stored bitmap.
int64_t pigutl_estimate_bitmap_size(const PDibHeader& header, int32_t mode);

// Drawing in other windows: a list clipped to a view, scaled into a
// rectangle, or drawn through an off-screen buffer.
//
// Fills the request (picture flag 0, the context, list, file and origin)
// and draws with pigdraw_draw. A request without a clip callback gets one
// that passes the part of each rect inside a copy of clip and rejects rects
// that miss it.
int32_t pigutl_draw_clipped(GdiId dc, MemHandle list, int32_t file, Point origin, const Rect& clip,
                            PigDrawRequest* request);
// For a window whose client area shows the document area view, with the
// view's top-left at the context's (0, 0): the list placed at place.
int32_t pigutl_draw_in_view(GdiId dc, MemHandle list, int32_t file, const Rect& view, const Rect& place,
                            PigDrawRequest* request);
// The same for a list kept as a record (pigutl_draw_stored).
int32_t pigutl_draw_stored_clipped(GdiId dc, RecordKey key, Point origin, const Rect& clip, PigStoredRequest* request);
int32_t pigutl_draw_stored_in_view(GdiId dc, RecordKey key, const Rect& view, const Rect& place,
                                   PigStoredRequest* request);
// Draws the list at its stored position into a white buffer reaching from
// (0, 0) to the frame's bottom-right and stretches the part source of it
// onto destination. PIG_NO_MEMORY when no buffer can be made; a frame,
// source or destination with an empty side draws nothing.
int32_t pigutl_draw_scaled(GdiId dc, MemHandle list, int32_t file, const Rect& destination, const Rect& source);

// An off-screen buffer: a memory context with a bitmap compatible with the
// screen selected into it.
struct PigOffscreen {
  GdiId dc;
  GdiId bitmap;
  GdiId old_bitmap;
};
// The context, cleared to white, or 0 (nothing is left made).
GdiId pigutl_offscreen_create(PigOffscreen* buffer, int32_t width, int32_t height);
void pigutl_offscreen_destroy(PigOffscreen* buffer);
void pigutl_offscreen_stretch(const PigOffscreen* buffer, GdiId target, const Rect& source, const Rect& destination);
void pigutl_offscreen_copy(const PigOffscreen* buffer, GdiId target, int32_t x, int32_t y, int32_t width,
                           int32_t height, int32_t source_x, int32_t source_y);
// A packed picture of the buffer's bitmap, run-length coded at 4 and 8 bits.
PackedDib pigutl_offscreen_to_dib(const PigOffscreen* buffer, GdiId palette);

// Mapping modes: a logical rect shown stretched over a device rect.
void pigutl_set_mapping(GdiId dc, const Rect& device, const Rect& logical);
void pigutl_reset_mapping(GdiId dc);
void pigutl_get_mapping(GdiId dc, Rect* device, Rect* logical);
