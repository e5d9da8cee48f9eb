// The byte layout of graphics display lists ("PIG" lists): the opcodes, the
// element-size table, the 42-byte header, stored rectangles and the
// consistency checks of the variable elements.
//
// A list is one block: the header, then elements packed end to end with no
// alignment, each starting with a u16 opcode, little-endian. A variable
// element carries its total length as an i32 at offset 2. Every list is
// untrusted: the checks here say whether the counts and offsets inside an
// element lie within the element's own length, so that a walk never reads
// or converts past it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "graphics/rect.h"

namespace pigop {
constexpr uint16_t kHeader = 0;
constexpr uint16_t kFillOn = 1;
constexpr uint16_t kFillOff = 2;
constexpr uint16_t kMarker = 4;
constexpr uint16_t kBlock = 5;
constexpr uint16_t kFillColor = 6;
constexpr uint16_t kData = 7;
constexpr uint16_t kReserved8 = 8;
constexpr uint16_t kFillPattern = 10;
constexpr uint16_t kFillBackColor = 14;
constexpr uint16_t kLineOn = 33;
constexpr uint16_t kLineOff = 34;
constexpr uint16_t kPenSize = 35;
constexpr uint16_t kLineColor = 38;
constexpr uint16_t kLinePattern = 42;
constexpr uint16_t kLineBackColor = 46;
constexpr uint16_t kGroupBegin = 64;
constexpr uint16_t kGroupEnd = 65;
constexpr uint16_t kLineKindOn = 66;
constexpr uint16_t kLineKindOff = 67;
constexpr uint16_t kArrowheads = 72;
constexpr uint16_t kNoArrowheads = 73;
constexpr uint16_t kMode = 80;
constexpr uint16_t kShapeFlags = 81;
constexpr uint16_t kPaletteMap = 84;
constexpr uint16_t kColorTable = 86;
constexpr uint16_t kStoredBitmap = 96;
constexpr uint16_t kInlineBitmap = 101;
constexpr uint16_t kRect = 113;
constexpr uint16_t kLine = 117;
constexpr uint16_t kOval = 125;
constexpr uint16_t kRoundRect = 129;
constexpr uint16_t kPie = 133;
constexpr uint16_t kArc = 137;
constexpr uint16_t kPolygon = 141;
constexpr uint16_t kText = 152;
constexpr uint16_t kOle = 153;
}  // namespace pigop

// Every walker of the system interprets opcodes up to this one and steps
// over those above it by their length word.
constexpr int32_t PIG_MAX_OPCODE = 159;

// Result codes of the display-list modules (small integers of their own,
// not ErrorCode values).
constexpr int32_t PIG_OK = 0;
constexpr int32_t PIG_NO_LIST = 2;
constexpr int32_t PIG_NO_STREAM = 3;
constexpr int32_t PIG_NO_MEMORY = 4;
constexpr int32_t PIG_UNSUPPORTED = 5;
constexpr int32_t PIG_NOT_A_LIST = 11;
constexpr int32_t PIG_HIT = 13;
constexpr int32_t PIG_RECORD_FAILED = 15;
constexpr int32_t PIG_BAD_COLORS = 18;

// The stored layouts of a rectangle and of the header. They pin the byte
// offsets and are never copied to or from a list as they stand: lists are
// read and written field by field (pigfmt_get16 and the like, at the
// PIGHDR_* offsets), little-endian at any address.
#pragma pack(push, 1)
// A stored rectangle, 8 bytes, right and bottom exclusive.
struct StoredRect {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
};
// The header, the first element of every list, 42 bytes.
struct PigHeader {
  uint16_t opcode;     // 0
  char tag[4];         // "PIG", NUL-terminated
  char platform[4];    // "WIN" or "MAC": never decides the byte order
  char version[4];     // "001", never checked
  int32_t count;       // elements, the header included
  int32_t byte_size;   // the whole list, the header included
  int32_t reserved;    // written 0, never read or swapped
  StoredRect bounds;   // union of the object elements' extents
  StoredRect frame;    // where the graphic sits in the presentation
};
#pragma pack(pop)
static_assert(sizeof(StoredRect) == 8 && offsetof(StoredRect, bottom) == 6, "a stored rectangle is 8 bytes");
static_assert(sizeof(PigHeader) == 42 && offsetof(PigHeader, count) == 14 && offsetof(PigHeader, frame) == 34,
              "the list header is 42 bytes");

constexpr int32_t PIG_HEADER_SIZE = sizeof(PigHeader);
constexpr int32_t PIGHDR_TAG = offsetof(PigHeader, tag);
constexpr int32_t PIGHDR_PLATFORM = offsetof(PigHeader, platform);
constexpr int32_t PIGHDR_VERSION = offsetof(PigHeader, version);
constexpr int32_t PIGHDR_COUNT = offsetof(PigHeader, count);
constexpr int32_t PIGHDR_SIZE = offsetof(PigHeader, byte_size);
constexpr int32_t PIGHDR_RESERVED = offsetof(PigHeader, reserved);
constexpr int32_t PIGHDR_BOUNDS = offsetof(PigHeader, bounds);
constexpr int32_t PIGHDR_FRAME = offsetof(PigHeader, frame);

// Colour tables of the lists serve images of at most 8 bits per pixel.
constexpr int32_t PIG_MAX_COLORS = 256;

// The size-table entry of an opcode: n > 0, an element of exactly n bytes;
// -n (or 0), a variable element with an i32 length at offset 2 and a fixed
// part of n bytes.
extern const std::array<int8_t, 256> pigfmt_size_table;
inline int32_t pigfmt_size_entry(uint32_t opcode) { return opcode < 256 ? pigfmt_size_table[opcode] : 0; }

// Little-endian fields at any (unaligned) address.
inline int16_t pigfmt_get16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline int32_t pigfmt_get32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
inline void pigfmt_put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void pigfmt_put32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// A StoredRect at any address, into and from the 32-bit rectangle of
// memory. Writing cuts each side to 16 bits; an empty rectangle is stored
// as zeros.
void pigfmt_get_rect(const uint8_t* p, Rect* out);
void pigfmt_put_rect(uint8_t* p, const Rect& rect);

// Whether the block starts like a list: at least 42 bytes, opcode 0, tag
// "PIG", platform "WIN" or "MAC". Count and size are not looked at, since a
// list of the other platform still has them in its own byte order.
bool pigfmt_has_header_tags(std::span<const uint8_t> block);
// The full header rule: the tags, a count above 0 and a byte size of at
// least 42. PIG_OK or PIG_NOT_A_LIST.
int32_t pigfmt_check_header(std::span<const uint8_t> block);
// Writes opcode 0 and the three tags ("WIN" as platform) over the first 14
// bytes.
void pigfmt_put_header_tags(uint8_t* p);

// The counts and offsets inside one element, in this platform's byte order,
// checked against its length (already known to be at least the fixed
// part): PIG_OK, PIG_BAD_COLORS for a colour table or map of more than 256
// entries or more entries than the element holds, else PIG_NOT_A_LIST.
int32_t pigfmt_check_element(uint32_t opcode, const uint8_t* element, int64_t length);
// Whether pigfmt_check_element looks inside elements of the opcode (for
// any other it is PIG_OK).
inline bool pigfmt_element_has_check(uint32_t opcode) {
  switch (opcode) {
    case pigop::kPaletteMap:
    case pigop::kColorTable:
    case pigop::kStoredBitmap:
    case pigop::kInlineBitmap:
    case pigop::kPolygon:
    case pigop::kText:
    case pigop::kOle:
      return true;
    default:
      return false;
  }
}
