// Stored layouts of a record store: the 16-byte file stamp, the 74-byte
// header and the 16-byte directory entry, with their field-by-field
// little-endian readers and writers and the byte-order templates that turn
// the other platform's big-endian copies into this platform's.
//
// A store in a file, from its stamp position S:
//   S        16 bytes  file stamp, then 16 reserved bytes never read
//   S + 32   74 bytes  header (the commit point: it names the used end U and
//                      where the directory is)
//   S + 106  ...       records, free holes and the directory, in any order
//   U                  end of the used area
// Invariant: nothing here trusts what it reads; the store checks every field
// against the file before it uses it.
#pragma once

#include <cstddef>
#include <cstdint>

// A record: the file slot (1 ... 25) in the high 16 bits, the record number
// (1 ... 65535) in the low 16 bits. A zero part names no record.
using RecordKey = uint32_t;

constexpr RecordKey rmfmt_key(int32_t slot, uint32_t number) {
  return (static_cast<uint32_t>(slot) << 16) | (number & 0xFFFFu);
}
constexpr int32_t rmfmt_key_slot(RecordKey key) { return static_cast<int32_t>(key >> 16); }
constexpr uint16_t rmfmt_key_number(RecordKey key) { return static_cast<uint16_t>(key & 0xFFFFu); }
// Record numbers are ordered as signed 16-bit values in a directory.
constexpr int16_t rmfmt_signed(uint16_t number) { return static_cast<int16_t>(number); }

constexpr int32_t RMFMT_STAMP_SIZE = 16;
constexpr int32_t RMFMT_STAMP_AREA = 32;   // the stamp and 16 reserved bytes
constexpr int32_t RMFMT_HEADER_SIZE = 74;
constexpr int32_t RMFMT_ENTRY_SIZE = 16;   // directories of versions 3 and 4
constexpr int32_t RMFMT_ENTRY_V2_SIZE = 10;

// Header versions the store reads; it always writes 4.
constexpr uint32_t RMFMT_VERSION_OLDEST = 2;
constexpr uint32_t RMFMT_VERSION_CURRENT = 4;

// Header flags: the directory is stored as an array indexed by record number.
constexpr uint16_t RMFMT_HEADER_FIXED_INDEX = 0x0001;

// Directory entry flags (run-time only: cleared when a directory is read).
constexpr uint16_t RMFMT_ENTRY_OWN = 0x0001;        // space allocated since the last save
constexpr uint16_t RMFMT_ENTRY_KEEP_CACHED = 0x0002;  // not written through; held until the save

// The 74-byte header, as the store keeps it in memory. The reserved bytes are
// carried as read so that a save writes them back unchanged.
struct RecordFileHeader {
  uint32_t version;             //  0  2, 3 or 4
  uint32_t used_end;            //  4  U, absolute
  uint32_t data_size;           //  8  U - directory size - B - 74
  uint32_t directory_size;      // 12  bytes, may exceed 16 x entries (slack)
  uint32_t entry_count;         // 16
  uint32_t directory_position;  // 20  absolute; versions 2 and 3 do not use it
  uint32_t free_bytes;          // 24  total of the holes
  uint32_t record_bytes;        // 28  data size - free bytes
  uint16_t reserved_word;       // 32  must be 0
  uint8_t reserved1[20];        // 34
  uint16_t flags;               // 54  RMFMT_HEADER_FIXED_INDEX
  uint8_t reserved2[18];        // 56
};

// One entry of a version 3 or 4 directory, and of a fixed-index array.
struct RecordDirEntry {
  uint16_t number;    //  0  1 ... 65535 (0 in a fixed-index array)
  uint16_t flags;     //  2  RMFMT_ENTRY_ bits
  uint32_t reserved;  //  4  carried unchanged
  uint32_t position;  //  8  absolute; 0 for a record of length 0
  uint32_t length;    // 12
};
static_assert(sizeof(RecordDirEntry) == RMFMT_ENTRY_SIZE, "a directory entry is 16 bytes");
static_assert(offsetof(RecordDirEntry, flags) == 2 && offsetof(RecordDirEntry, reserved) == 4 &&
                  offsetof(RecordDirEntry, position) == 8 && offsetof(RecordDirEntry, length) == 12,
              "directory entry offsets are stored");
static_assert(offsetof(RecordFileHeader, reserved_word) == 32 && offsetof(RecordFileHeader, reserved1) == 34 &&
                  offsetof(RecordFileHeader, flags) == 54 && offsetof(RecordFileHeader, reserved2) == 56,
              "header offsets are stored");

// The 16-byte stamp: kind as four stored characters, its bitwise complement,
// the program version and the format generation.
struct FileStamp {
  uint32_t kind;
  uint32_t kind_complement;
  uint32_t version;
  int32_t generation;
};

// Little-endian field access. Inline, as every directory lookup reads an
// entry through them (the compiler joins the byte accesses into one).
inline uint16_t rmfmt_get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t rmfmt_get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void rmfmt_put16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void rmfmt_put32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void rmfmt_read_header(const uint8_t* bytes, RecordFileHeader* header);
void rmfmt_write_header(const RecordFileHeader& header, uint8_t* bytes);

inline void rmfmt_read_entry(const uint8_t* bytes, RecordDirEntry* entry) {
  entry->number = rmfmt_get16(bytes + 0);
  entry->flags = rmfmt_get16(bytes + 2);
  entry->reserved = rmfmt_get32(bytes + 4);
  entry->position = rmfmt_get32(bytes + 8);
  entry->length = rmfmt_get32(bytes + 12);
}

inline void rmfmt_write_entry(const RecordDirEntry& entry, uint8_t* bytes) {
  rmfmt_put16(bytes + 0, entry.number);
  rmfmt_put16(bytes + 2, entry.flags);
  rmfmt_put32(bytes + 4, entry.reserved);
  rmfmt_put32(bytes + 8, entry.position);
  rmfmt_put32(bytes + 12, entry.length);
}
// A version-2 entry: u16 number, u32 position relative to the stamp, u32
// length.
void rmfmt_read_entry_v2(const uint8_t* bytes, uint16_t* number, uint32_t* position, uint32_t* length);
void rmfmt_read_stamp(const uint8_t* bytes, FileStamp* stamp);
void rmfmt_write_stamp(const FileStamp& stamp, uint8_t* bytes);

// Byte-order templates of the other platform's layouts.
extern const uint8_t RMFMT_SWAP_HEADER[];
extern const uint8_t RMFMT_SWAP_ENTRY[];
extern const uint8_t RMFMT_SWAP_ENTRY_V2[];
extern const uint8_t RMFMT_SWAP_STAMP[];
