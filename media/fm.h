// Frame tables of older movies: a record that holds a table of 16-bit
// record numbers, loaded together with every record it names.
//
// Table record (little-endian): u16 count n, then n u16 record numbers of
// the same file. The count must fit the record (2 + 2n bytes at most its
// size); a number 0 or a record that does not exist fails the load.
#pragma once

#include <cstdint>
#include <vector>

#include "core/errcode.h"
#include "core/rmfmt.h"
#include "media/fm2.h"
#include "platform/pmem.h"

struct FmFrameTable {
  MemHandle table = 0;                // the table record's own block
  uint32_t table_size = 0;
  std::vector<MemHandle> records;     // in table order, each its own block
  std::vector<uint32_t> sizes;
};

// Loads the table at the key and every record it names. 0, 8 out of
// memory, 5000 a damaged table, or the store's error; on failure nothing
// stays loaded.
ErrorCode fm_load_frame_table(RecordKey key, FmFrameTable* table);
void fm_free_frame_table(FmFrameTable* table);

// The frame list of an old bitmap-frame movie: a table record (as above)
// whose first record is the frame table and the others the bitmaps
// (packed pictures). The frame table is 14-byte entries, little-endian:
// entry 0 the header (u16 width, u16 height, u16 bit depth, u16 entry count
// with the header); then per frame i16 x, y, width, height, source row,
// u16 unused, u16 the 1-based number of its bitmap. 0, or 5000 for a list
// without bitmaps, a count the table cannot hold or a bitmap number outside
// the list, or as fm_load_frame_table.
ErrorCode fm_load_old_frames(RecordKey key, FmFrameTable* frames);
void fm_free_old_frames(FmFrameTable* frames);
constexpr int32_t FM_OLD_ENTRY_SIZE = 14;

// Builds an internal movie from the frame source (opaque, matched to the
// current palette) and stores it as the icon's movie: its chunk list
// replaced, the 46-byte header as property 28 (and through *header when
// given). 0; 8 when the source fails or memory runs out; or the store's
// error.
ErrorCode fm_build_movie(const Fm2Source& source, void* context, NodeId icon, Fm2Header* header);
