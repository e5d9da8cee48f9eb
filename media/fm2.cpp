// Internal frame movies; see fm2.h.
#include "media/fm2.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/chunk.h"
#include "core/mem32.h"
#include "core/message.h"
#include "core/ndchunk.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/waitcurs.h"
#include "core/aprintf.h"
#include "graphics/hooks.h"
#include "core/rmfmt.h"
#include "graphics/color.h"
#include "graphics/dib.h"
#include "graphics/dibmsk.h"
#include "graphics/progress.h"
#include "media/exmovie.h"
#include "media/exsound.h"
#include "model/clib.h"
#include "model/node.h"
#include "platform/pblt.h"
#include "platform/pbmp.h"
#include "platform/pdc.h"
#include "platform/pdib.h"
#include "platform/posver.h"
#include "platform/ppal.h"
#include "resources/alertids.h"

namespace {

// One colour table is 256 quads of 4 bytes; a palette-index table for the same colours takes 2
// bytes a colour, so 512.
constexpr int32_t FM2_TABLE_BYTES = 1024;
constexpr int32_t FM2_COLOURS = 256;

int32_t fm2_get_i32(const uint8_t* p) { return static_cast<int32_t>(rmfmt_get32(p)); }
int16_t fm2_get_i16(const uint8_t* p) { return static_cast<int16_t>(rmfmt_get16(p)); }

// Bytes per 8-bit row, padded to a multiple of four as DIB rows are: width 10 gives 12. Image and
// matte buffers both use this stride, so their sizes are stride times height, not width times
// height.
int32_t fm2_stride(int32_t width) { return static_cast<int32_t>(pdib_row_stride(width, 8)); }

// The height is positive, so rows run bottom-up throughout this code; fm2_set_bits depends on that
// when it picks rows. size_image holds the uncoded size, for coded pictures too.
PDibHeader fm2_frame_header(int32_t width, int32_t height, uint32_t compression) {
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = 8;
  h.compression = compression;
  h.size_image = static_cast<uint32_t>(fm2_stride(width) * height);
  h.clr_used = FM2_COLOURS;
  return h;
}

// Quads are stored blue, green, red, reserved, while a ColorRef has red in its low byte. The bytes
// 10 20 30 (hex) thus give 0x102030, and comparing a raw quad with a ColorRef would mix up red and
// blue.
ColorRef fm2_quad_colour(const uint8_t* quad) {
  return static_cast<ColorRef>(quad[2]) | (static_cast<ColorRef>(quad[1]) << 8) |
         (static_cast<ColorRef>(quad[0]) << 16);
}

ColorRef fm2_transparent_colour(int32_t black_transparent) { return black_transparent ? 0 : 0xFFFFFF; }

}  // namespace

// The zero fill settles the bytes no field covers (8 to 11 and from 22 on). Width and height are
// written twice, at 12 and at 16; fm2_read_header takes the pair at 16, so both must stay equal.
void fm2_write_header(const Fm2Header& header, std::span<uint8_t, FM2_HEADER_SIZE> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  uint8_t* p = out.data();
  rmfmt_put16(p, header.kind);
  rmfmt_put32(p + 2, static_cast<uint32_t>(header.frame_count));
  rmfmt_put16(p + 6, header.scale);
  rmfmt_put16(p + 12, header.width);
  rmfmt_put16(p + 14, header.height);
  rmfmt_put16(p + 16, header.width);
  rmfmt_put16(p + 18, header.height);
  rmfmt_put16(p + 20, header.closing_chunk);
}

// Fails only on a short buffer. The kind is not judged here, so a caller must compare it with
// FM2_KIND before it trusts the other fields.
bool fm2_read_header(std::span<const uint8_t> bytes, Fm2Header* header) {
  if (bytes.size() < static_cast<size_t>(FM2_HEADER_SIZE)) return false;
  const uint8_t* p = bytes.data();
  header->kind = rmfmt_get16(p);
  header->frame_count = fm2_get_i32(p + 2);
  header->scale = rmfmt_get16(p + 6);
  header->width = rmfmt_get16(p + 16);
  header->height = rmfmt_get16(p + 18);
  header->closing_chunk = rmfmt_get16(p + 20);
  return true;
}

// The offsets must match fm2_read_index_head. The palette id at byte 26 is also patched in place
// by fm2_build_movie and fm2_remap_index, so moving that field means changing those writes as
// well.
void fm2_write_index_head(const Fm2IndexHead& head, std::span<uint8_t, FM2_INDEX_SIZE> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  uint8_t* p = out.data();
  rmfmt_put16(p, head.record_count);
  rmfmt_put16(p + 2, head.second_count);
  rmfmt_put16(p + 4, head.table_count);
  rmfmt_put16(p + 6, head.table_bytes);
  rmfmt_put32(p + 8, static_cast<uint32_t>(head.records_offset));
  rmfmt_put32(p + 12, static_cast<uint32_t>(head.second_offset));
  rmfmt_put32(p + 16, static_cast<uint32_t>(head.info_offset));
  rmfmt_put32(p + 20, static_cast<uint32_t>(head.tables_offset));
  rmfmt_put16(p + 24, head.full_frames);
  rmfmt_put32(p + 26, static_cast<uint32_t>(head.palette_id));
  rmfmt_put32(p + 30, static_cast<uint32_t>(head.index_tables_offset));
}

bool fm2_read_index_head(std::span<const uint8_t> bytes, Fm2IndexHead* head) {
  if (bytes.size() < static_cast<size_t>(FM2_INDEX_SIZE)) return false;
  const uint8_t* p = bytes.data();
  head->record_count = rmfmt_get16(p);
  head->second_count = rmfmt_get16(p + 2);
  head->table_count = rmfmt_get16(p + 4);
  head->table_bytes = rmfmt_get16(p + 6);
  head->records_offset = fm2_get_i32(p + 8);
  head->second_offset = fm2_get_i32(p + 12);
  head->info_offset = fm2_get_i32(p + 16);
  head->tables_offset = fm2_get_i32(p + 20);
  head->full_frames = rmfmt_get16(p + 24);
  head->palette_id = fm2_get_i32(p + 26);
  head->index_tables_offset = fm2_get_i32(p + 30);
  return true;
}

// The rectangle is four signed 16-bit values, left, top, right, bottom, at bytes 2 to 9. That is
// why fm2_build_movie refuses a width or height above 0x7FFF.
void fm2_write_record(const Fm2FrameRecord& record, std::span<uint8_t, FM2_RECORD_SIZE> out) {
  std::fill(out.begin(), out.end(), uint8_t{0});
  uint8_t* p = out.data();
  rmfmt_put16(p, record.flags);
  for (int i = 0; i < 4; ++i) rmfmt_put16(p + 2 + 2 * i, static_cast<uint16_t>(record.rect[i]));
  rmfmt_put16(p + 10, record.table);
  rmfmt_put16(p + 12, record.image_chunk);
  rmfmt_put32(p + 14, static_cast<uint32_t>(record.image_offset));
  rmfmt_put32(p + 18, static_cast<uint32_t>(record.image_length));
  rmfmt_put16(p + 22, record.matte_chunk);
  rmfmt_put32(p + 24, static_cast<uint32_t>(record.matte_offset));
  rmfmt_put32(p + 28, static_cast<uint32_t>(record.matte_length));
}

bool fm2_read_record(std::span<const uint8_t> bytes, Fm2FrameRecord* record) {
  if (bytes.size() < static_cast<size_t>(FM2_RECORD_SIZE)) return false;
  const uint8_t* p = bytes.data();
  record->flags = rmfmt_get16(p);
  for (int i = 0; i < 4; ++i) record->rect[i] = fm2_get_i16(p + 2 + 2 * i);
  record->table = rmfmt_get16(p + 10);
  record->image_chunk = rmfmt_get16(p + 12);
  record->image_offset = fm2_get_i32(p + 14);
  record->image_length = fm2_get_i32(p + 18);
  record->matte_chunk = rmfmt_get16(p + 22);
  record->matte_offset = fm2_get_i32(p + 24);
  record->matte_length = fm2_get_i32(p + 28);
  return true;
}

// ---------------------------------------------------------------- building

namespace {

// Working state of one build. fm2_add_frame turns each source frame into rows in current, codes
// them against previous, appends the bytes to chunks and a record to records; fm2_build_movie
// writes the index from records and tables at the end.
struct Fm2BuildState {
  int32_t width = 0, height = 0, stride = 0, size = 0;
  int32_t mode = 0;
  bool differences = false;
  ColorRef transparent = 0xFFFFFF;
  GdiId palette = 0;
  // The two swap roles at each frame, so previous holds the rows the player will have on screen
  // when it applies the next difference.
  std::vector<uint8_t> previous, current;              // frame images
  std::vector<uint8_t> previous_matte, current_matte;  // 0 transparent, 0xFF opaque
  std::vector<uint8_t> coded;                          // coding buffer
  std::vector<Fm2FrameRecord> records;
  // Tables are appended, so the newest is number size / 1024 - 1: with 3072 bytes held, the
  // current table is 2.
  std::vector<uint8_t> tables;               // quads, FM2_TABLE_BYTES each
  std::vector<uint8_t> table;                // the current colour table
  std::vector<std::vector<uint8_t>> chunks;  // chunks[0] = chunk 2
  int32_t frames_added = 0;
  std::vector<uint8_t> frame0;  // frame 0's image, for the closing frame
  uint16_t frame0_table = 0;
};

// Codes `bits` against `reference` (empty: none) into st.coded; answers the
// coded length when smaller than the raw image, else 0.
int32_t fm2_compress_image(Fm2BuildState& st, std::span<const uint8_t> bits, std::span<const uint8_t> reference) {
  st.coded.resize(static_cast<size_t>(st.size) + 16);
  PDibHeader h = fm2_frame_header(st.width, st.height, PDIB_RGB);
  int32_t n = 0;
  // Difference coding is tried first. When it fails or does not beat the raw size, the image is
  // coded again on its own, and when that does not help either the answer 0 makes the caller store
  // the raw rows.
  if (!reference.empty()) n = dib_encode_rle_bounded(h, bits, reference, st.coded, st.size);
  if (n <= 0 || n >= st.size) {
    h = fm2_frame_header(st.width, st.height, PDIB_RGB);
    n = dib_encode_rle_bounded(h, bits, {}, st.coded, st.size);
  }
  return (n > 0 && n < st.size) ? n : 0;
}

// Appends a piece to the current data chunk, starting a new chunk when the
// used bytes would pass the limit. A piece larger than the limit gets a
// chunk of its own.
void fm2_store_data(Fm2BuildState& st, std::span<const uint8_t> piece, uint16_t* chunk, int32_t* offset) {
  // The piece must not point into st.chunks, because the insert may move that storage. An empty
  // last chunk accepts a piece of whatever size, which is how an oversized piece ends up alone.
  if (st.chunks.empty() ||
      (!st.chunks.back().empty() && st.chunks.back().size() + piece.size() > static_cast<size_t>(FM2_CHUNK_LIMIT)))
    st.chunks.emplace_back();
  // Chunk 1 is kept for the index, so chunks[0] is numbered 2: with one chunk held, size() + 1
  // gives 2. The offset is taken before the insert, while the size still marks where the piece
  // begins.
  std::vector<uint8_t>& c = st.chunks.back();
  *chunk = static_cast<uint16_t>(st.chunks.size() + 1);
  *offset = static_cast<int32_t>(c.size());
  c.insert(c.end(), piece.begin(), piece.end());
}

// Whole-image matte for Matted mode: key-coloured areas touching the border
// are transparent; all opaque when no matte results.
ErrorCode fm2_make_matte(Fm2BuildState& st) {
  // Starting from all opaque gives a valid matte when the mask maker succeeds without making a
  // mask; the rows are then left unchanged too.
  st.current_matte.assign(static_cast<size_t>(st.size), 0xFF);
  const size_t info = PDIB_HEADER_SIZE + FM2_TABLE_BYTES;
  // The mask maker wants a packed DIB: header, 1024 bytes of colours and the rows in one block. It
  // is built from st.table and st.current, so both must already hold the new frame.
  MemHandle pic = pmem_alloc(info + static_cast<size_t>(st.size), 0);
  if (!pic) return 3;
  auto* p = static_cast<uint8_t*>(pmem_lock(pic));
  pdib_write_header(fm2_frame_header(st.width, st.height, PDIB_RGB), {p, PDIB_HEADER_SIZE});
  std::memcpy(p + PDIB_HEADER_SIZE, st.table.data(), FM2_TABLE_BYTES);
  std::memcpy(p + info, st.current.data(), static_cast<size_t>(st.size));
  pmem_unlock(pic);
  PackedDib mask = 0;
  ErrorCode err = dibmsk_make_matte_mask(pic, &mask, st.transparent);
  pmem_free(pic);
  if (err != ERR_NONE) return 3;
  if (!mask) return 0;
  DibParts parts{};
  auto* m = static_cast<const uint8_t*>(pmem_lock(mask));
  err = dib_split({m, pmem_size(mask)}, &parts);
  // The mask is expanded into one byte a pixel, 0 transparent and 0xFF opaque, with the same
  // stride as the image, so that one index serves both buffers below.
  if (err == ERR_NONE) err = dibmsk_expand_mask(parts.header, parts.bits, st.current_matte);
  pmem_unlock(mask);
  pmem_free(mask);
  if (err != ERR_NONE) return 3;
  // Pixels outside the shape take the transparent colour, so that the two
  // blits leave the background there.
  uint8_t key = 0;
  // The last table entry with the transparent colour wins; key stays 0 when no entry has it.
  for (int32_t i = 0; i < FM2_COLOURS; ++i)
    if (fm2_quad_colour(&st.table[static_cast<size_t>(i) * 4]) == st.transparent) key = static_cast<uint8_t>(i);
  // This changes the frame itself, so it has to precede the coding: the rows written here are what
  // the player rebuilds and what the next frame is compared with.
  for (int32_t i = 0; i < st.size; ++i)
    if (!st.current_matte[static_cast<size_t>(i)]) st.current[static_cast<size_t>(i)] = key;
  return 0;
}

// Adds one frame as rows, table, matte and record, in that order. Answers 0, 2 for source data
// that does not fit the movie, or 3 when the matte cannot be made; the record is appended only at
// the end, so a failed frame leaves none.
int32_t fm2_add_frame(Fm2BuildState& st, const Fm2SourceFrame& frame) {
  const bool first = st.frames_added == 0;
  // After the swap previous is the last frame, and current holds older rows that must be
  // overwritten completely below.
  std::swap(st.previous, st.current);
  std::swap(st.previous_matte, st.current_matte);
  if (frame.flags & FM2_SRC_RLE) {
    // A coded source frame may skip pixels, so it is decoded over a copy of the last frame, or
    // over zero rows for the first. The reader begins with zero rows as well.
    if (first)
      std::fill(st.current.begin(), st.current.end(), uint8_t{0});
    else
      st.current = st.previous;
    size_t end = 0;
    if (!pdib_rle_decode(frame.bits, false, st.width, st.height, st.current, static_cast<size_t>(st.stride), nullptr,
                         &end))
      return 2;
  } else {
    // Raw rows must match the padded size exactly; a 10 by 4 frame needs 48 bytes, not 40.
    if (frame.bits.size() != static_cast<size_t>(st.size)) return 2;
    std::copy(frame.bits.begin(), frame.bits.end(), st.current.begin());
  }
  const bool new_table = (frame.flags & FM2_SRC_NEW_TABLE) != 0;
  if (new_table) {
    if (frame.table.size() < static_cast<size_t>(FM2_TABLE_BYTES)) return 2;
    st.table.assign(frame.table.begin(), frame.table.begin() + FM2_TABLE_BYTES);
    // A table that comes with the first frame replaces the one from open, so table 0 is the one
    // frame 0 uses. Later tables are appended, and records refer to them by number.
    if (first)
      st.tables = st.table;
    else
      st.tables.insert(st.tables.end(), st.table.begin(), st.table.end());
  }
  // The matte depends on the new colour table and may change the rows, so it belongs after the
  // table step and before the image is coded.
  if (st.mode == FM2_MODE_MATTED) {
    if (int32_t err = fm2_make_matte(st)) return err;
  }
  Fm2FrameRecord r{};
  r.flags = static_cast<uint16_t>((frame.flags & FM2_SRC_CARRIED) ? FM2_FLAG_CARRIED : 0);
  // Without differences each image is coded without a reference, so a render walk may begin at any
  // of these records.
  if (!st.differences) r.flags |= FM2_FLAG_KEY;
  if (new_table) r.flags |= FM2_FLAG_NEW_TABLE;
  r.table = static_cast<uint16_t>(st.tables.size() / FM2_TABLE_BYTES - 1);
  // The first frame has no predecessor. Its reference stays empty even when the movie holds
  // differences, which makes it the anchor for the walks in fm2_frames_to_render.
  const bool diff = st.differences && !first;
  int32_t n =
      fm2_compress_image(st, st.current, diff ? std::span<const uint8_t>(st.previous) : std::span<const uint8_t>());
  if (n > 0) {
    r.flags |= FM2_FLAG_IMAGE_RLE;
    PDibHeader h = fm2_frame_header(st.width, st.height, PDIB_RLE8);
    // The rectangle covered by the coded image is kept in the record, so that drawing can be
    // limited to the changed part.
    dib_covered_rect(h, {st.coded.data(), static_cast<size_t>(n)}, r.rect);
    // Stored before the matte is coded, because both codings use st.coded and the second
    // overwrites the first.
    fm2_store_data(st, {st.coded.data(), static_cast<size_t>(n)}, &r.image_chunk, &r.image_offset);
    r.image_length = n;
  } else {
    // Raw rows replace the whole frame; left and top are already 0 from the record's
    // initialisation.
    r.rect[2] = static_cast<int16_t>(st.width);
    r.rect[3] = static_cast<int16_t>(st.height);
    fm2_store_data(st, st.current, &r.image_chunk, &r.image_offset);
    r.image_length = st.size;
  }
  if (new_table) {
    // New colours can alter pixels whose index did not change, so the covered rectangle is widened
    // to the whole frame.
    r.rect[0] = r.rect[1] = 0;
    r.rect[2] = static_cast<int16_t>(st.width);
    r.rect[3] = static_cast<int16_t>(st.height);
  }
  if (st.mode == FM2_MODE_MATTED) {
    // The matte is coded like the image, against the matte of the last frame when differences are
    // on, and gets its own chunk, offset and length. In the other modes matte_chunk stays 0, which
    // the reader takes as no matte.
    int32_t m = fm2_compress_image(st, st.current_matte,
                                   diff ? std::span<const uint8_t>(st.previous_matte) : std::span<const uint8_t>());
    if (m > 0) {
      r.flags |= FM2_FLAG_MATTE_RLE;
      fm2_store_data(st, {st.coded.data(), static_cast<size_t>(m)}, &r.matte_chunk, &r.matte_offset);
      r.matte_length = m;
    } else {
      fm2_store_data(st, st.current_matte, &r.matte_chunk, &r.matte_offset);
      r.matte_length = st.size;
    }
  }
  if (first) {
    r.flags |= FM2_FLAG_NEW_TABLE | FM2_FLAG_KEY;
    // The copy is taken after matting, so the closing frame brings back exactly the rows that
    // record 0 decodes to.
    st.frame0 = st.current;
    st.frame0_table = r.table;
  }
  st.records.push_back(r);
  ++st.frames_added;
  return 0;
}

}  // namespace

// Opens the source, adds its frames one by one, closes it, adds the closing frame if wanted, and
// then lays out the index. Answers 0, the source's own error, 2 for unusable or no frames, 3 for a
// failed matte or too many tables, or -2 when the progress callback answers false. *out is filled
// only on success.
int32_t fm2_build_movie(const Fm2Source& source, void* source_context, int32_t mode, int32_t full_frames,
                        int32_t black_transparent, GdiId palette, int32_t palette_id, Fm2Progress progress,
                        void* progress_context, Fm2Built* out) {
  *out = Fm2Built{};
  Fm2BuildState st;
  int32_t frame_count = 0;
  // The flags go in as a request and come back as the source's decision: fm2_self_open, for one,
  // clears both bits when the stored movie has full frames.
  uint32_t flags = full_frames ? 0 : (FM2_OPEN_DIFFERENCES | FM2_OPEN_CLOSING);
  // A source whose open fails is not closed; after a successful open every path below closes it
  // once.
  if (int32_t err = source.open(source_context, &st.width, &st.height, &frame_count, &flags, &st.table)) return err;
  int32_t result = 0;
  if (st.width <= 0 || st.height <= 0 || st.width > 0x7FFF || st.height > 0x7FFF ||
      st.table.size() < static_cast<size_t>(FM2_TABLE_BYTES)) {
    source.close(source_context);
    return 2;
  }
  st.differences = (flags & FM2_OPEN_DIFFERENCES) != 0;
  // Full frames have no use for a closing difference, so its bit is dropped together with the
  // differences.
  if (!st.differences) flags = (flags & ~(FM2_OPEN_DIFFERENCES | FM2_OPEN_CLOSING)) | FM2_OPEN_FULL;
  st.mode = mode;
  st.palette = palette;
  st.transparent = fm2_transparent_colour(black_transparent);
  st.stride = fm2_stride(st.width);
  st.size = st.stride * st.height;
  st.previous.assign(static_cast<size_t>(st.size), 0);
  st.current.assign(static_cast<size_t>(st.size), 0);
  st.previous_matte.assign(static_cast<size_t>(st.size), 0xFF);
  st.current_matte.assign(static_cast<size_t>(st.size), 0xFF);
  // Cut to exactly 1024 bytes, because table numbers are found by dividing the size of st.tables.
  st.table.resize(FM2_TABLE_BYTES);
  st.tables = st.table;
  for (;;) {
    // Progress is asked before the source knows whether another frame exists. After the tenth of
    // 10 frames the next number would be 11, so it is held at 10.
    if (progress && !progress(progress_context, std::min(st.frames_added + 1, frame_count), frame_count)) {
      result = -2;
      break;
    }
    Fm2SourceFrame frame{};
    int32_t got = source.next(source_context, &frame);
    if (got == 0) break;
    if (got != 1) {
      result = got;
      break;
    }
    // Stopping at 65534 frames leaves room for the closing frame: 65535 records still fit the
    // 16-bit count.
    if (st.frames_added >= 0xFFFE) break;  // the record count is 16 bits
    if ((result = fm2_add_frame(st, frame)) != 0) break;
  }
  source.close(source_context);
  if (result == 0 && st.frames_added == 0) result = 2;
  bool closing = false;
  // The closing frame codes the way from the last frame back to frame 0, so a loop can run on into
  // record 1 without decoding frame 0 again. A single frame has nothing to loop to.
  if (result == 0 && (flags & FM2_OPEN_CLOSING) && st.frames_added > 1) {
    Fm2SourceFrame frame{};
    const size_t current_table = st.tables.size() / FM2_TABLE_BYTES - 1;
    std::vector<uint8_t> table0;
    // When the colours changed during the movie, the closing frame must bring back frame 0's
    // table; otherwise the table in force is already the right one.
    if (st.frame0_table != current_table) {
      table0.assign(st.tables.begin() + st.frame0_table * FM2_TABLE_BYTES,
                    st.tables.begin() + (st.frame0_table + 1) * FM2_TABLE_BYTES);
      frame.flags |= FM2_SRC_NEW_TABLE;
      frame.table = table0;
    }
    std::vector<uint8_t> image0 = st.frame0;
    frame.bits = image0;
    result = fm2_add_frame(st, frame);
    closing = result == 0;
  }
  if (result != 0) return result;

  // The index: head, records, (no second records), frame header, colour
  // tables, palette-index tables.
  const int32_t tables = static_cast<int32_t>(st.tables.size() / FM2_TABLE_BYTES);
  if (tables > 0xFFFF) return 3;
  Fm2IndexHead head{};
  head.record_count = static_cast<uint16_t>(st.records.size());
  head.table_count = static_cast<uint16_t>(tables);
  head.table_bytes = FM2_TABLE_BYTES;
  head.records_offset = FM2_INDEX_SIZE;
  // There are no second records, so their offset and the frame header's offset coincide. Each
  // offset builds on the one before; a new section must be added to this chain and to the size of
  // index.
  head.second_offset = head.records_offset + FM2_RECORD_SIZE * head.record_count;
  head.info_offset = head.second_offset;
  head.tables_offset = head.info_offset + static_cast<int32_t>(PDIB_HEADER_SIZE);
  head.full_frames = st.differences ? 0 : 1;
  head.palette_id = palette_id;
  // With 2 tables, 2048 bytes of quads come first and then 2 * 512 = 1024 bytes of palette
  // indexes.
  head.index_tables_offset = head.tables_offset + tables * FM2_TABLE_BYTES;
  std::vector<uint8_t> index(static_cast<size_t>(head.index_tables_offset) +
                             static_cast<size_t>(tables) * 2 * FM2_COLOURS);
  fm2_write_index_head(head, std::span<uint8_t, FM2_INDEX_SIZE>(index.data(), FM2_INDEX_SIZE));
  for (size_t i = 0; i < st.records.size(); ++i)
    fm2_write_record(st.records[i], std::span<uint8_t, FM2_RECORD_SIZE>(
                                        index.data() + FM2_INDEX_SIZE + i * FM2_RECORD_SIZE, FM2_RECORD_SIZE));
  pdib_write_header(fm2_frame_header(st.width, st.height, PDIB_RGB),
                    {index.data() + head.info_offset, PDIB_HEADER_SIZE});
  std::copy(st.tables.begin(), st.tables.end(), index.begin() + head.tables_offset);
  // The tables are built as for a palette change from "none".
  rmfmt_put32(&index[26], static_cast<uint32_t>(palette_id) ^ 1u);
  // Flipping the lowest bit made the stored id differ, for example 6 became 7; with equal ids
  // fm2_remap_index would return at once and leave the index tables zero. The call also writes the
  // true id back.
  fm2_remap_index(index, st.palette, palette_id);
  // The index goes in first, which makes it chunk 1 and agrees with the numbers fm2_store_data
  // gave out.
  out->chunks.push_back(std::move(index));
  for (auto& c : st.chunks) {
    c.resize(c.size() + 2, 0);  // stored with its used length + 2
    out->chunks.push_back(std::move(c));
  }
  out->header.kind = FM2_KIND;
  // The closing frame is a record but not a frame: 10 frames with a closing one give 11 records
  // and a count of 10.
  out->header.frame_count = static_cast<int32_t>(st.records.size()) - (closing ? 1 : 0);
  out->header.scale = 1;
  out->header.width = static_cast<uint16_t>(st.width);
  out->header.height = static_cast<uint16_t>(st.height);
  // Data chunks start at 2, so a non-zero value here doubles as the sign that a closing record
  // exists.
  out->header.closing_chunk = closing ? st.records[0].image_chunk : 0;
  return 0;
}

// ---------------------------------------------------------------- reading

ErrorCode fm2_open_movie(std::span<const uint8_t> header, std::vector<std::vector<uint8_t>> chunks, Fm2Movie* movie) {
  *movie = Fm2Movie{};
  // Checks the header and index once, so that later code can index the tables by number without
  // checking offsets again. Only chunks[0] must hold its bytes now; the data chunks may be empty
  // and are checked when a frame names them.
  if (!fm2_read_header(header, &movie->header) || movie->header.kind != FM2_KIND) return ERR_FILE_DAMAGED;
  const Fm2Header& h = movie->header;
  if (h.frame_count <= 0 || h.width == 0 || h.height == 0 || h.width > 0x7FFF || h.height > 0x7FFF)
    return ERR_FILE_DAMAGED;
  if (chunks.empty() || !fm2_read_index_head(chunks[0], &movie->head)) return ERR_FILE_DAMAGED;
  const Fm2IndexHead& x = movie->head;
  const int64_t size = static_cast<int64_t>(chunks[0].size());
  const int64_t closing = h.closing_chunk ? 1 : 0;
  // The records must cover the frames (and the closing frame), and every
  // table the record offsets name must lie inside the index.
  if (static_cast<int64_t>(x.record_count) < static_cast<int64_t>(h.frame_count) + closing) return ERR_FILE_DAMAGED;
  // Sums are made in 64 bits, so a large stored offset plus a length cannot wrap round and pass
  // the test.
  auto inside = [size](int64_t offset, int64_t length) {
    return offset >= 0 && length >= 0 && offset + length <= size;
  };
  if (x.table_count == 0 || x.table_bytes != FM2_TABLE_BYTES ||
      !inside(x.records_offset, static_cast<int64_t>(x.record_count) * FM2_RECORD_SIZE) ||
      !inside(x.tables_offset, static_cast<int64_t>(x.table_count) * FM2_TABLE_BYTES) ||
      !inside(x.index_tables_offset, static_cast<int64_t>(x.table_count) * 2 * FM2_COLOURS))
    return ERR_FILE_DAMAGED;
  // The index is copied before the chunks are moved; record and table lookups read this copy.
  movie->index = chunks[0];
  movie->chunks = std::move(chunks);
  return ERR_NONE;
}

// The limit is the record count, not the frame count, so the closing record can be fetched too:
// with 10 frames it is number 10.
bool fm2_get_frame_record(const Fm2Movie& movie, int32_t n, Fm2FrameRecord* record) {
  if (n < 0 || n >= movie.head.record_count) return false;
  return fm2_read_record(
      std::span<const uint8_t>(movie.index)
          .subspan(static_cast<size_t>(movie.head.records_offset) + static_cast<size_t>(n) * FM2_RECORD_SIZE),
      record);
}

// ---------------------------------------------------------------- rendering

namespace {

// The outcome of the start-up test: mattes as one-bit bitmaps.
bool g_fm2_monochrome = false;

}  // namespace

// Sets up the pixel rows only, which is enough for rendering and for blits straight from the rows;
// off-screen bitmaps come from fm2_prepare_render. last_rendered of -1 makes frame 0 count as the
// next frame.
void fm2_render_init(const Fm2Movie& movie, int32_t mode, int32_t black_transparent, Fm2Render* render) {
  *render = Fm2Render{};
  render->mode = mode;
  render->black_transparent = black_transparent;
  render->width = movie.header.width;
  render->height = movie.header.height;
  render->stride = fm2_stride(render->width);
  const size_t size = static_cast<size_t>(render->stride) * static_cast<size_t>(render->height);
  render->frame.assign(size, 0);
  if (mode == FM2_MODE_MATTED || mode == FM2_MODE_TRANSPARENT) render->matte.assign(size, 0xFF);
  render->last_rendered = -1;
  render->colour_use = PDIB_RGB_COLORS;
  render->colour_bytes = 4;
}

namespace {

// The number of the last record in the loop: for 10 frames it is 9, or 10 with a closing frame.
int32_t fm2_wrap_of(const Fm2Movie& movie) {
  return movie.header.frame_count - 1 + (movie.header.closing_chunk ? 1 : 0);
}

// Chunk n of an icon's list copied out: at most the bytes the block holds.
ErrorCode fm2_take_chunk_bytes(MemHandle list, int32_t n, std::vector<uint8_t>* out) {
  MemHandle block = 0;
  int32_t size = 0;
  // The taken block belongs to this function and is freed below. The size is limited to the
  // block's real size, and a negative one counts as 0.
  const ErrorCode error = ndchunk_take_chunk(list, n, &block, &size);
  if (error != ERR_NONE) return error;
  const auto* bytes = static_cast<const uint8_t*>(pmem_lock(block));
  out->assign(bytes, bytes + std::min(static_cast<size_t>(std::max(size, 0)), pmem_size(block)));
  pmem_unlock(block);
  mem32_free(block);
  return ERR_NONE;
}

// A record that cannot be read counts as no key, so the search for a starting point goes on to an
// earlier frame.
bool fm2_is_key(const Fm2Movie& movie, int32_t n) {
  Fm2FrameRecord r{};
  return fm2_get_frame_record(movie, n, &r) && (r.flags & FM2_FLAG_KEY);
}

// A data chunk, loaded through the icon's list on first use; null when it
// cannot be had (the frames that name it are then damaged).
const std::vector<uint8_t>* fm2_chunk(const Fm2Movie& movie, uint16_t chunk) {
  // Chunk n lies at chunks[n - 1]. Number 1 is refused because it is the index and holds no frame
  // data.
  if (chunk < 2 || chunk > movie.chunks.size()) return nullptr;
  const size_t i = chunk - 1u;
  if (movie.list && i < movie.loaded.size() && !movie.loaded[i]) {
    // loaded is set only after success, so a chunk that failed is tried again at its next use. A
    // movie without a list uses the bytes handed to fm2_open_movie.
    if (fm2_take_chunk_bytes(movie.list, chunk, &movie.chunks[i]) != ERR_NONE) return nullptr;
    movie.loaded[i] = 1;
  }
  return &movie.chunks[i];
}

// The bytes a record names in its chunk, empty when they are not all there.
std::span<const uint8_t> fm2_piece(const Fm2Movie& movie, uint16_t chunk, int32_t offset, int32_t length) {
  // The answer points into the movie's chunk, so it is valid while the movie is held. A chunk of
  // 100 bytes with offset 90 and length 20 gives the empty answer, which fm2_apply_image treats as
  // damage.
  if (offset < 0 || length <= 0) return {};
  const std::vector<uint8_t>* held = fm2_chunk(movie, chunk);
  if (!held) return {};
  const std::vector<uint8_t>& c = *held;
  if (static_cast<int64_t>(offset) + length > static_cast<int64_t>(c.size())) return {};
  return std::span<const uint8_t>(c).subspan(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// Applies one coded or raw image onto rows; false when it is damaged.
bool fm2_apply_image(std::span<const uint8_t> piece, bool coded, int32_t width, int32_t height, std::span<uint8_t> rows,
                     int32_t stride) {
  if (piece.empty()) return false;
  if (coded) {
    size_t end = 0;
    // The decoder writes onto the rows as they are, so pixels a difference skips keep the last
    // frame's value. This is why frames must be applied in walk order.
    return pdib_rle_decode(piece, false, width, height, rows, static_cast<size_t>(stride), nullptr, &end);
  }
  // A raw piece may be longer than the rows, never shorter; only the needed bytes are copied.
  if (piece.size() < rows.size()) return false;
  std::copy(piece.begin(), piece.begin() + static_cast<ptrdiff_t>(rows.size()), rows.begin());
  return true;
}

// Brings the rows from the previous record to record n. The table number is checked first and
// taken over last, so a frame that fails leaves the former colours in force.
bool fm2_apply_frame(const Fm2Movie& movie, Fm2Render* render, int32_t n) {
  Fm2FrameRecord r{};
  if (!fm2_get_frame_record(movie, n, &r) || r.table >= movie.head.table_count) return false;
  std::span<const uint8_t> image = fm2_piece(movie, r.image_chunk, r.image_offset, r.image_length);
  if (!fm2_apply_image(image, r.flags & FM2_FLAG_IMAGE_RLE, render->width, render->height, render->frame,
                       render->stride))
    return false;
  if (render->mode == FM2_MODE_MATTED && r.matte_chunk) {
    std::span<const uint8_t> matte = fm2_piece(movie, r.matte_chunk, r.matte_offset, r.matte_length);
    if (!fm2_apply_image(matte, r.flags & FM2_FLAG_MATTE_RLE, render->width, render->height, render->matte,
                         render->stride))
      return false;
  }
  render->table = r.table;
  return true;
}

}  // namespace

// Finds the records to apply to reach current. It steps back until a key frame, frame 0 or the
// frame right after the one shown: with 4 shown, 7 wanted and no key between, the walk is 5 to 7.
Fm2Walk fm2_frames_to_render(const Fm2Movie& movie, const Fm2Render& render, int32_t current) {
  int32_t i = current;
  while (i - 1 >= 0 && !fm2_is_key(movie, i) && i != render.last_rendered + 1) --i;
  Fm2Walk walk{i, current, 1, fm2_wrap_of(movie)};
  // Going backwards in a looped movie, the walk continues through the closing record. With 10
  // frames, 8 shown and 2 wanted without a key on the way, it is 9, 10, 1, 2. For frame 0 the
  // closing record is the end, as it holds the same image.
  if (i == 0 && movie.header.closing_chunk && render.last_rendered > 0) {
    walk.first = render.last_rendered + 1;
    if (current == 0) walk.last = walk.wrap;
  }
  return walk;
}

namespace {

template <typename Visit>
void fm2_walk_frames(const Fm2Walk& walk, Visit visit) {
  int32_t j = walk.first;
  // At most one pass over every record: the walk may wrap once.
  for (int32_t guard = 0; guard <= walk.wrap + 1; ++guard) {
    // Past the last record the loop resumes at 1, not 0, because the closing record has already
    // restored frame 0.
    if (j > walk.wrap) j = 1;
    if (j < 0) j = walk.wrap;
    visit(j);
    if (j == walk.last) break;
    j += walk.step;
  }
}

}  // namespace

namespace {

bool fm2_keeps_matte(int32_t mode) { return mode == FM2_MODE_MATTED || mode == FM2_MODE_TRANSPARENT; }

// Header and colours of a cache entry: an 8-bit uncoded picture of the
// frame's size with 256 colours of `bytes` each.
std::vector<uint8_t> fm2_cache_head(const Fm2Render& render, int32_t bytes) {
  // bytes is 2 for palette indexes and 4 for quads, so the colour part is 512 or 1024 bytes.
  std::vector<uint8_t> entry(PDIB_HEADER_SIZE + static_cast<size_t>(FM2_COLOURS * bytes), 0);
  pdib_write_header(fm2_frame_header(render.width, render.height, PDIB_RGB), entry);
  return entry;
}

// The stored palette-index table of colour table t, as 16-bit entries.
void fm2_copy_index_table(const Fm2Movie& movie, int32_t t, uint8_t* out) {
  const uint8_t* from = movie.index.data() + movie.head.index_tables_offset + static_cast<size_t>(t) * 2 * FM2_COLOURS;
  std::memcpy(out, from, 2 * FM2_COLOURS);
}

// Colour table t in the colour use: nearest palette indexes, or the quads.
void fm2_convert_colour_table(const Fm2Movie& movie, const Fm2Render& render, int32_t t, uint8_t* out) {
  const uint8_t* quads = movie.index.data() + movie.head.tables_offset + static_cast<size_t>(t) * FM2_TABLE_BYTES;
  // RGB use copies the quads unchanged; palette use writes 16-bit entries instead, so the caller's
  // buffer must have been sized by the same colour_use.
  if (render.colour_use != PDIB_PAL_COLORS) {
    std::memcpy(out, quads, FM2_TABLE_BYTES);
    return;
  }
  const GdiId palette = color_get_palette();
  for (int32_t c = 0; c < FM2_COLOURS; ++c) {
    // Without a palette a colour maps to its own number, and a negative answer from the lookup
    // becomes 0.
    const int32_t nearest = palette ? ppal_nearest_index(palette, fm2_quad_colour(quads + c * 4)) : c;
    rmfmt_put16(out + c * 2, static_cast<uint16_t>(std::max(nearest, 0)));
  }
}

// The frame colour cache entry of table t, built when empty.
std::vector<uint8_t>& fm2_frame_colours(const Fm2Movie& movie, Fm2Render* render, int32_t t) {
  std::vector<uint8_t>& entry = render->frame_cache[static_cast<size_t>(t)];
  // An empty entry means not built yet. The reference stays good until fm2_build_colour_caches
  // assigns the cache anew.
  if (!entry.empty()) return entry;
  entry = fm2_cache_head(*render, render->colour_bytes);
  uint8_t* colours = entry.data() + PDIB_HEADER_SIZE;
  // The stored index tables hold only for the palette they were made with. Under another palette
  // id the 256 nearest colours of the table are looked up again.
  if (render->colour_use == PDIB_PAL_COLORS && movie.head.palette_id == static_cast<int32_t>(color_get_palette_id()))
    fm2_copy_index_table(movie, t, colours);
  else
    fm2_convert_colour_table(movie, *render, t, colours);
  return entry;
}

// The matte colour cache entry of table t, built when empty: two levels,
// the transparent part white when black is transparent (kept by SRCAND),
// else black (kept by SRCPAINT), the opaque part the other. In Matted mode
// the matte rows hold 0 and 0xFF, so only the first and last entries
// count; otherwise the frame's own colours are sorted by the transparent
// colour.
std::vector<uint8_t>& fm2_build_matte_colours(const Fm2Movie& movie, Fm2Render* render, int32_t t) {
  std::vector<uint8_t>& entry = render->matte_cache[static_cast<size_t>(t)];
  if (!entry.empty()) return entry;
  entry = fm2_cache_head(*render, 4);
  uint8_t* q = entry.data() + PDIB_HEADER_SIZE;
  const uint8_t clear = render->black_transparent ? 0xFF : 0;
  const uint8_t solid = render->black_transparent ? 0 : 0xFF;
  // Sets the three colour bytes and leaves the reserved fourth byte 0.
  auto set = [q](int32_t c, uint8_t level) { std::fill(q + c * 4, q + c * 4 + 3, level); };
  if (render->mode == FM2_MODE_MATTED) {
    set(0, clear);
    set(FM2_COLOURS - 1, solid);
    return entry;
  }
  const ColorRef key = fm2_transparent_colour(render->black_transparent);
  const uint8_t* quads = movie.index.data() + movie.head.tables_offset + static_cast<size_t>(t) * FM2_TABLE_BYTES;
  // Transparent mode needs no matte rows: the frame's own rows are drawn through a table that
  // turns the transparent colour to one level and all others to the opposite.
  for (int32_t c = 0; c < FM2_COLOURS; ++c) set(c, fm2_quad_colour(quads + c * 4) == key ? clear : solid);
  return entry;
}

// Sets the rectangle (left, top, right, bottom; rows from the top) of a
// bitmap from the rows through a colour cache entry. Only the rectangle's
// rows are handed over, as a picture of their own (the entry's header is
// rewritten for it).
bool fm2_set_bits(GdiId memory, GdiId bitmap, const Fm2Render& render, const int16_t rect[4],
                  std::vector<uint8_t>& entry, std::span<const uint8_t> rows, uint32_t use) {
  // The source x is rect[0] and the source y is 0, because the handed rows keep their full width
  // but are cut to the rectangle's height.
  const int32_t w = rect[2] - rect[0];
  const int32_t h = rect[3] - rect[1];
  pdib_write_header(fm2_frame_header(render.width, h, PDIB_RGB), entry);
  // Rows are stored bottom-up. For a height of 100 and a rectangle from 20 to 30, the slice starts
  // at stored row 100 - 30 = 70 and holds 10 rows.
  const size_t first = static_cast<size_t>(render.height - rect[3]) * static_cast<size_t>(render.stride);
  const GdiId old = pdc_select_bitmap(memory, bitmap);
  const int32_t drawn = pdib_stretch_bits(memory, rect[0], rect[1], w, h, rect[0], 0, w, h, entry,
                                          rows.subspan(first, static_cast<size_t>(h) * render.stride), use,
                                          PBLT_SRCCOPY);
  // The bitmap must leave the memory DC before the caller deletes that DC or selects the bitmap
  // elsewhere; GDI allows a bitmap in one DC at a time.
  pdc_select_bitmap(memory, old);
  return drawn != PDIB_ERROR;
}

// Brings the off-screen bitmaps up to the rows over the changed rectangle.
bool fm2_update_bitmaps(const Fm2Movie& movie, Fm2Render* render, int16_t rect[4]) {
  rect[0] = std::max<int16_t>(rect[0], 0);
  rect[1] = std::max<int16_t>(rect[1], 0);
  rect[2] = std::min<int16_t>(rect[2], static_cast<int16_t>(render->width));
  rect[3] = std::min<int16_t>(rect[3], static_cast<int16_t>(render->height));
  // An empty rectangle means that no pixel changed, which counts as success.
  if (rect[0] >= rect[2] || rect[1] >= rect[3]) return true;
  if (render->table < 0 || render->table >= movie.head.table_count) return false;
  const GdiId memory = pdc_create_memory(0);
  if (!memory) return false;
  // Palette indexes refer to the palette of the target DC, so it has to be in place before the
  // bits are set.
  if (render->colour_use == PDIB_PAL_COLORS) color_realize_palette(memory);
  bool ok = true;
  if (render->matte_bitmap) {
    std::vector<uint8_t>& colours = fm2_build_matte_colours(movie, render, render->table);
    // Matted mode draws the separate matte rows; Transparent mode draws the frame rows through the
    // two-level colours.
    const std::vector<uint8_t>& rows = render->mode == FM2_MODE_MATTED ? render->matte : render->frame;
    ok = fm2_set_bits(memory, render->matte_bitmap, *render, rect, colours, rows, PDIB_RGB_COLORS);
    // Setting a large picture can hold up the message loop, so the sound output is refilled after
    // each bitmap.
    exsound_service_playback();
  }
  std::vector<uint8_t>& colours = fm2_frame_colours(movie, render, render->table);
  // The call stands before && ok, so the frame bitmap is updated even when the matte failed.
  ok = fm2_set_bits(memory, render->bitmap, *render, rect, colours, render->frame, render->colour_use) && ok;
  exsound_service_playback();
  pdc_delete(memory);
  return ok;
}

}  // namespace

// Brings the rows, and the bitmaps if there are any, to frame current. Answers 1, or 0 for a
// number out of range, a damaged record or a failed bitmap. A damaged frame is counted and passed
// over, and the position still moves on to current.
int32_t fm2_render_frames(const Fm2Movie& movie, Fm2Render* render, int32_t current) {
  if (current < 0 || current > fm2_wrap_of(movie)) return 0;
  // Palette indexes follow the piece palette: when it changed, the caches
  // are built again and the whole frame is set anew.
  bool refresh = false;
  if (render->bitmap && render->colour_use == PDIB_PAL_COLORS && render->palette_id != color_get_palette_id()) {
    fm2_build_colour_caches(movie, render);
    refresh = render->last_rendered >= 0;
  }
  if (render->last_rendered == current && !refresh) return 1;
  // The shown frame's bitmaps change only where the applied frames do (all
  // of it when nothing was rendered yet).
  int16_t changed[4] = {0, 0, static_cast<int16_t>(render->width), static_cast<int16_t>(render->height)};
  // The bounds depend on last_rendered, so they must be taken before the walk below changes the
  // position.
  if (render->bitmap && render->last_rendered >= 0 && !refresh) fm2_frame_bounds(movie, *render, current, changed);
  const int32_t shown_table = render->table;
  int32_t ok = 1;
  if (render->last_rendered != current) {
    fm2_walk_frames(fm2_frames_to_render(movie, *render, current), [&](int32_t j) {
      if (!fm2_apply_frame(movie, render, j)) {
        ++render->bad_frames;
        ok = 0;
      }
      if (render->bitmap) exsound_service_playback();
    });
  }
  render->last_rendered = current;
  if (render->bitmap) {
    // Another colour table can change the look of every pixel, so the changed rectangle grows to
    // the whole frame.
    if (render->table != shown_table) {
      changed[0] = changed[1] = 0;
      changed[2] = static_cast<int16_t>(render->width);
      changed[3] = static_cast<int16_t>(render->height);
    }
    if (!fm2_update_bitmaps(movie, render, changed)) ok = 0;
    // Loads the next frame's data now, so that the next call finds it in memory.
    fm2_prefetch_next(movie, *render);
  }
  return ok;
}

GdiId fm2_create_frame_bitmap(GdiId screen, int32_t width, int32_t height) {
  return pbmp_create_compatible(screen, width, height);
}

// Empties both caches and notes the palette they belong to; fm2_render_frames compares that id to
// see when they are out of date. An existing matte bitmap is kept if the mode still needs one.
void fm2_build_colour_caches(const Fm2Movie& movie, Fm2Render* render) {
  const size_t tables = movie.head.table_count;
  render->palette_id = color_get_palette_id();
  render->frame_cache.assign(tables, {});
  render->matte_cache.assign(tables, {});
  // Up to five tables are converted ahead. Later ones are built by fm2_frame_colours when a frame
  // first needs them.
  for (int32_t t = 0; t < std::min<int32_t>(5, movie.head.table_count); ++t) fm2_frame_colours(movie, render, t);
  if (!fm2_keeps_matte(render->mode)) {
    if (render->matte_bitmap) pgdi_delete_object(render->matte_bitmap);
    render->matte_bitmap = 0;
    render->matte_cache.clear();
    return;
  }
  if (!render->matte_bitmap) {
    PbmpInfo info{};
    pbmp_get_info(render->bitmap, &info);
    // A failed creation leaves 0 here, which fm2_prepare_render checks. The depth is one bit or
    // that of the frame bitmap, according to the start-up test.
    render->matte_bitmap = pbmp_create(render->width, render->height, g_fm2_monochrome ? 1 : info.bits);
  }
}

void fm2_prefetch_next(const Fm2Movie& movie, const Fm2Render& render) {
  if (!movie.list) return;
  int32_t next = render.last_rendered + 1;
  // Follows the same order as the walk: after the last record comes record 1. In a movie with a
  // single record that number does not exist and nothing is loaded.
  if (next > fm2_wrap_of(movie)) next = 1;
  Fm2FrameRecord r{};
  if (!fm2_get_frame_record(movie, next, &r)) return;
  // The answer is not used; a chunk that cannot be loaded is reported when its frame is rendered.
  fm2_chunk(movie, r.image_chunk);
  if (render.mode == FM2_MODE_MATTED && r.matte_chunk) fm2_chunk(movie, r.matte_chunk);
}

// Creates the off-screen bitmaps and colour caches for a render set up by fm2_render_init, whose
// mode and size it reads. On failure no bitmap is kept. screen may be 0; a screen DC is then taken
// and given back here.
bool fm2_prepare_render(const Fm2Movie& movie, GdiId screen, Fm2Render* render) {
  fm2_release_render(render);
  const GdiId device = screen ? screen : pdc_get_screen();
  const PdcCaps caps = pdc_get_caps(device);
  render->bitmap = fm2_create_frame_bitmap(device, render->width, render->height);
  // Only the DC taken here is deleted, and only after the caps were read and the bitmap was made
  // from it.
  if (!screen && device) pdc_delete(device);
  if (!render->bitmap) return false;
  // Palette indexes need the piece palette to index; without one the
  // colours go as RGB and the device picks the nearest.
  const bool indexes = caps.palette_device && color_get_palette() != 0;
  render->colour_use = indexes ? PDIB_PAL_COLORS : PDIB_RGB_COLORS;
  render->colour_bytes = indexes ? 2 : 4;
  fm2_build_colour_caches(movie, render);
  if (fm2_keeps_matte(render->mode) && !render->matte_bitmap) {
    fm2_release_render(render);
    return false;
  }
  fm2_prefetch_next(movie, *render);
  return true;
}

// Gives back what fm2_prepare_render made and zeroes the handles, so a second call does nothing.
// The pixel rows and the position are left to the caller.
void fm2_release_render(Fm2Render* render) {
  if (render->bitmap) pgdi_delete_object(render->bitmap);
  if (render->matte_bitmap) pgdi_delete_object(render->matte_bitmap);
  render->bitmap = render->matte_bitmap = 0;
  render->frame_cache.clear();
  render->matte_cache.clear();
}

// Answers the smallest rectangle around the records a render of current would apply; it renders
// nothing itself. It stays all zero when the frame is already shown or nothing changes.
// {0,0,10,10} and {5,5,20,8} join to {0,0,20,10}.
void fm2_frame_bounds(const Fm2Movie& movie, const Fm2Render& render, int32_t current, int16_t rect[4]) {
  rect[0] = rect[1] = rect[2] = rect[3] = 0;
  if (current < 0 || current > fm2_wrap_of(movie) || render.last_rendered == current) return;
  bool any = false;
  fm2_walk_frames(fm2_frames_to_render(movie, render, current), [&](int32_t j) {
    Fm2FrameRecord r{};
    if (!fm2_get_frame_record(movie, j, &r) || r.rect[0] >= r.rect[2] || r.rect[1] >= r.rect[3]) return;
    // The first real rectangle is copied, not joined with the zero one, which would pull the
    // result to the top left corner.
    if (!any) {
      std::copy(r.rect, r.rect + 4, rect);
      any = true;
      return;
    }
    rect[0] = std::min(rect[0], r.rect[0]);
    rect[1] = std::min(rect[1], r.rect[1]);
    rect[2] = std::max(rect[2], r.rect[2]);
    rect[3] = std::max(rect[3], r.rect[3]);
  });
}

// ---------------------------------------------------------------- blitting

namespace {

// The shown frame's header and colour table (the table checked by the
// caller).
std::vector<uint8_t> fm2_frame_info(const Fm2Movie& movie, const Fm2Render& render) {
  std::vector<uint8_t> info(PDIB_HEADER_SIZE + FM2_TABLE_BYTES);
  pdib_write_header(fm2_frame_header(render.width, render.height, PDIB_RGB), info);
  const uint8_t* table =
      movie.index.data() + movie.head.tables_offset + static_cast<size_t>(render.table) * FM2_TABLE_BYTES;
  std::copy(table, table + FM2_TABLE_BYTES, info.begin() + PDIB_HEADER_SIZE);
  return info;
}

}  // namespace

// Draws a coded 16 by 16 picture onto a one-bit bitmap and reads it back. The outcome goes to
// g_fm2_monochrome, not into the answer, which is 1 either way. fm2_build_colour_caches picks the
// matte depth from that flag, so the test has to come before a movie is prepared.
int32_t fm2_test_rle_support() {
  g_fm2_monochrome = false;
  std::vector<uint8_t> info(PDIB_HEADER_SIZE + FM2_TABLE_BYTES, 0);
  PDibHeader h = fm2_frame_header(16, 16, PDIB_RLE8);
  pdib_write_header(h, info);
  // Odd entries become white and even ones stay black, so neighbouring pixels must differ in the
  // result.
  for (int32_t i = 1; i < FM2_COLOURS; i += 2)
    std::fill_n(&info[PDIB_HEADER_SIZE + static_cast<size_t>(i) * 4], 3, 0xFF);
  std::vector<uint8_t> coded;
  for (int32_t r = 0; r < 16; ++r) {
    for (int32_t c = 0; c < 16; ++c) {
      // Each pixel is a run of length 1 with its own index, so all 256 colours are used once.
      coded.push_back(1);
      coded.push_back(static_cast<uint8_t>(16 * r + c));
    }
    // In RLE8 the pair 0 0 ends a row and 0 1 ends the picture, which row 15 gets.
    coded.push_back(0);
    coded.push_back(r == 15 ? 1 : 0);
  }
  const GdiId dc = pdc_create_memory(0);
  const GdiId bitmap = pbmp_create(16, 16, 1);
  bool passed = false;
  if (dc && bitmap) {
    const GdiId previous = pdc_select_bitmap(dc, bitmap);
    if (pdib_stretch_bits(dc, 0, 0, 16, 16, 0, 0, 16, 16, info, coded, PDIB_RGB_COLORS, PBLT_SRCCOPY) > 0) {
      // The rows as one-bit bytes, the first pixel in the top bit.
      passed = true;
      for (int32_t y = 0; y < 16 && passed; ++y)
        for (int32_t byte = 0; byte < 2 && passed; ++byte) {
          uint8_t v = 0;
          for (int32_t bit = 0; bit < 8; ++bit)
            v = static_cast<uint8_t>(v << 1 | (pbmp_get_raw(bitmap, byte * 8 + bit, y) ? 1 : 0));
          // Columns alternate black and white from black on, so eight pixels read 01010101, which
          // is 0x55.
          passed = v == 0x55;
        }
    }
    pdc_select_bitmap(dc, previous);
  }
  if (bitmap) pgdi_delete_object(bitmap);
  if (dc) pdc_delete(dc);
  // On NT one-bit mattes are not used even when the test passes.
  g_fm2_monochrome = passed && posver_query().platform != POSVER_NT;
  return 1;
}

bool fm2_mattes_monochrome() { return g_fm2_monochrome; }

void fm2_shutdown() {}

namespace {

// The blit from the off-screen bitmaps: the matte is a one-bit or
// screen-format picture of black and white, drawn with text black and
// background white so that a one-bit matte keeps its levels.
int32_t fm2_blit_bitmaps(GdiId dc, const Fm2Render& render, int32_t x, int32_t y) {
  const GdiId memory = pdc_create_memory(dc);
  if (!memory) return 0;
  if (render.colour_use == PDIB_PAL_COLORS) color_realize_palette(memory);
  const GdiId old = pdc_select_bitmap(memory, render.bitmap);
  // The lambda draws whatever bitmap is selected in memory at the time of the call, so the
  // selections around it decide between matte and frame.
  auto blit = [&](uint32_t rop) { return pblt_bitblt(dc, x, y, render.width, render.height, memory, 0, 0, rop); };
  bool ok = false;
  if (render.mode == FM2_MODE_OPAQUE) {
    ok = blit(PBLT_SRCCOPY);
  } else if (!fm2_keeps_matte(render.mode)) {
    ok = blit(FM2_ROP_INVERSE);
  } else if (render.matte_bitmap) {
    const bool black = render.black_transparent != 0;
    // The DC belongs to the caller, so its text colour, background colour and background mode are
    // saved here and put back after the two blits.
    const ColorRef text = pdc_set_text_color(dc, 0);
    const ColorRef back = pdc_set_bk_color(dc, 0xFFFFFF);
    const int32_t mode = pdc_set_bk_mode(dc, PDC_OPAQUE);
    pdc_select_bitmap(memory, render.matte_bitmap);
    // With black transparent, the matte is white there: background 0x40 AND 0xFF stays 0x40, while
    // opaque pixels become 0. With white transparent, OR with a black matte keeps 0x40 and opaque
    // pixels become 0xFF.
    ok = blit(black ? PBLT_SRCAND : PBLT_SRCPAINT);
    pdc_select_bitmap(memory, render.bitmap);
    // The frame comes second. An opaque 0x12 lands as 0 OR 0x12, or as 0xFF AND 0x12, and the
    // transparent colour leaves the background alone; in the reverse order the matte would wipe
    // the frame out.
    ok = blit(black ? PBLT_SRCPAINT : PBLT_SRCAND) && ok;
    pdc_set_text_color(dc, text);
    pdc_set_bk_color(dc, back);
    if (mode) pdc_set_bk_mode(dc, mode);
  }
  pdc_select_bitmap(memory, old);
  pdc_delete(memory);
  return ok ? 1 : 0;
}

}  // namespace

int32_t fm2_blit_frame(GdiId dc, const Fm2Movie& movie, const Fm2Render& render, int32_t x, int32_t y) {
  // The table number is about to be used as an offset into the index, so it is checked before
  // either way of drawing.
  if (render.table < 0 || render.table >= movie.head.table_count) return 0;
  // A prepared render draws from its bitmaps. The rest of the function serves a render without
  // them and works from the pixel rows, with the same raster operations.
  if (render.bitmap) return fm2_blit_bitmaps(dc, render, x, y);
  const std::vector<uint8_t> info = fm2_frame_info(movie, render);
  const uint8_t* table = info.data() + PDIB_HEADER_SIZE;
  auto draw = [&](std::span<const uint8_t> head, std::span<const uint8_t> bits, uint32_t rop) {
    return pdib_stretch_bits(dc, x, y, render.width, render.height, 0, 0, render.width, render.height, head, bits,
                             PDIB_RGB_COLORS, rop) != PDIB_ERROR;
  };
  if (render.mode == FM2_MODE_OPAQUE) return draw(info, render.frame, PBLT_SRCCOPY) ? 1 : 0;
  if (render.mode != FM2_MODE_TRANSPARENT && render.mode != FM2_MODE_MATTED)
    return draw(info, render.frame, FM2_ROP_INVERSE) ? 1 : 0;
  const bool black = render.black_transparent != 0;
  const ColorRef key = fm2_transparent_colour(render.black_transparent);
  // The matte as an 8-bit picture: entry 0 transparent, 255 opaque. With a
  // black transparent colour the transparent part is white (kept by AND),
  // else black (kept by OR).
  std::vector<uint8_t> matte_info(PDIB_HEADER_SIZE + FM2_TABLE_BYTES, 0);
  pdib_write_header(fm2_frame_header(render.width, render.height, PDIB_RGB), matte_info);
  uint8_t* q = matte_info.data() + PDIB_HEADER_SIZE;
  std::fill(q, q + 3, black ? uint8_t{0xFF} : uint8_t{0});
  std::fill(q + 255 * 4, q + 255 * 4 + 3, black ? uint8_t{0} : uint8_t{0xFF});
  std::vector<uint8_t> matte;
  if (render.mode == FM2_MODE_MATTED) {
    matte = render.matte;
  } else {
    uint8_t level[FM2_COLOURS];
    // Turns the 256 colours into matte levels once, so the loop over the pixels needs only a
    // lookup.
    for (int32_t c = 0; c < FM2_COLOURS; ++c) level[c] = fm2_quad_colour(table + c * 4) == key ? 0 : 0xFF;
    matte.resize(render.frame.size());
    for (size_t i = 0; i < matte.size(); ++i) matte[i] = level[render.frame[i]];
  }
  if (g_fm2_monochrome) {
    // One bit a pixel: entry 0 transparent, entry 1 opaque.
    const int32_t stride = static_cast<int32_t>(pdib_row_stride(render.width, 1));
    std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(render.height), 0);
    // The leftmost pixel is the top bit: column 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
    // Source and target rows have different strides, so the two row offsets are worked out
    // separately.
    for (int32_t row = 0; row < render.height; ++row)
      for (int32_t col = 0; col < render.width; ++col)
        if (matte[static_cast<size_t>(row * render.stride + col)])
          bits[static_cast<size_t>(row * stride + col / 8)] |= static_cast<uint8_t>(0x80 >> (col % 8));
    PDibHeader mh = fm2_frame_header(render.width, render.height, PDIB_RGB);
    mh.bit_count = 1;
    mh.clr_used = 2;
    mh.size_image = static_cast<uint32_t>(bits.size());
    pdib_write_header(mh, matte_info);
    // A set bit means opaque and selects entry 1, so the opaque level is moved there from entry
    // 255; entry 0 is already the transparent level. It must happen before the resize cuts entry
    // 255 off.
    std::copy(q + 255 * 4, q + 256 * 4, q + 4);
    matte_info.resize(PDIB_HEADER_SIZE + 8);
    matte = std::move(bits);
  }
  // Matte first, then frame, as in fm2_blit_bitmaps. If the matte fails the frame is not drawn,
  // since without it the operation would mix the frame with the background.
  if (!draw(matte_info, matte, black ? PBLT_SRCAND : PBLT_SRCPAINT)) return 0;
  return draw(info, render.frame, black ? PBLT_SRCPAINT : PBLT_SRCAND) ? 1 : 0;
}

// ---------------------------------------------------------------- icons

namespace {

// "The %m is full." with "disk" or "computer memory".
constexpr int32_t FM2_FULL_DISK = 1;
constexpr int32_t FM2_FULL_MEMORY = 2;

}  // namespace

// Reads the header property and chunk 1 only; data chunks are loaded by fm2_chunk when a frame
// needs them. On success the movie holds the chunk list until fm2_release_movie; on failure the
// list is released here.
ErrorCode fm2_load_movie(NodeId icon, Fm2Movie* movie) {
  *movie = Fm2Movie{};
  uint16_t length = 0;
  const uint8_t* found = ndgroup_find_prop(icon, NODE_PROP_MOVIE, &length);
  if (!found) return ERR_FILE_DAMAGED;
  std::vector<uint8_t> header(found, found + length);
  MemHandle list = ndchunk_get_list(icon);
  if (!list) return ERR_FILE_DAMAGED;
  const int32_t count = ndchunk_count(list);
  // One empty slot for each stored chunk, so that chunk numbers can be checked against the list's
  // size before the chunks are loaded.
  std::vector<std::vector<uint8_t>> chunks(static_cast<size_t>(std::max(count, 0)));
  ErrorCode error = count < 1 ? ERR_FILE_DAMAGED : fm2_take_chunk_bytes(list, 1, &chunks[0]);
  if (!error) error = fm2_open_movie(header, std::move(chunks), movie);
  if (error) {
    ndchunk_release_list(list, 0);
    return error;
  }
  // Set after fm2_open_movie, which begins by resetting the movie and would lose the list.
  movie->list = list;
  movie->loaded.assign(static_cast<size_t>(count), 0);
  movie->loaded[0] = 1;
  return ERR_NONE;
}

namespace {

void fm2_release_movie(Fm2Movie* movie) {
  if (movie->list) ndchunk_release_list(movie->list, 0);
  *movie = Fm2Movie{};
}

}  // namespace

// Drops what the player held, loads the movie, sets up the rows and then the bitmaps. The order
// matters, since each step reads the result of the one before.
ErrorCode fm2_prepare_movie(NodeId icon, int32_t mode, int32_t black_transparent, Fm2Player* player) {
  fm2_release(player);
  if (ErrorCode error = fm2_load_movie(icon, &player->movie)) return error;
  fm2_render_init(player->movie, mode, black_transparent, &player->render);
  if (!fm2_prepare_render(player->movie, 0, &player->render)) {
    // fm2_prepare_render has already cleaned up its bitmaps, so only the movie is left to release.
    fm2_release_movie(&player->movie);
    return ERR_OUT_OF_MEMORY;
  }
  return ERR_NONE;
}

// Blits even when rendering failed, so the frames that could be decoded still show; the answer is
// 1 only if both steps worked.
int32_t fm2_draw(GdiId dc, Fm2Player* player, int32_t current, int32_t x, int32_t y) {
  const int32_t rendered = fm2_render_frames(player->movie, &player->render, current);
  const int32_t blitted = fm2_blit_frame(dc, player->movie, player->render, x, y);
  return rendered && blitted ? 1 : 0;
}

void fm2_release(Fm2Player* player) {
  // The bitmaps go first, because resetting the render struct would lose their handles.
  fm2_release_render(&player->render);
  fm2_release_movie(&player->movie);
  player->render = Fm2Render{};
}

Fm2Player::~Fm2Player() { fm2_release(this); }

// Loads the movie of the library-resolved icon with its own mode attributes and renders frame 0.
// Answers null when the icon, the memory or the movie fails; otherwise the caller owns the player
// and gives it back through fm2_free_preview.
Fm2Player* fm2_prepare_preview(NodeId icon) {
  const NodeId resolved = clib_resolve_icon(icon);
  if (!resolved) return nullptr;
  auto* player = new (std::nothrow) Fm2Player{};
  if (!player) return nullptr;
  const int32_t mode = node_get_attr(resolved, NODE_ATTR_MOVIE_MODE);
  const int32_t black = node_get_attr(resolved, NODE_ATTR_MOVIE_BLACK_TRANSPARENT) ? 1 : 0;
  if (fm2_prepare_movie(resolved, mode, black, player) != ERR_NONE) {
    delete player;
    return nullptr;
  }
  // A damaged first frame is skipped (and counted); the preview still shows.
  fm2_render_frames(player->movie, &player->render, 0);
  return player;
}

void fm2_free_preview(Fm2Player* player) {
  if (!player) return;
  fm2_release(player);
  delete player;
}

// Composes the frame at its own size on a white ground and then scales the finished picture, so
// matte and frame are not scaled separately.
int32_t fm2_draw_stretched(GdiId dc, const Fm2Player& player, const int32_t rect[4]) {
  const Fm2Render& r = player.render;
  if (r.width <= 0 || r.height <= 0) return 0;
  const GdiId memory = pdc_create_memory(dc);
  const GdiId bitmap = memory ? pbmp_create_compatible(dc, r.width, r.height) : 0;
  int32_t drawn = 0;
  if (bitmap) {
    const GdiId old = pdc_select_bitmap(memory, bitmap);
    pblt_patblt(memory, 0, 0, r.width, r.height, PBLT_WHITENESS);
    // A frame that cannot be drawn leaves the white ground, which is still stretched to the
    // target.
    fm2_blit_frame(memory, player.movie, r, 0, 0);
    drawn = pblt_stretchblt(dc, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], memory, 0, 0, r.width,
                            r.height, PBLT_SRCCOPY)
                ? 1
                : 0;
    pdc_select_bitmap(memory, old);
    pgdi_delete_object(bitmap);
  }
  if (memory) pdc_delete(memory);
  return drawn;
}

ErrorCode fm2_store_movie(NodeId icon, const Fm2Built& built, int32_t replace) {
  // Attached by hand rather than through ndchunk_attach_list, which frees
  // the list on failure and deletes the old chunks first. Here the new list
  // and then the header are stored; the old chunks go only when both are,
  // and a failure puts the old list back and deletes the new chunks.
  ErrorCode error = ERR_NONE;
  uint16_t old_length = 0;
  MemHandle old = 0;
  // The property tells a movie without old chunks, which is fine, from an old list that cannot be
  // loaded, which stops the store before anything is written.
  if (ndgroup_find_prop(icon, NODE_PROP_CHUNKS, &old_length)) {
    old = ndchunk_get_list(icon);
    if (!old) error = ERR_OUT_OF_MEMORY;
  }
  MemHandle list = error ? 0 : ndchunk_new_list(ndworld_node_world(icon));
  if (!list && !error) error = ERR_OUT_OF_MEMORY;
  for (size_t i = 0; i < built.chunks.size() && !error; ++i) {
    const std::vector<uint8_t>& c = built.chunks[i];
    // Chunk numbers start at 1, so chunks[0], the index, becomes chunk 1 and the numbers inside
    // the records hold.
    MemHandle block = mem32_new_copy(c.data(), static_cast<int32_t>(c.size()));
    error = block ? ndchunk_write_chunk(list, static_cast<int32_t>(i + 1), block, static_cast<int32_t>(c.size()))
                  : ERR_OUT_OF_MEMORY;
  }
  bool attached = false;
  if (!error) {
    chunk_set_owner(list, static_cast<int32_t>(icon));
    error = ndgroup_set_prop_hand(icon, NODE_PROP_CHUNKS, list, static_cast<uint32_t>(chunk_list_size(list)));
    // Notes that the icon's property now names the new list, so that the failure path knows
    // whether it has to be put back.
    attached = !error;
  }
  if (!error) {
    std::vector<uint8_t> header(FM2_HEADER_SIZE);
    fm2_write_header(built.header, std::span<uint8_t, FM2_HEADER_SIZE>(header.data(), FM2_HEADER_SIZE));
    error = ndgroup_set_prop(icon, NODE_PROP_MOVIE, header.data(), FM2_HEADER_SIZE);
  }
  if (error) {
    if (attached) {
      // With an old list its property is restored; without one the property is removed, so the
      // icon does not go on naming chunks that are about to be deleted.
      if (old)
        ndgroup_set_prop_hand(icon, NODE_PROP_CHUNKS, old, static_cast<uint32_t>(chunk_list_size(old)));
      else
        ndgroup_delete_prop(icon, NODE_PROP_CHUNKS);
    }
    if (list) {
      chunk_delete_all(list);
      chunk_free_list(list);
    }
    // Only the list object is freed here; the old chunks stay stored, since the icon uses them
    // again.
    if (old) chunk_free_list(old);
    message_alert(ALERT_FULL, error == ERR_OUT_OF_MEMORY ? FM2_FULL_MEMORY : FM2_FULL_DISK);
    return error;
  }
  chunk_free_list(list);
  if (old) {
    // With replace 0 the old chunks stay in the file although the icon no longer names them.
    if (replace) chunk_delete_all(old);
    chunk_free_list(old);
  }
  return ERR_NONE;
}

// Rebuilds the palette-index tables of an index for another palette and answers true when it
// changed the bytes. Equal palette ids, a short index or tables outside it give false with the
// index untouched.
bool fm2_remap_index(std::vector<uint8_t>& index, GdiId palette, int32_t palette_id) {
  Fm2IndexHead head{};
  if (!fm2_read_index_head(index, &head) || head.palette_id == palette_id) return false;
  const int64_t tables = head.table_count;
  const int64_t size = static_cast<int64_t>(index.size());
  if (head.tables_offset < 0 || head.index_tables_offset < 0 || head.tables_offset + tables * FM2_TABLE_BYTES > size ||
      head.index_tables_offset + tables * 2 * FM2_COLOURS > size)
    return false;
  for (int64_t t = 0; t < tables; ++t)
    for (int32_t c = 0; c < FM2_COLOURS; ++c) {
      const uint8_t* quad = &index[static_cast<size_t>(head.tables_offset + t * FM2_TABLE_BYTES + c * 4)];
      const int32_t nearest = palette ? ppal_nearest_index(palette, fm2_quad_colour(quad)) : c;
      // Colour 3 of table 1 has its quad 1024 + 12 bytes into the quads and its entry (256 + 3) *
      // 2 = 518 bytes into the index tables.
      rmfmt_put16(&index[static_cast<size_t>(head.index_tables_offset + (t * FM2_COLOURS + c) * 2)],
                  static_cast<uint16_t>(std::max(nearest, 0)));
    }
  // Written after the tables, so the id describes what they now hold and a second call with the
  // same palette does nothing.
  rmfmt_put32(&index[26], static_cast<uint32_t>(palette_id));
  return true;
}

// Answers 1 when the movie is up to date afterwards and also when the icon has no internal movie;
// 0 means that loading, writing or releasing failed. Only chunk 1 is read and rewritten, the frame
// data does not depend on the palette.
int32_t fm2_remap_movie_palette(NodeId icon) {
  uint16_t length = 0;
  const uint8_t* found = ndgroup_find_prop(icon, NODE_PROP_MOVIE, &length);
  Fm2Header header{};
  if (!found || !fm2_read_header({found, length}, &header) || header.kind != FM2_KIND) return 1;
  MemHandle list = ndchunk_get_list(icon);
  if (!list) return 0;
  std::vector<uint8_t> index;
  if (fm2_take_chunk_bytes(list, 1, &index) != ERR_NONE) {
    ndchunk_release_list(list, 0);
    return 0;
  }
  ErrorCode error = ERR_NONE;
  const bool changed = fm2_remap_index(index, color_get_palette(), static_cast<int32_t>(color_get_palette_id()));
  if (changed) {
    MemHandle copy = mem32_new_copy(index.data(), static_cast<int32_t>(index.size()));
    error = copy ? ndchunk_write_chunk(list, 1, copy, static_cast<int32_t>(index.size())) : ERR_OUT_OF_MEMORY;
  }
  // The list is released on both outcomes; 1 is passed only when chunk 1 was really rewritten.
  const ErrorCode released = ndchunk_release_list(list, changed && !error ? 1 : 0);
  return error || released ? 0 : 1;
}

// ---------------------------------------------------------------- rebuilding

namespace {

// The stored movie as a frame source: each frame rendered whole, with its
// colour table when it changes.
struct Fm2SelfSource {
  // Holds the old movie during the rebuild. Frames handed to the builder point into its rows, so
  // they last only until the next one is rendered.
  Fm2Player player;
  int32_t next = 0;
  // The table the builder was last told about; a frame announces a table only when its number
  // differs.
  int32_t table = -1;
  // Backs the table span of the frame last handed out, so it must live until the builder has taken
  // the frame.
  std::vector<uint8_t> table_bytes;
};

int32_t fm2_self_open(void* context, int32_t* width, int32_t* height, int32_t* frame_count, uint32_t* flags,
                      std::vector<uint8_t>* first_table) {
  auto* self = static_cast<Fm2SelfSource*>(context);
  const Fm2Movie& m = self->player.movie;
  *width = m.header.width;
  *height = m.header.height;
  *frame_count = m.header.frame_count;
  // A movie stored as full frames is rebuilt as full frames; otherwise the builder's own choice
  // stands.
  if (m.head.full_frames) *flags &= ~(FM2_OPEN_DIFFERENCES | FM2_OPEN_CLOSING);
  const uint8_t* t = m.index.data() + m.head.tables_offset;
  first_table->assign(t, t + FM2_TABLE_BYTES);
  // Table 0 has just been handed over, so frame 0 does not announce it again.
  self->table = 0;
  return 0;
}

int32_t fm2_self_next_frame(void* context, Fm2SourceFrame* frame) {
  auto* self = static_cast<Fm2SelfSource*>(context);
  Fm2Player& p = self->player;
  // Stops at the frame count and so leaves out the old closing record; the builder makes a new
  // one.
  if (self->next >= p.movie.header.frame_count) return 0;
  // A damaged frame ends the rebuild here, whereas drawing would pass over it; a new movie is not
  // made from doubtful rows.
  if (!fm2_render_frames(p.movie, &p.render, self->next++)) return ERR_FILE_DAMAGED;
  *frame = Fm2SourceFrame{};
  frame->bits = p.render.frame;
  if (p.render.table != self->table) {
    self->table = p.render.table;
    const uint8_t* t =
        p.movie.index.data() + p.movie.head.tables_offset + static_cast<size_t>(self->table) * FM2_TABLE_BYTES;
    self->table_bytes.assign(t, t + FM2_TABLE_BYTES);
    frame->flags |= FM2_SRC_NEW_TABLE;
    frame->table = self->table_bytes;
  }
  return 1;
}

void fm2_self_close(void* /*context*/) {}

}  // namespace

namespace {

// The progress dialog of a rebuild: opened at the first frame with the
// frame count as its range.
struct Fm2Therm {
  const char* title;
  bool open = false;
};

// Called by the builder before each frame. False, after a cancel, makes the build answer -2.
bool fm2_therm_progress(void* context, int32_t frame, int32_t count) {
  auto* therm = static_cast<Fm2Therm*>(context);
  if (!therm->open) {
    // If the dialog did not open, the flag stays false and the next frame tries again.
    therm->open = progress_open(therm->title, 0, count) != 0;
  } else {
    progress_advance(1);
  }
  char status[64];
  aprintf_format(status, sizeof status, "Processing frame %d", frame);
  progress_set_status(status);
  return progress_poll_cancel() == 0;
}

}  // namespace

namespace {

// Decodes the stored movie frame by frame and builds it anew in the given mode. The old movie is
// untouched until the store at the end, so a cancel or an error in the build leaves the icon as it
// was.
ErrorCode fm2_rebuild(NodeId icon, int32_t mode, int32_t black_transparent, const char* progress_title,
                      int32_t replace) {
  Fm2SelfSource self;
  if (ErrorCode error = fm2_load_movie(icon, &self.player.movie)) return error;
  // Opaque rendering is enough: the builder takes the rows and makes new mattes from their colours
  // if the mode asks for them. No bitmaps are prepared.
  fm2_render_init(self.player.movie, FM2_MODE_OPAQUE, black_transparent, &self.player.render);
  Fm2Therm therm{progress_title};
  Fm2Built built;
  waitcurs_start();
  const int32_t result = fm2_build_movie(
      Fm2Source{fm2_self_open, fm2_self_next_frame, fm2_self_close}, &self, mode, self.player.movie.head.full_frames,
      black_transparent, color_get_palette(), static_cast<int32_t>(color_get_palette_id()),
      progress_title ? fm2_therm_progress : nullptr, &therm, &built);
  waitcurs_stop();
  if (therm.open) progress_close();
  // The old list is released before the store, which opens the icon's list again and may delete
  // its chunks.
  fm2_release(&self.player);
  if (result != 0) return result;
  return fm2_store_movie(icon, built, replace);
}

}  // namespace

ErrorCode fm2_rebuild_movie(NodeId icon, int32_t mode, int32_t black_transparent, const char* progress_title,
                            int32_t replace) {
  if (ErrorCode error = fm2_rebuild(icon, mode, black_transparent, progress_title, replace)) return error;
  // The attributes follow only a successful store, so they do not describe a movie that was not
  // written.
  node_set_attr(icon, NODE_ATTR_MOVIE_MODE, static_cast<int16_t>(mode));
  node_set_attr(icon, NODE_ATTR_MOVIE_BLACK_TRANSPARENT, static_cast<int16_t>(black_transparent ? 1 : 0));
  return ERR_NONE;
}

// A rebuild in Opaque mode codes no mattes, so the new movie has none. The old chunks are deleted,
// as replace is 1.
ErrorCode fm2_remove_mattes(NodeId icon) {
  const int32_t black = node_get_attr(icon, NODE_ATTR_MOVIE_BLACK_TRANSPARENT) ? 1 : 0;
  return fm2_rebuild(icon, FM2_MODE_OPAQUE, black, "Removing mattes", 1);
}

// ---------------------------------------------------------------- printing

ErrorCode fm2_print_prepare(NodeId icon, Fm2Player* player) {
  fm2_release(player);
  if (ErrorCode error = fm2_load_movie(icon, &player->movie)) return error;
  // No bitmaps are made, so printing works from the rows and the movie's own RGB colours, whatever
  // palette the screen uses.
  fm2_render_init(player->movie, FM2_MODE_OPAQUE, 0, &player->render);
  return ERR_NONE;
}

// Renders and stretches the frame into rect, given as left, top, right, bottom. A damaged frame is
// still printed as far as it was decoded, but the answer is then 0.
int32_t fm2_print_frame(Fm2Player* player, GdiId dc, int32_t current, const int32_t rect[4]) {
  const Fm2Movie& m = player->movie;
  Fm2Render& r = player->render;
  const int32_t rendered = fm2_render_frames(m, &r, current);
  // Checked after rendering, because that step sets the table fm2_frame_info reads.
  if (r.table < 0 || r.table >= m.head.table_count) return 0;
  const std::vector<uint8_t> info = fm2_frame_info(m, r);
  const int32_t drawn = pdib_stretch_bits(dc, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 0, 0, r.width,
                                          r.height, info, r.frame, PDIB_RGB_COLORS, PBLT_SRCCOPY);
  return rendered && drawn != PDIB_ERROR ? 1 : 0;
}

void fm2_print_release(Fm2Player* player) { fm2_release(player); }
