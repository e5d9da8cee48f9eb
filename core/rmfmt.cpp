// Field-by-field little-endian reading and writing of the record store's
// stored layouts; the in-memory structs are never copied to a file whole.
#include "core/rmfmt.h"

#include <cstring>

#include "core/swap.h"

// Header: eight u32, one u16, 20 bytes not converted, one u16 (the last 18
// bytes are reserved and left alone).
const uint8_t RMFMT_SWAP_HEADER[] = {swapcode::kLong, swapcode::kLong, swapcode::kLong, swapcode::kLong,
                                     swapcode::kLong, swapcode::kLong, swapcode::kLong, swapcode::kLong,
                                     swapcode::kShort, swapcode::kSkip, 20, swapcode::kShort, swapcode::kEnd};
// The widths add up to the 16 bytes of RMFMT_ENTRY_SIZE (2 + 2 + 4 + 4 + 4) and follow the field
// order of rmfmt_read_entry; a change to one needs the same change in the other.
const uint8_t RMFMT_SWAP_ENTRY[] = {swapcode::kShort, swapcode::kShort, swapcode::kLong, swapcode::kLong,
                                    swapcode::kLong, swapcode::kEnd};
// Stored without padding, 2 + 4 + 4 = 10 bytes, so the position starts at offset 2.
const uint8_t RMFMT_SWAP_ENTRY_V2[] = {swapcode::kShort, swapcode::kLong, swapcode::kLong, swapcode::kEnd};
// The kind and its complement are character strings; version and
// generation are numbers.
const uint8_t RMFMT_SWAP_STAMP[] = {swapcode::kSkip, 4, swapcode::kSkip, 4, swapcode::kLong, swapcode::kLong,
                                    swapcode::kEnd};

// Needs 74 readable bytes. rmhnd_read_header runs swap_record over them first and checks version,
// sizes and positions afterwards; a bad value passes through here unchanged.
void rmfmt_read_header(const uint8_t* bytes, RecordFileHeader* header) {
  header->version = rmfmt_get32(bytes + 0);
  header->used_end = rmfmt_get32(bytes + 4);
  header->data_size = rmfmt_get32(bytes + 8);
  header->directory_size = rmfmt_get32(bytes + 12);
  header->entry_count = rmfmt_get32(bytes + 16);
  header->directory_position = rmfmt_get32(bytes + 20);
  header->free_bytes = rmfmt_get32(bytes + 24);
  header->record_bytes = rmfmt_get32(bytes + 28);
  header->reserved_word = rmfmt_get16(bytes + 32);
  // Bytes 34 to 53: the copy's length is the array's size, so it must stay 20 to end where the
  // flags begin.
  std::memcpy(header->reserved1, bytes + 34, sizeof header->reserved1);
  header->flags = rmfmt_get16(bytes + 54);
  std::memcpy(header->reserved2, bytes + 56, sizeof header->reserved2);
}

// Sets each of the 74 bytes (32 + 2 + 20 + 2 + 18), which lets write_header pass a buffer it has
// not initialised.
void rmfmt_write_header(const RecordFileHeader& header, uint8_t* bytes) {
  rmfmt_put32(bytes + 0, header.version);
  rmfmt_put32(bytes + 4, header.used_end);
  rmfmt_put32(bytes + 8, header.data_size);
  rmfmt_put32(bytes + 12, header.directory_size);
  rmfmt_put32(bytes + 16, header.entry_count);
  rmfmt_put32(bytes + 20, header.directory_position);
  rmfmt_put32(bytes + 24, header.free_bytes);
  rmfmt_put32(bytes + 28, header.record_bytes);
  rmfmt_put16(bytes + 32, header.reserved_word);
  std::memcpy(bytes + 34, header.reserved1, sizeof header.reserved1);
  rmfmt_put16(bytes + 54, header.flags);
  std::memcpy(bytes + 56, header.reserved2, sizeof header.reserved2);
}

// The two 32-bit fields lie at offsets 2 and 6, not multiples of 4; rmfmt_get32 assembles them
// byte by byte, so alignment does not matter.
void rmfmt_read_entry_v2(const uint8_t* bytes, uint16_t* number, uint32_t* position, uint32_t* length) {
  *number = rmfmt_get16(bytes + 0);
  *position = rmfmt_get32(bytes + 2);
  *length = rmfmt_get32(bytes + 6);
}

// The first stored character lands in the low byte of kind: "ABCD" reads as 0x44434241. Whether
// the complement matches is not tested here.
void rmfmt_read_stamp(const uint8_t* bytes, FileStamp* stamp) {
  stamp->kind = rmfmt_get32(bytes + 0);
  stamp->kind_complement = rmfmt_get32(bytes + 4);
  stamp->version = rmfmt_get32(bytes + 8);
  stamp->generation = static_cast<int32_t>(rmfmt_get32(bytes + 12));
}

// Stores the complement as given rather than deriving it from kind, so the caller must fill in
// both.
void rmfmt_write_stamp(const FileStamp& stamp, uint8_t* bytes) {
  rmfmt_put32(bytes + 0, stamp.kind);
  rmfmt_put32(bytes + 4, stamp.kind_complement);
  rmfmt_put32(bytes + 8, stamp.version);
  // The cast keeps the bit pattern: -1 is stored as four 0xFF bytes and rmfmt_read_stamp turns
  // them back into -1.
  rmfmt_put32(bytes + 12, static_cast<uint32_t>(stamp.generation));
}
