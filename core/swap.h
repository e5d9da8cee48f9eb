// Byte-order conversion of stored records written on the other platform
// (big-endian, bit fields packed from the most significant bit).
//
// One program-wide switch governs the primitives: while it is off they leave
// the data alone, so code that reads stored records calls them always and
// converts only while a whole-file conversion or a stamp test has turned the
// switch on. swap_by_template converts regardless of the switch.
//
// A SwapTemplate is a zero-terminated byte string read code by code:
//   1 n   skip n bytes          2  reverse a u16       3  reverse two u32
//   4     reverse a u32         5  reverse an 8-byte real
//   32 w  a bit field of width w; consecutive 32 w pairs make one 32-bit word
//   0     end (any unknown code ends too)
//
// Beyond the primitives, the stored structures of a world are converted
// here: group chunks with their node records and property lists (by tag),
// table records (by table kind), field-group records (by group kind) and
// the whole set of tables a world header names. These converters act only
// while the switch is on. Their data is untrusted: every field converted
// lies inside its record, and every count and offset read from the data is
// checked against it first; one that passes the end gives 5000.
#pragma once

#include <cstdint>

#include "core/errcode.h"
#include "core/ndworld.h"
#include "platform/pmem.h"

namespace swapcode {
constexpr uint8_t kEnd = 0;
constexpr uint8_t kSkip = 1;
constexpr uint8_t kShort = 2;
constexpr uint8_t kTwoLongs = 3;
constexpr uint8_t kLong = 4;
constexpr uint8_t kReal = 5;
constexpr uint8_t kBits = 32;
}  // namespace swapcode

void swap_set_enabled(bool enabled);
bool swap_is_enabled();
// True (once) when a converter has shown its own alert for the error it
// returned, so that the caller does not report that error again.
bool swap_take_alert_shown();

void swap_short(void* address);
void swap_long(void* address);
void swap_shorts(void* address, uint32_t n);
void swap_longs(void* address, uint32_t n);

// Converts one record in place and returns the address after it.
unsigned char* swap_by_template(void* record, const uint8_t* tmpl);
// The number of bytes one record of the template covers.
uint32_t swap_template_size(const uint8_t* tmpl);
// swap_by_template while the switch is on.
void swap_record(void* record, const uint8_t* tmpl);
void swap_records(void* address, const uint8_t* tmpl, uint32_t n);

// Offset tables of an OffsetBlock of length bytes (u16 / u32 offsets): the
// first offset, the table size, is reversed to learn the size, then every
// other offset. 5000 for a table size that is not a whole table inside the
// block.
ErrorCode swap_short_offsets(MemHandle block, uint32_t length);
ErrorCode swap_long_offsets(MemHandle block, uint32_t length);

// A group's node chunk: the offset table, then each used record's word 0
// (bit fields 20, 1, 1, 2, 4, 4), its three u16 links and the u16 fields
// of its response and type areas (byte-wide bit fields stay as they are);
// in group 0 also the root's settings area.
ErrorCode swap_node_chunk(MemHandle block, uint32_t length, int32_t group);
// A group's property chunk: the u32 offset table, then every list by tag.
ErrorCode swap_prop_chunk(MemHandle block, uint32_t length);
// Copies a node's property list out and puts it back, so that the
// converted form is stored.
ErrorCode swap_rewrite_node_props(NodeId node);

// Table kinds (by the header slot that names the table).
constexpr int32_t SWAP_TABLE_LINK_NAMES_POOL = 0;  // slot 6
constexpr int32_t SWAP_TABLE_LINK_HEAP = 1;        // slot 9
constexpr int32_t SWAP_TABLE_LIBRARY_LINKS = 2;    // slot 5
constexpr int32_t SWAP_TABLE_LIBRARY_FILES = 3;    // slot 7
constexpr int32_t SWAP_TABLE_LIBRARY_RECORD = 4;   // slot 8
constexpr int32_t SWAP_TABLE_STAMPS = 5;           // slot 3
constexpr int32_t SWAP_TABLE_LINK_TABLE = 6;       // slot 4
constexpr int32_t SWAP_TABLE_TITLE_HEAP = 7;       // slot 2
constexpr int32_t SWAP_TABLE_TEXT_STYLES = 8;      // slot 25
// A table record of length bytes by kind; capacity is the world's node
// capacity (kinds 5 and 6 hold one entry per node index).
ErrorCode swap_table(MemHandle block, uint32_t length, int32_t kind, int32_t capacity);
// Loads the record, converts it and writes it back (a missing or empty
// record has nothing to convert).
ErrorCode swap_table_record(RecordKey key, int32_t kind);
// A field-group record: every field's tag and length, then its value by
// group kind (swap_field).
ErrorCode swap_field_group(MemHandle block, uint32_t length, int32_t kind);
ErrorCode swap_field(uint8_t* value, uint32_t length, uint16_t tag, int32_t kind);
ErrorCode swap_field_group_record(RecordKey key, int32_t kind);

// Loads a graphics display list record, converts it (with the bitmap
// records it names) and writes it back; 5000 when it does not convert.
ErrorCode swap_display_list_record(int32_t world, RecordKey key);

// Every table and field-group record named in the world's header, in the
// fixed order of the conversion; a library has header slots 31 and 33
// cleared instead of converted. The button table is followed by the sound
// and graphic records its styles name. The first error ends it.
ErrorCode swap_world_tables(int32_t world, int32_t libraries);

// The parts of the button table's layout (graphics/button) that the
// conversion follows to the sound and graphic records of each style; the
// shell's start-up checks them against the button module's own.
constexpr int32_t SWAP_BUTTON_TABLE_SLOT = 31;      // header slot of the button table
constexpr uint16_t SWAP_BUTTON_HEADER_FIELD = 1;    // the table's header field, not a style
constexpr uint32_t SWAP_BUTTON_STYLE_SIZE = 154;    // one ButtonStyle
constexpr uint32_t SWAP_BUTTON_STYLE_FLAGS = 0;     // offset of ButtonStyle::flags
constexpr uint32_t SWAP_BUTTON_STYLE_GRAPHIC = 6;   // offset of ButtonStyle::graphic
constexpr uint32_t SWAP_BUTTON_STYLE_SOUND = 8;     // offset of ButtonStyle::sound
constexpr uint8_t SWAP_BUTTON_GRAPHIC = 0x01;       // flags bit: graphic names a display list

// Converters of stored values whose layouts belong to the floors above:
// each owner adds its converter once at start-up (the shell's fill of the
// core floor calls extrig_add_swap_converter, curve_add_swap_converter, ...)
// by the family and the range of keys it converts. Only the keys that this
// module leaves to the floors above can be taken:
//   SWAP_FAMILY_PROPERTY      property tags 3000-4999 (trigger lists:
//                             engine/extrig), 15 (motion paths:
//                             graphics/curve), 17 (styled text: text/edpack)
//   SWAP_FAMILY_TABLE         SWAP_TABLE_TEXT_STYLES (graphics/txtstyle)
//   SWAP_FAMILY_FIELD_GROUP   group kinds 16 (the button table) and 17 (the
//                             button information), by field (graphics/button)
//   SWAP_FAMILY_DISPLAY_LIST  key 0: display-list records (graphics/pigswap)
// A key no converter took is refused (5000): never garbled.
constexpr int32_t SWAP_FAMILY_PROPERTY = 0;
constexpr int32_t SWAP_FAMILY_TABLE = 1;
constexpr int32_t SWAP_FAMILY_FIELD_GROUP = 2;
constexpr int32_t SWAP_FAMILY_DISPLAY_LIST = 3;

// What a converter is handed: the key it was found by, the field's tag
// (a field group's fields; else the key), the bytes in place and, for a
// display list, its block and world.
struct SwapTarget {
  uint16_t key;
  uint16_t tag;
  uint8_t* data;
  uint32_t length;
  MemHandle block;
  int32_t world;
};
using SwapConverter = ErrorCode (*)(const SwapTarget& target);

// Adds a converter for keys first ... last of a family. Refused (false,
// nothing changed) when the family is unknown, the range is empty or not
// wholly left to the floors above, or it overlaps another converter's
// (adding the same converter for the same range again is accepted).
bool swap_add_converter(int32_t family, uint16_t first, uint16_t last, SwapConverter convert);
// Forgets every converter.
void swap_reset_converters();
