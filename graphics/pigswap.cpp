// The byte-order conversion of display lists.
#include "graphics/pigswap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/record.h"
#include "core/swap.h"
#include "text/edpack.h"
#include "graphics/color.h"
#include "graphics/pigfind.h"
#include "platform/ppal.h"
#include "graphics/pigole.h"

namespace {

// A bitmap record converted during the walk, written back at the end.
struct ConvertedRecord {
  RecordKey key;
  // The bytes as loaded, kept so that the record can be restored when a later record fails to
  // write.
  std::vector<uint8_t> before;
  std::vector<uint8_t> after;
};

// Reached by pointer from SwapContext, because a vector member is not guaranteed to leave that
// struct standard layout.
struct SwapSide {
  std::vector<ConvertedRecord> records;
};

// The walk first, so that callbacks reach the rest from the stream.
struct SwapContext {
  PigWalk walk;
  // 0 leaves the byte order alone, but the walk still checks elements and rebuilds palette maps.
  int32_t swap;
  uint32_t palette_id;
  GdiId palette;
  // The last colour table seen: a 40-byte picture header (8 bits) and room
  // for 256 entries.
  uint8_t work[40 + 4 * PIG_MAX_COLORS];
  // 0 until a colour table is met, so a map that comes before one keeps its indexes.
  int32_t work_count;
  SwapSide* side;
};
static_assert(std::is_standard_layout_v<SwapContext>, "callbacks reach the context from its stream");

SwapContext* context(PigStream* s) { return reinterpret_cast<SwapContext*>(s); }

void rev16(SwapContext* c, uint8_t* p) {
  if (c->swap) std::reverse(p, p + 2);
}
void rev32(SwapContext* c, uint8_t* p) {
  if (c->swap) std::reverse(p, p + 4);
}
// A rectangle: each 32-bit half reversed turns top, left into left, top.
void rev_rect(SwapContext* c, uint8_t* p) {
  // For example top 1, left 2 is stored as 00 01 00 02; reversed it is 02 00 01 00, which reads as
  // left 2, top 1.
  rev32(c, p);
  rev32(c, p + 4);
}

// Turns only the 40 header bytes; colours and pixels behind them are left as they are. The fields
// at 12 and 14 are 16 bits wide, the others 32.
void swap_picture_header(SwapContext* c, uint8_t* h) {
  for (int offset : {0, 4, 8}) rev32(c, h + offset);
  rev16(c, h + 12);
  rev16(c, h + 14);
  for (int offset : {16, 20, 24, 28, 32, 36}) rev32(c, h + offset);
}

// Reads counts and offsets in native order, so a callback must turn those around before calling
// it, and must call it before using them to reach further into the element.
int32_t check(PigStream* s) {
  return pigfmt_check_element(static_cast<uint16_t>(pigfmt_get16(s->element)), s->element, s->element_length);
}

int32_t on_header(PigStream* s) {
  SwapContext* c = context(s);
  rev32(c, s->element + PIGHDR_COUNT);
  rev32(c, s->element + PIGHDR_SIZE);
  rev_rect(c, s->element + PIGHDR_BOUNDS);
  rev_rect(c, s->element + PIGHDR_FRAME);
  return PIG_OK;
}

int32_t pigswap_on_data(PigStream* s) {
  rev16(context(s), s->element + 6);
  return PIG_OK;
}

int32_t pigswap_on_pen_size(PigStream* s) {
  rev16(context(s), s->element + 2);
  rev16(context(s), s->element + 4);
  return PIG_OK;
}

int32_t pigswap_on_palette_map(PigStream* s) {
  SwapContext* c = context(s);
  uint8_t* e = s->element;
  rev32(c, e + 6);
  rev32(c, e + 10);
  if (int32_t r = check(s)) return r;
  if (!c->palette) return PIG_OK;
  // The map may be longer than the colour table: with 256 map entries and 16 colours only the
  // first 16 are recomputed.
  const int32_t count = std::min(pigfmt_get32(e + 6), c->work_count);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = c->work + 40 + 4 * i;
    // Entries are stored blue, green, red, while a ColorRef has red in its low byte: 10 20 30
    // becomes 0x102030.
    ColorRef color = entry[2] | (uint32_t{entry[1]} << 8) | (uint32_t{entry[0]} << 16);
    int32_t index = ppal_nearest_index(c->palette, color);
    if (index >= 0) e[14 + i] = static_cast<uint8_t>(index);
  }
  // Records which palette the new indexes belong to.
  pigfmt_put32(e + 10, static_cast<int32_t>(c->palette_id));
  return PIG_OK;
}

int32_t pigswap_on_color_table(PigStream* s) {
  SwapContext* c = context(s);
  uint8_t* e = s->element;
  rev32(c, e + 6);
  // Must pass before the copy below, since the work buffer has room for 256 entries only.
  if (int32_t r = check(s)) return r;
  const int32_t count = pigfmt_get32(e + 6);
  std::memset(c->work, 0, 40);
  pigfmt_put32(c->work, 40);
  pigfmt_put16(c->work + 12, 1);
  pigfmt_put16(c->work + 14, 8);
  pigfmt_put32(c->work + 32, count);
  std::memcpy(c->work + 40, e + 10, static_cast<size_t>(count) * 4);
  c->work_count = count;
  return PIG_OK;
}

// The picture headers in a stored bitmap's record: the mask's (when the
// element has one) and the image's, each inside the record.
int32_t convert_record(SwapContext* c, const uint8_t* e) {
  const auto number = static_cast<uint16_t>(pigfmt_get32(e + 10));
  // Number 0 means the element has no record, which is not an error.
  if (number == 0) return PIG_OK;
  const RecordKey key = rmfmt_key(c->walk.stream.file, number);
  for (const ConvertedRecord& done : c->side->records) {
    if (done.key == key) return PIG_OK;  // two elements sharing a record convert it once
  }
  MemHandle block = record_load(key);
  if (!block) return PIG_RECORD_FAILED;
  // The smaller of the recorded size and the block's size, so that the copy stays inside both.
  const int32_t size = std::min<int64_t>(record_get_size(key), static_cast<int64_t>(pmem_size(block)));
  ConvertedRecord converted{key, {}, {}};
  {
    PmemLock lock(block);
    if (lock && size > 0) converted.before.assign(lock.data(), lock.data() + size);
  }
  record_release(key, 0);
  // Catches a failed lock, which leaves the copy empty. An empty record passes here and is refused
  // below, as no image header fits in it.
  if (converted.before.size() != static_cast<size_t>(std::max(size, 0))) return PIG_RECORD_FAILED;
  converted.after = converted.before;
  const int64_t mask = pigfmt_get32(e + 42);
  const int64_t image = pigfmt_get32(e + 46);
  // Computed in 64 bits so that adding 40 cannot overflow. In a record of 100 bytes, 60 is the
  // last offset accepted.
  auto inside = [size](int64_t at) { return at >= 0 && at + 40 <= size; };
  // Equal offsets are refused because turning the same header twice would restore the old byte
  // order.
  if ((mask != -1 && !inside(mask)) || !inside(image) || mask == image) return PIG_NOT_A_LIST;
  if (mask != -1) swap_picture_header(c, converted.after.data() + mask);
  swap_picture_header(c, converted.after.data() + image);
  c->side->records.push_back(std::move(converted));
  return PIG_OK;
}

int32_t pigswap_on_stored_bitmap(PigStream* s) {
  SwapContext* c = context(s);
  uint8_t* e = s->element;
  rev32(c, e + 6);
  rev32(c, e + 10);
  for (int offset : {14, 22, 30}) rev_rect(c, e + offset);
  rev16(c, e + 38);
  rev16(c, e + 40);
  for (int offset : {42, 46, 50}) rev32(c, e + offset);
  if (int32_t r = check(s)) return r;
  // The offset counts from the end of its own field, at 54; 0 means there is no such header.
  if (int32_t hit = pigfmt_get32(e + 50)) swap_picture_header(c, e + 54 + hit);
  return convert_record(c, e);
}

int32_t pigswap_on_inline_bitmap(PigStream* s) {
  SwapContext* c = context(s);
  uint8_t* e = s->element;
  rev32(c, e + 6);
  rev_rect(c, e + 10);
  rev_rect(c, e + 18);
  rev16(c, e + 26);
  rev16(c, e + 28);
  rev32(c, e + 30);
  rev32(c, e + 34);
  if (int32_t r = check(s)) return r;
  // Each offset counts from the end of its own field: the image's from 38, the mask's from 34.
  // Image 36 and mask 40 both land on 74 and are refused.
  const int32_t image = 38 + pigfmt_get32(e + 34);
  const int32_t mask = pigfmt_get32(e + 30);
  if (mask != 0 && 34 + mask == image) return PIG_NOT_A_LIST;  // one header converted twice
  swap_picture_header(c, e + image);
  if (mask != 0) swap_picture_header(c, e + 34 + mask);
  return PIG_OK;
}

int32_t pigswap_on_rect(PigStream* s) {
  rev_rect(context(s), s->element + 2);
  return PIG_OK;
}

int32_t pigswap_on_line(PigStream* s) {
  // Each point is stored y, x, so reversing its 4 bytes as one unit also puts x first.
  rev32(context(s), s->element + 2);
  rev32(context(s), s->element + 6);
  return PIG_OK;
}

int32_t on_round_rect(PigStream* s) {
  rev_rect(context(s), s->element + 2);
  // Two separate 16-bit values: reversed one by one, they keep their order.
  rev16(context(s), s->element + 10);
  rev16(context(s), s->element + 12);
  return PIG_OK;
}

int32_t pigswap_on_arc(PigStream* s) {
  rev_rect(context(s), s->element + 2);
  rev32(context(s), s->element + 10);
  rev32(context(s), s->element + 14);
  return PIG_OK;
}

int32_t pigswap_on_polygon(PigStream* s) {
  SwapContext* c = context(s);
  uint8_t* e = s->element;
  rev_rect(c, e + 6);
  rev16(c, e + 14);
  // The count is already native here, and must be checked before the loop writes that many points.
  if (int32_t r = check(s)) return r;
  const int32_t count = pigfmt_get16(e + 14);
  for (int32_t i = 0; i < count; ++i) rev32(c, e + 16 + 4 * i);
  return PIG_OK;
}

int32_t pigswap_on_text(PigStream* s) {
  if (int32_t r = check(s)) return r;
  rev_rect(context(s), s->element + 6);
  // The packed text behind the 14 leading bytes has its own converter, whose error ends the walk.
  return context(s)->swap ? edpack_swap(s->element + 14, s->element_length - 14, 1) : PIG_OK;
}

int32_t pigswap_on_ole(PigStream* s) {
  if (int32_t r = check(s)) return r;
  rev_rect(context(s), s->element + 6);
  // Until the OLE service is installed this succeeds without changing the block.
  return pigole().convert_block(s->element + 14, s->element_length - 14, context(s)->swap);
}

// Built once, on the first call. An opcode not set here keeps a null entry, so a new element with
// multi-byte fields needs its callback added.
const PigCallbackTable& conversion_table() {
  static const PigCallbackTable table = [] {
    PigCallbackTable t{};
    t.entries[pigop::kHeader] = on_header;
    t.entries[pigop::kData] = pigswap_on_data;
    t.entries[pigop::kPenSize] = pigswap_on_pen_size;
    t.entries[pigop::kPaletteMap] = pigswap_on_palette_map;
    t.entries[pigop::kColorTable] = pigswap_on_color_table;
    t.entries[pigop::kStoredBitmap] = pigswap_on_stored_bitmap;
    t.entries[pigop::kInlineBitmap] = pigswap_on_inline_bitmap;
    t.entries[pigop::kRect] = t.entries[pigop::kOval] = pigswap_on_rect;
    t.entries[pigop::kLine] = pigswap_on_line;
    t.entries[pigop::kRoundRect] = on_round_rect;
    t.entries[pigop::kPie] = t.entries[pigop::kArc] = pigswap_on_arc;
    t.entries[pigop::kPolygon] = pigswap_on_polygon;
    t.entries[pigop::kText] = pigswap_on_text;
    t.entries[pigop::kOle] = pigswap_on_ole;
    return t;
  }();
  return table;
}

// Writes the converted records; on a failure puts back those already
// written. PIG_OK or PIG_RECORD_FAILED.
int32_t write_records(const std::vector<ConvertedRecord>& records) {
  auto write = [](RecordKey key, const std::vector<uint8_t>& bytes) {
    // At least one byte is asked for, so that an empty record still gets a block.
    MemHandle block = pmem_alloc(std::max<size_t>(bytes.size(), 1), PMEM_MOVABLE);
    if (!block) return false;
    if (!bytes.empty()) std::memcpy(pmem_address(block), bytes.data(), bytes.size());
    // The block is freed here only when the write fails; after a success it is left to the record
    // and just released.
    if (record_write(key, block, static_cast<int32_t>(bytes.size())) != 0) {
      pmem_free(block);
      return false;
    }
    record_release(key, 0);
    return true;
  };
  for (size_t i = 0; i < records.size(); ++i) {
    if (write(records[i].key, records[i].after)) continue;
    // If the third write fails, for example, the first two records get their earlier bytes back.
    for (size_t j = 0; j < i; ++j) write(records[j].key, records[j].before);
    return PIG_RECORD_FAILED;
  }
  return PIG_OK;
}

}  // namespace

int32_t pigswap_convert(MemHandle list, int32_t file, int32_t swap) {
  if (!list) return PIG_NO_STREAM;
  const size_t size = pmem_size(list);
  MemHandle copy = size ? pmem_alloc(size, PMEM_MOVABLE) : 0;
  if (!copy) return PIG_NO_STREAM;
  {
    PmemLock from(list);
    if (!from) {
      pmem_free(copy);
      return PIG_NO_STREAM;
    }
    std::memcpy(pmem_address(copy), from.data(), size);
  }

  SwapSide side;
  // Cleared on allocation, so the palette and the colour count start at 0.
  auto owned = std::make_unique<SwapContext>();
  SwapContext* c = owned.get();
  c->swap = swap;
  c->side = &side;
  int32_t result = pigfind_open_walk(&c->walk, copy, file);
  if (result == PIG_OK) {
    if (swap) {
      // Opening read the count and size in the other byte order.
      uint8_t* header = c->walk.stream.data;
      // Turned around in local copies, because the header callback later reverses the same bytes
      // in the list itself. A count of 3 stored as 00 00 00 03 was read as 0x03000000 on opening.
      uint8_t count[4];
      uint8_t bytes[4];
      std::memcpy(count, header + PIGHDR_COUNT, 4);
      std::memcpy(bytes, header + PIGHDR_SIZE, 4);
      std::reverse(count, count + 4);
      std::reverse(bytes, bytes + 4);
      c->walk.stream.count = pigfmt_get32(count);
      c->walk.stream.byte_size = pigfmt_get32(bytes);
    }
    c->palette_id = color_get_piece_palette(&c->palette);
    // Without a palette the maps are left alone, so no id is kept either.
    if (!c->palette) c->palette_id = 0;
    result = pigexec_execute_swapped(&c->walk.stream, &conversion_table(), PIG_MAX_OPCODE, swap);
    pigfind_close_walk(&c->walk);
    if (c->palette) pgdi_delete_object(c->palette);
  } else if (result != PIG_NOT_A_LIST) {
    result = PIG_NO_STREAM;
  }
  if (result == PIG_OK) {
    PmemLock to(list);
    // Locked and measured before any record is written: once the records are in place, only a
    // plain copy remains, which cannot fail.
    if (!to || pmem_size(list) != size) {
      result = PIG_NO_STREAM;
    } else if ((result = write_records(side.records)) == PIG_OK) {
      std::memcpy(to.data(), pmem_address(copy), size);
    }
  }
  pmem_free(copy);
  return result;
}

void pigswap_add_swap_converter() {
  swap_add_converter(SWAP_FAMILY_DISPLAY_LIST, 0, 0, [](const SwapTarget& t) {
    // The target's world serves as the file whose records hold the stored bitmaps. Every failure
    // is reported as the same error.
    return pigswap_convert(t.block, t.world, 1) == 0 ? ErrorCode{0} : ERR_FILE_DAMAGED;
  });
}
