// Byte-order conversion: the switch, the primitives, templates, and the
// converters of the stored structures of a world. Every converter bounds
// its walk by the bytes it was given: templates are applied only where
// they fit, counts and offsets are checked before they are followed, and a
// value that would pass its end gives 5000.
#include "core/swap.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/mem32.h"
#include "core/ndgroup.h"
#include "core/nodeprop.h"
#include "core/noderec.h"
#include "core/record.h"
#include "core/rmlru.h"

namespace {

bool g_enabled = false;

// The converters the floors above added, and the keys left to them.
struct SwapConverterEntry {
  int32_t family;
  uint16_t first;
  uint16_t last;
  SwapConverter convert;
};
struct SwapKeyRange {
  int32_t family;
  uint16_t first;
  uint16_t last;
};
constexpr SwapKeyRange kSwapLeftAbove[] = {
    {SWAP_FAMILY_PROPERTY, 3000, 4999},
    {SWAP_FAMILY_PROPERTY, 15, 15},
    {SWAP_FAMILY_PROPERTY, 17, 17},
    {SWAP_FAMILY_TABLE, SWAP_TABLE_TEXT_STYLES, SWAP_TABLE_TEXT_STYLES},
    {SWAP_FAMILY_FIELD_GROUP, 16, 17},
    {SWAP_FAMILY_DISPLAY_LIST, 0, 0},
};
std::vector<SwapConverterEntry> g_swap_converters;

ErrorCode swap_by_converter(int32_t family, uint16_t key, const SwapTarget& target) {
  for (const SwapConverterEntry& c : g_swap_converters) {
    if (c.family == family && key >= c.first && key <= c.last) return c.convert(target);
  }
  return ERR_FILE_DAMAGED;
}
// Set when a converter has shown its own alert for the error it returns.
bool g_alert_shown = false;

void reverse(unsigned char* p, int n) { std::reverse(p, p + n); }

// One bit-field word: byte-reversed, then the fields taken from the top bits
// down in declaration order and placed from bit 0 up. Returns the template
// position after the run.
const uint8_t* convert_bit_word(unsigned char* p, const uint8_t* t) {
  uint32_t stored;
  std::memcpy(&stored, p, 4);
  stored = __builtin_bswap32(stored);
  uint32_t result = 0;
  int taken = 0;  // bits consumed from the top
  while (t[0] == swapcode::kBits && t[1] != 0) {
    int width = std::min<int>(t[1], 32 - taken);
    t += 2;
    if (width <= 0) continue;
    uint32_t mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    uint32_t field = (stored >> (32 - taken - width)) & mask;
    result |= field << taken;
    taken += width;
  }
  std::memcpy(p, &result, 4);
  return t;
}

}  // namespace

void swap_set_enabled(bool enabled) { g_enabled = enabled; }
bool swap_is_enabled() { return g_enabled; }

bool swap_take_alert_shown() {
  const bool shown = g_alert_shown;
  g_alert_shown = false;
  return shown;
}

void swap_short(void* address) {
  if (g_enabled) reverse(static_cast<unsigned char*>(address), 2);
}

void swap_long(void* address) {
  if (g_enabled) reverse(static_cast<unsigned char*>(address), 4);
}

void swap_shorts(void* address, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) reverse(p + 2 * i, 2);
}

void swap_longs(void* address, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) reverse(p + 4 * i, 4);
}

unsigned char* swap_by_template(void* record, const uint8_t* tmpl) {
  auto* p = static_cast<unsigned char*>(record);
  const uint8_t* t = tmpl;
  for (;;) {
    switch (*t) {
      case swapcode::kSkip:
        if (t[1] == 0) return p;  // a skip without its count ends the template
        p += t[1];
        t += 2;
        break;
      case swapcode::kShort:
        reverse(p, 2);
        p += 2;
        ++t;
        break;
      case swapcode::kTwoLongs:
        reverse(p, 4);
        reverse(p + 4, 4);
        p += 8;
        ++t;
        break;
      case swapcode::kLong:
        reverse(p, 4);
        p += 4;
        ++t;
        break;
      case swapcode::kReal:
        reverse(p, 8);
        p += 8;
        ++t;
        break;
      case swapcode::kBits:
        if (t[1] == 0) return p;
        t = convert_bit_word(p, t);
        p += 4;
        break;
      default:
        return p;
    }
  }
}

uint32_t swap_template_size(const uint8_t* tmpl) {
  uint32_t size = 0;
  for (const uint8_t* t = tmpl;;) {
    switch (*t) {
      case swapcode::kSkip:
        if (t[1] == 0) return size;
        size += t[1];
        t += 2;
        break;
      case swapcode::kShort: size += 2; ++t; break;
      case swapcode::kTwoLongs: size += 8; ++t; break;
      case swapcode::kLong: size += 4; ++t; break;
      case swapcode::kReal: size += 8; ++t; break;
      case swapcode::kBits:
        if (t[1] == 0) return size;
        while (t[0] == swapcode::kBits && t[1] != 0) t += 2;
        size += 4;
        break;
      default:
        return size;
    }
  }
}

void swap_record(void* record, const uint8_t* tmpl) {
  if (g_enabled) swap_by_template(record, tmpl);
}

void swap_records(void* address, const uint8_t* tmpl, uint32_t n) {
  if (!g_enabled) return;
  auto* p = static_cast<unsigned char*>(address);
  for (uint32_t i = 0; i < n; ++i) p = swap_by_template(p, tmpl);
}

// Stored structures.

namespace {

uint16_t swap_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t swap_get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Templates (SwapTemplate codes).
constexpr uint8_t kU16[] = {2, 0};
constexpr uint8_t kU32[] = {4, 0};
constexpr uint8_t kU16Pair[] = {2, 2, 0};
constexpr uint8_t kTwoU32[] = {4, 4, 0};
constexpr uint8_t kThreeU16[] = {2, 2, 2, 0};
constexpr uint8_t kU16U32[] = {2, 4, 0};
constexpr uint8_t kReal[] = {5, 0};
constexpr uint8_t kPoolHeader[] = {4, 4, 0};
// Word 0 of a node record (title offset 20, calculation 1, prevent erase 1,
// title offset 2, response type 4, icon type 4) and the three links.
constexpr uint8_t kNodeFixed[] = {32, 20, 32, 1, 32, 1, 32, 2, 32, 4, 32, 4, 2, 2, 2, 0};
// Response areas: the rectangle (bytes 1-8), the cursor (9-10) and a push
// button's style (12-13).
constexpr uint8_t kAreaClick[] = {1, 1, 2, 2, 2, 2, 2, 0};
constexpr uint8_t kAreaMove[] = {1, 1, 2, 2, 2, 2, 0};
constexpr uint8_t kAreaButton[] = {1, 1, 2, 2, 2, 2, 2, 1, 1, 2, 0};
// Type areas: library-link numbers, graphics records, list heads, targets.
constexpr uint8_t kTypeDisplay[] = {2, 1, 2, 2, 0};
constexpr uint8_t kTypeFramework[] = {2, 2, 0};
// The root's settings: the framework last chosen (3-4), the page limit (5-6).
constexpr uint8_t kRootSettings[] = {1, 3, 2, 2, 0};
// Property values by tag.
constexpr uint8_t kTag12[] = {2, 2, 4, 0};
constexpr uint8_t kTag28[] = {2, 4, 2, 4, 4, 2, 2, 2, 2, 2, 2, 4, 0};
constexpr uint8_t kTag32[] = {2, 4, 2, 2, 0};
constexpr uint8_t kTag33[] = {2, 4, 2, 2, 2, 2, 0};
constexpr uint8_t kTag53[] = {2, 4, 4, 0};
// Table records.
constexpr uint8_t kTableHead[] = {2, 4, 4, 4, 0};             // kinds 2 and 3: count at byte 6
constexpr uint8_t kLibraryLink[] = {2, 2, 2, 2, 2, 2, 4, 0};   // kind 2, 16 bytes
constexpr uint8_t kLibraryEntry[] = {2, 2, 2, 2, 4, 4, 2, 0};  // kinds 3 and 4, 18 bytes
constexpr uint8_t kStampEntry[] = {4, 32, 1, 32, 1, 32, 4, 32, 26, 0};
constexpr uint8_t kLinkEntry[] = {32, 1, 32, 7, 32, 24, 0};
constexpr uint32_t kLibraryLinkSize = 16;
constexpr uint32_t kLibraryFileSize = 512;
constexpr uint32_t kTableCountAt = 6;
// Field values by group kind.
constexpr uint8_t kGroup2[] = {2, 2, 2, 4, 0};
constexpr uint8_t kGroup3[] = {2, 2, 2, 2, 0};
constexpr uint8_t kGroup4Tag1[] = {1, 4, 2, 4, 4, 4, 1, 8, 2, 2, 2, 4, 4, 1, 8, 2, 2, 4, 1, 32, 2, 2, 2, 2, 0};
constexpr uint8_t kGroup12[] = {2, 4, 2, 2, 2, 1, 2, 0};
constexpr uint8_t kGroup15Tag2[] = {1, 4, 4, 4, 4, 4, 2, 4, 0};
constexpr uint32_t kGroup4Tag1Size = 96;
constexpr uint32_t kGroup15Tag2Size = 58;
constexpr uint8_t kThisPlatformMark = 'W';

constexpr uint32_t kSwapNodeTable = (NDWORLD_GROUP_SIZE + 1) * 2;
constexpr uint32_t kPropTable = (NDWORLD_GROUP_SIZE + 1) * 4;

// One record of the template at p, when it fits before end.
ErrorCode convert(uint8_t* p, const uint8_t* end, const uint8_t* tmpl) {
  if (p > end || swap_template_size(tmpl) > static_cast<size_t>(end - p)) return ERR_FILE_DAMAGED;
  swap_by_template(p, tmpl);
  return 0;
}

// As many whole records of the template as the length holds.
void convert_array(uint8_t* p, uint32_t length, const uint8_t* tmpl) {
  uint32_t size = swap_template_size(tmpl);
  for (uint32_t i = 0; size && i < length / size; ++i) swap_by_template(p + i * size, tmpl);
}

// A compiled expression: the header words, the instructions with the
// operands they name (each operand once, however many instructions name
// it), then the token copy up to its end byte.
ErrorCode swap_expression(uint8_t* v, uint32_t length) {
  const uint8_t* end = v + length;
  if (ErrorCode e = convert(v, end, kThreeU16)) return e;
  const uint32_t total = swap_get16(v), operands_end = 4u * swap_get16(v + 2), tokens = swap_get16(v + 4);
  // Without a token copy the instructions run to the total size.
  const uint32_t code_end = tokens ? tokens : total;
  if (operands_end < 6 || code_end > length || operands_end > code_end) return ERR_FILE_DAMAGED;
  std::vector<uint8_t> done(operands_end, 0);
  for (uint32_t p = operands_end; p + 4 <= code_end; p += 4) {
    swap_by_template(v + p, kU16Pair);
    const uint16_t code = swap_get16(v + p);
    const uint32_t at = swap_get16(v + p + 2);
    const uint8_t* tmpl = nullptr;
    switch (code) {
      case 1: tmpl = kReal; break;                               // real literal
      case 7: tmpl = kU32; break;                                // integer literal
      case 8: case 9: case 10: case 14: tmpl = kU16Pair; break;  // variable, call
      default: break;
    }
    if (!tmpl) continue;
    if (at < 6 || at + swap_template_size(tmpl) > operands_end) return ERR_FILE_DAMAGED;
    if (done[at]) continue;
    done[at] = 1;
    swap_by_template(v + at, tmpl);
  }
  if (!tokens) return 0;
  for (uint32_t p = tokens;;) {
    if (p >= length) return ERR_FILE_DAMAGED;
    const uint8_t code = v[p++];
    switch (code) {
      case 0:
        return 0;
      case 17: case 18: case 19: case 25: {  // text up to the same code byte
        const uint8_t* close = static_cast<const uint8_t*>(std::memchr(v + p, code, length - p));
        if (!close) return ERR_FILE_DAMAGED;
        p = static_cast<uint32_t>(close - v) + 1;
        break;
      }
      case 22:
        if (ErrorCode e = convert(v + p, end, kU16Pair)) return e;
        p += 4;
        break;
      case 33:
        if (ErrorCode e = convert(v + p, end, kU16)) return e;
        p += 2;
        break;
      default:
        break;
    }
  }
}

// A property value by its tag.
ErrorCode swap_property(uint16_t tag, uint8_t* v, uint32_t length) {
  const uint8_t* end = v + length;
  if ((tag >= 5 && tag <= 9) || (tag >= 50 && tag <= 52) || tag == 61) {
    convert_array(v, length, kU32);
    return 0;
  }
  if (tag >= 1000 && tag <= 2999) return swap_expression(v, length);
  if (tag >= 3000 && tag <= 4999) return swap_by_converter(SWAP_FAMILY_PROPERTY, tag, SwapTarget{tag, tag, v, length, 0, 0});
  switch (tag) {
    case 11: case 14: case 30: case 39: convert_array(v, length, kU16Pair); return 0;
    case 12: return convert(v, end, kTag12);
    case 13: case 16: case 21: return convert(v, end, kTwoU32);
    case 15:  // motion path
    case 17:  // styled text
      return swap_by_converter(SWAP_FAMILY_PROPERTY, tag, SwapTarget{tag, tag, v, length, 0, 0});
    case 26: case 31: case 62: return convert(v, end, kU32);
    case 28: return convert(v, end, kTag28);
    case 32: return convert(v, end, kTag32);
    case 33: return convert(v, end, kTag33);
    case NODE_PROP_CHUNKS: {
      if (ErrorCode e = convert(v, end, kU16Pair)) return e;
      // The count must name no entry beyond the value.
      if (4 + 4 * uint64_t{swap_get16(v)} > length) return ERR_FILE_DAMAGED;
      convert_array(v + 4, length - 4, kU32);
      return 0;
    }
    case 40: return convert(v, end, kU16);
    case 53: return convert(v, end, kTag53);
    case 59: return convert(v, end, kU16Pair);
    default: return 0;
  }
}

// Walks a tagged list of size bytes, reversing each entry's tag and length
// and converting its value with fn(tag, value, length). An entry that does
// not fit gives 5000; the end tag or the end of the bytes ends the walk.
template <typename Fn>
ErrorCode swap_tagged(uint8_t* list, uint32_t size, Fn fn) {
  for (uint32_t at = 0; at < size;) {
    if (size - at < 2) return ERR_FILE_DAMAGED;
    swap_by_template(list + at, kU16);
    const uint16_t tag = swap_get16(list + at);
    if (tag == 0) return 0;
    if (size - at < 4) return ERR_FILE_DAMAGED;
    swap_by_template(list + at + 2, kU16);
    const uint32_t length = swap_get16(list + at + 2);
    if (length > size - at - 4) return ERR_FILE_DAMAGED;
    if (ErrorCode e = fn(tag, list + at + 4, length)) return e;
    at += 4 + ((length + 1) & ~1u);
  }
  return 0;
}

// The OffsetBlock's table, converted, as n + 1 checked offsets.
ErrorCode swap_offsets(MemHandle block, uint32_t length, uint32_t width, std::vector<uint32_t>* offsets) {
  offsets->clear();
  const uint32_t bound = static_cast<uint32_t>(std::min<size_t>(length, pmem_size(block)));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  if (!data || bound < width) return ERR_FILE_DAMAGED;
  const uint8_t* tmpl = width == 2 ? kU16 : kU32;
  swap_by_template(data, tmpl);
  const uint32_t table = width == 2 ? swap_get16(data) : swap_get32(data);
  if (table < width || table % width != 0 || table > bound) return ERR_FILE_DAMAGED;
  offsets->push_back(table);
  for (uint32_t at = width; at < table; at += width) {
    swap_by_template(data + at, tmpl);
    const uint32_t offset = width == 2 ? swap_get16(data + at) : swap_get32(data + at);
    if (offset < offsets->back() || offset > bound) return ERR_FILE_DAMAGED;
    offsets->push_back(offset);
  }
  return 0;
}

const uint8_t* response_template(int32_t type) {
  switch (type) {
    case 3: case 11: return kAreaClick;
    case 4: return kAreaMove;
    case 7: return kAreaButton;
    default: return nullptr;
  }
}

const uint8_t* type_template(int32_t type) {
  switch (type) {
    case NODE_DISPLAY: case NODE_INTERACTION: return kTypeDisplay;
    case NODE_CALC: case NODE_MOVIE: case NODE_SOUND: case NODE_NAVIGATE: return kU16;
    case NODE_FRAMEWORK: return kTypeFramework;
    default: return nullptr;
  }
}

// One used node record of size bytes.
ErrorCode swap_node_record(uint8_t* r, uint32_t size, bool root) {
  const uint8_t* end = r + size;
  if (ErrorCode e = convert(r, end, kNodeFixed)) return e;
  const int32_t response = node_image_response_type(r), type = node_image_type(r);
  uint8_t* area = r + NODE_FIXED_SIZE;
  if (const uint8_t* tmpl = response_template(response)) {
    if (ErrorCode e = convert(area, end, tmpl)) return e;
  }
  area += NODE_RESPONSE_AREA_SIZE[response];
  if (const uint8_t* tmpl = type_template(type)) {
    if (ErrorCode e = convert(area, end, tmpl)) return e;
  }
  area += NODE_TYPE_AREA_SIZE[type];
  // A root stored before its settings area existed has none to convert.
  if (root && area + NODE_SETTINGS_SIZE <= end) swap_by_template(area, kRootSettings);
  return 0;
}

// Loads a record, converts it with fn(block, length), writes it back. On
// failure the half-converted block is dropped from the cache.
template <typename Fn>
ErrorCode convert_record(RecordKey key, Fn fn) {
  MemHandle block = record_load(key);
  if (!block) return record_last_error();
  const uint32_t length = static_cast<uint32_t>(std::min<int64_t>(record_get_size(key), pmem_size(block)));
  ErrorCode e = length ? fn(block, length) : 0;
  if (!e && length) e = record_write(key, block, static_cast<int32_t>(length));
  record_release(key, 0);
  if (e) rmlru_drop_record(key);
  return e;
}

// A button sound record: per field its tag and length, then the chunk
// list's two u16 and its u32 entries.
ErrorCode swap_sound_fields(MemHandle block, uint32_t length) {
  const uint32_t bound = static_cast<uint32_t>(std::min<size_t>(length, pmem_size(block)));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  if (!data) return ERR_FILE_DAMAGED;
  return swap_tagged(data, bound, [](uint16_t, uint8_t* v, uint32_t n) {
    if (ErrorCode e = convert(v, v + n, kU16Pair)) return e;
    convert_array(v + 4, n - 4, kU32);
    return ErrorCode{0};
  });
}

// The records that the styles of a converted button table name: each
// style's sound record, then (when that converted or there is none) the
// graphic record of a style drawn from its own images. Each record is
// converted once, and a record the world holds for its own structures is
// never taken for one (a damaged table could name one).
ErrorCode swap_button_records(int32_t world, RecordKey table) {
  std::vector<uint8_t> bytes;
  {
    MemHandle block = record_load(table);
    if (!block) return record_last_error();
    const size_t length = std::min<size_t>(static_cast<size_t>(std::max<int32_t>(record_get_size(table), 0)),
                                           pmem_size(block));
    const auto* data = static_cast<const uint8_t*>(pmem_address(block));
    if (data) bytes.assign(data, data + length);
    record_release(table, 0);
  }
  std::vector<uint16_t> done{1};
  auto first_time = [&](uint16_t number) {
    if (number == 0 || ndworld_holds_record(world, number)) return false;
    if (std::find(done.begin(), done.end(), number) != done.end()) return false;
    done.push_back(number);
    return true;
  };
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const uint16_t tag = swap_get16(&bytes[at]);
    const uint32_t length = swap_get16(&bytes[at + 2]);
    if (tag == 0 || length > bytes.size() - at - 4) break;
    const uint8_t* style = &bytes[at + 4];
    at += 4 + ((length + 1) & ~1u);
    if (tag == SWAP_BUTTON_HEADER_FIELD || length != SWAP_BUTTON_STYLE_SIZE) continue;
    const uint16_t graphic = swap_get16(style + SWAP_BUTTON_STYLE_GRAPHIC);
    const uint16_t sound = swap_get16(style + SWAP_BUTTON_STYLE_SOUND);
    if (first_time(sound)) {
      ErrorCode e = convert_record(ndworld_key(world, sound), swap_sound_fields);
      if (e) return e;
    }
    if ((style[SWAP_BUTTON_STYLE_FLAGS] & SWAP_BUTTON_GRAPHIC) && first_time(graphic)) {
      if (ErrorCode e = swap_display_list_record(world, ndworld_key(world, graphic))) return e;
    }
  }
  return 0;
}

// The steps of swap_world_tables, in order.
enum class Step : uint8_t { kGroup, kButtons, kTable, kStamps };
struct WorldStep {
  Step step;
  uint8_t slot;
  uint8_t kind;
};
constexpr WorldStep kWorldSteps[] = {
    {Step::kGroup, 19, 0},   {Step::kGroup, 18, 15},  {Step::kGroup, 20, 1},   {Step::kGroup, 27, 14},
    {Step::kGroup, 21, 2},   {Step::kGroup, 22, 3},   {Step::kGroup, 23, 4},   {Step::kGroup, 10, 5},
    {Step::kGroup, 12, 11},  {Step::kGroup, 11, 6},   {Step::kGroup, 13, 7},   {Step::kGroup, 14, 8},
    {Step::kGroup, 15, 9},   {Step::kGroup, 17, 10},  {Step::kGroup, 24, 12},  {Step::kGroup, 26, 12},
    {Step::kButtons, 31, 16}, {Step::kButtons, 33, 17}, {Step::kGroup, 16, 13},
    {Step::kTable, 6, SWAP_TABLE_LINK_NAMES_POOL},   {Step::kTable, 9, SWAP_TABLE_LINK_HEAP},
    {Step::kTable, 5, SWAP_TABLE_LIBRARY_LINKS},     {Step::kTable, 7, SWAP_TABLE_LIBRARY_FILES},
    {Step::kGroup, 36, 9},
    {Step::kTable, 8, SWAP_TABLE_LIBRARY_RECORD},    {Step::kTable, 25, SWAP_TABLE_TEXT_STYLES},
    {Step::kStamps, 3, SWAP_TABLE_STAMPS},
    {Step::kTable, 4, SWAP_TABLE_LINK_TABLE},        {Step::kTable, 2, SWAP_TABLE_TITLE_HEAP},
};

}  // namespace

ErrorCode swap_short_offsets(MemHandle block, uint32_t length) {
  if (!g_enabled) return 0;
  std::vector<uint32_t> offsets;
  return swap_offsets(block, length, 2, &offsets);
}

ErrorCode swap_long_offsets(MemHandle block, uint32_t length) {
  if (!g_enabled) return 0;
  std::vector<uint32_t> offsets;
  return swap_offsets(block, length, 4, &offsets);
}

ErrorCode swap_node_chunk(MemHandle block, uint32_t length, int32_t group) {
  if (!g_enabled) return 0;
  std::vector<uint32_t> offsets;
  if (ErrorCode e = swap_offsets(block, length, 2, &offsets)) return e;
  if (offsets.front() != kSwapNodeTable) return ERR_FILE_DAMAGED;
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  for (size_t s = 0; s + 1 < offsets.size(); ++s) {
    const uint32_t size = offsets[s + 1] - offsets[s];
    if (size == 0) continue;
    const bool root = group == 0 && s == NODE_ROOT;
    if (ErrorCode e = swap_node_record(data + offsets[s], size, root)) return e;
  }
  return 0;
}

ErrorCode swap_prop_chunk(MemHandle block, uint32_t length) {
  if (!g_enabled) return 0;
  std::vector<uint32_t> offsets;
  if (ErrorCode e = swap_offsets(block, length, 4, &offsets)) return e;
  if (offsets.front() != kPropTable) return ERR_FILE_DAMAGED;
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  for (size_t s = 0; s + 1 < offsets.size(); ++s) {
    ErrorCode e = swap_tagged(data + offsets[s], offsets[s + 1] - offsets[s], swap_property);
    if (e) return e;
  }
  return 0;
}

ErrorCode swap_rewrite_node_props(NodeId node) {
  MemHandle list = ndgroup_copy_plist(node);
  if (!list) return record_last_error();
  ErrorCode e = ndgroup_put_plist(node, list);
  mem32_free(list);
  return e;
}

ErrorCode swap_table(MemHandle block, uint32_t length, int32_t kind, int32_t capacity) {
  if (!g_enabled) return 0;
  const uint32_t bound = static_cast<uint32_t>(std::min<size_t>(length, pmem_size(block)));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  if (!data) return ERR_FILE_DAMAGED;
  const uint8_t* end = data + bound;
  switch (kind) {
    case SWAP_TABLE_LIBRARY_LINKS:
    case SWAP_TABLE_LIBRARY_FILES: {
      if (ErrorCode e = convert(data, end, kTableHead)) return e;
      const uint32_t n = swap_get32(data + kTableCountAt);
      const uint32_t size = kind == SWAP_TABLE_LIBRARY_LINKS ? kLibraryLinkSize : kLibraryFileSize;
      const uint8_t* tmpl = kind == SWAP_TABLE_LIBRARY_LINKS ? kLibraryLink : kLibraryEntry;
      // Every record the count names must hold its fields.
      if (n != 0 && uint64_t{size} * n + swap_template_size(tmpl) > bound) return ERR_FILE_DAMAGED;
      for (uint32_t i = 1; i <= n; ++i) swap_by_template(data + uint64_t{size} * i, tmpl);
      return 0;
    }
    case SWAP_TABLE_LIBRARY_RECORD:
      return convert(data, end, kLibraryEntry);
    case SWAP_TABLE_STAMPS:
    case SWAP_TABLE_LINK_TABLE: {
      const uint8_t* tmpl = kind == SWAP_TABLE_STAMPS ? kStampEntry : kLinkEntry;
      const uint32_t size = swap_template_size(tmpl);
      if (capacity < 0 || uint64_t{size} * static_cast<uint32_t>(capacity) > bound) return ERR_FILE_DAMAGED;
      for (int32_t i = 0; i < capacity; ++i) swap_by_template(data + size * static_cast<uint32_t>(i), tmpl);
      return 0;
    }
    case SWAP_TABLE_TEXT_STYLES:
      return swap_by_converter(SWAP_FAMILY_TABLE, SWAP_TABLE_TEXT_STYLES,
                               SwapTarget{SWAP_TABLE_TEXT_STYLES, SWAP_TABLE_TEXT_STYLES, data, bound, 0, 0});
    default:
      return convert(data, end, kPoolHeader);
  }
}

ErrorCode swap_table_record(RecordKey key, int32_t kind) {
  if (!g_enabled) return 0;
  const int32_t capacity = ndworld_capacity(rmfmt_key_slot(key));
  return convert_record(key, [&](MemHandle block, uint32_t length) { return swap_table(block, length, kind, capacity); });
}

ErrorCode swap_field(uint8_t* value, uint32_t length, uint16_t tag, int32_t kind) {
  if (!g_enabled) return 0;
  const uint8_t* end = value + length;
  switch (kind) {
    case 0: case 1: case 14:
      convert_array(value, length, kU16Pair);
      return 0;
    case 2: return convert(value, end, kGroup2);
    case 3: return convert(value, end, kGroup3);
    case 4:
      if (tag == 1) return length == kGroup4Tag1Size ? convert(value, end, kGroup4Tag1) : 0;
      if (tag == 2 || tag == 5 || tag == 7 || tag == 9 || tag == 11 || tag == 13) convert_array(value, length, kU32);
      if (tag == 3) return convert(value, end, kU16);
      return 0;
    case 11: {
      // A stored value: kind and type, then by them.
      if (ErrorCode e = convert(value, end, kU16Pair)) return e;
      const uint16_t value_kind = swap_get16(value), type = swap_get16(value + 2);
      if (type <= 4) {
        if (ErrorCode e = convert(value + 4, end, kU32)) return e;
      }
      uint8_t* at = value + 8;
      switch (value_kind) {
        case 0: {
          if (ErrorCode e = convert(at, end, kU16U32)) return e;
          const uint16_t storage = swap_get16(at);
          if (storage == 2 || storage == 3) return convert(value + 14, end, kU16Pair);
          return 0;
        }
        case 1: return convert(at, end, kU32);
        case 2: return convert(at, end, kReal);
        case 4: return convert(at, end, kU16Pair);
        default: return 0;
      }
    }
    case 12: return convert(value, end, kGroup12);
    case 15:
      if (tag == 1 || tag == 5) convert_array(value, length, kU16);
      if (tag == 3 || tag == 4 || tag == 6 || tag == 7) convert_array(value, length, kU16Pair);
      if (tag == 2 && length == kGroup15Tag2Size) {
        value[0] = kThisPlatformMark;
        return convert(value, end, kGroup15Tag2);
      }
      return 0;
    case 16: {  // the button table: a refused field has shown its alert
      const ErrorCode e = swap_by_converter(SWAP_FAMILY_FIELD_GROUP, 16, SwapTarget{16, tag, value, length, 0, 0});
      if (e) g_alert_shown = true;
      return e;
    }
    case 17:
      return swap_by_converter(SWAP_FAMILY_FIELD_GROUP, 17, SwapTarget{17, tag, value, length, 0, 0});
    default:  // tags and lengths only
      return 0;
  }
}

ErrorCode swap_field_group(MemHandle block, uint32_t length, int32_t kind) {
  if (!g_enabled) return 0;
  const uint32_t bound = static_cast<uint32_t>(std::min<size_t>(length, pmem_size(block)));
  auto* data = static_cast<uint8_t*>(pmem_address(block));
  if (!data) return ERR_FILE_DAMAGED;
  return swap_tagged(data, bound, [kind](uint16_t tag, uint8_t* value, uint32_t n) {
    return swap_field(value, n, tag, kind);
  });
}

ErrorCode swap_field_group_record(RecordKey key, int32_t kind) {
  if (!g_enabled) return 0;
  return convert_record(key, [&](MemHandle block, uint32_t length) { return swap_field_group(block, length, kind); });
}

ErrorCode swap_display_list_record(int32_t world, RecordKey key) {
  if (!g_enabled) return 0;
  return convert_record(key, [world](MemHandle block, uint32_t) {
    return swap_by_converter(SWAP_FAMILY_DISPLAY_LIST, 0, SwapTarget{0, 0, nullptr, 0, block, world});
  });
}

ErrorCode swap_world_tables(int32_t world, int32_t libraries) {
  if (!g_enabled) return 0;
  if (!ndworld_is_open(world)) return ERR_INVALID_ARGUMENT;
  for (const WorldStep& step : kWorldSteps) {
    const uint16_t number = ndworld_get_slot(world, step.slot);
    if (step.step == Step::kButtons && libraries) {
      ndworld_set_slot(world, step.slot, 0);
      continue;
    }
    // A table the header does not name has nothing to convert; a stamp
    // table is always named (the world cannot open without one).
    if (number == 0) continue;
    const RecordKey key = ndworld_key(world, number);
    ErrorCode e = step.step == Step::kTable || step.step == Step::kStamps ? swap_table_record(key, step.kind)
                                                                           : swap_field_group_record(key, step.kind);
    if (!e && step.step == Step::kButtons && step.slot == SWAP_BUTTON_TABLE_SLOT) e = swap_button_records(world, key);
    if (e) return e;
  }
  return 0;
}

bool swap_add_converter(int32_t family, uint16_t first, uint16_t last, SwapConverter convert) {
  if (!convert || first > last) return false;
  bool left_above = false;
  for (const SwapKeyRange& r : kSwapLeftAbove) {
    left_above = left_above || (r.family == family && first >= r.first && last <= r.last);
  }
  if (!left_above) return false;
  for (const SwapConverterEntry& c : g_swap_converters) {
    if (c.family != family || last < c.first || first > c.last) continue;
    return c.first == first && c.last == last && c.convert == convert;  // the same again
  }
  g_swap_converters.push_back(SwapConverterEntry{family, first, last, convert});
  return true;
}

void swap_reset_converters() { g_swap_converters.clear(); }
