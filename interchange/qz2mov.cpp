/*
 * Converts the movie of an old icon according to the kind word in its old header. Cell and
 * bitmap-frame movies are played again into an offscreen bitmap: the movie builder pulls frames
 * through open, next and close callbacks, and each frame is handed over as 8-bit rows with its own
 * colour table. An internal movie keeps its data and only has its index chunk enlarged, so the
 * icon must already have its chunk list. An icon without a header field is treated as an external
 * movie. The callbacks share a context that lives on the stack of the converting function, which
 * also owns the list or frame table behind it.
 */
#include "interchange/qz2mov.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fgroup.h"
#include "core/fspglue.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/rmfmt.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "graphics/pigutl.h"
#include "interchange/qz2.h"
#include "interchange/qz2disp.h"
#include "interchange/qz2nof.h"
#include "media/fm.h"
#include "media/xmovie.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pdc.h"
#include "platform/pgdi.h"

namespace {

constexpr uint16_t kQz2movHeaderField = 28;
constexpr uint16_t kQz2movExternalField = 33;
constexpr uint16_t kQz2movPathField = 18;
constexpr int32_t kQz2movExternalSize = 16;
// 256 entries of four bytes each.
constexpr int32_t kQz2movTableBytes = 1024;
constexpr int32_t kQz2movColours = 256;
constexpr ErrorCode kQz2movFrameFailed = 3;  // the builder's error word

RecordKey qz2mov_old_key(int32_t old) { return rmfmt_key(QZ2_SLOT, static_cast<uint32_t>(old)); }

// The offscreen frame turned into the builder's frame: 8-bit uncoded rows
// and a 256-entry colour table, both kept until the next frame.
struct Qz2movFrame {
  PigOffscreen off{};
  std::vector<uint8_t> bits;
  std::vector<uint8_t> table;
  int32_t width = 0, height = 0;
};

// Reads the offscreen bitmap back as an 8-bit bitmap and replaces the stored rows and table with
// it. On false the previous contents are still there, as both are assigned only after all checks.
bool qz2mov_take_frame(Qz2movFrame* f) {
  PackedDib dib = dib_from_bitmap(f->off.bitmap, 0, 8, 0);
  if (!dib) return false;
  DibParts parts{};
  // Rows are padded to four bytes, so a 10 x 5 frame needs 12 * 5 = 60 bytes. Coded rows are
  // refused because the copy below relies on that fixed row length.
  const bool ok = dib_split({static_cast<const uint8_t*>(pmem_address(dib)), pmem_size(dib)}, &parts) == 0 &&
                  parts.header.bit_count == 8 && !dib_is_coded(parts.header) &&
                  parts.bits.size() >= static_cast<size_t>(((f->width + 3) & ~3) * f->height);
  if (ok) {
    f->bits.assign(parts.bits.begin(), parts.bits.begin() + ((f->width + 3) & ~3) * f->height);
    // Zeroing first keeps the table at its full 1024 bytes even when the bitmap brings fewer
    // colours.
    f->table.assign(kQz2movTableBytes, 0);
    std::memcpy(f->table.data(), parts.table.data(), std::min<size_t>(parts.table.size(), kQz2movTableBytes));
  }
  pmem_free(dib);
  return ok;
}

// Cell movies: the converted display drawn once per frame, the frame's
// cell at the origin.
struct Qz2movCells {
  Qz2movFrame frame;
  MemHandle list = 0;
  int32_t world = 0;
  // rows is the height of a cell before scaling; next is the zero-based cell to draw next.
  int32_t count = 0, scale = 1, rows = 0, next = 0;
};

bool qz2mov_draw_cell(Qz2movCells* c, int32_t k) {
  Qz2movFrame& f = c->frame;
  // The display need not cover the whole cell, and without the erase the previous cell would show
  // through.
  pblt_patblt(f.off.dc, 0, 0, f.width, f.height, PBLT_WHITENESS);
  Rect frame{};
  pigutl_get_frame_rect(c->list, c->world, &frame);
  // Cells lie one below the other with one unscaled row between them, and the last one needs no
  // shift. With 3 cells of 32 rows at scale 2, cell 0 is shifted by 33 * 2 * 2 = 132, cell 1 by 66
  // and cell 2 by 0.
  const int32_t top = (c->rows + 1) * (c->count - k - 1) * c->scale;
  const Point origin{frame.left, frame.top - top};
  pigutl_draw(c->list, c->world, f.off.dc, 0, 0, PIGUTL_EXPR_CLEARED, &origin);
  return qz2mov_take_frame(&f);
}

int32_t qz2mov_cells_open(void* context, int32_t* width, int32_t* height, int32_t* frame_count, uint32_t*,
                          std::vector<uint8_t>* first_table) {
  auto* c = static_cast<Qz2movCells*>(context);
  *width = c->frame.width;
  *height = c->frame.height;
  *frame_count = c->count;
  if (!pigutl_offscreen_create(&c->frame.off, c->frame.width, c->frame.height)) return kQz2movFrameFailed;
  // Cell 0 is drawn here only for its colour table; next stays 0, so the first call for a frame
  // draws it again.
  if (!qz2mov_draw_cell(c, 0)) return kQz2movFrameFailed;
  *first_table = c->frame.table;
  return 0;
}

int32_t qz2mov_cells_next(void* context, Fm2SourceFrame* out) {
  auto* c = static_cast<Qz2movCells*>(context);
  if (c->next >= c->count) return 0;
  // The error goes out negative because 1 already means a frame and 0 the end.
  if (!qz2mov_draw_cell(c, c->next++)) return -kQz2movFrameFailed;
  *out = Fm2SourceFrame{FM2_SRC_NEW_TABLE, c->frame.bits, c->frame.table};
  return 1;
}

void qz2mov_cells_close(void* context) {
  auto* c = static_cast<Qz2movCells*>(context);
  // Testing the context and clearing the structure afterwards makes a second call harmless; the
  // converting function calls this again after the builder.
  if (c->frame.off.dc) pigutl_offscreen_destroy(&c->frame.off);
  c->frame.off = PigOffscreen{};
}

// Bitmap-frame movies: each frame's region of its bitmap drawn over the
// previous frame, so what a small frame does not cover stays.
struct Qz2movFrames {
  Qz2movFrame frame;
  FmFrameTable list;
  int32_t count = 0, next = 0;
};

// Entry 0 of the frame table holds the movie's size and entry count, so n runs from 1 to count.
// The offscreen is not erased between calls, which makes the order of frames matter.
bool qz2mov_draw_frame(Qz2movFrames* f, int32_t n) {
  const uint8_t* e = static_cast<const uint8_t*>(pmem_address(f->list.records[0])) + n * FM_OLD_ENTRY_SIZE;
  const int32_t x = static_cast<int16_t>(rmfmt_get16(e)), y = static_cast<int16_t>(rmfmt_get16(e + 2));
  const int32_t width = static_cast<int16_t>(rmfmt_get16(e + 4)), height = static_cast<int16_t>(rmfmt_get16(e + 6));
  // First source row within the bitmap, so one bitmap can hold several frames: with heights of 50
  // they would start at rows 0, 50 and 100.
  const int32_t row = static_cast<int16_t>(rmfmt_get16(e + 8));
  const size_t number = rmfmt_get16(e + 12);
  MemHandle picture = f->list.records[number];
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(pmem_address(picture)),
                                       std::min<size_t>(pmem_size(picture), f->list.sizes[number]));
  DibParts parts{};
  // A bitmap's height is negative when its rows run top-down, hence the absolute value, taken in
  // 64 bits so that the smallest 32-bit height does not overflow. Row 100 with height 50 needs a
  // bitmap of at least 150 rows.
  if (dib_split(bytes, &parts) != 0 || width < 0 || height < 0 || row < 0 ||
      width > parts.header.width || int64_t{row} + height > std::abs(int64_t{parts.header.height})) {
    return false;
  }
  GdiId bitmap = dib_to_bitmap(bytes, 0, 0, 0);
  if (!bitmap) return false;
  GdiId dc = pdc_create_memory(f->frame.off.dc);
  GdiId previous = dc ? pdc_select_bitmap(dc, bitmap) : 0;
  const bool drawn = dc && pblt_bitblt(f->frame.off.dc, x, y, width, height, dc, 0, row, PBLT_SRCCOPY);
  if (dc) {
    // The bitmap has to be out of the context before it is deleted below.
    pdc_select_bitmap(dc, previous);
    pdc_delete(dc);
  }
  pgdi_delete_object(bitmap);
  return drawn && qz2mov_take_frame(&f->frame);
}

int32_t qz2mov_frames_open(void* context, int32_t* width, int32_t* height, int32_t* frame_count, uint32_t*,
                           std::vector<uint8_t>* first_table) {
  auto* f = static_cast<Qz2movFrames*>(context);
  *width = f->frame.width;
  *height = f->frame.height;
  *frame_count = f->count;
  if (!pigutl_offscreen_create(&f->frame.off, f->frame.width, f->frame.height)) return kQz2movFrameFailed;
  // Nothing has been drawn yet; this only supplies the colour table the builder asks for at the
  // start.
  if (!qz2mov_take_frame(&f->frame)) return kQz2movFrameFailed;
  *first_table = f->frame.table;
  return 0;
}

int32_t qz2mov_frames_next(void* context, Fm2SourceFrame* out) {
  auto* f = static_cast<Qz2movFrames*>(context);
  if (f->next >= f->count) return 0;
  // Counting up before the call skips entry 0, which is not a frame.
  if (!qz2mov_draw_frame(f, ++f->next)) return -kQz2movFrameFailed;
  *out = Fm2SourceFrame{FM2_SRC_NEW_TABLE, f->frame.bits, f->frame.table};
  return 1;
}

void qz2mov_frames_close(void* context) {
  auto* f = static_cast<Qz2movFrames*>(context);
  if (f->frame.off.dc) pigutl_offscreen_destroy(&f->frame.off);
  f->frame.off = PigOffscreen{};
}

// Internal movies: the index of chunk 1 had a 32-byte head; the current one
// is 48 bytes, so everything after byte 32 moves up and the four offsets
// at 8, 12, 16 and 20 grow by 16; the frame header's image size (the u32 20
// bytes into it) becomes width x height + the fourth offset.
ErrorCode qz2mov_grow_internal(NodeId icon, const Fm2Header& header) {
  MemHandle list = ndchunk_get_list(icon);
  if (!list) return ERR_FILE_DAMAGED;
  MemHandle block = 0;
  int32_t size = 0;
  ErrorCode error = ndchunk_count(list) >= 1 ? ndchunk_take_chunk(list, 1, &block, &size) : ERR_FILE_DAMAGED;
  if (!error && size < 32) error = ERR_FILE_DAMAGED;
  if (!error) {
    std::vector<uint8_t> index(static_cast<const uint8_t*>(pmem_address(block)),
                               static_cast<const uint8_t*>(pmem_address(block)) + size);
    pmem_free(block);
    block = 0;
    // From here on offsets are those of the new layout: data that began at 32 now begins at 48.
    // The writes at 26 and 30 below reach across the old end of the head, so they must come after
    // this insertion.
    index.insert(index.begin() + 32, 16, 0);
    for (int32_t at : {8, 12, 16, 20}) rmfmt_put32(index.data() + at, rmfmt_get32(index.data() + at) + 16);
    const uint32_t info = rmfmt_get32(index.data() + 16);
    // The palette-index tables' offset is not in the old head: the tables
    // follow the colour tables, and are made when the old index ends before
    // them. The id of the palette they were built for is set to one the
    // current palette does not have, so that the remap below fills them.
    const uint64_t tables = rmfmt_get16(index.data() + 4);
    // With colour tables at 88 and two of them, the index tables start at 88 + 2 * 1024 = 2136 and
    // take 2 * 512 bytes, up to 3160. The sum is done in 64 bits so that a damaged offset cannot
    // wrap.
    const uint64_t index_tables = uint64_t{rmfmt_get32(index.data() + 20)} + tables * kQz2movTableBytes;
    if (index_tables <= index.size()) {
      // Taking the larger size means an index that already holds these tables is never cut.
      index.resize(std::max<size_t>(index.size(), index_tables + tables * 2 * kQz2movColours), 0);
      rmfmt_put32(index.data() + 30, static_cast<uint32_t>(index_tables));
      rmfmt_put32(index.data() + 26, ~color_get_palette_id());
    }
    // Colour tables reaching past the end were not extended above and fail here. The offset is
    // compared with the size before the subtraction, which could otherwise wrap.
    if (index_tables > index.size() || info > index.size() || index.size() - info < 40) {
      error = ERR_FILE_DAMAGED;
    } else {
      // The offset added is the one already raised by 16: a 320 x 200 movie with colour tables at
      // 88 gets 64000 + 88 = 64088.
      rmfmt_put32(index.data() + info + 20,
                  static_cast<uint32_t>(header.width) * header.height + rmfmt_get32(index.data() + 20));
      MemHandle grown = pmem_alloc(index.size(), PMEM_MOVABLE);
      if (!grown) {
        error = ERR_OUT_OF_MEMORY;
      } else {
        std::memcpy(pmem_address(grown), index.data(), index.size());
        error = ndchunk_write_chunk(list, 1, grown, static_cast<int32_t>(index.size()));
        if (!error) ndchunk_release_chunk(list, 1);
      }
    }
  }
  // Still set only when the chunk was taken but found too short; otherwise it was freed and
  // cleared after copying.
  if (block) pmem_free(block);
  const ErrorCode stored = ndchunk_release_list(list, 1);
  if (error) return error == ERR_OUT_OF_MEMORY ? error : ERR_FILE_DAMAGED;
  if (stored) return stored;
  // The remap has to wait until the enlarged index is stored and the list released, since it works
  // from the icon.
  return fm2_remap_movie_palette(icon) ? 0 : ERR_FILE_DAMAGED;
}

// An external movie: its 16-byte settings and the file's place.
ErrorCode qz2mov_external(int32_t old, NodeId icon) {
  const RecordKey key = qz2mov_old_key(old);
  // Settings of another size are left out without failing the icon.
  if (fg_get_size(key, kQz2movExternalField) == static_cast<uint32_t>(kQz2movExternalSize)) {
    uint8_t settings[kQz2movExternalSize] = {};
    fg_get_block(key, kQz2movExternalField, settings, sizeof settings);
    if (ErrorCode error = ndgroup_set_prop(icon, kQz2movExternalField, settings, sizeof settings)) return error;
  }
  const uint32_t length = fg_get_size(key, kQz2movPathField);
  if (length == 0 || length > 4096) return 0;
  // The extra zero byte ends the path, whose stored length need not include one.
  std::vector<char> path(length + 1, 0);
  fg_get_block(key, kQz2movPathField, path.data(), length);
  // The property is dropped before the test for an empty path, so the old text does not stay on
  // the icon in either case.
  ndgroup_delete_prop(icon, kQz2movPathField);
  if (!path[0]) return 0;
  SpecRoot* spec = nullptr;
  ErrorCode error = fspglue_new_spec_from_path(path.data(), &spec);
  if (!error) error = xmovie_set_location(icon, spec);
  if (spec) fspglue_free_spec(spec);
  // Only lack of memory stops the conversion; a path that leads to no usable file is passed over.
  return error == ERR_OUT_OF_MEMORY ? error : 0;
}

}  // namespace

ErrorCode qz2_movie_from_cells(std::span<const uint8_t> header, int32_t old, NodeId icon) {
  if (header.size() < 16) return ERR_FILE_DAMAGED;
  Qz2movCells c;
  c.count = static_cast<int32_t>(rmfmt_get32(header.data() + 2));
  c.scale = rmfmt_get16(header.data() + 6);
  // Scales outside 1 to 3 count as 1.
  if (c.scale >= 4 || c.scale < 1) c.scale = 1;
  const int32_t columns = rmfmt_get16(header.data() + 12);
  c.rows = rmfmt_get16(header.data() + 14);
  c.frame.width = c.scale * columns;
  c.frame.height = c.scale * c.rows;
  // The count is read as signed, so a value above the 32-bit signed range turns negative and fails
  // too. Checking before the display is converted means a bad header takes no records in the
  // world.
  if (c.count < 1 || c.count > QZ2MOV_MAX_FRAMES || c.frame.width < 1 || c.frame.height < 1 ||
      c.frame.width > QZ2MOV_MAX_SIDE || c.frame.height > QZ2MOV_MAX_SIDE) {
    return ERR_FILE_DAMAGED;
  }
  c.world = ndworld_node_world(icon);
  if (ErrorCode error = qz2disp_convert_list(QZ2_SLOT, old, c.world, &c.list)) return error;
  // The list conversion reports a missing display as success with no list, but a cell movie has
  // nothing to draw without one.
  if (!c.list) return ERR_FILE_DAMAGED;
  ErrorCode error = fm_build_movie(Fm2Source{qz2mov_cells_open, qz2mov_cells_next, qz2mov_cells_close}, &c, icon,
                                   nullptr);
  qz2mov_cells_close(&c);  // the builder does not close a source whose open failed
  qz2disp_free_list(c.list, c.world);
  if (error) return error;
  // Cut to 16 bits, -65533 becomes 3 (-65533 + 65536), the value bitmap-frame movies get below.
  node_set_attr(icon, 0x20505E0, static_cast<int16_t>(qz2nof_get_field(old, 0x2010D00) ? -65533 : 0));
  node_set_attr(icon, 0x2060780, 0);
  return 0;
}

ErrorCode qz2mov_convert(int32_t old, NodeId icon) {
  const RecordKey key = qz2mov_old_key(old);
  const uint32_t length = fg_get_size(key, kQz2movHeaderField);
  if (length == 0) return qz2mov_external(old, icon);
  if (length < 16 || length > FM2_HEADER_SIZE) return ERR_FILE_DAMAGED;
  // Zeroed first, so the fields an older, shorter header lacks read as 0.
  uint8_t header[FM2_HEADER_SIZE] = {};
  fg_get_block(key, kQz2movHeaderField, header, length);
  ErrorCode error = ERR_FILE_DAMAGED;
  switch (rmfmt_get16(header)) {
    case QZ2MOV_CELLS: error = qz2_movie_from_cells({header, sizeof header}, old, icon); break;
    case QZ2MOV_FRAMES: error = qz2_movie_from_frames(rmfmt_get16(header + 8), old, icon); break;
    case QZ2MOV_INTERNAL: {
      Fm2Header read{};
      // Leaving the switch here keeps the damaged-file error set before it.
      if (!fm2_read_header({header, sizeof header}, &read)) break;
      error = ndgroup_set_prop(icon, kQz2movHeaderField, header, sizeof header);
      if (!error) error = qz2mov_grow_internal(icon, read);
      break;
    }
    default: break;
  }
  // The builder has error numbers of its own, such as 3 for a failed frame; callers see only out
  // of memory or damaged.
  if (error) return error == ERR_OUT_OF_MEMORY ? error : ERR_FILE_DAMAGED;
  ndgroup_delete_prop(icon, kQz2movExternalField);
  return 0;
}

ErrorCode qz2_movie_from_frames(uint16_t frame_list, int32_t, NodeId icon) {
  Qz2movFrames f;
  if (ErrorCode error = fm_load_old_frames(rmfmt_key(QZ2_SLOT, frame_list), &f.list)) {
    return error == ERR_OUT_OF_MEMORY ? error : ERR_FILE_DAMAGED;
  }
  const auto* table = static_cast<const uint8_t*>(pmem_address(f.list.records[0]));
  f.frame.width = rmfmt_get16(table);
  f.frame.height = rmfmt_get16(table + 2);
  // The stored number counts entry 0 as well: 11 entries are 10 frames.
  f.count = rmfmt_get16(table + 6) - 1;
  ErrorCode error = 0;
  if (f.count < 1 || f.frame.width < 1 || f.frame.height < 1 || f.frame.width > QZ2MOV_MAX_SIDE ||
      f.frame.height > QZ2MOV_MAX_SIDE) {
    error = ERR_FILE_DAMAGED;
  } else {
    error = fm_build_movie(Fm2Source{qz2mov_frames_open, qz2mov_frames_next, qz2mov_frames_close}, &f, icon, nullptr);
  }
  // Runs whether or not the builder was started or closed the source itself, and before the frame
  // table is freed.
  qz2mov_frames_close(&f);
  fm_free_old_frames(&f.list);
  if (error) return error;
  node_set_attr(icon, 0x20505E0, 3);
  node_set_attr(icon, 0x2060780, 1);
  return 0;
}
