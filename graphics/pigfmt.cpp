// The display-list format: the size table, the header tags and the
// per-element consistency checks.
#include "graphics/pigfmt.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Gives a walk the length or fixed part of each element and judges headers and element contents
// before they are used. A walk looks up the size table first, and pigfmt_check_element relies on
// that: it reads fields up to offset 53 without comparing them with the length, so the fixed part
// must already be known to be there.
constexpr std::array<int8_t, 256> make_size_table() {
  std::array<int8_t, 256> t{};
  t[0] = 42;
  for (int op : {1, 2, 4, 16, 33, 34, 48, 49, 64, 65, 66, 67, 73, 82}) t[op] = 2;
  t[3] = 6;
  t[5] = -6;
  for (int op : {6, 14, 38, 46}) t[op] = 8;
  t[7] = -8;
  t[10] = t[42] = 10;
  t[12] = t[44] = -7;
  t[35] = 6;
  t[72] = t[80] = t[81] = 4;
  t[84] = -14;
  t[86] = -10;
  t[96] = -74;
  t[101] = -58;
  for (int op : {113, 117, 121, 125}) t[op] = 10;
  t[129] = 14;
  t[133] = t[137] = 18;
  t[141] = -16;
  t[152] = -14;
  // Opcodes not set above stay 0 and are walked as variable elements of at least 6 bytes; kOle is
  // one of them.
  return t;
}

constexpr char kTag[4] = {'P', 'I', 'G', 0};
constexpr char kWin[4] = {'W', 'I', 'N', 0};
constexpr char kMac[4] = {'M', 'A', 'C', 0};
constexpr char kVersion[4] = {'0', '0', '1', 0};

// A one-bit picture's header (40 bytes) lies at `at` inside the element.
bool header_inside(int64_t at, int64_t fixed, int64_t length) { return at >= fixed && at + 40 <= length; }

}  // namespace

constinit const std::array<int8_t, 256> pigfmt_size_table = make_size_table();

void pigfmt_get_rect(const uint8_t* p, Rect* out) {
  *out = Rect{pigfmt_get16(p + offsetof(StoredRect, left)), pigfmt_get16(p + offsetof(StoredRect, top)),
              pigfmt_get16(p + offsetof(StoredRect, right)), pigfmt_get16(p + offsetof(StoredRect, bottom))};
}

void pigfmt_put_rect(uint8_t* p, const Rect& rect) {
  // Emptiness is judged on the 32-bit sides, before they are cut; a side reads back unchanged only
  // within -32768 to 32767.
  Rect r = rect_is_empty(rect) ? Rect{} : rect;
  pigfmt_put16(p + offsetof(StoredRect, left), r.left);
  pigfmt_put16(p + offsetof(StoredRect, top), r.top);
  pigfmt_put16(p + offsetof(StoredRect, right), r.right);
  pigfmt_put16(p + offsetof(StoredRect, bottom), r.bottom);
}

bool pigfmt_has_header_tags(std::span<const uint8_t> block) {
  if (block.size() < static_cast<size_t>(PIG_HEADER_SIZE)) return false;
  const uint8_t* p = block.data();
  // Opcode 0 reads the same in either byte order, so this test also works on a list not yet
  // swapped.
  if (pigfmt_get16(p) != 0 || std::memcmp(p + PIGHDR_TAG, kTag, 4) != 0) return false;
  return std::memcmp(p + PIGHDR_PLATFORM, kWin, 4) == 0 || std::memcmp(p + PIGHDR_PLATFORM, kMac, 4) == 0;
}

int32_t pigfmt_check_header(std::span<const uint8_t> block) {
  if (!pigfmt_has_header_tags(block)) return PIG_NOT_A_LIST;
  if (pigfmt_get32(block.data() + PIGHDR_COUNT) <= 0) return PIG_NOT_A_LIST;
  if (pigfmt_get32(block.data() + PIGHDR_SIZE) < PIG_HEADER_SIZE) return PIG_NOT_A_LIST;
  return PIG_OK;
}

void pigfmt_put_header_tags(uint8_t* p) {
  pigfmt_put16(p, pigop::kHeader);
  std::memcpy(p + PIGHDR_TAG, kTag, 4);
  std::memcpy(p + PIGHDR_PLATFORM, kWin, 4);
  std::memcpy(p + PIGHDR_VERSION, kVersion, 4);
}

int32_t pigfmt_check_element(uint32_t opcode, const uint8_t* e, int64_t length) {
  switch (opcode) {
    case pigop::kPaletteMap: {
      int64_t count = pigfmt_get32(e + 6);
      if (count < 0) return PIG_NOT_A_LIST;
      if (count > PIG_MAX_COLORS) return PIG_BAD_COLORS;
      // One byte per entry after 14 fixed bytes: 256 entries need a length of 270.
      return count + 14 <= length ? PIG_OK : PIG_NOT_A_LIST;
    }
    case pigop::kColorTable: {
      int64_t count = pigfmt_get32(e + 6);
      if (count < 0) return PIG_NOT_A_LIST;
      return count <= PIG_MAX_COLORS && count * 4 <= length - 10 ? PIG_OK : PIG_BAD_COLORS;
    }
    case pigop::kStoredBitmap: {
      if (pigfmt_get32(e + 6) < 0) return PIG_NOT_A_LIST;
      int64_t hit = pigfmt_get32(e + 50);
      // The offset counts from the byte after its own field, 54. The smallest non-zero one
      // accepted is 20, which puts the header at 74 and needs a length of 114.
      return hit == 0 || header_inside(54 + hit, 74, length) ? PIG_OK : PIG_NOT_A_LIST;
    }
    case pigop::kInlineBitmap: {
      if (pigfmt_get32(e + 6) < 0) return PIG_NOT_A_LIST;
      int64_t mask = pigfmt_get32(e + 30);
      if (mask != 0 && !header_inside(34 + mask, 58, length)) return PIG_NOT_A_LIST;
      // Unlike the mask offset, this one has no zero case: 0 would give 38, inside the 58 fixed
      // bytes, and is refused.
      return header_inside(38 + int64_t{pigfmt_get32(e + 34)}, 58, length) ? PIG_OK : PIG_NOT_A_LIST;
    }
    case pigop::kPolygon: {
      // The count is signed, so a stored value above 32767 reads as negative and is refused. Three
      // points need 16 + 12 = 28 bytes.
      int64_t count = pigfmt_get16(e + 14);
      return count >= 0 && 16 + count * 4 <= length ? PIG_OK : PIG_NOT_A_LIST;
    }
    case pigop::kText:
    case pigop::kOle:
      return length >= 14 ? PIG_OK : PIG_NOT_A_LIST;
    default:
      return PIG_OK;
  }
}
