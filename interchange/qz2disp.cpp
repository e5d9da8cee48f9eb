/*
 * Carries one old display list or sound from an old record slot into the world of its new node. A
 * display is detached from the slot and copied element by element, with callbacks replacing the
 * elements that need rewriting; the resulting list either goes to the record cache or is freed
 * together with the records it took. The callbacks receive only the stream, so world and palette
 * reach them through one file-level variable, which means two list conversions cannot be nested. A
 * sound becomes a chunk list, header first and data after, which is attached to the node only once
 * it is complete.
 */
#include "interchange/qz2disp.h"

#include <climits>
#include <cstring>
#include <vector>

#include "core/fgroup.h"
#include "core/ndchunk.h"
#include "core/record.h"
#include "core/rmfmt.h"
#include "graphics/color.h"
#include "graphics/pigapi.h"
#include "graphics/pigcopy.h"
#include "graphics/pigutl.h"
#include "interchange/impsnd.h"
#include "media/imsdef.h"
#include "model/node.h"
#include "text/edpack.h"
#include "text/ed.h"

namespace {

constexpr uint32_t kQz2dispDisplayBase = 0x4000;
// With both sides at most 4096, row times height stays within 16 MiB, so the sizes computed below
// fit the bitmap header's 32-bit fields.
constexpr int32_t kQz2dispMaxSide = 4096;
constexpr uint16_t kQz2dispSoundField = 23;
constexpr uint16_t kQz2dispSoundRecords = 24;

// The world the copy writes into (text styles are unpacked into it) and the
// piece palette colour bitmaps are matched to.
struct Qz2dispCopy {
  int32_t world = 0;
  GdiId palette = 0;
  uint32_t palette_id = 0;
};
Qz2dispCopy g_qz2disp;

int32_t qz2disp_on_old_bitmap(PigStream* s) {
  const uint8_t* e = s->element;
  const int64_t length = s->element_length;
  if (length < 20) return PIG_NOT_A_LIST;
  const int32_t width = rmfmt_get16(e + 14), height = rmfmt_get16(e + 16), colors = rmfmt_get16(e + 18);
  if (width < 1 || height < 1 || width > kQz2dispMaxSide || height > kQz2dispMaxSide || colors < 1 ||
      colors > PIG_MAX_COLORS) {
    return PIG_NOT_A_LIST;
  }
  // Rows pad to a multiple of four: width 5 takes 8 bytes, width 8 stays at 8.
  const int64_t row = (width + 3) & ~3;
  const int64_t table = 4 * static_cast<int64_t>(colors);
  // A 5 x 2 bitmap with 256 colours needs 20 + 1024 + 16 = 1060 bytes; a longer element is
  // accepted and its tail ignored.
  if (20 + table + row * height > length) return PIG_NOT_A_LIST;
  MemHandle dib = pmem_alloc(static_cast<size_t>(PDIB_HEADER_SIZE + table + row * height), PMEM_MOVABLE);
  if (!dib) return PIG_NO_MEMORY;
  PDibHeader h{};
  h.size = PDIB_HEADER_SIZE;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bit_count = 8;
  h.size_image = static_cast<uint32_t>(row * height);
  h.clr_used = h.clr_important = static_cast<uint32_t>(colors);
  auto* bytes = static_cast<uint8_t*>(pmem_address(dib));
  pdib_write_header(h, std::span<uint8_t>(bytes, PDIB_HEADER_SIZE));
  // Colour table and rows lie side by side in the element, in the order a packed bitmap has them,
  // so one copy moves both.
  std::memcpy(bytes + PDIB_HEADER_SIZE, e + 20, static_cast<size_t>(table + row * height));
  PigStream* t = &pigcopy_of(s)->target;
  const bool matched = rmfmt_get16(e) == QZ2DISP_OLD_COLOR_BITMAP;
  if (matched) {
    t->target_palette = g_qz2disp.palette;
    t->target_palette_id = static_cast<int32_t>(g_qz2disp.palette_id);
  }
  Rect dest;
  pigfmt_get_rect(e + 6, &dest);
  const int32_t r = pigapi_write_bitmap(t, dib, 0, Rect{0, 0, width, height}, dest);
  // The target stream outlives this element, so the palette is cleared again; otherwise a
  // following plain bitmap would be matched to it too.
  t->target_palette = 0;
  t->target_palette_id = 0;
  pmem_free(dib);
  return r;
}

int32_t qz2disp_on_text(PigStream* s) {
  if (s->element_length < 14) return PIG_NOT_A_LIST;
  MemHandle editor = 0;
  if (!edpack_unpack(s->element + 14, s->element_length - 14, &editor, g_qz2disp.world)) return PIG_NOT_A_LIST;
  int32_t size = 0;
  MemHandle packed = edpack_pack(editor, 0, INT32_MAX, 0, &size);
  // The editor is only a step between the two packed forms and goes before the result is tested,
  // so both outcomes release it.
  ed_destroy(editor);
  if (!packed) return PIG_NO_MEMORY;
  Rect rect;
  pigfmt_get_rect(s->element + 6, &rect);
  const int32_t r = pigapi_write_text(&pigcopy_of(s)->target, rect, packed, size);
  pmem_free(packed);
  return r;
}

// Old lists mark states with 2-byte elements the current format has no use
// for.
int32_t qz2disp_on_skip(PigStream*) { return PIG_OK; }

// Writes the list as the node's graphics record. On failure the list still belongs to the caller,
// and a record number that was assigned only here is taken off the node again, while one it had
// before stays. A number of 0 means none could be assigned and counts as out of memory.
ErrorCode qz2disp_store(NodeId node, MemHandle list, int32_t world) {
  const bool had_record = node_get_graphics_record(node) != 0;
  const uint16_t number = node_ensure_graphics_record(node);
  const RecordKey key = ndworld_key(world, number);
  const ErrorCode error = number ? record_write(key, list, static_cast<int32_t>(pmem_size(list))) : ERR_OUT_OF_MEMORY;
  if (error) {
    if (!had_record) node_set_attr(node, NODE_ATTR_GRAPHICS_RECORD, 0);
    return error;
  }
  record_release(key, 0);
  return 0;
}

// Writes the block as the next chunk of the list; the list's chunk takes it.
ErrorCode qz2disp_append_chunk(MemHandle list, MemHandle block, int32_t size) {
  const int32_t n = ndchunk_count(list) + 1;
  // The block is given up in every case: the list has it or it is freed here, so callers must not
  // touch it after the call.
  if (ErrorCode error = ndchunk_write_chunk(list, n, block, size)) {
    // Out of memory may come after the store took the block.
    if (error != ERR_OUT_OF_MEMORY) pmem_free(block);
    return error;
  }
  ndchunk_release_chunk(list, n);
  return 0;
}

}  // namespace

ErrorCode qz2disp_convert_list(int32_t old_slot, int32_t old, int32_t world, MemHandle* out) {
  *out = 0;
  const RecordKey key = rmfmt_key(old_slot, kQz2dispDisplayBase + static_cast<uint32_t>(old));
  const int32_t size = record_get_size(key);
  if (size <= 0) return 0;
  MemHandle source = record_detach(key);
  // Detaching makes the block this function's own, to be freed on each way out. A failure without
  // a recorded error is reported as out of memory, since 0 would look like an icon without a
  // display.
  if (!source) return record_last_error() ? record_last_error() : ERR_OUT_OF_MEMORY;
  if (pmem_size(source) < static_cast<size_t>(size) ||
      !pigfmt_has_header_tags({static_cast<const uint8_t*>(pmem_address(source)), static_cast<size_t>(size)})) {
    pmem_free(source);
    return ERR_FILE_DAMAGED;
  }
  g_qz2disp.world = world;
  g_qz2disp.palette_id = color_get_piece_palette(&g_qz2disp.palette);
  PigCopy copy;
  int32_t r = pigcopy_begin(&copy, source, old_slot, world);
  MemHandle list = 0;
  if (r == PIG_OK) {
    // The entries are replaced between begin and run, because the run looks up each element's
    // converter in this table.
    PigCallback* t = copy.table.entries;
    t[QZ2DISP_OLD_BITMAP] = t[QZ2DISP_OLD_COLOR_BITMAP] = qz2disp_on_old_bitmap;
    t[16] = t[48] = qz2disp_on_skip;
    t[pigop::kText] = qz2disp_on_text;
    r = pigcopy_run(&copy);
    // The copy is ended even when the run failed, so that a partial list comes back and can be
    // freed below with its records.
    list = pigcopy_end(&copy, nullptr);
  }
  if (g_qz2disp.palette) pgdi_delete_object(g_qz2disp.palette);
  g_qz2disp = Qz2dispCopy{};
  pmem_free(source);
  const ErrorCode error = r == PIG_NO_MEMORY ? ERR_OUT_OF_MEMORY : r != PIG_OK || !list ? ERR_FILE_DAMAGED : 0;
  if (error) {
    qz2disp_free_list(list, world);
    return error;
  }
  *out = list;
  return 0;
}

void qz2disp_free_list(MemHandle list, int32_t world) {
  if (!list) return;
  // The records go first, because the list is what refers to them.
  pigutl_delete_records(list, world);
  pmem_free(list);
}

ErrorCode qz2disp_convert_display(int32_t old_slot, int32_t old, NodeId node) {
  const int32_t world = ndworld_node_world(node);
  MemHandle list = 0;
  if (ErrorCode error = qz2disp_convert_list(old_slot, old, world, &list)) return error;
  if (!list) return 0;
  // A stored list belongs to the record cache; only a failed store leaves
  // it (and the records it refers to) to be freed here.
  if (ErrorCode error = qz2disp_store(node, list, world)) {
    qz2disp_free_list(list, world);
    return error;
  }
  return 0;
}

ErrorCode qz2disp_convert_sound(int32_t old_slot, int32_t old, NodeId node) {
  const RecordKey key = rmfmt_key(old_slot, static_cast<uint32_t>(old));
  const uint32_t length = fg_get_size(key, kQz2dispSoundField);
  if (length == 0) return 0;
  // The lower bound covers the fixed fields read below; the upper one keeps the additional length
  // within 16 bits, at most 32767 - 26 = 32741.
  if (length < static_cast<uint32_t>(QZ2DISP_OLD_SOUND_HEADER) || length > 0x7FFF) return ERR_FILE_DAMAGED;
  std::vector<uint8_t> old_header(length);
  fg_get_block(key, kQz2dispSoundField, old_header.data(), length);
  const auto extra = static_cast<int16_t>(length - QZ2DISP_OLD_SOUND_HEADER);
  // An old header of 30 bytes has 4 additional ones and becomes 48 + 4 = 52 bytes.
  const int32_t size = SOUND_HEADER_SIZE + extra;
  MemHandle header = pmem_alloc(static_cast<size_t>(size), PMEM_MOVABLE);
  if (!header) return ERR_OUT_OF_MEMORY;
  auto* bytes = static_cast<uint8_t*>(pmem_address(header));
  const uint8_t* o = old_header.data();
  impsnd_build_header(bytes, static_cast<int32_t>(rmfmt_get32(o + 6)), SOUND_FORMAT_MACE, rmfmt_get16(o + 18),
                      rmfmt_get16(o + 14), rmfmt_get16(o + 16), rmfmt_get32(o + 10), o + QZ2DISP_OLD_SOUND_HEADER,
                      extra);
  // The builder is not given the old chunk size, so it is written afterwards.
  rmfmt_put32(bytes + SOUND_AT_CHUNK_SIZE, rmfmt_get32(o + 2));
  MemHandle list = ndchunk_new_list(ndworld_node_world(node));
  if (!list) {
    pmem_free(header);
    return ERR_OUT_OF_MEMORY;
  }
  ErrorCode error = qz2disp_append_chunk(list, header, size);
  // The data records: u16 old record numbers, each copied as the next chunk.
  const uint32_t records = fg_get_size(key, kQz2dispSoundRecords);
  std::vector<uint8_t> numbers(records);
  if (records) fg_get_block(key, kQz2dispSoundRecords, numbers.data(), records);
  // An odd last byte is ignored: 5 bytes give two record numbers. The first error ends the loop.
  for (uint32_t at = 0; !error && at + 2 <= records; at += 2) {
    const RecordKey data = rmfmt_key(old_slot, rmfmt_get16(numbers.data() + at));
    const int32_t data_size = record_get_size(data);
    MemHandle block = data_size > 0 ? record_detach(data) : 0;
    if (!block) {
      // An empty or absent data record fails the whole sound instead of being skipped, which would
      // leave a gap in it.
      error = data_size > 0 && record_last_error() ? record_last_error() : ERR_FILE_DAMAGED;
    } else {
      error = qz2disp_append_chunk(list, block, data_size);
    }
  }
  if (error) {
    ndchunk_delete_chunks(list);
    ndchunk_release_list(list, 0);
    return error;
  }
  return ndchunk_attach_list(node, list, 1);
}
